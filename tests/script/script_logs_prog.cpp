// Runs a small script whose notifies and field writes go through the machine's print, one line
// each, for the tests of the notify and field logs (both read their switch once per program).

#include "script/vm.hpp"

#include <cstdio>

int main() {
    tlm::script::VM vm([](const std::string&) -> std::optional<std::string> {
        return std::string(
            "main()\n{\n  level notify(\"start\", \"go\", 2);\n  self notify(\"mine\");\n"
            "  self.origin = (1, 2, 3);\n  self.angles = 5;\n  level.owner = self;\n  x = 1;\n}\n");
    });
    vm.print = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    vm.now = 1250;
    auto self = vm.newObject("player");
    vm.start("logs", "main", {}, self);
    return vm.errors.empty() ? 0 : 1;
}
