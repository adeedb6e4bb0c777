// The start of talmora without its platform calls on the demo game: mounting the folder, the
// language, the sound aliases and the mixer, the profile, the strings and the menu lists.
// Goal: at most 100 ms in a release build.

#include "client/state/client_app.hpp"
#include "client/start/startup.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_ClientStartup(benchmark::State& state) {
    tlm::test::TempDir dir;
    tlm::test::writeDemoGame(dir / "game");
    std::filesystem::create_directories(dir / "pref");
    for (auto _ : state) {
        tlm::client::ClientApp app;
        tlm::client::AppStart start;
        start.prefPath = dir / "pref";
        start.mainPath = dir / "game";
        start.language = "english";
        app.appStart = start;
        app.options.positional = {start.mainPath.string()};
        app.options.menu = true;
        app.options.audio = false;
        tlm::client::mountGameFolder(app);
        tlm::client::startSound(app);
        tlm::client::loadProfile(app);
        tlm::client::setUpMenus(app);
        benchmark::DoNotOptimize(app.sound.aliases.table().size());
    }
}
BENCHMARK(BM_ClientStartup)->Unit(benchmark::kMillisecond);

}  // namespace
