// With TLM_FUZZ_SEEDS set to a folder, a fuzz program writes its seed corpus
// there and ends instead of fuzzing.
#include "fuzz.hpp"

#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TLM_FUZZ_SEEDS");
    if (!dir || !*dir) return 0;
    try {
        std::filesystem::create_directories(dir);
        for (const auto& [name, bytes] : tlm::fuzz::seeds()) tlm::test::writeFile(std::filesystem::path(dir) / name, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz seeds: %s\n", e.what());
        std::exit(1);
    }
    std::exit(0);
}
