// The menus' lists as the client feeds them: a save list rescan of 256 save files, the
// server list's texts of 64 rows by 6 columns once the map names are cached, and the menu
// upkeep of a pass with nothing due.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/commands/automation.hpp"
#include "client/commands/menu_script.hpp"
#include "client/state/client_app.hpp"
#include "client/menus/menu_env.hpp"
#include "game/save/save_header.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace {

// The constructor's steps depend on each other: the mixer needs the mounted files, the menu stack
// is built from app.ui.env, which installMenuEnv fills first, and the one parsed menu "main"
// exists before the stack is made.
struct MenuClient {
    MenuClient() {
        game.add("mp/duel.arena", "{ map mp_duel longname \"The Duel\" }\n");
        app.files.vfs.mountDirectory(game.path(), "");
        app.sound.mixer = std::make_unique<tlm::audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
        app.ui.saveFolder = saves.path();
        app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
        app.ui.menus->parseSource("menuDef {\nname main\nrect 0 0 640 480\n}\n", "ui/main.menu");
        tlm::client::installMenuEnv(app);
        app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
        app.ui.multiplayer = true;
    }

    // game and saves are declared before app, so they are built first and outlive app on
    // destruction.
    tlm::test::GameFolder game;
    tlm::test::TempDir saves;
    tlm::client::ClientApp app;
};

void BM_SaveListRescan256(benchmark::State& state) {
    MenuClient client;
    for (int i = 0; i < 256; ++i) {
        tlm::ui::SaveHeaderFields fields;
        fields.mapName = "box";
        // Only the first two time fields vary, so the 256 headers differ; save75 gets 15 and 1.
        fields.time = {i % 60, i / 60, 12, 1, 0, 126, 0, 40, 0};
        const std::vector<uint8_t> header = tlm::ui::buildSaveHeader(fields);
        tlm::test::writeFile(client.saves.path() / ("save" + std::to_string(i) + ".svg"),
                             std::string(header.begin(), header.end()));
    }
    for (auto _ : state) {
        // scanNs is set back to 0 before every rescan, so each iteration calls rescanSaves from
        // the same value.
        client.app.menuData.saves.scanNs = 0;
        tlm::client::rescanSaves(client.app);
        benchmark::DoNotOptimize(client.app.menuData.saves.rows.size());
    }
}
BENCHMARK(BM_SaveListRescan256)->Unit(benchmark::kMillisecond);

void BM_ServerListTexts64x6(benchmark::State& state) {
    MenuClient client;
    tlm::net::LanBrowser& browser = client.app.menuData.browser;
    for (int i = 0; i < 64; ++i) {
        tlm::net::LanServer server;
        // Addresses run from 0x0A000000 upwards, one per row; odd rows get gametype dm and even
        // rows tdm.
        server.address = {0x0A000000u + static_cast<uint32_t>(i), 28960};
        server.info = "\\hostname\\host " + std::to_string(i) + "\\mapname\\mp_duel\\gametype\\" +
                      (i % 2 ? "dm" : "tdm") + "\\clients\\3\\sv_maxclients\\16";
        server.ping = 20 + i;
        browser.servers.push_back(server);
    }
    browser.rebuild();
    // An untimed call on column 3 of each of the 64 rows comes before the loop, so anything it
    // caches is already in place for the 384 timed calls per iteration.
    for (int row = 0; row < 64; ++row) tlm::client::feederText(client.app, tlm::client::kServerList, row, 3);
    for (auto _ : state) {
        for (int row = 0; row < 64; ++row)
            for (int column = 0; column < 6; ++column)
                benchmark::DoNotOptimize(tlm::client::feederText(client.app, tlm::client::kServerList, row, column));
    }
}
BENCHMARK(BM_ServerListTexts64x6)->Unit(benchmark::kMicrosecond);

void BM_MenuUpkeepIdle(benchmark::State& state) {
    MenuClient client;
    client.app.loop.running = true;
    // One untimed pass with running set, so the loop times only the passes after the first.
    tlm::client::menuUpkeepSteps(client.app);
    for (auto _ : state) {
        tlm::client::menuUpkeepSteps(client.app);
        // Reading running after each pass keeps the upkeep's effect on it observable.
        benchmark::DoNotOptimize(client.app.loop.running);
    }
}
BENCHMARK(BM_MenuUpkeepIdle);

}  // namespace
