// The world's settings as scripts read and write them, print and the map's north.

#include "game/world/builtins_general.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <stdexcept>
#include <string_view>

namespace tlm::game::general {

namespace {

using script::CallContext;
using script::Value;

// Besides "mis_difficulty", only these ten names are accepted by setMissionCvar; any other name
// throws.
constexpr std::string_view kMissionSettings[] = {"mis_01", "mis_02", "mis_03", "mis_04", "mis_05", "mis_06",
                                                 "mis_07", "mis_08", "mis_09", "mis_10"};
constexpr std::string_view kSkillNames[] = {"easy", "medium", "hard", "fu"};
// Only this many leading characters of the north-yaw text are parsed.
constexpr size_t kNorthYawDigits = 31;

// The setting's text; a name read for the first time is added with the empty text.
std::string& setting(World& world, const std::string& name) { return world.cvars.try_emplace(name).first->second; }

}  // namespace

Value getCvar(World& world, CallContext& c) { return setting(world, c.arg(0).toString()); }

Value getCvarInt(World& world, CallContext& c) { return textToInt(setting(world, c.arg(0).toString())); }

Value getCvarFloat(World& world, CallContext& c) { return util::textToFloat(setting(world, c.arg(0).toString())); }

Value setCvar(World& world, CallContext& c) {
    const Value& value = c.arg(1);
    // A localized string is stored as its key, not as its displayed text; any other value is
    // stored as its text.
    setting(world, c.arg(0).toString()) =
        value.is<script::LocalizedString>() ? value.get<script::LocalizedString>().key : value.toString();
    return {};
}

Value setSavedCvar(World& world, CallContext& c) {
    setting(world, c.arg(0).toString()) = c.arg(1).toString();
    return {};
}

Value setMissionCvar(World& world, CallContext& c) {
    const std::string name = c.arg(0).toString();
    if (name == "mis_difficulty") {
        setting(world, name) = c.arg(1).toString();
        return {};
    }
    for (std::string_view mission : kMissionSettings) {
        if (name != mission) continue;
        // A mission value is stored as decimal text of its integer form, as given by asInt.
        const int32_t value = c.arg(1).asInt();
        setting(world, name) = std::to_string(value);
        return {};
    }
    throw std::runtime_error("Invalid mission dvar name: " + name);
}

Value getDifficulty(World& world, CallContext&) {
    const std::string& skill = setting(world, "g_gameskill");
    // An empty setting reads as "medium". Otherwise the number is clamped to 0..3, so "7" gives
    // "fu" and "-2" gives "easy".
    int32_t level = 1;
    if (!skill.empty()) {
        level = textToInt(skill);
        if (level < 0) level = 0;
        if (level > 3) level = 3;
    }
    return std::string(kSkillNames[level]);
}

Value print(World& world, CallContext& c) {
    // The text is handed to the print hook unchanged, with no newline added.
    world.hooks.print(c.arg(0).toString());
    return {};
}

Value getNorthYaw(World& world, CallContext&) { return util::textToFloat(world.northYaw.substr(0, kNorthYawDigits)); }

}  // namespace tlm::game::general
