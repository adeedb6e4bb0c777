// Random switch values into the one-shot view's weapon and camera parsers. The input is the
// values, split at 0 bytes: the script, the seconds, then one text for every other switch.
#include <cmath>
#include <iterator>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/shot/shot_cameras.hpp"
#include "client/shot/shot_weapon.hpp"
#include "fuzz.hpp"

using tlm::fuzz::check;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"script", joinArgs({"0:fire+,0.5:fire-,1:turn=30,2:weapon=kar98k", "2", "0.5,0.2,100", "7,200,45,10"})},
        {"faults", joinArgs({"x:fire+,nocolon,-1:ads+", "1e999", "nan,,", "1e40"})},
        {"empty", joinArgs({"", "", "", ""})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> values = tlm::fuzz::splitArgs(tlm::fuzz::input(data, size));
    // Positions past the end of the list read as null, so a short input leaves every later switch
    // unset.
    auto value = [&values](size_t i) -> const char* { return i < values.size() ? values[i].c_str() : nullptr; };
    const char* script = value(0);
    try {
        // The parser takes position 2 first, then the script at 0 and the seconds at 1. Position 2
        // is also what the camera lookup below returns for TLM_SHOT_HEALTH.
        const tlm::client::ShotWeaponSwitches s = tlm::client::parseShotWeaponSwitches(value(2), script, value(1));
        // An empty script must leave steps at 100.
        if (s.script.empty()) check(s.steps == 100);
        tlm::client::ShotWeaponInput input;
        for (const tlm::client::ShotScriptEntry& e : s.script) {
            // Each action is a piece of the script text, so it can't be longer than the script.
            // With no script the bound is 1, so only empty actions pass.
            check(e.action.size() < (script ? std::string(script).size() : 0) + 1);
            tlm::client::applyShotAction(e.action, input);
        }
    } catch (const std::runtime_error& e) {
        // Only a number failure in the script may throw here. Any other runtime_error message
        // aborts, and other exception types leave the harness.
        check(std::string(e.what()).rfind("TLM_SHOT_SCRIPT: not a number: ", 0) == 0);
    }
    // Every camera switch takes the value at its place in the list.
    const char* names[] = {"TLM_SHOT_HEALTH", "TLM_SHOT_ENT",   "TLM_FIRE_TURRETS", "TLM_SHOT_HINT",
                           "TLM_FX_MS",       "TLM_FX_STEP",    "TLM_TRACER_TEST",  "TLM_FX_TEST_DIST",
                           "TLM_AIM_SPREAD",  "TLM_SHOT_CHATFIELD", "TLM_FX_TEST"};
    // Name i maps to position i + 2: TLM_SHOT_HEALTH reads position 2 and TLM_FX_TEST reads
    // position 12. Names not in the list read as unset.
    auto env = [&](const char* name) -> const char* {
        for (size_t i = 0; i < std::size(names); ++i)
            if (std::string_view(names[i]) == name) return value(i + 2);
        return nullptr;
    };
    const tlm::client::ShotCameraSwitches c = tlm::client::parseShotCameraSwitches(env);
    if (c.health) {
        const int32_t health = tlm::client::shotHealthValue(c.health->fraction, 200);
        // A NaN health fraction must turn into health 0.
        check(!std::isnan(c.health->fraction) || health == 0);
    }
    if (c.entity) {
        tlm::render::Camera view;
        tlm::client::entityCamera(view, {0.0f, 0.0f, 0.0f}, 0.0f, *c.entity);
    }
    // Only the low 16 bits of the hint reach the grid, and an absent hint counts as 0. For any
    // index, up to 0xffff, the yaw must stay within ±2.
    const tlm::client::ShotAngles a = tlm::client::shootGridAngles(0.0f, 0.0f, c.hint.value_or(0) & 0xffff);
    check(a.yaw >= -2.0f && a.yaw <= 2.0f);
    return 0;
}
