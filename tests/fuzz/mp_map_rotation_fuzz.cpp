// The map rotation on random rotation settings: it never throws and always ends.
#include "fuzz.hpp"

#include "game/mp/map_rotation.hpp"

#include <cstdlib>
#include <map>
#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"list", std::string("gametype dm map mp_a map mp_b|map mp_b")},
        {"quoted", std::string("map \"my map\" \"\" foo|GameType TDM MAP")},
        {"open", std::string("\"open|\x01\x1f map")},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = tlm::fuzz::input(data, size);
    // Text before the first '|' is the rotation and text after it is the current rotation. Without
    // a bar the current entry is never set, and the first lookup creates it empty.
    const size_t bar = in.find('|');
    std::map<std::string, std::string> settings;
    settings["sv_mapRotation"] = std::string(in.substr(0, bar));
    if (bar != std::string_view::npos) settings["sv_mapRotationCurrent"] = std::string(in.substr(bar + 1));
    // Three rotations run in a row, so what one call writes feeds the next.
    for (int call = 0; call < 3; ++call) {
        const size_t before = settings["sv_mapRotationCurrent"].size() + settings["sv_mapRotation"].size();
        const tlm::game::MapRotateResult r = tlm::game::mapRotate(
            [&](const std::string& name) { return settings[name]; },
            [&](const std::string& name, const std::string& value) { settings[name] = value; });
        // A call passes only if restart is 0, or restart is 1 with no map. It must also log at
        // least 4 entries and leave the current rotation no longer than before; anything else
        // aborts.
        const bool sound = (r.restart == 0 || (r.restart == 1 && r.map.empty())) && r.log.size() >= 4 &&
                           settings["sv_mapRotationCurrent"].size() <= before;
        if (!sound) std::abort();
    }
    return 0;
}
