// Writes the demo game folder: demo_game <folder>.

#include "support/demo_game.hpp"

#include <cstdio>
#include <exception>

// Exits with 2 on a wrong argument count, 1 when writing throws, and otherwise 0, naming the
// folder on stdout.
int main(int argc, char** argv) {
    if (argc != 2) {
        // argv[0] may be missing when argc is 0.
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "tlm_demo_game");
        return 2;
    }
    try {
        tlm::test::writeDemoGame(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("demo game folder: %s\n", argv[1]);
    return 0;
}
