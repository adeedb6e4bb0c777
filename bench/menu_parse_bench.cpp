// Loading the menus of one game mode: a list file naming 60 menu files of 25 items each
// (about 1 MiB in all, in a pack as the game's), every file including a shared file of
// definitions. And preprocessing small files whose definitions expand into themselves
// until the work bound ends them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fs/vfs.hpp"
#include "support/game_folder.hpp"
#include "support/menu_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "ui/menu_preprocessor.hpp"
#include "ui/menu_records.hpp"

namespace {

constexpr int kFiles = 60;
constexpr int kItems = 25;

struct Game {
    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;
    size_t bytes = 0;

    Game() {
        std::vector<tlm::test::ZipMember> members = {{tlm::test::kMenuDefinitionsName, tlm::test::kMenuDefinitions}};
        std::string list = "{\n  loadMenu { ";
        for (int f = 0; f < kFiles; ++f) {
            const std::string name = "ui/menu_" + std::to_string(f) + ".menu";
            members.push_back({name, tlm::test::generatedMenu(f, kItems)});
            bytes += members.back().data.size();
            list += "\"" + name + "\" ";
        }
        members.push_back({"ui/menus.txt", list + "}\n}\n"});
        tlm::test::writeZip(dir / "zk_00.zkd", members);
        vfs.mountDirectory(dir.path(), "english");
    }
};

void BM_MenuListLoad(benchmark::State& state) {
    static const Game game;
    tlm::ui::MenuLibrary library(game.vfs);
    size_t items = 0;
    for (auto _ : state) {
        library.clear();
        library.loadList("ui/menus.txt");
        items = 0;
        for (const auto& menu : library.menus) items += menu->items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["menus"] = static_cast<double>(library.menus.size());
    state.counters["items"] = static_cast<double>(items);
    state.counters["KiB"] = static_cast<double>(game.bytes) / 1024.0;
}
BENCHMARK(BM_MenuListLoad)->Unit(benchmark::kMillisecond);

// Arg 0: one self-doubling definition in 80 bytes; 1: 4 KiB of definitions naming each other.
void BM_MenuRunawayDefinitions(benchmark::State& state) {
    static const tlm::test::GameFolder game;
    const std::string text = state.range(0) == 0 ? tlm::test::selfDoublingMenu() : tlm::test::recursiveDefinitions(4096);
    size_t tokens = 0;
    for (auto _ : state) {
        std::vector<std::string> errors;
        std::vector<tlm::ui::Token> out;
        tlm::ui::Preprocessor(game.vfs(), errors).run(text, "ui/runaway.menu", out, 0);
        if (errors.empty()) state.SkipWithError("no work bound");
        tokens = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_MenuRunawayDefinitions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
