// A script file through the parser and the compiler, with the core built-ins registered and
// one other file to include and call into.
#include "fuzz.hpp"

#include "script/builtins_core.hpp"
#include "script/vm.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Source of the included file: a helper that adds its arguments and a looping thread function that
// ends on "death". The main seed calls both, directly and through its path.
const char* const kCommon =
    "#using_animtree(\"generic_human\");\n"
    "helper(a, b)\n{\n    return a + b;\n}\n"
    "spin()\n{\n    self endon(\"death\");\n    while (1) wait 0.05;\n}\n";

}  // namespace

// The first seed covers include, animtrees, arrays, loops, threads, waits, dev blocks, switch,
// operators, function pointers, vectors, built-ins and notify. The second covers every compound
// assignment and chained field and index access.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"main",
         "#include common\\lib;\n#using_animtree(\"generic_human\");\n\nmain()\n{\n"
         "    level.x = [];\n    for (i = 0; i < 10; i++) { level.x[i] = helper(i, 2) * -1; }\n"
         "    self thread spin();\n    self thread common\\lib::spin();\n    self waittill(\"done\", a);\n"
         "    wait 0.05;\n    waittillframeend;\n    /# println(&\"KEY_NAME\"); #/\n"
         "    switch (a) { case 1: case \"b\": break; default: return; }\n"
         "    if (!isDefined(a) && a.size > 0 || ~a | 1 ^ 2 & 3) x = %idle; else x = #animtree;\n"
         "    f = ::main; [[f]](); self [[f]](1, 2); v = (sin(30), cos(60), 1);\n"
         "    s = getsubstr(\"abc\", 0, 2); n = randomint(4); level notify(\"go\", n);\n"
         "    while (n > 0) { n--; if (n == 2) continue; if (n < 0) break; }\n}\n"},
        {"locals", "f(a, b, c)\n{\n    a += b; b -= c; c *= 2; a /= 3; b %= 4; c <<= 1; a >>= 1;\n"
                   "    a &= 1; b |= 2; c ^= 3; a.b.c = b[c][a]; return a.size;\n}\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(tlm::fuzz::input(data, size));
    // The resolver knows only two files: the fuzzed source and the common library. Any other path
    // gives nullopt.
    tlm::script::VM vm([&source](const std::string& path) -> std::optional<std::string> {
        if (path == "maps/fuzz.gsc") return source;
        if (path == "common/lib.gsc") return std::string(kCommon);
        return std::nullopt;
    });
    tlm::script::registerCoreBuiltins(vm, 1);
    try {
        // A std::runtime_error from the parser or the compiler is an accepted rejection; any other
        // exception escapes and ends the run.
        vm.loadFile("maps/fuzz");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
