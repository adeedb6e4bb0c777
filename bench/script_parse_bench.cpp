// Parsing speed of a generated script file of about 1 MB.

#include "script/parser.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The same templated function, numbered by i, is appended until the text reaches targetBytes, so
// the result overshoots the target by at most one function. The template covers includes, an
// animtree directive, comments, endon, arrays, vectors, waittill, threaded calls by path,
// animation references, calls through function pointers, a switch, a dev block and localized
// strings.
std::string generatedScript(size_t targetBytes) {
    std::string s = "#include maps\\mp\\_utility;\n#using_animtree(\"generic_human\");\n\n";
    for (int i = 0; s.size() < targetBytes; ++i) {
        std::string n = std::to_string(i);
        s += "// helper " + n + "\nfunc_" + n + "(ent, count, name)\n{\n";
        s += "    self endon(\"death\");\n    list = [];\n    total = 0;\n";
        s += "    for (i = 0; i < count; i++)\n    {\n        list[list.size] = ent.origin + (i, 2.5, -3);\n";
        s += "        total += list[i][0] * 2 - (count % 3);\n        if (total > 100 && !isdefined(ent.target))\n";
        s += "            break;\n    }\n    while (isalive(ent))\n    {\n        ent waittill(\"trigger\", other);\n";
        s += "        other thread maps\\mp\\_utility::play_sound(\"alias_" + n + "\", %walk_" + n + ");\n";
        s += "        level.counts[name] = [[level.callback]](ent, total);\n        wait 0.05;\n    }\n";
        s += "    switch (name)\n    {\n    case \"a\": return 1;\n    default: break;\n    }\n";
        s += "    /# println(\"done \" + total); #/\n    return &\"LOC_STRING_" + n + "\";\n}\n\n";
    }
    return s;
}

void BM_ParseScript(benchmark::State& state) {
    // 1 << 20 is a target of 1,048,576 bytes. The bytes processed use the actual, slightly larger,
    // length.
    const std::string source = generatedScript(1 << 20);
    for (auto _ : state) {
        auto tree = tlm::script::parseScript(source, "bench.gsc");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

}  // namespace
