// The level's per-pass work in the client, in a release build: the lifecycle steps in a pass
// with nothing due (goal: at most 2 us), 100 mixed world commands (at most 50 us; commands
// that print are left out, the terminal would be measured), a shock file read for the
// channel volumes, and a level string table of 5,000 lines (at most 2 ms).

#include "client/state/client_app.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_lifecycle.hpp"
#include "client/play/world_commands.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A client with a running box world.
struct BoxClient {
    BoxClient() {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box", "main()\n{\n}\n");
        app.files.vfs.mountDirectory(folder.path(), "");
        app.sound.mixer = std::make_unique<tlm::audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
        app.world.world = tlm::client::createWorld(app, "box", nullptr);
        app.level.currentMap = "box";
    }

    tlm::test::GameFolder folder;
    tlm::client::ClientApp app;
};

void BM_LifecycleNothingDue(benchmark::State& state) {
    BoxClient client;
    for (auto _ : state) benchmark::DoNotOptimize(tlm::client::runLevelLifecycle(client.app));
}
BENCHMARK(BM_LifecycleNothingDue)->Unit(benchmark::kMicrosecond);

void BM_Dispatch100Commands(benchmark::State& state) {
    BoxClient client;
    const std::vector<tlm::game::ClientCommand> mix{
        {"obj_update", "OBJ"},    {"fog", "0 1000 1 0.5 0.5 0.5 2000"}, {"scr_blur", "500 4 0 1"},
        {"scr_fade", "1 0 500"},  {"snd_fade", "0.5 100"},              {"time_slow", "500 1 0.5"},
        {"clear_blur", ""},       {"nosuch", "1 2 3"},                  {"mu_stop", "0"},
        {"deactivatereverb", "1 0.5"}};
    std::vector<tlm::game::ClientCommand> commands;
    while (commands.size() < 100) commands.push_back(mix[commands.size() % mix.size()]);
    for (auto _ : state) {
        for (const tlm::game::ClientCommand& command : commands) tlm::client::runWorldCommand(client.app, command, 1000);
        client.app.hud.messages.clear();
    }
}
BENCHMARK(BM_Dispatch100Commands)->Unit(benchmark::kMicrosecond);

// The one command that reads a file: "shock/<name>.shock", here a missing one.
void BM_ShockVolumesCommand(benchmark::State& state) {
    BoxClient client;
    const tlm::game::ClientCommand command{"setchannelvol", "1 missing 100"};
    for (auto _ : state) tlm::client::runWorldCommand(client.app, command, 1000);
}
BENCHMARK(BM_ShockVolumesCommand)->Unit(benchmark::kMicrosecond);

void BM_LevelStrings5000Lines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "LEVEL_STRING_" + std::to_string(i) + ",Some text for line " + std::to_string(i) + "\r\n";
    std::map<std::string, std::string> table;
    for (auto _ : state) {
        table.clear();
        tlm::client::parseLevelStrings(text, table);
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_LevelStrings5000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
