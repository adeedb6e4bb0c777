// talmora: the windowed game, or the map viewer on a main folder and map.

#include "client/start/startup.hpp"
#include "game/world/world.hpp"
#include "log/logfiles.hpp"
#include "log/program_log.hpp"
#include "log/trace.hpp"
#include "platform/app_platform.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Called by no code: the reference keeps World::stateDigest in the program for a debugger.
[[gnu::used]] const auto kDebuggerDigest = &tlm::game::World::stateDigest;

// The log, with the trace line of the preference folder's settings when a log is wanted.
void startLog(int argc, char** argv) {
    std::string traceLine;
    std::string error;
    if (tlm::log::programLogWanted(argc, argv))
        if (auto pref = tlm::platform::prefPath(error)) traceLine = tlm::log::traceLineOf(*pref + "settings.cfg");
    tlm::log::startProgramLog(argc, argv, "talmora", "talmora", {"Talmora-", "tlmview-"}, traceLine);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    startLog(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return tlm::client::runClient(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
