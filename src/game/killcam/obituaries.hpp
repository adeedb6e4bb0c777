#pragma once

// Obituaries: the record a death leaves for the HUD and network clients, and the line the
// HUD draws from it.

#include "game/killcam/killcam_state.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::script {
struct CallContext;
class Value;
}  // namespace tlm::script

namespace tlm::game {

class World;

// Means-of-death indexes that carry their own kill icon.
inline constexpr int32_t kModMelee = 7;
inline constexpr int32_t kModHeadShot = 8;
inline constexpr int32_t kModCrush = 9;
inline constexpr int32_t kModFalling = 11;
inline constexpr int32_t kModSuicide = 12;

// The index of a means-of-death text (exact case); 0 for any other text.
int32_t mpModIndex(std::string_view means);

// What the victim's weapon says about its kill icon.
struct KillIconInfo {
    std::string icon;  // material; empty when unknown
    bool wide = false;
    bool flip = false;
};

// One obituary as the HUD draws it.
struct ObituaryLine {
    std::string attacker;  // cut name and "^7"; empty without a killer or for a suicide
    std::string victim;    // cut name and "^7"
    int32_t attackerTeam = 0;
    int32_t victimTeam = 0;
    std::string icon;
    float iconWidth = 1.4f;
    float iconHeight = 1.4f;
    bool iconFlip = false;
    std::string key;  // localization key of the local player's own message, or empty
    std::string keyArg;
    bool teamKill = false;
    std::string text;  // key and its arguments, each after a marker byte; empty without key
};

// A record made by this world: no names carried.
MpObituary mpMakeObituary(int32_t victim, int32_t attacker, const std::string& weapon, std::string_view means);

ObituaryLine obituaryLine(const MpObituary& obituary, const KillIconInfo& icon, const std::string& victimName,
                          int32_t victimTeam, const std::string& attackerName, int32_t attackerTeam,
                          int32_t localClient);

// The line with the weapon's kill icon and the names and teams of this world's clients (or
// those the record carries).
ObituaryLine mpObituaryLine(World& world, const MpObituary& obituary);

// Moves the HUD's obituaries out; empty without multiplayer state.
std::vector<MpObituary> takeMpObituaries(World& world);

// The built-in obituary(victim, attacker, weapon, means).
script::Value mpObituaryBuiltin(World& world, script::CallContext& call);

}  // namespace tlm::game
