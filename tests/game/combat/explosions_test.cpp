/*
 * Tests splash damage from `radiusDamage` and the helpers behind it. It checks falloff with
 * distance, shielding by walls in single player and multiplayer, the ignored entity and the
 * player-skip flag. It also covers `brushAbsBounds` under rotation, `mpRadiusVisibility` and
 * `originOf`. `build` creates a fresh level for either mode, and `target` spawns a damageable
 * entity with 1000 health. `lost` reports how much of that health is gone. Each blast case
 * rebuilds the level, so results never carry over between cases.
 */
#include "game/combat/explosions.hpp"

#include "game/combat/combat_state.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/object_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;

namespace explosions_test {

// A concrete room (x, y -1024..1024, z 0..512) with a shield wall at x -110..-100, a half
// wall at x 400..401 that covers y up to 3, and inline model 1 spanning 10..26 on x and y.
class ExplosionRoom : public tlm::test::LevelFixture {
protected:
    void build(bool mp) {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, 5u << 20);
        map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
        // A shield wall at x -110..-100 lies between the blast centre at the origin and targets at
        // x -150 or -250.
        map.box({-110, -300, 0}, {-100, 300, 400}, concrete);
        // A thin half wall at x 400..401 spans y only up to 3. It blocks some lines from a blast
        // at x 500 to a target at y 0, but not to one at y 200.
        map.box({400, -100, 0}, {401, 3, 400}, concrete);
        map.beginModel();
        map.box({10, 10, 0}, {26, 26, 64}, concrete);
        map.endModel();
        load(map, {{{"classname", "info_player_start"}, {"origin", "-900 0 0"}}}, mp);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
    }

    Entity* target(const std::string& classname, const Vec3& origin, const std::string& model = "") {
        Entity* e = world->spawnEntity(classname);
        e->object->set("origin", origin);
        e->object->set("health", 1000);
        if (!model.empty()) e->object->set("model", model);
        // Without takedamage set, the target would not be hurt by the blast.
        keys::kTakeDamage.set(*e->object, 1);
        // Called after each spawn so that the new entity, and any brush model it carries, is
        // included in later traces.
        world->syncEntityClips();
        return e;
    }

    int32_t lost(const Entity* e) const { return 1000 - e->object->get("health").asInt(); }
};

struct BlastCase {
    const char* name;
    bool mp;
    Vec3 centre;
    Vec3 origin;
    bool brush;
    // `radius` is the blast reach. `inner` is the damage at the centre and `outer` the damage at
    // the edge.
    float radius, inner, outer;
    int32_t expectedLoss;
};

// Falloff examples: at 50 of 100 units, 100 falls to 50; at 33.5 it is 66.5, truncated to 66. A
// radius of 0 or below acts as 1, so 0.5 units gives 80 × 0.5 = 40. With inner and outer equal at
// 100, multiplayer leaks a tenth (10) through the shield at 150 units. Beyond 1000 / 5 = 200
// units, it leaks nothing. The 60 is 90 times the 2/3 visibility checked below. A brush hit at its
// centre takes the full 100.
const BlastCase kBlasts[] = {
    {"half way falls linearly", false, {0, 0, 20}, {50, 0, 20}, false, 100, 100, 0, 50},
    {"truncated toward zero", false, {0, 0, 20}, {33.5f, 0, 20}, false, 100, 100, 0, 66},
    {"exactly at the radius is out", false, {0, 0, 20}, {100, 0, 20}, false, 100, 100, 100, 0},
    {"radius 0 works as 1", false, {0, 0, 20}, {0.5f, 0, 20}, false, 0, 80, 0, 40},
    {"negative radius works as 1", false, {0, 0, 20}, {0.5f, 0, 20}, false, -5, 80, 0, 40},
    {"single player shield stops all", false, {0, 0, 20}, {-150, 0, 20}, false, 1000, 100, 100, 0},
    {"multiplayer shield leaks a tenth near", true, {0, 0, 20}, {-150, 0, 20}, false, 1000, 100, 100, 10},
    {"multiplayer shield beyond a fifth", true, {0, 0, 20}, {-250, 0, 20}, false, 1000, 100, 100, 0},
    {"multiplayer two clear lines of five", true, {500, 0, 20}, {300, 0, 20}, false, 1000, 90, 90, 60},
    {"multiplayer open gives all", true, {500, 0, 20}, {300, 200, 20}, false, 1000, 90, 90, 90},
    {"single player half wall still hits", false, {500, 0, 20}, {300, 0, 20}, false, 1000, 90, 90, 90},
    {"brush box holding the centre", false, {518, 518, 30}, {500, 500, 0}, true, 60, 100, 0, 100},
    {"multiplayer brush box holding the centre", true, {518, 518, 30}, {500, 500, 0}, true, 60, 100, 0, 100},
};

class BlastTest : public ExplosionRoom, public ::testing::WithParamInterface<BlastCase> {};

