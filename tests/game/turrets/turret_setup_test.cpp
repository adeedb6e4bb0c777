// Turret records from the weapon file and spawn keys, map turrets and the bone controls.

#include "assets/quat.hpp"
#include "assets/xmodel.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "turret_level.hpp"

#include <limits>

namespace tlm::test {
namespace {

using game::TurretState;

// Tests how turret records are built and used. initTurret merges spawn fields on the entity over
// the keys of the "mg42" weapon file. A failed init keeps the record that was there before.
// initMapTurrets sets up map turrets at level start, and turretOf reports its faults through
// script errors. Two plain tests cover turretBoneControls on bare bone lists and weaponNumber on a
// key list. The last test checks that entityBones poses the flash from the turret yaw. The setUp
// helper spawns a new misc_turret for each call, so no two cases share a record.
class TurretSetupTest : public TurretLevelTest {};

// A turret entity with the spawn fields, set up from "mg42".
TurretState& setUp(TurretLevelTest& t, game::World& world, const std::vector<std::pair<std::string, script::Value>>& fields) {
    game::Entity* e = world.spawnEntity("misc_turret");
    for (const auto& [k, v] : fields) e->object->set(k, v);
    (void)t;
    return game::initTurret(world, *e, "mg42");
}

TEST_F(TurretSetupTest, SpawnKeysOverTheWeaponFile) {
    // The weapon file gets a convergenceTime of 7, yet the case with no fields still reads 1, so
    // the weapon's yaw key wins over its plain key.
    loadLevel({}, {{"convergenceTime", "7"}});
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, script::Value>> fields;
        float TurretState::*member;
        float expected;
    };
    const float kMax = std::numeric_limits<float>::max();
    // Right and top arcs are stored negated, and negative values clamp to 0. Text is read up to
    // its leading number, and text with no number gives 0. A vector is ignored, leaving the
    // weapon's 2. maxrange is stored squared, so 100 becomes 10000. A maxrange of 0, or one whose
    // square overflows, becomes float max. Text that parses to infinity gives 0.
    const std::vector<Case> cases = {
        {"weapon arcs", {}, &TurretState::rightArc, -45.0f},
        {"weapon top arc", {}, &TurretState::topArc, -10.0f},
        {"right arc 30", {{"rightarc", 30}}, &TurretState::rightArc, -30.0f},
        {"right arc default follows", {{"rightarc", 30}}, &TurretState::defaultRightArc, -30.0f},
        {"left arc 45", {{"leftarc", 45}}, &TurretState::leftArc, 45.0f},
        {"negative right arc", {{"rightarc", -5}}, &TurretState::rightArc, 0.0f},
        {"negative bottom arc", {{"bottomarc", -5.0f}}, &TurretState::bottomArc, 0.0f},
        {"convergencetime without the yaw key", {{"convergencetime", 2}}, &TurretState::yawConvergenceTime, 2.0f},
        {"the yaw key wins", {{"convergencetime", 2}, {"yawconvergencetime", 3}}, &TurretState::yawConvergenceTime,
         3.0f},
        {"neither: the weapon's yaw key", {}, &TurretState::yawConvergenceTime, 1.0f},
        {"text with a leading number", {{"aispread", std::string("1.5abc")}}, &TurretState::aiSpread, 1.5f},
        {"text without a number", {{"aispread", std::string("abc")}}, &TurretState::aiSpread, 0.0f},
        {"a vector falls through", {{"aispread", game::Vec3{1, 2, 3}}}, &TurretState::aiSpread, 2.0f},
        {"maxrange 100", {{"maxrange", 100}}, &TurretState::maxRangeSq, 10000.0f},
        {"maxrange 0", {{"maxrange", 0}}, &TurretState::maxRangeSq, kMax},
        {"maxrange beyond floats", {{"maxrange", 1e30f}}, &TurretState::maxRangeSq, kMax},
        {"not finite text", {{"aispread", std::string("1e999")}}, &TurretState::aiSpread, 0.0f},
    };
    for (const Case& c : cases) {
        const TurretState& t = setUp(*this, *world, c.fields);
        EXPECT_EQ(t.*(c.member), c.expected) << c.name;
    }
    const TurretState& t = setUp(*this, *world, {});
    // The defaults are stance 2 from "prone", flags 0x1003 (mode bits 3 plus the usable bit
    // 0x1000), no team, and a drop pitch of -90.
    EXPECT_EQ(t.stance, 2);
    EXPECT_EQ(t.flags, 0x1003u);
    EXPECT_EQ(t.team, game::kTurretTeamNone);
    EXPECT_EQ(t.defaultDropPitch, -90.0f);
    EXPECT_EQ(t.weaponName, "mg42");
}

TEST_F(TurretSetupTest, MissingWeaponKeepsTheEarlierRecord) {
    loadLevel();
    game::Entity* e = world->spawnEntity("misc_turret");
    TurretState& first = game::initTurret(*world, *e, "mg42");
    first.fireCount = 7;
    EXPECT_THROW(
        {
            try {
                // The control byte in the name appears escaped in the message.
                game::initTurret(*world, *e, "nosuch\x01");
            } catch (const std::runtime_error& err) {
                EXPECT_STREQ(err.what(), "Couldn't find weapon [nosuch\\x01]");
                throw;
            }
        },
        std::runtime_error);
    // The failed init leaves the earlier record in place, counter included.
    ASSERT_TRUE(e->turret);
    EXPECT_EQ(e->turret->fireCount, 7);
}

TEST_F(TurretSetupTest, MapTurretsAtLevelStart) {
    // Only "gun" gets a record. The misc_mg42 has an unknown weapon, the bare misc_turret has no
    // weaponinfo, and the script_model is not a turret class even though it carries turret keys.
    loadLevel({turretEntity("gun"), {{"classname", "misc_mg42"}, {"targetname", "bad"}, {"weaponinfo", "nosuch"}},
               {{"classname", "misc_turret"}, {"targetname", "bare"}}, turretEntity("other", "0 0 0", {{"classname", "script_model"}})});
    EXPECT_EQ(turret("gun").weaponName, "mg42");
    EXPECT_FALSE(named("bad").turret);
    EXPECT_FALSE(named("bare").turret);
    EXPECT_FALSE(named("other").turret);
    // prepareStart printed while loading; run the setup again to see the lines.
    game::initMapTurrets(*world);
    // Running the setup again logs both faults in entity order.
    EXPECT_EQ(lines, (std::vector<std::string>{"Couldn't find weapon [nosuch]", "misc_turret without a weaponinfo"}));
}

TEST_F(TurretSetupTest, TurretOfNamesItsFaults) {
    loadLevel({turretEntity("gun")});
    game::Entity* plain = world->spawnEntity("script_model");
    EXPECT_EQ(&game::turretOf(*world, of(&named("gun"))), &turret("gun"));
    expectErrors({{"self setmode(\"manual\");", of(plain), "entity type [script_model] is not a turret"},
                  {"self setmode(\"manual\");", script::Value(3), "not an entity"}});
}

TEST(TurretBoneControls, AimAndFlashBonesInAnyCase) {
    assets::XModelParts parts;
    // The names use mixed case so the test shows that bones are matched in any case.
    for (const char* name : {"tag_origin", "TAG_AIM", "tag_aim_animated", "Tag_Flash", "tag_brass"}) {
        assets::XBone bone;
        bone.name = name;
        parts.bones.push_back(bone);
    }
    const auto controls = game::turretBoneControls(parts, 10.0f, 20.0f, 4.0f);
    // Only TAG_AIM, tag_aim_animated and Tag_Flash, at indices 1 to 3, get controls. Both aim
    // bones share one rotation; tag_origin and tag_brass get none.
    ASSERT_EQ(controls.size(), 3u);
    const assets::Quat aim = assets::anglesQuat(6.0f, 20.0f, 0.0f);
    const assets::Quat flash = assets::anglesQuat(4.0f, 0.0f, 0.0f);
    const std::array<std::pair<int32_t, assets::Quat>, 3> expected = {{{1, aim}, {2, aim}, {3, flash}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(controls[i].first, expected[i].first);
        EXPECT_FLOAT_EQ(controls[i].second.x, expected[i].second.x);
        EXPECT_FLOAT_EQ(controls[i].second.y, expected[i].second.y);
        EXPECT_FLOAT_EQ(controls[i].second.z, expected[i].second.z);
        EXPECT_FLOAT_EQ(controls[i].second.w, expected[i].second.w);
    }
    const auto level = game::turretBoneControls(parts, 0.0f, 0.0f, 0.0f);
    // All-zero angles leave the flash bone at the identity rotation.
    EXPECT_FLOAT_EQ(level[2].second.w, 1.0f);
}

TEST(TurretNumbers, WeaponNumberReadsTheLeadingNumber) {
    const game::WeaponDef def = {{"a", "12abc"}, {"b", "x"}, {"c", "nan"}};
    // Only the leading number is read. Text and "nan" give 0, as do a missing key, a key in
    // another case and a null definition.
    EXPECT_EQ(game::weaponNumber(&def, "a"), 12.0f);
    EXPECT_EQ(game::weaponNumber(&def, "b"), 0.0f);
    EXPECT_EQ(game::weaponNumber(&def, "c"), 0.0f);
    EXPECT_EQ(game::weaponNumber(&def, "missing"), 0.0f);
    EXPECT_EQ(game::weaponNumber(&def, "A"), 0.0f);
    EXPECT_EQ(game::weaponNumber(nullptr, "a"), 0.0f);
}

TEST_F(TurretSetupTest, TurretPosesItsAimBones) {
    loadLevel({turretEntity("gun")});
    game::Entity& gun = named("gun");
    // At yaw 90 the flash, 40 ahead of the pivot 20 units up, lands at (0, 40, 20).
    gun.turret->yaw = 90.0f;
    const auto bones = world->entityBones(gun);
    const game::Vec3 flash = bones.at("tag_flash").position;
    EXPECT_NEAR(flash[0], 0.0f, 1e-3f);
    EXPECT_NEAR(flash[1], 40.0f, 1e-3f);
    EXPECT_NEAR(flash[2], 20.0f, 1e-3f);
}

}  // namespace
}  // namespace tlm::test
