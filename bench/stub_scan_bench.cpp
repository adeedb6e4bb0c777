// The scan of every script file for the names of missing built-ins, as a world without a
// cache of script names runs it, against a world given the cache.

#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kFiles = 1000;
constexpr int kFunctionsPerFile = 12;

// One level-like script file: functions with calls in statements and expressions, calls
// into other files, threads, waits and loops.
std::string scriptFile(int file, std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 399);
    std::string text = "#include maps\\_utility;\n\n";
    for (int f = 0; f < kFunctionsPerFile; ++f) {
        // Appended, not "f" + ..., which trips a false -Wrestrict in GCC 12.
        text += "f";
        text += std::to_string(file) + "_" + std::to_string(f) + "(a, b)\n{\n";
        text += "    self endon(\"death\");\n";
        text += "    ents = getentarray(\"t" + std::to_string(pick(rng)) + "\", \"targetname\");\n";
        text += "    for (i = 0; i < ents.size; i++)\n    {\n";
        text += "        ents[i] thread engine_call_" + std::to_string(pick(rng)) + "(a, i * 2);\n";
        text += "        if (isdefined(ents[i].script_noteworthy) && helper_" + std::to_string(pick(rng)) +
                "(ents[i]))\n";
        text += "            maps\\_utility::flag_set(\"f" + std::to_string(pick(rng)) + "\");\n";
        text += "    }\n";
        text += "    level waittill(\"go\");\n";
        text += "    wait (randomfloat(2) + 0.5);\n";
        text += "    x = distance(self.origin, (1, 2, 3)) * script_fn_" + std::to_string(pick(rng)) + "();\n";
        text += "    while (x > 0) { x = x - 1; playfx(level._effect[\"fire\"], self.origin); }\n";
        text += "    return [[ level.callback ]](x);\n}\n\n";
    }
    text += "helper_" + std::to_string(file % 400) + "(e)\n{\n    return e.health > 0;\n}\n";
    return text;
}

class Scripts {
public:
    Scripts() {
        folder.addEntityMap("bench", {{{"classname", "worldspawn"}}});
        std::mt19937 rng(11);
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = "maps/gen/s" + std::to_string(i) + ".gsc";
            std::string text = scriptFile(i, rng);
            if (i == kFiles / 2) text += "broken(\n{\n";  // one file that does not parse
            bytes += text.size();
            folder.add(path, text);
        }
    }
    tlm::test::GameFolder folder;
    size_t bytes = 0;
};

Scripts& scripts() {
    static Scripts s;
    return s;
}

void BM_WorldScanningScripts(benchmark::State& state) {
    Scripts& s = scripts();
    size_t stubs = 0;
    for (auto _ : state) {
        tlm::game::World world(s.folder.vfs(), "bench", false, nullptr);
        stubs = world.scriptNames->called.size();
        benchmark::DoNotOptimize(stubs);
    }
    state.counters["called_names"] = static_cast<double>(stubs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes));
}
BENCHMARK(BM_WorldScanningScripts)->Unit(benchmark::kMillisecond);

void BM_WorldGivenTheCache(benchmark::State& state) {
    Scripts& s = scripts();
    const auto cache = tlm::game::World(s.folder.vfs(), "bench", false, nullptr).scriptNames;
    for (auto _ : state) {
        tlm::game::World world(s.folder.vfs(), "bench", false, cache);
        benchmark::DoNotOptimize(world.scriptNames);
    }
}
BENCHMARK(BM_WorldGivenTheCache)->Unit(benchmark::kMillisecond);

}  // namespace
