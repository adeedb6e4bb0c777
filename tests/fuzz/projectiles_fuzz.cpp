// A grenade thrown, one spawned, a rocket fired and a grenade set off in the hand, all of a
// weapon whose file comes from the input (bounce keys, speeds, fuses, explosion values), in a
// room with a water pool, stepped 200 frames: the live projectiles and their records stay
// one to one.
#include "fuzz.hpp"

#include "game/combat/grenades.hpp"
#include "game/combat/offhand.hpp"
#include "game/combat/rockets.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::game::World;

// Builds the game folder once, on the first call, through a static lambda; later calls return the
// same folder, and each input overwrites the weapon files in it. The map is a concrete room with a
// water box across the whole y range at x 100 to 300, 40 deep; a sky patch and an odd-material
// patch near the corners; and a concrete ramp.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool built = [] {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, 5u << 20);
        const int water = map.material("test/water", 0x20, 20u << 20);
        const int sky = map.material("test/sky", 1, 0x10);
        const int odd = map.material("test/odd", 1, 27u << 20);
        map.room({-512, -512, 0}, {512, 512, 256}, 16, concrete);
        map.box({100, -512, 0}, {300, 512, 40}, water);
        map.box({-300, -300, 0}, {-200, -200, 1}, sky);
        map.box({-300, 200, 0}, {-200, 300, 8}, odd);
        map.ramp({0, 200, 0}, {100, 300, 50}, concrete);
        f.addMap("room", map.entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}))
                             .build());
        f.addMap("room", map.build(), true);
        // The effect table pairs an effect name with a surface and an effect file: a bounce on
        // concrete, an explosion under "default" and a bullet row on water, so surface lookups go
        // through more than one row.
        f.add("fx/grenades.csv", "grenade_bounce,concrete,fx/b.efx\ngrenade_explode,default,fx/e.efx\n"
                                 "bullet_small_normal,water,fx/s.efx\n");
        return true;
    }();
    (void)built;
    return f;
}

// Frames a seed the way LLVMFuzzerTestOneInput parses it: two length bytes, low byte first, then
// the weapon file, then the bytes the Reader consumes. For example, a 300-byte file gives 0x2C
// then 0x01.
std::string seedInput(const std::string& file, const std::string& tail) {
    std::string out;
    out += static_cast<char>(file.size() & 0xFF);
    out += static_cast<char>(file.size() >> 8);
    return out + file + tail;
}

// Spawns a player entity with 100 health at the given origin and returns it by reference, so the
// result of spawnEntity is used without a check.
Entity& thrower(World& world, const Vec3& origin) {
    Entity* e = world.spawnEntity("player");
    e->isPlayer = true;
    e->object->set("health", 100);
    e->object->set("origin", origin);
    return *e;
}

}  // namespace

