// Opens a pack and reads every member: one line per member, its size or its error.
#include "fs/zip.hpp"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        tlm::fs::ZipArchive zip(argv[1]);
        for (const auto& entry : zip.entries()) {
            try {
                std::printf("%s: %zu bytes\n", entry.name.c_str(), zip.read(entry).size());
            } catch (const std::runtime_error& e) {
                std::printf("%s: %s\n", entry.name.c_str(), e.what());
            }
        }
    } catch (const std::runtime_error& e) {
        std::printf("%s\n", e.what());
    }
    return 0;
}
