// A script source file through the parser.
#include "fuzz.hpp"

#include "script/parser.hpp"

#include <stdexcept>

// The first seed covers most statement and expression forms. The second covers line and block
// comments, dev blocks, escaped quotes in strings, and number forms such as 1.2.3 and .5.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"functions",
         "#include maps\\mp\\_utility;\n#using_animtree(\"generic_human\");\n\nmain()\n{\n"
         "  level.x = [];\n  for (i = 0; i < 10; i++) { level.x[i] = i * 2 + -1; }\n"
         "  self thread watch(\"go\", (1, 2.5, 3));\n  self waittill(\"done\", a);\n"
         "  wait 0.05;\n  waittillframeend;\n  /# println(&\"KEY_NAME\"); #/\n"
         "  switch (a) { case 1: case \"b\": break; default: return; }\n"
         "  if (!isDefined(a) && a.size > 0 || ~a | 1 ^ 2 & 3) x = %idle; else x = #animtree;\n"
         "  f = ::main; [[f]](); other::g();\n}\n\nwatch(note, v)\n{\n  self endon(note);\n  while (1) wait 1;\n}\n"},
        {"comments", "// one\n/* two\nthree */\n/#\nb() {}\n#/\nc() { x = \"a\\\"b\\n\"; y = 1.2.3 + .5; }\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // The result is dropped; only a std::runtime_error is accepted as a rejection, and any
        // other exception ends the run.
        tlm::script::parseScript(tlm::fuzz::input(data, size), "fuzz.gsc");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
