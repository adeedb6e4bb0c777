/*
 * Drives the actor motion and goal built-ins through script calls on one actor entity. The fixture
 * spawns that actor at the origin with 100 health and marks it isActor. Each test writes fields of
 * its ai, path or script object directly, then evaluates a method such as getmotionangle,
 * gethityaw or setgoalpos with self set to the actor. Results are read back either as the call's
 * value or from the object's $-prefixed goal fields, and failures are checked by their error text.
 */
#include "general_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;

namespace actor_motion_test {

class ActorMotionTest : public tlm::test::GeneralScriptTest {
protected:
    void SetUp() override {
        GeneralScriptTest::SetUp();
        // isActor is set by hand because the built-ins checked here fail on entities that are not
        // actors.
        actor = spawn("actor_axis_x", {{"health", 100}, {"origin", Vec3{0, 0, 0}}});
        actor->isActor = true;
    }
    float floatOf(const std::string& expr) {
        const Value v = eval(expr, of(actor));
        EXPECT_TRUE(v.is<float>()) << expr << ": " << lastError();
        return v.is<float>() ? v.asFloat() : -9999.0f;
    }

    Entity* actor = nullptr;
};

TEST_F(ActorMotionTest, MotionAngleAgainstTheFacing) {
    struct Case {
        Vec3 velocity;
        float yaw;
        int32_t pathCount;
        std::array<float, 2> lookDir;
        float angle;
    };
    // The angle is the direction of slideVelocity minus the facing yaw, wrapped into -180..180.
    // Velocity (0,100) points at 90, so yaw 90 gives 0 and yaw -90 gives 180; velocity (100,0)
    // with yaw -540 gives 540, which wraps to 180. A tiny velocity with no path counts as standing
    // and gives 0, and a positive path count uses lookDir instead.
    const Case cases[] = {
        {{0, 100, 0}, 90, 0, {}, 0},
        {{0, 100, 0}, -90, 0, {}, 180},
        {{0, -100, 0}, 0, 0, {}, -90},
        {{0.5f, 0.5f, 0}, 30, 0, {}, 0},     // standing, no path
        {{0, 0, 0}, 45, 3, {1, 0}, -45},     // along the path
        {{0, 0, 0}, 45, 3, {0, 0}, -45},     // a zero look direction is yaw 0
        {{100, 0, 0}, 1e30f, 0, {}, -120},   // a huge yaw still ends: 1e30 is 120 past whole turns
        {{100, 0, 0}, -540, 0, {}, 180},
    };
    for (const Case& c : cases) {
        actor->ai.slideVelocity = c.velocity;
        actor->object->set("angles", Vec3{0, c.yaw, 0});
        actor->path.count = c.pathCount;
        actor->path.lookDir = c.lookDir;
        EXPECT_NEAR(floatOf("self getmotionangle()"), c.angle, 0.01f) << c.yaw;
    }
}

TEST_F(ActorMotionTest, HitAndGroundTypes) {
    Entity* crate = spawn("script_model", {{"origin", Vec3{40, 0, 0}}});
    // The collision's own clips are kept, and two are added: one for the crate's number and one
    // for number 77 with different contents.
    std::vector<EntityClip> clips = world->collision.entityClips();
    EntityClip box;
    box.entity = crate->number;
    box.maxs = {8, 8, 8};
    box.contents = 0x401;
    clips.push_back(box);
    EntityClip body = box;
    body.entity = 77;
    body.contents = 0x4000;
    clips.push_back(body);
    world->collision.setEntityClips(clips);
    struct Case {
        int32_t number;
        const char* type;
    };
    // Both the bumped and the ground numbers map the same way: the world number gives world, the
    // none number gives none, the crate gives obstacle, and 77 and 1500 give world.
    for (const Case& c : {Case{kWorldEntityNumber, "world"}, Case{kNoEntityNumber, "none"},
                          Case{crate->number, "obstacle"}, Case{77, "world"}, Case{1500, "world"}}) {
        actor->ai.bumpedEntityNum = c.number;
        actor->ai.groundEntityNum = c.number;
        EXPECT_TRUE(eval("self gethitenttype()", of(actor)) == Value(c.type)) << c.number;
        EXPECT_TRUE(eval("self getgroundenttype()", of(actor)) == Value(c.type)) << c.number;
    }
}

TEST_F(ActorMotionTest, HitYawAndDeflection) {
    actor->ai.bumpedEntityNum = kNoEntityNumber;
    EXPECT_EQ(errorOf("self gethityaw();", of(actor)), "nothing was hit");
    actor->ai.bumpedEntityNum = kWorldEntityNumber;
    // The yaw is the push direction turned by 180 degrees: push (1,0) points at 0 and gives 180,
    // push (0,1) points at 90 and gives 270, and a zero push gives 0.
    actor->ai.blockPush = {1, 0};
    EXPECT_NEAR(floatOf("self gethityaw()"), 180.0f, 0.01f);
    actor->ai.blockPush = {0, 1};
    EXPECT_NEAR(floatOf("self gethityaw()"), 270.0f, 0.01f);
    actor->ai.blockPush = {0, 0};
    EXPECT_EQ(floatOf("self gethityaw()"), 0.0f);
    actor->ai.hitSomething = true;
    EXPECT_TRUE(eval("self isdeflected()", of(actor)) == Value(1));
    actor->ai.hitSomething = false;
    EXPECT_TRUE(eval("self isdeflected()", of(actor)) == Value(0));
}

TEST_F(ActorMotionTest, NonActorsFail) {
    const Value model = of(spawn("script_model"));
    // isdeflected is checked with an undefined self instead of the model, and every message but
    // getmotionangle's names its built-in.
    expectErrors({
        {"self getmotionangle();", model, "not an actor"},
        {"self gethitenttype();", model, "gethitenttype on a non-actor"},
        {"self getgroundenttype();", model, "getgroundenttype on a non-actor"},
        {"self gethityaw();", model, "gethityaw on a non-actor"},
        {"self isdeflected();", Value(), "isdeflected on a non-actor"},
        {"self lerpposition((0, 0, 0), (0, 0, 0));", model, "lerpposition on a non-actor"},
    });
}

TEST_F(ActorMotionTest, LerpPositionMovesOnlyWithoutPhysics) {
    // While the mode is unchanged the call fails and the origin stays put.
    expectErrors({{"self lerpposition((1, 0, 0), (0, 0, 0));", of(actor),
                   "cannot lerp position if animMode is not 'nophysics'"}});
    EXPECT_TRUE(actor->object->get("origin") == Value(Vec3{0, 0, 0}));
    actor->ai.scriptAnimMode = 8;
    expectErrors({{"self lerpposition((0, 0, 0), 5);", of(actor), "lerpposition: origin and angles must be vectors"}});
    // The move also sets velocity, prevVelocity and slideVelocity to 20 times the one-unit step,
    // clears the ground entity and copies the pitch and yaw into faceAngles.
    EXPECT_EQ(errorOf("self lerpposition((1, 0, 0), (10, 90, 0));", of(actor)), "(no error)");
    EXPECT_TRUE(actor->object->get("origin") == Value(Vec3{1, 0, 0}));
    EXPECT_TRUE(actor->object->get("angles") == Value(Vec3{10, 90, 0}));
    for (const Vec3& v : {actor->velocity, actor->ai.prevVelocity, actor->ai.slideVelocity})
        EXPECT_EQ(v, (Vec3{20, 0, 0}));
    EXPECT_EQ(actor->ai.groundEntityNum, kNoEntityNumber);
    EXPECT_NEAR(actor->ai.faceAngles[0], 10.0f, 0.01f);
    EXPECT_NEAR(actor->ai.faceAngles[1], 90.0f, 0.01f);
}

TEST_F(ActorMotionTest, GoalBuiltInsAndAFrozenGoal) {
    Entity* node = spawn("script_origin", {{"origin", Vec3{500, 0, 0}}});
    Entity* friendHolder = spawn("script_origin");
    Entity* volume = spawn("trigger_radius", {{"origin", Vec3{0, 0, -10}}, {"radius", 100.0f}, {"height", 50.0f}});
    const Value self = of(actor);

    run("self setgoalpos((10, 0, 0));", self);
    EXPECT_TRUE(actor->object->get("$goalpos") == Value(Vec3{10, 0, 0}));
    EXPECT_EQ(errorOf("self setgoalvolume(level.v);", self), "(no error)");  // level.v undefined: no test
    world->vm.level->set("v", of(volume));
    EXPECT_EQ(errorOf("self setgoalvolume(level.v);", self), "(no error)");
    EXPECT_TRUE(actor->object->get("$goalvolume") == of(volume));
    // A node inside keeps the volume, one outside drops it.
    world->vm.level->set("n", of(spawn("script_origin", {{"origin", Vec3{20, 0, 0}}})));
    // The node at (20,0,0) lies within radius 100 of the volume at (0,0,-10), so the volume stays;
    // the node at 500 is outside, so it moves goalpos there and drops the volume.
    run("self setgoalnode(level.n);", self);
    EXPECT_TRUE(actor->object->get("$goalvolume") == of(volume));
    world->vm.level->set("n", of(node));
    run("self setgoalnode(level.n);", self);
    EXPECT_TRUE(actor->object->get("$goalpos") == Value(Vec3{500, 0, 0}));
    EXPECT_TRUE(actor->object->get("$goalvolume").isUndefined());

    world->vm.level->set("f", of(friendHolder));
    // While a goal entity is set, a goal volume is refused. setgoalpos then clears the entity, and
    // the volume is tested against goalpos 500, which it does not contain.
    run("self setgoalentity(level.f);", self);
    EXPECT_TRUE(actor->object->get("$goalent") == of(friendHolder));
    EXPECT_EQ(errorOf("self setgoalvolume(level.v);", self), "cannot set goal volume when a goal entity is set");
    run("self setgoalpos((500, 0, 0));", self);
    EXPECT_TRUE(actor->object->get("$goalent").isUndefined());
    EXPECT_EQ(errorOf("self setgoalvolume(level.v);", self),
              "cannot set goal volume which does not contain goal position");
    EXPECT_TRUE(actor->object->get("$goalvolume").isUndefined());

    // With $goalfrozen set, no goal setter changes the fields, but the same call on level.f still
    // works.
    actor->object->set("$goalfrozen", 1);
    run("self setgoalpos((1, 2, 3)); self setgoalentity(level.f); self setgoalnode(level.n);"
        " self setgoalvolume(undefined);", self);
    EXPECT_TRUE(actor->object->get("$goalpos") == Value(Vec3{500, 0, 0}));
    EXPECT_TRUE(actor->object->get("$goalent").isUndefined());
    EXPECT_EQ(errorOf("level.f setgoalpos((1, 2, 3));"), "(no error)");
    // A struct takes goals without a volume test.
    EXPECT_TRUE(friendHolder->object->get("$goalpos") == Value(Vec3{1, 2, 3}));
    EXPECT_EQ(errorOf("self setgoalpos((0, 0, 0));", Value(5)).find("is not an object") != std::string::npos, true);
}

TEST_F(ActorMotionTest, IsInGoal) {
    actor->object->set("$goalpos", Vec3{0, 0, 0});
    actor->object->set("goalradius", 10.0f);
    actor->object->set("goalheight", 20.0f);
    struct Case {
        const char* args;
        Value self;
        Value result;
    };
    const Value self = of(actor);
    // With radius 10 and height 20 around the origin, x 11 and z 21 are outside while z -20 is
    // still inside, so the height counts both ways. A non-vector argument and an undefined self
    // both give 1.
    const Case cases[] = {
        {"(5, 0, 0)", self, 1},   {"(11, 0, 0)", self, 0}, {"(0, 0, 21)", self, 0},
        {"(0, 0, -20)", self, 1}, {"5", self, 1},          {"(99, 0, 0)", Value(), 1},
    };
    for (const Case& c : cases) EXPECT_TRUE(eval(std::string("self isingoal(") + c.args + ")", c.self) == c.result) << c.args;
    EXPECT_EQ(errorOf("self isingoal((0, 0, 0), 1);"), "isingoal: one argument");
    // With no goal position, every point counts as in the goal.
    actor->object->set("$goalpos", Value());
    EXPECT_TRUE(eval("self isingoal((999, 0, 0))", self) == Value(1));
}

}  // namespace actor_motion_test
