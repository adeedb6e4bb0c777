// The create-server screen's set-up on a game of 32 gametype scripts with their label files
// and 20 arena files holding 128 arenas (in a pack as the game's): the gametypes, the
// arenas, and the loading screen texts that read both again. Goal: gametypes and arenas
// together at most 5 ms in a release build.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "ui/mp_helpers.hpp"
#include "ui/mp_server_setup.hpp"

namespace {

constexpr int kGametypes = 32;
constexpr int kArenaFiles = 20;
constexpr int kArenas = 128;

// gametypeName(0) is "gt10" and gametypeName(31) is "gt41".
std::string gametypeName(int i) { return "gt" + std::to_string(10 + i); }

std::string arenaBlock(int arena) {
    const std::string map = "mp_map" + std::to_string(arena);
    // Each arena names two gametypes plus dm; arena 30 names gt40 and gt15, since (30 + 7) % 32 is
    // 5. The text also holds a line comment and a block comment.
    return "{\n\tmap \"" + map + "\"\n\tlongname \"Map number " + std::to_string(arena) +
           "\" // shown in the list\n\tgametype \"" + gametypeName(arena % kGametypes) + " " +
           gametypeName((arena + 7) % kGametypes) + " dm\"\n\t/* a note */\n}\n";
}

struct Game {
    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;

    Game() {
        // _callbacksetup.gsc sits in the same folder as the 32 gametype scripts.
        std::vector<tlm::test::ZipMember> members = {{"maps/mp/gametypes/_callbacksetup.gsc", "main() {}\n"}};
        for (int i = 0; i < kGametypes; ++i) {
            const std::string name = "maps/mp/gametypes/" + gametypeName(i);
            members.push_back({name + ".gsc", "main() {}\n"});
            members.push_back({name + ".txt", "// label\n\"Gametype " + std::to_string(i) + "\"\n"});
        }
        for (int f = 0; f < kArenaFiles; ++f) {
            std::string text;
            // File f holds arenas f, f + 20, f + 40 and so on below 128, so files 0 to 7 hold
            // seven arenas and files 8 to 19 hold six.
            for (int a = f; a < kArenas; a += kArenaFiles) text += arenaBlock(a);
            members.push_back({"mp/maps" + std::to_string(f) + ".arena", text});
        }
        tlm::test::writeZip(dir / "zk_00.zkd", members);
        vfs.mountDirectory(dir.path(), "english");
    }
};

const Game& game() {
    // Built on the first call and shared by both benchmarks.
    static const Game g;
    return g;
}

void BM_GametypesAndArenas(benchmark::State& state) {
    std::map<std::string, std::string> settings = {{"g_gametype", gametypeName(3)}};
    // get uses operator[], so a name not yet set is inserted with an empty value.
    const auto get = [&](const std::string& name) { return settings[name]; };
    const auto set = [&](const std::string& name, const std::string& value) { settings[name] = value; };
    tlm::ui::MpServerSetup setup;
    for (auto _ : state) {
        setup.loadGametypes(game().vfs);
        benchmark::DoNotOptimize(setup.loadArenas(game().vfs, get, set));
    }
    state.counters["gametypes"] = static_cast<double>(setup.gametypes.size());
    state.counters["arenas"] = static_cast<double>(setup.arenas.size());
    state.counters["listed"] = static_cast<double>(setup.mapCount());
}
BENCHMARK(BM_GametypesAndArenas)->Unit(benchmark::kMillisecond);

void BM_LoadScreenText(benchmark::State& state) {
    for (auto _ : state) {
        // mp_map127 is the last arena and lies in mp/maps7.arena, since 127 is 7 + 6 × 20.
        const tlm::ui::MpLoadScreenText text = tlm::ui::mpLoadScreenText(game().vfs, "GT20", "mp_map127");
        benchmark::DoNotOptimize(text.map.size());
    }
}
BENCHMARK(BM_LoadScreenText)->Unit(benchmark::kMillisecond);

}  // namespace
