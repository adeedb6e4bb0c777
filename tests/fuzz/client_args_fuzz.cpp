// Random argument lists into talmora's command line. The input is the list of arguments,
// split at 0 bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_options.hpp"
#include "fuzz.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += (text.empty() ? "" : std::string(1, '\0')) + a;
    return text;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"viewer", joined({"main", "mp_a", "--pos", "1,2,3", "--size", "640x480", "--cvar", "a=b=c", "--ride", "1,-1",
                           "--sim-seconds", "2.5", "--stance", "prone"})},
        {"faults", joined({"main", "--lm-weights", "1,,2", "--size", "x", "--yaw"})},
        {"game", joined({"--no-intro", "+connect", "1.2.3.4", "--menu"})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = tlm::fuzz::input(data, size);
    std::vector<std::string> args;
    if (!input.empty()) {
        size_t start = 0;
        for (size_t nul = input.find('\0');; nul = input.find('\0', start)) {
            args.emplace_back(input.substr(start, nul - start));
            if (nul == std::string_view::npos) break;
            start = nul + 1;
        }
    }
    tlm::client::chooseMode(args);
    tlm::client::ClientOptions options;
    const auto exit = tlm::client::parseClientOptions(args, options);
    if (exit) {
        check(exit->code == 2 && !exit->message.empty() && exit->message.back() == '\n');
        return 0;
    }
    check(!options.positional.empty());
    check(options.width >= 0 && options.height >= 0);
    check(options.rideMove[0] >= -2147483647 - 1);
    return 0;
}
