// Loading the sound alias tables of one map: 10,000 alias rows in five deflated csv files of
// a pack, with falloff curves and volume groups, as at every level change.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audio/sound_aliases.hpp"
#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace {

// Five tables of 2000 rows give the 10,000 rows, and the row number n used in table() runs on
// across files, so file 2 holds rows 4000 to 5999.
constexpr int kFiles = 5;
constexpr int kRowsPerFile = 2000;

// Three consecutive rows share one name through n / 3, so rows 3, 4 and 5 all become alias_1.
// Every fourth row names the volume group "weapons" and every fifth the curve "steep", the two
// entries Game writes beside the tables. Every tenth row is streamed, every 17th is a master, and
// the load spec cycles through the six kSpecs entries.
std::string table(int file) {
    static const char* const kSpecs[] = {"", "mp_harbour mp_town", "all_mp", "!menu mp_depot", "menu", "all_sp"};
    std::string text =
        "# generated alias table\n"
        "name,sequence,file,vol_min,vol_max,vol_mod,pitch_min,pitch_max,dist_min,dist_max,channel,type,probability,"
        "loop,masterslave,loadspec,subtitle,compression,secondaryaliasname,volumefalloffcurve,startdelay,"
        "speakermap,reverb,lfe percentage\n";
    for (int row = 0; row < kRowsPerFile; ++row) {
        const int n = file * kRowsPerFile + row;
        text += "alias_" + std::to_string(n / 3) + ",," + "sounds/group" + std::to_string(n % 40) + "/take" +
                std::to_string(n) + ".wav,0.7,0.9," + (n % 4 == 0 ? "weapons" : "") + ",0.95,1.05,100,2500,weapon," +
                (n % 10 == 0 ? "streamed" : "loaded") + ",,," + (n % 17 == 0 ? "master" : "0.5") + "," + kSpecs[n % 6] +
                ",," + ",," + (n % 5 == 0 ? "steep" : "") + ",0,,nowetlevel,0\n";
    }
    return text;
}

// The pack and its mount are built once and shared by every timed load.
struct Game {
    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;

    Game() {
        std::vector<tlm::test::ZipMember> members = {
            {"soundaliases/volumemodgroups.def", "weapons 0.8\nmusic 1\n"},
            {"soundaliases/steep.vfcurve", "SNDCURVE 4\n0 1\n0.3 0.5\n0.6 0.2\n1 0\n"},
        };
        for (int f = 0; f < kFiles; ++f) {
            members.push_back({"soundaliases/table" + std::to_string(f) + ".csv", table(f)});
        }
        tlm::test::writeZip(dir / "zk_00.zkd", members);
        vfs.mountDirectory(dir.path(), "english");
    }
};

void BM_SoundAliasesLoad(benchmark::State& state) {
    // Static, so writing and deflating the zip happen once, outside every timed iteration.
    static const Game game;
    size_t variants = 0;
    for (auto _ : state) {
        // A fresh table each iteration, so every load starts from nothing.
        tlm::audio::SoundAliases aliases;
        aliases.load(game.vfs, "mp_harbour", false, "all_mp");
        // Reset each pass, so the counter reports the variants of one load, not a sum over all
        // iterations.
        variants = 0;
        for (const auto& [name, list] : aliases.table()) variants += list.size();
        benchmark::DoNotOptimize(variants);
    }
    state.counters["variants"] = static_cast<double>(variants);
}
BENCHMARK(BM_SoundAliasesLoad)->Unit(benchmark::kMillisecond);

}  // namespace
