/*
 * Writes and reads the world's single values in a fixed stream order, so writeWorldValues and
 * readWorldValues must list the same fields in the same sequence. Fields added in later body
 * versions are read only when the reader's version reaches their constant; older saves keep
 * defaults or the running values. Entity references are not resolved here: corpse slots and actor
 * touches go into StateNumbers for use after the entity list is read. Random engines travel as
 * decimal text, and settings are merged so that kept names retain their running values.
 */
#include "game/save/world_values.hpp"

#include "game/save/stream_fields.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

using script::StateReader;
using script::StateWriter;

namespace {

// Body versions from which a value is in the stream.
constexpr uint32_t kExitScreenVersion = 2;
constexpr uint32_t kFogVersion = 6;
constexpr uint32_t kCorpseSlotsVersion = 7;
constexpr uint32_t kActorTouchVersion = 8;
// Reading takes kCorpseSlots numbers while writing emits one per entry of the world's corpse
// slots, so the two counts are tied together here.
static_assert(kCorpseSlots == kCorpseSlotCount);

// The queued actor touches as (trigger, actor) entity numbers; a pair whose object is no
// entity's any more, or is freed, is left out.
void writeActorTouches(const World& world, StateWriter& w) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const ActorTouch& touch : world.motion.actorTouches) {
        // A touch with a missing or freed trigger or toucher is skipped before any entity lookup,
        // so it is never written.
        if (!touch.trigger || !touch.toucher || touch.trigger->freed || touch.toucher->freed) continue;
        const Entity* trigger = world.entityOf(script::Value(touch.trigger));
        const Entity* actor = world.entityOf(script::Value(touch.toucher));
        if (trigger != nullptr && actor != nullptr) pairs.emplace_back(trigger->number, actor->number);
    }
    // The count is written after filtering, so it always matches the pairs that follow.
    w.count(pairs.size());
    for (const auto& [trigger, actor] : pairs) {
        w.i32(trigger);
        w.i32(actor);
    }
}

// The fog block: the AI sight limit and the target fog.
void writeFogBlock(const World& world, StateWriter& w) {
    const FogSetting& fog = world.fog.fogState.to;
    w.f32(world.fog.fogSightLimitSq);
    w.u8(fog.on);
    w.u8(fog.exponential);
    w.f32(fog.density);
    w.f32(fog.start);
    w.f32(fog.end);
    // Each colour byte takes a full u32; readFogBlock masks it back to the low 8 bits.
    for (uint8_t c : fog.color) w.u32(c);
}

// The saved target fog stands settled at the restored level time, with no transition.
void readFogBlock(World& world, StateReader& r) {
    world.fog.fogSightLimitSq = r.f32();
    FogSetting fog;
    fog.on = r.u8() != 0;
    fog.exponential = r.u8() != 0;
    fog.density = r.f32();
    fog.start = r.f32();
    fog.end = r.f32();
    for (uint8_t& c : fog.color) c = static_cast<uint8_t>(r.u32() & 0xffu);
    FogState& state = world.fog.fogState;
    state.from = fog;
    state.to = fog;
    // This uses levelTime, which readWorldValues reads first, so the fog block must stay after it.
    state.startMs = world.levelTime;
    state.endMs = world.levelTime;
}

void writePlayerLink(const World& world, StateWriter& w) {
    const std::optional<PlayerLink>& link = world.motion.playerLink;
    w.u8(link.has_value());
    if (!link) return;
    w.i32(link->parent);
    w.str(link->tag);
    w.f32(link->viewFraction);
    w.u8(link->absolute);
    w.u8(link->hasPrevious);
    const assets::Quat& q = link->previousOrientation;
    for (float f : {q.x, q.y, q.z, q.w}) w.f32(f);
}

void readPlayerLink(World& world, StateReader& r) {
    // The link is reset first, so a save without one leaves no link from before the load.
    world.motion.playerLink.reset();
    if (r.u8() == 0) return;
    PlayerLink link;
    link.parent = r.i32();
    link.tag = r.str();
    link.viewFraction = r.f32();
    link.absolute = r.u8() != 0;
    link.hasPrevious = r.u8() != 0;
    assets::Quat& q = link.previousOrientation;
    for (float* f : {&q.x, &q.y, &q.z, &q.w}) *f = r.f32();
    world.motion.playerLink = std::move(link);
}

