// Impact table text: a global file, then a map's file over a copy of the table (the input is
// cut at its first NUL byte). Entries never hold a comma or a line break, each comes from the
// text, and the map's file leaves alone the entries that its text cannot name.
#include "fuzz.hpp"

#include "game/combat/impacts.hpp"
#include "util/ascii.hpp"

#include <cstdlib>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"both", std::string("kind,surface,effect\r\nbullet_small_normal,concrete,fx/a.efx,x\n"
                             "Grenade_Bounce,SNOW,fx/b.efx\n") +
                     std::string(1, '\0') + "bullet_small_normal,concrete\nrocket_explode,asphalt,fx/c.efx\r\n"},
        {"odd lines", "bullet_ap_reflect, water,fx/d.efx\n,,\n\r\n,bullet_small_normal,dirt\nshotgun_normal,mud,"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tlm::game;
    const std::string_view text = tlm::fuzz::input(data, size);
    const size_t cut = text.find('\0');
    const std::string_view global = text.substr(0, cut);
    const std::string_view own = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    const std::string ownLower = tlm::util::asciiLower(own);
    ImpactTable table;
    applyImpactTableText(global, table);
    const ImpactTable globalCopy = table;
    applyImpactTableText(own, table);
    for (int32_t k = 0; k < kImpactKindCount; ++k) {
        for (int32_t s = 0; s < kSurfaceTypeCount; ++s) {
            const std::string& entry = table[static_cast<size_t>(k)][static_cast<size_t>(s)];
            if (entry.find_first_of(",\n") != std::string::npos) std::abort();
            if (!entry.empty() && text.find(entry) == std::string_view::npos) std::abort();
            const bool named = ownLower.find(kSurfaceTypes[static_cast<size_t>(s)]) != std::string::npos;
            if (!named && entry != globalCopy[static_cast<size_t>(k)][static_cast<size_t>(s)]) std::abort();
        }
    }
    return 0;
}