// There are three weapon files: a frag grenade with most keys set, a smoke grenade with a short
// fuse, and one with huge, negative, infinite and NaN numbers. Each tail is built with an explicit
// length of ten, so its embedded zero bytes are kept.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using tlm::test::weaponFile;
    return {
        {"frag", seedInput(weaponFile({{"offhandClass", "Frag Grenade"}, {"projectileSpeed", "600"},
                                       {"projectileSpeedUp", "150"}, {"fuseTime", "3.5"},
                                       {"explosionRadius", "256"}, {"explosionInnerDamage", "300"},
                                       {"explosionOuterDamage", "50"}, {"parallelConcreteBounce", "0.5"},
                                       {"perpendicularConcreteBounce", "0.3"}, {"parallelWaterBounce", "2"},
                                       {"projExplosionEffect", "fx/x.efx"}, {"projExplosionSound", "boom"},
                                       {"weaponType", "projectile"}, {"destabilizeDistance", "100"},
                                       {"destabilizationAngleMax", "20"}, {"destabilizationBaseTime", "0.1"},
                                       {"destabilizationTimeReductionRatio", "0.5"}, {"projImpactExplode", "1"},
                                       {"damage", "50"}, {"projTrailEffect", "fx/t.efx"},
                                       {"projectileModel", "xmodel/r"}}),
                           std::string("\x00\x20\x40\x00\x00\x00\x00\x08\x08\x00", 10))},
        {"smoke", seedInput(weaponFile({{"offhandClass", "Smoke Grenade"}, {"projectileSpeed", "300"},
                                        {"fuseTime", "0.1"}, {"perpendicularDefaultBounce", "1.5"}}),
                            std::string("\x01\x40\x10\x01\xE8\x03\x00\x00\xF0\x10", 10))},
        {"odd values", seedInput(weaponFile({{"projectileSpeed", "99999999999"}, {"projectileSpeedUp", "-7"},
                                             {"fuseTime", "1e30"}, {"explosionRadius", "nan"},
                                             {"explosionInnerDamage", "inf"}, {"parallelDefaultBounce", "-1e30"},
                                             {"perpendicularDefaultBounce", "nan"}, {"projExplosionType", "rocket"}}),
                                 std::string("\x00\xFF\x80\x01\xFF\xFF\xFF\x7F\x80\x80", 10))},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The two length bytes are needed before anything else, so shorter inputs end at once.
    if (size < 2) return 0;
    // The stated length is cut to the bytes that follow. For example, length bytes 0x10, 0x01
    // state 272, but with a size of 100 only 98 bytes become the file.
    const size_t fileSize = std::min<size_t>(static_cast<size_t>(data[0] | (data[1] << 8)), size - 2);
    tlm::test::GameFolder& f = folder();
    const std::string file(tlm::fuzz::input(data + 2, fileSize));
    // The same file is stored under both the sp and the mp path, so it is present whichever mode
    // the first reader byte picks.
    f.add("weapons/sp/nade", file);
    f.add("weapons/mp/nade", file);
    tlm::fuzz::Reader in(tlm::fuzz::input(data + 2 + fileSize, size - 2 - fileSize));

    // Only the low bit of this byte matters.
    const bool multiplayer = (in.byte() & 1) != 0;
    // Any std::exception from building the world or from the projectile calls ends the case
    // quietly; only the std::abort checks below report a failure.
    try {
        World world(f.vfs(), "room", multiplayer, nullptr);
        world.spawnMapEntities();
        Entity& a = thrower(world, {0, 0, 0});
        // A byte 0 to 255 becomes a pitch of -180 to about 178.6 degrees; byte 128 gives 0. Yaw
        // covers 0 to about 358.6 degrees.
        const float pitch = static_cast<float>(in.byte()) * 360.0f / 256.0f - 180.0f;
        const float yaw = static_cast<float>(in.byte()) * 360.0f / 256.0f;
        const bool ownFuse = (in.byte() & 1) != 0;
        // The fuse is a raw int32, so it can be negative or huge. It reaches the throw only when
        // the preceding byte's low bit is set; otherwise the throw gets 0.
        const int32_t fuseMs = in.raw<int32_t>();
        // Each byte is read as signed and scaled by 4, giving -512 to 508 per axis; 0xFF gives -4.
        const Vec3 carry{static_cast<float>(static_cast<int8_t>(in.byte())) * 4.0f,
                         static_cast<float>(static_cast<int8_t>(in.byte())) * 4.0f, 0.0f};

        tlm::game::clientThrowGrenade(world, a, "nade", {0, 0, 60}, {pitch, yaw, 0}, carry, ownFuse ? fuseMs : 0);
        // Spawns above the odd-material patch and falls at 300 units per second, with the carry
        // components swapped into its sideways velocity. The fuse is converted from the weapon
        // file's fuseTime.
        tlm::game::spawnGrenade(world, &a, "nade", {-250, 250, 100}, {carry[1], carry[0], -300},
                                tlm::game::fuseMilliseconds(tlm::game::weaponFloat(world, "nade", "fuseTime")));
        // The direction is built from the same angles in radians, with z as -sin(pitch), so a
        // positive pitch aims down. Pitch 0 and yaw 90 give about (0, 1, 0).
        const float p = pitch * tlm::game::kDegToRad;
        const float y = yaw * tlm::game::kDegToRad;
        tlm::game::spawnRocket(world, &a, "nade", {0, 0, 60},
                               {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)});
        // After every one of 200 frames, each map must match its list in size, and each listed
        // grenade number must resolve to a live entity that still has grenade state; any mismatch
        // aborts.
        for (int frame = 0; frame < 200; ++frame) {
            world.frame(true);
            if (world.combat.grenades.size() != world.combat.grenadeList.size()) std::abort();
            if (world.combat.rockets.size() != world.combat.rocketList.size()) std::abort();
            for (const int32_t number : world.combat.grenadeList) {
                const Entity* e = world.entityByNumber(number);
                if (e == nullptr || e->object->freed || tlm::game::grenadeStateOf(world, *e) == nullptr) std::abort();
            }
        }
        (void)tlm::game::hudGrenades(world);
        // A second thrower stands 40 units away, so the grenade set off in the hand has a
        // neighbour besides the first player.
        Entity& b = thrower(world, {40, 0, 0});
        tlm::game::clientGrenadeInHand(world, b, {40, 0, 40}, "nade");
        // The last reader byte minus 128 gives a value from -128 to 127 for the final argument.
        tlm::game::grenadeExplosionEffects(world, "nade", {0, 0, 10}, {0, 0, 1}, static_cast<int32_t>(in.byte()) - 128);
    } catch (const std::exception&) {
    }
    return 0;
}
