// Bind lines of configuration text, and their written form read back.
#include "fuzz.hpp"

#include "game/input/client_input.hpp"

#include <cctype>
#include <cstdlib>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"binds", "unbindall\nbind W +forward\nbind MOUSE1 \"+attack\" // fire\nbind ; \"say a // b\"\n"},
        {"odd lines", "BIND\tx \"open\nunbind X\nbind \"a b\" c\n// only\nbind 0x1b togglemenu extra\nunbindall"},
    };
}

namespace {

// Bindings that the written form can carry: the key one plain word, the command free of quotes.
bool writable(const std::string& key, const std::string& command) {
    if (key.empty() || key[0] == '"' || key.rfind("//", 0) == 0) return false;
    for (char c : key)
        if (std::isspace(static_cast<unsigned char>(c))) return false;
    return command.find('"') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::game::ClientInput input;
    input.loadConfig(std::string(tlm::fuzz::input(data, size)));
    if (input.bindings.size() != input.bindOrder.size()) std::abort();
    for (const auto& [key, command] : input.bindings)
        if (input.bindOrder.count(key) == 0) std::abort();

    // Only bindings of the writable form go through the round trip.
    tlm::game::ClientInput plain = input;
    for (const auto& [key, command] : input.bindings)
        if (!writable(key, command)) {
            plain.bindings.erase(key);
            plain.bindOrder.erase(key);
        }
    const std::string text = plain.formatBindings();
    tlm::game::ClientInput back;
    back.loadConfig(text);
    if (back.bindings != plain.bindings) std::abort();
    if (back.formatBindings() != text) std::abort();
    return 0;
}
