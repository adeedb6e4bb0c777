// Prepares the shared demo game folder: shared_demo_game_prog [--fresh] [--small] [root].
// Prints the two folders and "made" or "reused" for the graph.

#include "support/shared_demo_game.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    bool fresh = false;
    bool smallMap = false;
    std::filesystem::path root = tlm::test::sharedDemoGameRoot();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fresh") fresh = true;
        else if (arg == "--small") smallMap = true;
        else root = arg;
    }
    try {
        const tlm::test::SharedDemoGame shared = tlm::test::prepareDemoGame(root, fresh, smallMap);
        std::printf("game %s\nnav %s\n%s\n", shared.game.c_str(), shared.navCache.c_str(),
                    shared.made ? "made" : "reused");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shared_demo_game_prog: %s\n", e.what());
        return 1;
    }
    return 0;
}
