// Random argument lists into the dedicated server's command line. The input is the list of
// arguments, split at 0 bytes.
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "netgame/dedicated_settings.hpp"

using tlm::fuzz::check;

// Each seed is one argument list joined with 0 bytes by joinArgs, which splitArgs below undoes.
// "faults" covers an option with a non-numeric value, a command holding a line break and an option
// at the end with no value.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"full", joinArgs({"main", "mp_a", "sd", "--port", "28961", "--timelimit", "2.5", "--roundlimit", "3", "--cvar",
                           "a=b=c", "+exec", "x y", "+"})},
        {"faults", joinArgs({"main", "--bots", "x", "+say", "a\nb", "--maxclients"})},
        {"help", joinArgs({"-h", "--port"})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = tlm::fuzz::input(data, size);
    const std::vector<std::string> args = tlm::fuzz::splitArgs(input);

    tlm::netgame::ServerArgs out;
    const bool ok = tlm::netgame::parseServerArgs(args, out);
    // A parse must succeed exactly when it leaves the error text empty. A failure with no message,
    // or a success with one, aborts the run.
    check(ok == out.error.empty());
    if (!ok || out.help) return 0;
    const auto& s = out.settings;
    // Port -1 is accepted next to the 0..65535 range, and timeLimit -1.0 next to 0..1440; any
    // other value outside those ranges aborts.
    check(s.port >= -1 && s.port <= 65535);
    check(s.botSkill >= 0 && s.botSkill <= 3);
    check(s.timeLimit == -1.0 || (s.timeLimit >= 0 && s.timeLimit <= 1440));
    for (const auto& command : s.commands) {
        check(!command.empty() && command.find_first_of("\n\r") == std::string::npos);
    }
    tlm::netgame::CvarList cvars;
    // An empty gametype falls back to "dm". A limit error must come with an empty cvar list, so no
    // part of a list ever goes with an error.
    const std::string error = tlm::netgame::serverLimitCvars(s, s.gametype.empty() ? "dm" : s.gametype, cvars);
    check(error.empty() || cvars.empty());
    return 0;
}
