// Entity key type files, and map keys typed by them.
#include "fuzz.hpp"

#include "assets/d3dbsp.hpp"
#include "game/world/map_keys.hpp"
#include "script/value.hpp"

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"types", "vector origin // where\nfloat speed\nint count\nstring name\n"},
        {"odd lines", "Vector x\nint\n\n//only\r\nfloat  y  z\n\tvector\tdir"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = tlm::fuzz::input(data, size);
    tlm::game::KeyTypes types;
    tlm::game::parseKeyTypes(text, types);
    // Every typed key with the input's first line as its value.
    const std::string value(text.substr(0, text.find('\n')));
    tlm::assets::BspEntity entity;
    for (const auto& [key, type] : types) entity.pairs.emplace_back(key, value);
    entity.pairs.emplace_back("untyped", value);
    tlm::script::Object object;
    tlm::game::applyMapKeys(entity, object, types);
    return 0;
}
