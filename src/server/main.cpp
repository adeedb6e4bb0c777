// tlmserver: the console dedicated server. Reads the command line, starts the program log,
// checks and mounts the game folder and runs the dedicated host until it stops.

#include "fs/gamedir.hpp"
#include "fs/vfs.hpp"
#include "game/world/world.hpp"
#include "log/program_log.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/dedicated_settings.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Called by no code: the reference keeps World::stateDigest in the program for a debugger.
[[gnu::used]] const auto kDebuggerDigest = &tlm::game::World::stateDigest;

// The port callback of a logged run: the log session takes the port in its name.
struct logSessionToPort {
    std::function<void(int)> kept;

    void operator()(int port) const {
        tlm::log::renameSession(std::to_string(port));
        std::printf("tlmserver: log %s\n", tlm::log::logPath().c_str());
        std::fflush(stdout);
        if (kept) kept(port);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    tlm::netgame::ServerArgs parsed;
    if (!tlm::netgame::parseServerArgs(args, parsed)) {
        std::fprintf(stderr, "tlmserver: error: %s\n\n%s", parsed.error.c_str(), tlm::netgame::serverUsage().c_str());
        return 2;
    }
    if (parsed.help) {
        std::fputs(tlm::netgame::serverUsage().c_str(), stdout);
        return 0;
    }

    const bool logging = tlm::log::startProgramLog(argc, argv, "tlmserver", "tlmserver", {"tlmserver-"}, "");
    if (logging) parsed.settings.onPort = logSessionToPort{std::move(parsed.settings.onPort)};

    const std::string reason = tlm::fs::mainDirError(parsed.mainDir);
    if (!reason.empty()) {
        std::fprintf(stderr, "tlmserver: error: %s\n", reason.c_str());
        return 1;
    }
    try {
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(parsed.mainDir, "");
        return tlm::netgame::runDedicated(vfs, parsed.settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tlmserver: error: %s\n", e.what());
        return 1;
    }
}
