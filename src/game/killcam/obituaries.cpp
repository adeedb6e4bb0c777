/*
 * Turns a script's report of a death into an obituary record and turns records into the lines the
 * HUD draws. The built-in maps the victim and attacker entities to client slots and builds a
 * record with mpMakeObituary. It always adds a print line, and it queues the record on both the
 * HUD list and the network list only when the victim has a slot. takeMpObituaries empties the HUD
 * list. mpObituaryLine reads the weapon's kill-icon fields and the clients' names and teams, or
 * uses the names and teams the record carries, and passes them to obituaryLine. obituaryLine picks
 * the icon, cuts the names and builds the local player's own message.
 */
#include "game/killcam/obituaries.hpp"

#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"

#include <array>
#include <cstdlib>
#include <utility>

namespace tlm::game {

namespace {

// The position of each text is its means-of-death index, so the kMod constants depend on this
// order: "MOD_MELEE" sits at 7, "MOD_HEAD_SHOT" at 8, "MOD_CRUSH" at 9, "MOD_FALLING" at 11 and
// "MOD_SUICIDE" at 12.
constexpr std::array<std::string_view, 15> kModTexts = {
    "MOD_UNKNOWN",       "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET", "MOD_GRENADE",  "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE",    "MOD_PROJECTILE_SPLASH", "MOD_MELEE",    "MOD_HEAD_SHOT", "MOD_CRUSH",
    "MOD_TELEFRAG",      "MOD_FALLING",       "MOD_SUICIDE",      "MOD_TRIGGER_HURT", "MOD_EXPLOSIVE",
};

struct ModIcon {
    int32_t means;
    const char* icon;
};

// For these means of death the icon is fixed, whatever the weapon; any other means falls back to
// the weapon's icon.
constexpr ModIcon kModIcons[] = {
    {kModMelee, "killiconmelee"},     {kModHeadShot, "killiconheadshot"}, {kModCrush, "killiconcrush"},
    {kModFalling, "killiconfalling"}, {kModSuicide, "killiconsuicide"},
};

constexpr const char* kDiedIcon = "killicondied";
constexpr size_t kObituaryNameLength = 31;
// Twice the default 1.4 width of an ObituaryLine icon; used only for weapons whose wideKillIcon
// flag is set.
constexpr float kWideIconWidth = 2.8f;
// Byte placed between the key and its argument in the line's text.
constexpr char kTextArgMark = '\x15';
// Byte placed before the teammate key that ends a team-kill text.
constexpr char kKeyArgMark = '\x14';

// substr from 0 never throws; a name of 31 characters or fewer is kept whole.
std::string obituaryCutName(const std::string& name) { return name.substr(0, kObituaryNameLength); }

// The value's whole-number reading, as atoi takes it.
bool obituaryFlagValue(const std::string& value) { return std::atoi(value.c_str()) != 0; }

// The name of the slot's client and its player's team; empty and 0 without a player.
std::pair<std::string, int32_t> obituarySlotNameTeam(const World& world, int32_t slot) {
    const Entity* player = mpClientEntity(world, slot);
    if (!player) return {std::string(), kTeamNone};
    return {mpClient(world, slot)->name, mpTeamOf(world, player)};
}

}  // namespace

// Linear search with an exact, case-sensitive match. "MOD_FALLING" gives 11, while "mod_falling"
// gives 0, the same as "MOD_UNKNOWN".
int32_t mpModIndex(std::string_view means) {
    for (size_t i = 0; i < kModTexts.size(); ++i) {
        if (kModTexts[i] == means) return static_cast<int32_t>(i);
    }
    return 0;
}

// A means with its own icon sets byMeans and means and leaves weapon empty. Any other means keeps
// the weapon and does not set means. For example, "MOD_HEAD_SHOT" gives index 8 and byMeans, while
// "MOD_PISTOL_BULLET" gives index 1, so the weapon is stored.
MpObituary mpMakeObituary(int32_t victim, int32_t attacker, const std::string& weapon, std::string_view means) {
    MpObituary o;
    o.victim = victim;
    o.attacker = attacker;
    const int32_t index = mpModIndex(means);
    for (const ModIcon& m : kModIcons) {
        if (m.means == index) {
            o.byMeans = true;
            o.means = index;
            return o;
        }
    }
    o.weapon = weapon;
    return o;
}

ObituaryLine obituaryLine(const MpObituary& obituary, const KillIconInfo& icon, const std::string& victimName,
                          int32_t victimTeam, const std::string& attackerName, int32_t attackerTeam,
                          int32_t localClient) {
    ObituaryLine line;
    // If byMeans is set but the means has no entry in kModIcons, the died icon stays.
    if (obituary.byMeans) {
        line.icon = kDiedIcon;
        for (const ModIcon& m : kModIcons) {
            if (m.means == obituary.means) line.icon = m.icon;
        }
    } else if (!icon.icon.empty()) {
        line.icon = icon.icon;
        if (icon.wide) line.iconWidth = kWideIconWidth;
        line.iconFlip = icon.flip;
    } else {
        line.icon = kDiedIcon;
    }
    line.victim = obituaryCutName(victimName) + "^7";
    line.victimTeam = victimTeam;
    // An attacker is shown only for a real slot other than the victim's. A suicide, or a death
    // with no killing client, shows only the victim and never a personal message.
    if (obituary.attacker >= 0 && obituary.attacker != obituary.victim) {
        line.attacker = obituaryCutName(attackerName) + "^7";
        line.attackerTeam = attackerTeam;
        // Two players with no team are never counted as a team kill.
        line.teamKill = attackerTeam != kTeamNone && attackerTeam == victimTeam;
        // The killer check comes first; since the attacker differs from the victim here, at most
        // one message key is chosen.
        if (localClient == obituary.attacker) {
            line.key = "CGAME_YOUKILLED";
            line.keyArg = obituaryCutName(victimName) + "^7";
        } else if (localClient == obituary.victim) {
            line.key = "CGAME_YOUWEREKILLED";
            line.keyArg = obituaryCutName(attackerName);
        }
    }
    // The text is the key, a marker, an optional team-kill prefix and the argument, followed for a
    // team kill by the second marker and the teammate key.
    if (!line.key.empty()) {
        line.text = line.key + kTextArgMark;
        if (line.teamKill) line.text += "^1&&2^7 ";
        line.text += line.keyArg;
        if (line.teamKill) line.text += std::string(1, kKeyArgMark) + "CGAME_TEAMMATE";
    }
    return line;
}

ObituaryLine mpObituaryLine(World& world, const MpObituary& obituary) {
    KillIconInfo icon;
    // Weapon fields are read only for weapon kills. A flag reads as set when atoi gives a nonzero
    // value.
    if (!obituary.byMeans && !obituary.weapon.empty()) {
        icon.icon = weaponField(world, obituary.weapon, "killIcon");
        icon.wide = obituaryFlagValue(weaponField(world, obituary.weapon, "wideKillIcon"));
        icon.flip = obituaryFlagValue(weaponField(world, obituary.weapon, "flipKillIcon"));
    }
    // -1 without multiplayer state, which matches no slot that the built-in queues.
    const int32_t localClient = world.mpState ? world.mpState->localClient : -1;
    // Records that carry names are drawn from those names alone, without looking at this world's
    // clients.
    if (obituary.carriesNames) {
        return obituaryLine(obituary, icon, obituary.victimName, obituary.victimTeam, obituary.attackerName,
                            obituary.attackerTeam, localClient);
    }
    const auto [victimName, victimTeam] = obituarySlotNameTeam(world, obituary.victim);
    std::pair<std::string, int32_t> attacker{std::string(), kTeamNone};
    // Without an attacker slot, the name stays empty and the team is kTeamNone.
    if (obituary.attacker >= 0) attacker = obituarySlotNameTeam(world, obituary.attacker);
    return obituaryLine(obituary, icon, victimName, victimTeam, attacker.first, attacker.second, localClient);
}

std::vector<MpObituary> takeMpObituaries(World& world) {
    if (!world.mpState) return {};
    // The list is left empty, so each queued obituary is handed to the HUD once.
    return std::exchange(world.mpState->hudObituaries, {});
}

script::Value mpObituaryBuiltin(World& world, script::CallContext& c) {
    const Entity* victim = world.entityOf(c.arg(0));
    // An attacker argument that is not an object means no attacker, so the slot is -1.
    const Entity* attacker = c.arg(1).is<script::ObjectPtr>() ? world.entityOf(c.arg(1)) : nullptr;
    const int32_t victimSlot = victim ? mpClientOf(world, victim) : -1;
    const int32_t attackerSlot = attacker ? mpClientOf(world, attacker) : -1;
    const std::string weaponText = c.arg(2).toString();
    const std::string meansText = c.arg(3).toString();
    // The record gets the weapon in lower case, and weaponField looks it up later in that form;
    // the print line keeps the text as passed.
    const MpObituary record = mpMakeObituary(victimSlot, attackerSlot, script::lower(weaponText), meansText);
    const auto nameOf = [](const Entity* e) { return e ? e->object->get("name").toString() : std::string(); };
    MpState& mp = *world.mpState;
    mp.printLines.push_back("obituary " + nameOf(victim) + " by " + nameOf(attacker) + " " + weaponText + " " +
                            meansText);
    // A victim without a client slot still gets a print line, but the record is queued on neither
    // list.
    if (victimSlot >= 0) {
        mp.hudObituaries.push_back(record);
        mp.netObituaries.push_back(record);
    }
    return {};
}

}  // namespace tlm::game
