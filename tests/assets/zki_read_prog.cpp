// Parses a zki image: prints its level count, or the error.
#include "assets/zki.hpp"
#include "support/temp_dir.hpp"
#include "support/zki_writer.hpp"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string bytes = tlm::test::readFile(argv[1]);
    try {
        std::printf("%zu levels\n", tlm::assets::parseZki(tlm::test::byteSpan(bytes)).levels.size());
    } catch (const std::runtime_error& e) {
        std::printf("%s\n", e.what());
    }
    return 0;
}
