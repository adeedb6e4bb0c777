#pragma once

// A machine with one loaded script file and threads built by hand, without running them.

#include "script/vm.hpp"

#include "script_fixture.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tlm::test {

// maps/x.gsc: main calls helper on line 4; helper waits on line 11.
inline const char* const kHandSource =
    "main()\n"              // 1
    "{\n"                   // 2
    "    self.x = 1;\n"     // 3
    "    helper(\"a\");\n"  // 4
    "}\n"                   // 5
    "\n"                    // 6
    "helper(s)\n"           // 7
    "{\n"                   // 8
    "    t = \"str\";\n"    // 9
    "    n = 5;\n"          // 10
    "    wait 0.5;\n"       // 11
    "    iprintln(t);\n"    // 12
    "}\n";                  // 13

struct HandMachine {
    ScriptFiles files;
    std::unique_ptr<script::VM> vm;

    explicit HandMachine(const std::string& source = kHandSource) {
        files.sources["maps/x.gsc"] = source;
        vm = std::make_unique<script::VM>(files.reader());
    }

    int32_t function(const std::string& name) {
        vm->loadFile("maps/x");
        return *vm->findFunction("maps/x", name);
    }
    const script::CompiledFunction& code(int32_t index) const { return vm->functions[static_cast<size_t>(index)]; }

    // The position just after the last instruction of a source line (0 when it has none).
    uint64_t after(int32_t index, int32_t line) const {
        uint64_t pc = 0;
        for (size_t i = 0; i < code(index).code.size(); ++i)
            if (code(index).code[i].line == line) pc = i + 1;
        return pc;
    }

    script::Frame frame(int32_t index, int32_t line, script::Value self, std::vector<script::Value> locals = {}) const {
        script::Frame f;
        f.function = index;
        f.pc = after(index, line);
        f.self = std::move(self);
        f.locals = std::move(locals);
        f.locals.resize(std::max(f.locals.size(), static_cast<size_t>(code(index).slotCount)));
        return f;
    }

    script::Thread& add(uint64_t id, script::ThreadState state) {
        auto t = std::make_unique<script::Thread>();
        t->id = id;
        t->state = state;
        vm->threads.push_back(std::move(t));
        return *vm->threads.back();
    }
};

}  // namespace tlm::test
