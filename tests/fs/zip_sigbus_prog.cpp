// Reads a pack that another program cut short, then touches a page past the end of an
// unrelated file mapping, which must still raise a fatal SIGBUS.
#include "fs/zip.hpp"

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    tlm::fs::ZipArchive zip(argv[1]);
    if (::truncate(argv[1], 4096) != 0) return 3;
    for (const auto& entry : zip.entries()) {
        if (entry.name != "head.txt" && entry.name != "stored.bin") continue;
        try {
            std::vector<uint8_t> bytes = zip.read(entry);
            std::printf("%s: %s\n", entry.name.c_str(), std::string(bytes.begin(), bytes.end()).c_str());
        } catch (const std::runtime_error& e) {
            std::printf("%s: %s\n", entry.name.c_str(), e.what());
        }
    }

    int fd = ::open(argv[2], O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 8192) != 0) return 4;
    void* map = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || ::ftruncate(fd, 0) != 0) return 5;
    std::printf("touching the other mapping\n");
    std::fflush(stdout);
    volatile const char* page = static_cast<const char*>(map);
    std::printf("read %d\n", page[4096]);
    return 0;
}
