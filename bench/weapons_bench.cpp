#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_rig.hpp"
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

// One server frame of 64 players: each player's weapon, at its own point of a fire and
// reload cycle, with every hook but the animation lengths installed as a server does.
struct Players {
    static constexpr int kCount = 64;
    Players() {
        rig.add("mp44", {{"clipSize", "30"}, {"startAmmo", "100000"}, {"fireTime", "0.1"}, {"reloadTime", "2"},
                         {"aimDownSight", "1"}, {"adsTransInTime", "0.2"}, {"idleAnim", "mp44_idle"},
                         {"fireAnim", "mp44_fire"}, {"reloadAnim", "mp44_reload"}, {"raiseAnim", "mp44_raise"},
                         {"meleeDamage", "100"}, {"hipGunKickReducedKickBullets", "3"}});
        rig.add("frag", {{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"}, {"fuseTime", "3"}});
        rig.offhands["Frag Grenade"] = "frag";
        rig.useInventory();
        rig.weapon.animLength = nullptr;
        rig.weapon.multiplayer = true;
        rig.weapon.equip("mp44", rig.defs.at("mp44"));
        for (int i = 0; i < kCount; ++i) {
            weapons.push_back(rig.weapon);
            for (int k = 0; k < i * 3; ++k) weapons.back().update(0.05f, input(k));
        }
    }
    static tlm::game::PlayerWeapon::Input input(int k) {
        tlm::game::PlayerWeapon::Input in;
        in.fire = k % 7 != 0;
        in.ads = k % 40 < 20;
        in.weapon = "mp44";
        return in;
    }
    tlm::test::WeaponRig rig;
    std::vector<tlm::game::PlayerWeapon> weapons;
};

// The prediction copies of one frame: 64 weapons copied.
void BM_PlayerWeaponCopy64(benchmark::State& state) {
    Players players;
    std::vector<tlm::game::PlayerWeapon> copies(Players::kCount);
    for (auto _ : state) {
        for (int i = 0; i < Players::kCount; ++i) copies[i] = players.weapons[i];
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(BM_PlayerWeaponCopy64)->Unit(benchmark::kMicrosecond);

// One 50 ms step of 64 weapons, outputs drained as an owner does.
void BM_PlayerWeaponUpdate64(benchmark::State& state) {
    Players players;
    int k = 0;
    for (auto _ : state) {
        const tlm::game::PlayerWeapon::Input in = Players::input(k++);
        for (tlm::game::PlayerWeapon& w : players.weapons) {
            benchmark::DoNotOptimize(w.update(0.05f, in));
            w.sounds.clear();
            w.events.clear();
        }
    }
}
BENCHMARK(BM_PlayerWeaponUpdate64)->Unit(benchmark::kMicrosecond);

}  // namespace