void writeSettings(const World& world, StateWriter& w) {
    // By byte order of the names, not the map's own order.
    std::map<std::string, std::string> sorted(world.cvars.begin(), world.cvars.end());
    w.count(sorted.size());
    for (const auto& [name, value] : sorted) {
        w.str(name);
        w.str(value);
    }
}

void readSettings(World& world, StateReader& r) {
    // Running values of kept names are saved here, and those names are skipped in the stream. For
    // example, a running sv_cheats of 1 survives a save that holds sv_cheats 0.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& [name, value] : world.cvars)
        if (isKeptSetting(name)) kept.emplace_back(name, value);
    world.cvars.clear();
    const size_t n = r.count(8);
    for (size_t i = 0; i < n; ++i) {
        std::string name = r.str();
        std::string value = r.str();
        if (!isKeptSetting(name)) world.cvars[name] = std::move(value);
    }
    // Kept values go back after the clear; a kept name that was not set before the load stays
    // unset.
    for (auto& [name, value] : kept) world.cvars[name] = std::move(value);
}

void readEngine(StateReader& r, script::MersenneTwister* engine) {
    const std::string text = r.str();
    // The string is always consumed, so the stream stays aligned. A null engine, or the empty text
    // written when there is no script random, leaves the engine as it was.
    if (engine && !text.empty()) readEngineText(*engine, text);
}

}  // namespace

bool isKeptSetting(std::string_view name) {
    const std::string lower = util::asciiLower(name);
    // The name is lower-cased first, so a prefix such as "MIS_x" also matches.
    if (lower.starts_with("mis_")) return true;
    static constexpr std::array<std::string_view, 7> kKept = {
        "sv_lastsavegame", "com_playerprofile", "sv_cheats", "ai_corpsecount",
        "developer", "developer_script", "ui_autocontinue"};
    for (std::string_view k : kKept)
        if (lower == k) return true;
    return false;
}

std::string engineText(const script::MersenneTwister& engine) {
    constexpr size_t n = script::MersenneTwister::kStateWords;
    // The words are rotated so the one at position comes first. With position 10, the text holds
    // words 10 through 623 and then 0 through 9. A position at or past the end starts at word 0.
    const size_t start = engine.position >= n ? 0 : engine.position;
    std::string out;
    out.reserve(n * 11);
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += std::to_string(engine.state[(start + i) % n]);
    }
    return out;
}

bool readEngineText(script::MersenneTwister& engine, std::string_view text) {
    constexpr size_t n = script::MersenneTwister::kStateWords;
    std::array<uint32_t, n> words{};
    size_t count = 0;
    size_t i = 0;
    while (true) {
        // A further number after all n words are filled fails here, so a text that is too long is
        // rejected before words overflows.
        if (count == n) return false;
        uint64_t value = 0;
        const size_t first = i;
        for (; i < text.size() && text[i] != ' '; ++i) {
            // Any byte other than a digit or the separating space fails, including signs and other
            // whitespace.
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            if (value > 0xffffffffull) return false;
        }
        // An empty field fails: a leading space, two spaces in a row, or a trailing space, which
        // leaves i at the end with nothing read.
        if (i == first) return false;
        words[count++] = static_cast<uint32_t>(value);
        if (i == text.size()) break;
        ++i;  // the single space
    }
    if (count != n) return false;
    // The engine is written only after the whole text parses. Position 0 matches the rotation
    // engineText applies.
    engine.state = words;
    engine.position = 0;
    return true;
}

