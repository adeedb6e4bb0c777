// Reading saves: parsing a file whose compressed body is 2.5 MiB (goal: at most 30 ms), and
// the headers of 100 save files read for a save list (goal: at most 5 ms).
#include "game/save/save_file.hpp"
#include "game/save/save_header.hpp"
#include "support/save_files.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A body of random letters from a 16-letter alphabet, about half of it left after
// compression, sized so that the compressed body is just under the reader's 2.5 MiB cap.
std::vector<uint8_t> largeSave() {
    size_t size = 4700000;
    for (;;) {
        std::mt19937 random(7);
        std::string rest(size, '\0');
        for (char& c : rest) c = static_cast<char>('a' + (random() & 15));
        std::vector<uint8_t> file = tlm::test::saveFileAround(tlm::test::saveBody(tlm::game::kSaveBodyVersion, rest));
        const uint32_t compressed = tlm::test::peekU32(file, 1236);
        if (compressed <= tlm::game::kMaxSaveCompressed && compressed > tlm::game::kMaxSaveCompressed - 65536) return file;
        size = static_cast<size_t>(static_cast<double>(size) * (tlm::game::kMaxSaveCompressed - 32768) / compressed);
        if (size == 0) throw std::runtime_error("no body size fits");
    }
}

void BM_ParseLargeSave(benchmark::State& state) {
    const std::vector<uint8_t> file = largeSave();
    for (auto _ : state) {
        tlm::game::LoadedSave loaded;
        const std::string error = tlm::game::parseSaveFile(file, loaded);
        if (!error.empty()) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.body.data());
    }
    state.counters["compressed_bytes"] = tlm::test::peekU32(file, 1236);
    state.counters["body_bytes"] = tlm::test::peekU32(file, 1232);
}
BENCHMARK(BM_ParseLargeSave)->Unit(benchmark::kMillisecond);

void BM_SaveListHeaders(benchmark::State& state) {
    tlm::test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        const std::vector<uint8_t> file =
            tlm::test::saveFileAround(tlm::test::saveBody(tlm::game::kSaveBodyVersion, std::string(20000, 'x')));
        paths.push_back((dir / ("save" + std::to_string(i) + ".svg")).string());
        tlm::test::writeFile(paths.back(), std::string(file.begin(), file.end()));
    }
    for (auto _ : state) {
        int listed = 0;
        for (const std::string& path : paths) {
            std::vector<uint8_t> header(tlm::ui::kSaveHeaderSize);
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
            header.resize(static_cast<size_t>(in.gcount()));
            tlm::ui::SaveInfo info;
            if (tlm::ui::saveHeaderListable(header) && tlm::ui::saveHeaderInfo(header, info)) ++listed;
        }
        if (listed != 100) state.SkipWithError("not every save listed");
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_SaveListHeaders)->Unit(benchmark::kMillisecond);

}  // namespace
