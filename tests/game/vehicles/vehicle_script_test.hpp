/*
 * Prepares the vehicle tests' files and sound logging. SetUp adds vehicle type files as
 * backslash-separated key/value strings, and turret weapon files of bullet, projectile, silent and
 * melee kinds. It also adds test models with four muzzle tags and a bare seat, all to the folder
 * that a derived test then loads with loadLevel. recordSounds replaces the world's sound hooks
 * with lambdas that append text lines to sounds. Handles for played sounds and blend sounds come
 * from one counter. playing tracks only started blend sounds, and setBlendSound reports false once
 * a handle has been stopped. Setting failStarts makes blend starts return 0 without a handle.
 */
#pragma once

// The vehicle level with turret weapons of both kinds, vehicle types that carry them, a
// quad-barrel model and sound hooks that record what they are asked.

#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tlm::test {

class VehicleScriptTest : public VehicleLevelTest {
protected:
    void SetUp() override {
        // The gunner type names the engine and turret sound aliases. idle_lo is what the
        // think-order test looks for.
        folder.add("vehicles/gunner",
                   "VEHICLEFILE\\type\\tank\\turretweapon\\Tank_MG\\maxbodypitch\\4\\enginesndspeed\\10"
                   "\\lowidlesnd\\idle_lo\\highidlesnd\\idle_hi\\lowenginesnd\\eng_lo\\highenginesnd\\eng_hi"
                   "\\turretspinsnd\\spin\\turretstopsnd\\spin_stop");
        folder.add("vehicles/launcher", "VEHICLEFILE\\type\\tank\\turretweapon\\tank_cannon");
        folder.add("vehicles/quad", "VEHICLEFILE\\type\\4 wheel\\quadbarrel\\1\\turretweapon\\tank_cannon");
        folder.add("vehicles/quiet", "VEHICLEFILE\\type\\tank\\turretweapon\\quiet_mg");
        folder.add("vehicles/melee", "VEHICLEFILE\\type\\tank\\turretweapon\\knife");
        folder.add("vehicles/boat", "VEHICLEFILE\\type\\boat");
        folder.add("weapons/sp/tank_mg", weaponFile({{"weaponType", "bullet"}, {"damage", "40"},
                                                     {"worldFlashEffect", "fx/mg_flash"}, {"fireSound", "mg_fire"},
                                                     {"fireTime", "0.15"}, {"useHintString", "PLATFORM_USE_TANK"}}));
        folder.add("weapons/sp/tank_cannon", weaponFile({{"weaponType", "projectile"}, {"projectileSpeed", "1000"},
                                                         {"worldFlashEffect", "fx/cannon_flash"},
                                                         {"fireSound", "cannon_fire"}, {"fireTime", "0.0666"}}));
        folder.add("weapons/sp/quiet_mg", weaponFile({{"weaponType", "bullet"}, {"worldFlashEffect", ""},
                                                      {"fireSound", ""}}));
        folder.add("weapons/sp/knife", weaponFile({{"weaponType", "melee"}}));
        // A quad-barrel turret: four muzzles beside one barrel, all pointing along +x.
        std::vector<TestBone> bones = {{"tag_origin"},
                                       {"tag_body", 0, {0, 0, 20}},
                                       {"tag_turret", 1, {0, 0, 30}},
                                       {"tag_barrel", 2, {10, 0, 0}},
                                       {"tag_flash", 3, {50, 10, 0}},
                                       {"tag_flash_11", 3, {50, -10, 0}},
                                       {"tag_flash_2", 3, {50, 10, 10}},
                                       {"tag_flash_22", 3, {50, -10, 10}},
                                       {"tag_player", 1, {0, 0, 20}}};
        // tag_flash and the three tags after it hang off tag_barrel, at ±10 sideways and 0 or 10
        // up, 50 units ahead.
        addTestModel(folder, "quad", bones);
        // The same without "tag_flash".
        bones.erase(bones.begin() + 4);
        // Erasing element 4 removed tag_flash, so this model keeps only the three numbered
        // muzzles.
        addTestModel(folder, "quadnoflash", bones);
        // A bare seat: no barrel and no exit tag.
        addTestModel(folder, "seat", {{"tag_origin"}, {"tag_body", 0, {0, 0, 20}}, {"tag_player", 1, {0, 0, 10}}});
    }

    // Sound hooks that log their calls; started sounds play until stopped.
    void recordSounds() {
        // Played sounds take a handle but are not put in playing, so setBlendSound on them returns
        // false.
        world->hooks.playSound = [this](const std::string& alias, const Vec3*, float*, int32_t) {
            sounds.push_back("play " + alias);
            return ++lastHandle;
        };
        // Stopping removes the handle from playing, so later set calls on it report false.
        world->hooks.stopSound = [this](int32_t handle) {
            sounds.push_back("stop " + std::to_string(handle));
            playing.erase(handle);
        };
        world->hooks.playBlendSound = [this](const std::string& a, const std::string& b, float blend, const Vec3&,
                                             int32_t key) {
            sounds.push_back("blend " + a + "/" + b + " " + fmt(blend) + " key " + std::to_string(key));
            // A failed start returns 0 and uses no handle.
            if (failStarts) return int32_t{0};
            playing.insert(++lastHandle);
            return lastHandle;
        };
        world->hooks.setBlendSound = [this](int32_t handle, float blend, const Vec3&) {
            sounds.push_back("set " + std::to_string(handle) + " " + fmt(blend));
            // Returns true only while the handle is still playing.
            return playing.count(handle) != 0;
        };
    }
    // Swapping returns everything logged so far and leaves the log empty.
    std::vector<std::string> takeSounds() {
        std::vector<std::string> out;
        out.swap(sounds);
        return out;
    }
    // %g prints the shortest form: 0.5 prints as "0.5" and 1 as "1".
    static std::string fmt(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
        return buf;
    }

    script::Value vehicleValue(const std::string& name) const { return script::Value(named(name).object); }

    static void expectNear(const game::Vec3& got, const game::Vec3& want, const std::string& what) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-3f) << what << " " << k;
    }

    using Vec3 = game::Vec3;
    // Text lines logged by the hooks, in call order, until takeSounds drains them.
    std::vector<std::string> sounds;
    std::set<int32_t> playing;
    // Shared by played and blended sounds; the first handle given out is 1.
    int32_t lastHandle = 0;
    bool failStarts = false;
};

}  // namespace tlm::test
