#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A weapon file of 300 keys, among them the ones the lookups ask for.
tlm::test::WeaponKeys weaponKeys() {
    tlm::test::WeaponKeys keys = {{"clipSize", "30"}, {"hipSpreadDuckedMax", "4.5"}, {"worldModel", "xmodel/gun"}};
    for (int i = 0; keys.size() < 300; ++i) keys.emplace_back("someWeaponKey" + std::to_string(i), std::to_string(i));
    return keys;
}

struct Fixture {
    Fixture() {
        folder.add("weapons/sp/mp44", tlm::test::weaponFile(weaponKeys()));
        folder.addEntityMap("m", {});
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        tlm::game::weapon(*world, "mp44");  // cached before timing
    }
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// weaponField on a cached definition of 300 keys, for a short and a long key.
void BM_WeaponField(benchmark::State& state, const char* name, const char* key) {
    tlm::game::World& world = *fixture().world;
    for (auto _ : state) benchmark::DoNotOptimize(tlm::game::weaponField(world, name, key));
}
BENCHMARK_CAPTURE(BM_WeaponField, short_key, "mp44", "clipSize");
BENCHMARK_CAPTURE(BM_WeaponField, long_key, "mp44", "hipSpreadDuckedMax");
BENCHMARK_CAPTURE(BM_WeaponField, absent_key, "MP44", "noSuchKeyInThisFile");

}  // namespace
