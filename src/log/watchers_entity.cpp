/*
 * Turns per-frame snapshots of entities and of the local player into short change lines.
 * EntityWatch keeps the last entity map and, after a first census, reports entities that left,
 * arrived or changed kind. PlayerWatch stores the last player state and reports transitions
 * between samples. It also sums the footstep events that countMoveEvent feeds between updates, per
 * stance, and emits the totals about every 10 s.
 */
#include "log/watchers_entity.hpp"

namespace tlm::log {

namespace {

constexpr int64_t kFootstepWindowMs = 10000;
constexpr int32_t kFirstFootstepEvent = 1;
constexpr int32_t kLastFootstepEvent = 69;

// Empty weapon strings print as "none"; the returned pointer lives only as long as the string.
const char* weaponName(const std::string& weapon) { return weapon.empty() ? "none" : weapon.c_str(); }

}  // namespace

std::optional<std::string> watchedEntityKind(int32_t eType) {
    switch (eType) {
        case 1: return "player";
        case 2: return "corpse";
        case 3: return "item";
        case 6: return "general";
        default: return std::nullopt;
    }
}

std::vector<std::string> EntityWatch::update(const std::map<int32_t, std::string>& entities) {
    std::vector<std::string> lines;
    // The first call gives a census with counts per kind, sorted by kind name since counts is a
    // std::map: {5 item, 7 player, 9 item} gives "entities now: 2 item 1 player".
    if (!primed) {
        primed = true;
        std::map<std::string, int> counts;
        for (const auto& entry : entities) ++counts[entry.second];
        std::string line = "entities now:";
        if (counts.empty()) line += " none";
        for (const auto& [kind, count] : counts) line += " " + std::to_string(count) + " " + kind;
        lines.push_back(std::move(line));
        previous = entities;
        return lines;
    }
    // A changed kind yields a "-ent ... (now ...)" line here and a "+ent" line in the next loop.
    for (const auto& [number, oldKind] : previous) {
        auto now = entities.find(number);
        if (now == entities.end())
            lines.push_back("-ent " + std::to_string(number) + " " + oldKind);
        else if (now->second != oldKind)
            lines.push_back("-ent " + std::to_string(number) + " " + oldKind + " (now " + now->second + ")");
    }
    for (const auto& [number, kind] : entities) {
        auto before = previous.find(number);
        if (before == previous.end() || before->second != kind)
            lines.push_back("+ent " + std::to_string(number) + " " + kind);
    }
    previous = entities;
    return lines;
}

const char* stanceName(int32_t stance) {
    switch (stance) {
        case 1: return "crouch";
        case 2: return "prone";
        default: return "stand";
    }
}

void PlayerWatch::countMoveEvent(int32_t event, int32_t currentStance) {
    // Only event numbers 1 to 69 count as footsteps, and stances outside 0..2 are dropped so the
    // index stays in range.
    if (event < kFirstFootstepEvent || event > kLastFootstepEvent) return;
    if (currentStance < 0 || currentStance > 2) return;
    ++footsteps[static_cast<size_t>(currentStance)];
}

void PlayerWatch::remember(const PlayerSample& sample) {
    alive = sample.alive;
    stance = sample.stance;
    onLadder = sample.onLadder;
    mantling = sample.mantling;
    onTurret = sample.onTurret;
    weapon = sample.weapon;
    wasReloading = sample.reloading;
}

std::vector<std::string> PlayerWatch::update(const PlayerSample& sample, int64_t nowMs) {
    std::vector<std::string> lines;
    // The footstep window starts at the first update, before priming.
    if (windowStartMs < 0) windowStartMs = nowMs;
    if (!primed) {
        primed = true;
        remember(sample);
        std::string line = sample.alive ? "alive" : "not alive";
        line += ", ";
        line += stanceName(sample.stance);
        if (!sample.weapon.empty()) line += ", weapon " + sample.weapon;
        if (sample.onTurret) line += ", on a turret";
        if (sample.onLadder) line += ", on a ladder";
        lines.push_back(std::move(line));
    } else {
        // Checked ahead of the alive test so that dying on a turret is still reported.
        if (onTurret && !sample.onTurret) lines.push_back(sample.alive ? "turret drop (left)" : "turret drop (died)");
        if (alive != sample.alive) lines.push_back(sample.alive ? "spawned" : "died");
        // Stance, ladder, mantle, turret use, weapon and reload changes are reported only while
        // alive; remember runs anyway, so a change made while dead is never reported later.
        if (sample.alive) {
            if (stance != sample.stance)
                lines.push_back(std::string("stance ") + stanceName(stance) + " -> " + stanceName(sample.stance));
            if (onLadder != sample.onLadder) lines.push_back(sample.onLadder ? "ladder on" : "ladder off");
            if (mantling != sample.mantling) lines.push_back(sample.mantling ? "mantle start" : "mantle end");
            if (!onTurret && sample.onTurret) lines.push_back("turret use");
            if (weapon != sample.weapon)
                lines.push_back(std::string("weapon ") + weaponName(weapon) + " -> " + weaponName(sample.weapon));
            // Only the start of a reload is reported, not its end.
            if (!wasReloading && sample.reloading) lines.push_back("reload start " + sample.weapon);
        }
        remember(sample);
    }

    int64_t length = nowMs - windowStartMs;
    if (length < kFootstepWindowMs) return lines;
    // The sum is taken in 64 bits. Seconds are rounded to nearest: 10400 ms gives 10, 10600 ms
    // gives 11.
    if (int64_t{footsteps[0]} + footsteps[1] + footsteps[2] > 0)
        lines.push_back("footsteps in " + std::to_string((length + 500) / 1000) + " s: stand " +
                        std::to_string(footsteps[0]) + ", crouch " + std::to_string(footsteps[1]) + ", prone " +
                        std::to_string(footsteps[2]));
    // Counts and window restart once the window has passed, even when no footstep line was
    // written.
    footsteps = {};
    windowStartMs = nowMs;
    return lines;
}

}  // namespace tlm::log
