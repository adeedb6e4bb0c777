// Random argument lists into talmora's command line. The input is the list of arguments,
// split at 0 bytes.
#include <string>
#include <vector>

#include "client/start/client_options.hpp"
#include "fuzz.hpp"

using tlm::fuzz::check;

// Each seed is an argument list joined with 0 bytes, so the target rebuilds the same list through
// splitArgs.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"viewer", joinArgs({"main", "mp_a", "--pos", "1,2,3", "--size", "640x480", "--cvar", "a=b=c", "--ride",
                             "1,-1", "--sim-seconds", "2.5", "--stance", "prone"})},
        {"faults", joinArgs({"main", "--lm-weights", "1,,2", "--size", "x", "--yaw"})},
        {"game", joinArgs({"--no-intro", "+connect", "1.2.3.4", "--menu"})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = tlm::fuzz::input(data, size);
    const std::vector<std::string> args = tlm::fuzz::splitArgs(input);
    tlm::client::chooseMode(args);
    tlm::client::ClientOptions options;
    const auto exit = tlm::client::parseClientOptions(args, options);
    // A refused command line must carry exit code 2 and a message that ends in a newline; the
    // options are not checked in that case.
    if (exit) {
        check(exit->code == 2 && !exit->message.empty() && exit->message.back() == '\n');
        return 0;
    }
    check(!options.positional.empty());
    check(options.width >= 0 && options.height >= 0);
    if (options.simSeconds >= 0) check(options.simFrames >= 0);
    // A successful parse keeps at least one positional argument. It keeps two unless the menu flag
    // is set or a connect address was given.
    check(options.positional.size() >= (options.menu || !options.connectAddress.empty() ? 1u : 2u));
    return 0;
}
