// Weapon file text read through a world's weapon definition cache, with its value lookups.
#include "fuzz.hpp"

#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <cstdlib>
#include <exception>

namespace {

// The folder is built once. Its first use adds the entity map "m" through the comma expression in
// a static initializer.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool mapped = (f.addEntityMap("m", {}), true);
    (void)mapped;
    return f;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using tlm::test::weaponFile;
    return {
        {"keys", weaponFile({{"displayName", "Gun"}, {"clipSize", "8"}, {"fireTime", "0.1"}, {"CLIPSIZE", "99999999999"},
                             {"maxDamageRange", "-1"}, {"minDamageRange", "1e-50"}})},
        {"breaks", "WEAPONFILE\\a\r\n\\\\\\b\\"},
        {"header only", "WEAPONFILE"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::GameFolder& f = folder();
    f.add("weapons/sp/fuzz", tlm::fuzz::input(data, size));
    try {
        // Each run builds a fresh world, so no cached definition carries over from an earlier
        // input.
        tlm::game::World world(f.vfs(), "m", false, nullptr);
        const auto& def = tlm::game::weapon(world, "FUZZ");
        if (!def) return 0;
        // Lookup must ignore case: "FUZZ" and "fuzz" have to yield the same definition.
        if (tlm::game::weapon(world, "fuzz") != def) std::abort();
        for (const auto& [key, value] : *def) {
            // Stored keys must be all lower case, so "CLIPSIZE" and "clipSize" in the seed land on
            // one key.
            for (const char c : key) {
                if (c >= 'A' && c <= 'Z') std::abort();
            }
            // A field lookup must return the stored text exactly. The int and float conversions
            // only have to return.
            if (tlm::game::weaponField(world, "fuzz", key) != value) std::abort();
            tlm::game::weaponInt(world, "fuzz", key);
            tlm::game::weaponFloat(world, "fuzz", key);
        }
        for (const char* range : {"maxdamagerange", "mindamagerange"}) {
            // Both damage ranges must come out above 0, even for the seed's -1 and 1e-50 or a file
            // without them. NaN fails this test too.
            if (!(tlm::game::weaponFloat(world, "fuzz", range) > 0.0f)) std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
