// A saved script machine state (compile modes, object table and threads) loaded into a
// machine with the same script, which then runs a few frames.
#include "fuzz.hpp"

#include "script/builtins_core.hpp"
#include "script/vm.hpp"
#include "support/script_state.hpp"

#include <sanitizer/lsan_interface.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

const char* const kSource =
    "main(count)\n{\n"
    "    level.total = 0;\n"
    "    level.list = [];\n"
    "    self thread worker(count);\n"
    "    self thread worker(count + 1);\n"
    "    self waittill(\"go\", n);\n"
    "    level.total += n;\n"
    "    waittillframeend;\n"
    "    level notify(\"done\");\n"
    "}\n\n"
    "worker(n)\n{\n"
    "    self endon(\"stop\");\n"
    "    s = spawnstruct();\n"
    "    s.name = \"w\" + n;\n"
    "    for (i = 0; i < n; i++) {\n"
    "        level.list[level.list.size] = (i, n, 0.5);\n"
    "        level.list[s.name] = s;\n"
    "        wait 0.1;\n"
    "    }\n"
    "    self notify(\"go\", n);\n"
    "}\n";

std::unique_ptr<tlm::script::VM> machine() {
    auto vm = std::make_unique<tlm::script::VM>([](const std::string& path) -> std::optional<std::string> {
        if (path == "maps/fuzz.gsc") return std::string(kSource);
        return std::nullopt;
    });
    tlm::script::registerCoreBuiltins(*vm, 1);
    return vm;
}

// The state after `frames` frames of main on the level.
std::string savedAfter(int frames) {
    auto vm = machine();
    vm->start("maps/fuzz", "main", {tlm::script::Value(3)}, tlm::script::Value(vm->level));
    for (int i = 1; i <= frames; ++i) vm->runFrame(i * 50);
    return tlm::test::saveMachine(*vm);
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {{"started", savedAfter(0)}, {"running", savedAfter(3)}, {"later", savedAfter(5)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto vm = machine();
    // Objects and arrays are shared handles: a saved state may tie them into cycles, which
    // outlive the machine as they do when scripts build them. Those are not reported.
    __lsan_disable();
    try {
        tlm::test::loadMachine(*vm, std::string(tlm::fuzz::input(data, size)));
        for (int i = 1; i <= 4; ++i) vm->runFrame(vm->now + 50);
    } catch (const std::runtime_error&) {
    }
    __lsan_enable();
    return 0;
}
