/*
 * Maps movement events to sound alias names and computes fall damage. Surface events take runs of
 * 23 codes from each base constant, one per kSurfaceNames entry, so the offset from the base picks
 * the surface. playerEventSounds joins a prefix, an optional "_plr", an underscore and the surface
 * name, and adds gear rattle where it applies. Fall damage scales maxHealth by percent, or by 1.1
 * from 100 up, and saturates into int32.
 */
#include "game/move/move_events.hpp"

#include <array>
#include <cmath>

namespace tlm::game {

namespace {

constexpr std::array<std::string_view, 23> kSurfaceNames = {
    "default", "bark",  "brick",  "carpet",  "cloth", "concrete", "dirt", "flesh",
    "foliage", "glass", "grass",  "gravel",  "ice",   "metal",    "mud",  "paper",
    "plaster", "rock",  "sand",   "snow",    "water", "wood",     "asphalt"};

// Example: "step_run", "_plr" and type 21 give "step_run_plr_wood".
std::string surfaceAlias(std::string_view prefix, std::string_view suffix, int32_t type) {
    std::string alias(prefix);
    alias += suffix;
    alias += '_';
    alias += surfaceAliasName(type);
    return alias;
}

// Whether the event is one of the surface events from the base.
bool surfaceEvent(int32_t event, int32_t base) { return event >= base && event < base + int32_t(kSurfaceNames.size()); }

// Toward zero into the 32-bit range: a script's huge "maxhealth" must not overflow.
int32_t heldInInt32(double value) {
    // NaN gives 0, values at or past either limit saturate, and the rest truncate toward zero.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return int32_t(value);
}

}  // namespace

std::string_view surfaceAliasName(int32_t type) {
    // Out-of-range types give "default".
    if (type < 0 || type >= int32_t(kSurfaceNames.size())) return kSurfaceNames[0];
    return kSurfaceNames[size_t(type)];
}

std::string_view bulletTraceSurfaceType(float fraction, uint32_t surfaceFlags) {
    if (fraction == 1.0f) return "none";
    // Bits 20..24 hold the type; codes 23..31 fall back to "default". A fraction of 1 means
    // nothing was hit.
    return surfaceAliasName(int32_t((surfaceFlags >> 20) & 0x1F));
}

std::vector<std::string> playerEventSounds(int32_t event, bool footsteps, bool local) {
    const std::string_view suffix = local ? "_plr" : "";
    const std::string gearRun = "gear_rattle" + std::string(suffix) + "_run";
    const std::string gearWalk = "gear_rattle" + std::string(suffix) + "_walk";
    std::vector<std::string> aliases;
    auto steps = [&](std::string_view prefix, int32_t base, const std::string& gear) {
        // With footsteps off, only the gear rattle plays.
        if (footsteps) aliases.push_back(surfaceAlias(prefix, suffix, event - base));
        aliases.push_back(gear);
    };
    if (surfaceEvent(event, kEventRunStep)) {
        steps("step_run", kEventRunStep, gearRun);
    } else if (surfaceEvent(event, kEventWalkStep)) {
        steps("step_walk", kEventWalkStep, gearWalk);
    } else if (surfaceEvent(event, kEventProneStep)) {
        steps("step_prone", kEventProneStep, gearWalk);
    } else if (surfaceEvent(event, kEventJump)) {
        // Jumps use the run step alias even when footsteps are off.
        aliases.push_back(surfaceAlias("step_run", suffix, event - kEventJump));
        aliases.push_back(gearRun);
    } else if (surfaceEvent(event, kEventLand)) {
        aliases.push_back(surfaceAlias("land", suffix, event - kEventLand));
    } else if (surfaceEvent(event, kEventLandDamage)) {
        aliases.push_back(surfaceAlias("land", suffix, event - kEventLandDamage));
        aliases.push_back("land_damage");
    } else if (event == kEventFoliage) {
        aliases.push_back("movement_foliage");
    }
    return aliases;
}

int32_t fallDamageAmount(int32_t maxHealth, int32_t percent) {
    // The float constants are widened to double, so results can differ from the all-float version.
    // With maxHealth 100 and percent 50, this gives 49.99999888 and so 49, where
    // fallDamageAmountSingle rounds its factor to 0.5 and gives 50.
    const double factor = percent < 100 ? double(percent) * double(0.01f) : double(1.1f);
    if (factor == 0.0) return 0;
    return heldInInt32(double(maxHealth) * factor);
}

int32_t fallDamageAmountSingle(int32_t maxHealth, int32_t percent) {
    const float factor = percent < 100 ? float(percent) * 0.01f : 1.1f;
    if (factor == 0.0f) return 0;
    return heldInInt32(double(factor * float(maxHealth)));
}

bool playerStateEventSentToEntity(int32_t event) {
    // Only these six events return false; every other event returns true.
    switch (event) {
    case kEventProneRefused:
    case kEventStanceRefused:
    case kEventProneRiseRefused:
    case kEventStep:
    case 185:
    case 186:
        return false;
    default:
        return true;
    }
}

}  // namespace tlm::game