// The order here is the stream layout; readWorldValues must mirror every line, with the same
// widths.
void writeWorldValues(World& world, StateWriter& w) {
    w.i64(world.levelTime);
    w.i64(world.levelEnd.realTime);
    w.i32(world.nextEntityNumber);
    for (int32_t slot : world.ai.corpseSlots.slots) w.i32(slot);
    writeActorTouches(world, w);
    w.i32(world.effects.nextFxId);
    w.u32(world.combat.random.state);
    w.str(engineText(world.combat.rng));
    // An empty string stands for no script random engine; readEngine skips empty text.
    w.str(world.scriptRandom ? engineText(*world.scriptRandom) : std::string());
    w.u32(world.saves.reservedWord);
    field(w, world.frameState.prevPlayerOrigin);
    w.u8(world.frameState.prevPlayerOriginValid);
    w.u8(world.ui.controlsFrozen);
    w.u8(world.weapons.autoPickup);
    w.u8(world.combat.playerIgnoresRadiusDamage);
    w.i64(world.levelEnd.deathScreenDue);
    w.f32(world.fog.cullDistance);
    w.str(world.northYaw);
    w.u8(world.ui.drawCompassFriendlies);
    w.u8(world.fog.sunLightOverride);
    // The sun light follows only when the override flag is set; the reader tests the same byte.
    if (world.fog.sunLightOverride) field(w, world.fog.sunLight);
    const LevelChange& change = world.levelEnd.levelChange;
    w.str(world.levelEnd.cinematic);
    w.i32(world.levelEnd.exitTime);
    w.u8(change.pending);
    w.u8(change.restart);
    w.str(change.map);
    w.u8(change.persistent);
    w.i64(change.dueTime);
    w.u8(world.levelEnd.victoryPending);
    writeFogBlock(world, w);
    writePlayerLink(world, w);
    w.i32(world.saves.autosaveCounter);
    w.i32(world.turrets.player.turretUse);
    w.i32(world.turrets.player.turretFlags);
    w.i32(static_cast<int32_t>(world.localInput.playerMoveFlags));
    writeSettings(world, w);
}

void readWorldValues(World& world, StateReader& r, StateNumbers& numbers) {
    world.levelTime = r.i64();
    world.levelEnd.realTime = r.i64();
    world.nextEntityNumber = r.i32();
    // Entity numbers are parked in numbers rather than applied, since the entities are read later.
    // Older versions leave both lists empty.
    numbers.corpseSlots.clear();
    if (r.version >= kCorpseSlotsVersion)
        for (size_t i = 0; i < kCorpseSlots; ++i) numbers.corpseSlots.push_back(r.i32());
    numbers.actorTouches.clear();
    if (r.version >= kActorTouchVersion) {
        const size_t n = r.count(8);
        for (size_t i = 0; i < n; ++i) {
            const int32_t trigger = r.i32();
            // The trigger is read in its own statement because the evaluation order of constructor
            // arguments is unspecified, and it must come off the stream first.
            numbers.actorTouches.emplace_back(trigger, r.i32());
        }
    }
    world.effects.nextFxId = r.i32();
    world.combat.random.state = r.u32();
    readEngine(r, &world.combat.rng);
    // A world without a script random passes null; its text is still read and dropped.
    readEngine(r, world.scriptRandom.get());
    world.saves.reservedWord = r.u32();
    field(r, world.frameState.prevPlayerOrigin);
    world.frameState.prevPlayerOriginValid = r.u8() != 0;
    world.ui.controlsFrozen = r.u8() != 0;
    world.weapons.autoPickup = r.u8() != 0;
    world.combat.playerIgnoresRadiusDamage = r.u8() != 0;
    world.levelEnd.deathScreenDue = r.i64();
    world.fog.cullDistance = r.f32();
    world.northYaw = r.str();
    world.ui.drawCompassFriendlies = r.u8() != 0;
    // The override and light are cleared first, so a save without an override does not keep the
    // running one.
    world.fog.sunLightOverride = false;
    world.fog.sunLight = {};
    if (r.u8() != 0) {
        field(r, world.fog.sunLight);
        world.fog.sunLightOverride = true;
    }
    LevelChange& change = world.levelEnd.levelChange;
    world.levelEnd.cinematic = r.str();
    world.levelEnd.exitTime = r.i32();
    change.pending = r.u8() != 0;
    change.restart = r.u8() != 0;
    change.map = r.str();
    change.persistent = r.u8() != 0;
    change.dueTime = r.i64();
    // Saves before kExitScreenVersion have no such byte and read as not pending.
    world.levelEnd.victoryPending = r.version >= kExitScreenVersion ? r.u8() != 0 : false;
    // Older saves carry no fog block, so the running fog state and sight limit are kept.
    if (r.version >= kFogVersion) readFogBlock(world, r);
    readPlayerLink(world, r);
    world.saves.autosaveCounter = r.i32();
    // The turret itself is found again after the entity list.
    world.turrets.player.turretUse = r.i32();
    world.turrets.player.turretFlags = r.i32();
    world.localInput.playerMoveFlags = static_cast<uint32_t>(r.i32());
    readSettings(world, r);
}

}  // namespace tlm::game
