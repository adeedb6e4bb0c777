// Hit-location table text: applied over a table of ones; a refused text changes nothing, and
// only the locations it names change.
#include "fuzz.hpp"

#include "game/combat/hit_locations.hpp"

#include <cstdlib>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"table", "LOCDMGTABLE\\head\\2.5\\helmet\\2\\torso_upper\\1\\left_foot\\0.5"},
        {"odd", "LOCDMGTABLE\\head\\2\\neck"},
        {"junk values", "LOCDMGTABLE\\gun\\x\\none\\1e40\\head\\-nan\r\n"},
        {"bad header", " LOCDMGTABLE\\head\\3"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tlm::game;
    const std::string_view text = tlm::fuzz::input(data, size);
    std::array<float, kHitLocationCount> table;
    table.fill(1.0f);
    const bool applied = applyHitLocationTable(text, table);
    for (int32_t i = 0; i < kHitLocationCount; ++i) {
        const bool named = text.find(hitLocationName(i)) != std::string_view::npos;
        if (table[static_cast<size_t>(i)] != 1.0f && (!applied || !named)) std::abort();
        if (hitLocationNumber(hitLocationName(i)) != i) std::abort();
    }
    return 0;
}