TEST_P(BlastTest, DealsTheExpectedAmount) {
    const BlastCase& c = GetParam();
    build(c.mp);
    Entity* e = c.brush ? target("script_brushmodel", c.origin, "*1") : target("script_origin", c.origin);
    radiusDamage(*world, c.centre, nullptr, c.inner, c.outer, c.radius, nullptr, "MOD_GRENADE_SPLASH", nullptr);
    EXPECT_EQ(lost(e), c.expectedLoss);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlastTest, ::testing::ValuesIn(kBlasts),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST_F(ExplosionRoom, TheIgnoredEntityTakesNoSplash) {
    build(false);
    Entity* struck = target("script_origin", {40, 0, 20});
    Entity* near = target("script_origin", {-40, 0, 20});
    // `struck` is the ignored entity. `near` is 40 of 80 units away, so it takes 100 × 0.5 = 50.
    radiusDamage(*world, {0, 0, 20}, nullptr, 100, 0, 80, struck, "MOD_PROJECTILE_SPLASH", nullptr);
    EXPECT_EQ(lost(struck), 0);
    EXPECT_EQ(lost(near), 50);
}

TEST_F(ExplosionRoom, SkippingThePlayerLeavesOtherTargets) {
    // Both passes rebuild the level; the player stands about 45 units from the blast, well inside
    // the 200-unit radius.
    for (const bool skip : {false, true}) {
        build(false);
        ASSERT_NE(world->player, nullptr);
        world->player->object->set("origin", Vec3{40, 0, 0});
        world->player->object->set("health", 100);
        Entity* box = target("script_origin", {-40, 0, 20});
        world->combat.radiusDamageSkipsPlayer = skip;
        radiusDamage(*world, {0, 0, 20}, nullptr, 100, 0, 200, nullptr, "MOD_EXPLOSIVE", nullptr);
        // The player is hurt only when the skip flag is off, while the box is hurt either way.
        EXPECT_EQ(world->player->object->get("health").asInt() < 100, !skip) << skip;
        EXPECT_GT(lost(box), 0) << skip;
    }
}

struct BoundsCase {
    const char* name;
    Vec3 angles;
    Vec3 mins, maxs;
};

// Local bounds 10..26 on x and y, 0..64 on z, at origin (100, 200, 0).
const BoundsCase kBounds[] = {
    {"unrotated", {0, 0, 0}, {110, 210, 0}, {126, 226, 64}},
    {"yaw widens x and y", {0, 90, 0}, {100 - 36.769554f, 200 - 36.769554f, 0}, {100 + 36.769554f, 200 + 36.769554f, 64}},
    {"pitch makes a cube", {10, 0, 0}, {100 - 73.810568f, 200 - 73.810568f, -73.810568f},
     {100 + 73.810568f, 200 + 73.810568f, 73.810568f}},
};

TEST_F(ExplosionRoom, BrushBoundsFollowRotation) {
    build(false);
    for (const BoundsCase& c : kBounds) {
        Entity* e = target("script_brushmodel", {100, 200, 0}, "*1");
        e->object->set("angles", c.angles);
        Vec3 mins{}, maxs{};
        ASSERT_TRUE(brushAbsBounds(*world, *e, mins, maxs)) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(mins[i], c.mins[i], 1e-3f) << c.name << i;
            EXPECT_NEAR(maxs[i], c.maxs[i], 1e-3f) << c.name << i;
        }
    }
    Entity* plain = target("script_model", {0, 0, 0}, "xmodel/crate");
    Vec3 mins{}, maxs{};
    // Only inline "*" models have brush bounds, and "*9" names a model the map lacks.
    EXPECT_FALSE(brushAbsBounds(*world, *plain, mins, maxs));
    Entity* missing = target("script_brushmodel", {0, 0, 0}, "*9");
    EXPECT_FALSE(brushAbsBounds(*world, *missing, mins, maxs));
}

TEST_F(ExplosionRoom, VisibilityCountsClearLines) {
    build(true);
    Entity* e = target("script_origin", {300, 0, 20});
    // The result is the fraction of lines from blast to target that are clear: the half wall cuts
    // one line in three from x 500. Nothing lies between x 250 and 300. From x -300, the shield
    // wall blocks every line.
    EXPECT_FLOAT_EQ(mpRadiusVisibility(*world, *e, {500, 0, 20}), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(mpRadiusVisibility(*world, *e, {250, 0, 20}), 1.0f);
    EXPECT_FLOAT_EQ(mpRadiusVisibility(*world, *e, {-300, 0, 20}), 0.0f);
}

TEST_F(ExplosionRoom, OriginOfReadsOnlyVectors) {
    build(false);
    Entity* e = world->spawnEntity("script_origin");
    EXPECT_EQ(originOf(*e->object), (Vec3{0, 0, 0}));
    e->object->set("origin", "1 2 3");
    // A string origin is not read as a vector, so the result stays at zero, as for an unset
    // origin.
    EXPECT_EQ(originOf(*e->object), (Vec3{0, 0, 0}));
    e->object->set("origin", Vec3{1, 2, 3});
    EXPECT_EQ(originOf(*e->object), (Vec3{1, 2, 3}));
}

}  // namespace explosions_test
