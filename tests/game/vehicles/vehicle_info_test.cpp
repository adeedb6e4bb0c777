/*
 * Tests three things: parsing vehicle info text, the damage filter built on that info, and the
 * per-world cache that loads info files by name. Parsing needs the exact VEHICLEFILE prefix, then
 * reads backslash-separated key/value pairs whose keys match in any case. The cache matches names
 * in any case. A missing file falls back to "defaultvehicle" with one warning per name. If the
 * default is missing too, the cache throws MissingVehicleInfo and stores nothing.
 */
#include "game/vehicles/vehicle_info.hpp"

#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;

namespace vehicle_info_test {

TEST(VehicleInfoFile, ParsesKeysAndValuesAsWritten) {
    struct Case {
        const char* text;
        void (*check)(const VehicleInfo&);
    };
    // Speeds are scaled by 17.6: maxspeed 12 gives 211.2, 10 gives 176 and 2 gives 35.2, and accel
    // 4 gives 70.4. Rotrate is kept as written.
    const Case cases[] = {
        {"VEHICLEFILE\\type\\tank\\maxspeed\\12\\accel\\4\\rotrate\\30",
         [](const VehicleInfo& i) {
             EXPECT_EQ(i.type, kVehicleTank);
             EXPECT_FLOAT_EQ(i.maxSpeed, 211.2f);
             EXPECT_FLOAT_EQ(i.accel, 70.4f);
             EXPECT_FLOAT_EQ(i.rotRate, 30.0f);
             EXPECT_EQ(i.collisionSpeed, 0.0f);
         }},
        {"VEHICLEFILE", [](const VehicleInfo& i) { EXPECT_EQ(i.type, 0); EXPECT_EQ(i.maxSpeed, 0.0f); }},
        {"VEHICLEFILE\\", [](const VehicleInfo& i) { EXPECT_TRUE(i.turretWeapon.empty()); }},
        {"VEHICLEFILE\\MAXSPEED\\10\\Type\\PLANE\\TurretWeapon\\Flak_Gun",
         [](const VehicleInfo& i) {
             EXPECT_FLOAT_EQ(i.maxSpeed, 176.0f);
             EXPECT_EQ(i.type, kVehiclePlane);
             EXPECT_EQ(i.turretWeapon, "Flak_Gun");
         }},
        {"VEHICLEFILE\\steerwheels\\0.5\\bulletdamage\\0.5\\grenadedamage\\7",
         [](const VehicleInfo& i) {
             EXPECT_TRUE(i.steerWheels);
             EXPECT_FALSE(i.bulletDamage);
             EXPECT_TRUE(i.grenadeDamage);
         }},
        {"VEHICLEFILE\\turretweapon\\gun\\lowidlesnd\\idle\n",
         [](const VehicleInfo& i) {
             EXPECT_EQ(i.turretWeapon, "gun");
             EXPECT_EQ(i.lowIdleSnd, "idle\n");
         }},
        {"VEHICLEFILE\\type\\boat\\type\\hovercraft\\maxspeed\\1\\maxspeed\\2\\odd",
         [](const VehicleInfo& i) {
             EXPECT_EQ(i.type, kVehicleBoat);  // an unknown kind keeps the last one
             EXPECT_FLOAT_EQ(i.maxSpeed, 35.2f);
         }},
        {"VEHICLEFILE\\texurescroll\\3\\texurescrollscale\\ 1.5x\\textureScroll\\9\\maxspeed\\fast",
         [](const VehicleInfo& i) {
             EXPECT_EQ(i.textureScroll, 3);
             EXPECT_FLOAT_EQ(i.textureScrollScale, 1.5f);
             EXPECT_EQ(i.maxSpeed, 0.0f);
         }},
        {"VEHICLEFILE\\texurescroll\\99999999999", [](const VehicleInfo& i) { EXPECT_EQ(i.textureScroll, INT32_MAX); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto info = parseVehicleInfo(c.text);
        ASSERT_TRUE(info.has_value());
        // The parser itself never sets a name. Only the cache does.
        EXPECT_TRUE(info->name.empty());
        c.check(*info);
    }
}

TEST(VehicleInfoFile, TextsWithoutTheMagicAreNoInfo) {
    // The prefix is case-sensitive and must start the text exactly, and empty text is refused.
    for (const char* text : {"", "VEHICLEFIL", "vehiclefile\\type\\tank", " VEHICLEFILE"})
        EXPECT_FALSE(parseVehicleInfo(text).has_value()) << text;
}

TEST(VehicleIgnoresDamage, ByMeansOfDeathAndFlags) {
    VehicleInfo bullets;
    bullets.bulletDamage = true;
    VehicleInfo armorPiercing;
    armorPiercing.armorPiercingDamage = true;
    VehicleInfo splash;
    splash.grenadeDamage = true;
    splash.projectileSplashDamage = true;
    struct Case {
        const VehicleInfo* info;
        int mod;
        int flags;
        bool ignored;
    };
    const VehicleInfo none;
    // Each info accepts only certain mod and flag pairs. For example, bullets accepts mod 1 but
    // ignores 7, 9, 0 and 99, and the empty info ignores mods 1 and 4 but not 14.
    const Case cases[] = {
        {&none, 1, 0, true},          {&bullets, 1, 0, false},       {&bullets, 2, 2, false},
        {&armorPiercing, 1, 0, true}, {&armorPiercing, 2, 2, false}, {&armorPiercing, 1, 1, true},
        {&splash, 3, 0, false},       {&splash, 4, 0, false},        {&none, 4, 0, true},
        {&splash, 5, 0, true},        {&splash, 6, 0, false},        {&none, 14, 0, false},
        {&bullets, 7, 0, true},       {&bullets, 9, 0, true},        {&bullets, 0, 0, true},
        {&bullets, 99, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vehicleIgnoresDamage(*c.info, c.mod, c.flags), c.ignored) << "mod " << c.mod << " flags " << c.flags;
}

class VehicleInfoCacheTest : public tlm::test::VehicleLevelTest {};

TEST_F(VehicleInfoCacheTest, NamesMatchInAnyCaseAndMissingTypesWarnOnce) {
    loadLevel();
    const VehicleInfo* mixed = vehicleInfo(*world, "TrUcK");
    EXPECT_EQ(vehicleInfo(*world, "truck"), mixed);
    EXPECT_EQ(mixed->name, "truck");
    EXPECT_TRUE(mixed->steerWheels);

    // The missing name is cached under the requested name, so asking again in another case returns
    // the same fallback without warning again. The fallback is a separate entry from
    // "defaultvehicle" itself, and its warning shows the control byte escaped.
    const VehicleInfo* missing = vehicleInfo(*world, "Jeep\x01");
    EXPECT_EQ(vehicleInfo(*world, "jeep\x01"), missing);
    EXPECT_NE(missing, vehicleInfo(*world, "defaultvehicle"));
    EXPECT_EQ(missing->name, "defaultvehicle");
    EXPECT_FLOAT_EQ(missing->maxSpeed, 88.0f);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "^3WARNING: couldn't find vehicle info for 'Jeep\\x01', attempting to use 'defaultvehicle'"}));
}

TEST_F(VehicleInfoCacheTest, DotComponentsFallBackLikeMissingFiles) {
    folder.add("tank", "VEHICLEFILE\\type\\tank");
    loadLevel();
    // Dot and dot-dot components are not resolved to the "tank" file. Each name warns once and
    // gets the default.
    for (const char* name : {"../tank", "./tank", "x/../../tank", ".."}) {
        lines.clear();
        EXPECT_EQ(vehicleInfo(*world, name)->name, "defaultvehicle") << name;
        EXPECT_EQ(lines.size(), 1u) << name;
    }
}

TEST_F(VehicleInfoCacheTest, AMissingDefaultThrowsAndCachesNothing) {
    // This level has no defaultvehicle info, as the thrown message shows.
    loadLevel({}, false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(
            {
                try {
                    vehicleInfo(*world, "truck");
                } catch (const MissingVehicleInfo& e) {
                    EXPECT_STREQ(e.what(), "Cannot find vehicle info for 'defaultvehicle'");
                    throw;
                }
            },
            MissingVehicleInfo);
    }
    // Nothing is cached on failure, so the second attempt warns and throws again, giving two
    // lines.
    EXPECT_TRUE(world->vehicles.infos.empty());
    EXPECT_EQ(lines.size(), 2u);  // the warning, once per request
}

}  // namespace vehicle_info_test
