// Random values for the one-shot view's world switches into their parsers. The input is up to
// ten values, split at 0 bytes, one per switch. Only the debug item's float text may throw,
// and then with a message that names the switch.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/shot/shot_world.hpp"
#include "fuzz.hpp"

using tlm::fuzz::check;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"switches", joinArgs({"pistol@1.5", "", "2", "abc", "1:team_select:allies,0.5:-:chatmodepublic",
                               "1:2:0,0.5:3:1:MOD_MELEE", "1:2,1.5:03:stick:view", "1:0,2:-1",
                               "1:maps/mp/x:go", "1"})},
        {"faults", joinArgs({"x@nan", "", "1e99", "", ":::,,,", "::", "nan:1e40", "-1e30:x", "1", ""})},
        {"bad item", joinArgs({"x@y"})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> values = tlm::fuzz::splitArgs(tlm::fuzz::input(data, size));
    std::vector<std::optional<std::string>> v(10);
    for (size_t i = 0; i < values.size() && i < v.size(); ++i)
        if (!values[i].empty()) v[i] = values[i];
    const tlm::client::ShotWorldSwitches switches{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    tlm::client::ShotWorldSchedule schedule;
    try {
        schedule = tlm::client::parseShotWorldSchedule(switches);
    } catch (const std::runtime_error& e) {
        check(std::string(e.what()).rfind("TLM_DEBUG_ITEM: not a number: ", 0) == 0);
        check(std::string(e.what()).find('\n') == std::string::npos);
        return 0;
    }
    // Fields end at the colons; only a response and a level call's file keep theirs.
    if (schedule.levelCall) check(schedule.levelCall->function.find(':') == std::string::npos);
    for (const auto& r : schedule.responses) check(r.menu.find(':') == std::string::npos);
    for (const auto& t : schedule.throws) check(t.client.find(':') == std::string::npos && t.weapon.find(',') == std::string::npos);
    return 0;
}
