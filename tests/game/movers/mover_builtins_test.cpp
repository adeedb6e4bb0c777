/*
 * Tests the script mover builtins on the MoverLevelTest fixture level. It checks argument errors
 * and no motion after a failed call, accel-only speed curves, shortest versus full turns,
 * restarting a move mid-move, done-notify timing, NaN and huge times, istouching, and the solidity
 * and damage flags. Scripts are run with a self value, and origins and angles are read after
 * stepping frames.
 */
#include "mover_level.hpp"

#include "game/world/object_keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace mover_builtins_test {

class MoverBuiltinsTest : public tlm::test::MoverLevelTest {
protected:
    // The level time of each "movedone" and "rotatedone" raised on the crate.
    std::vector<std::pair<int64_t, std::string>> doneNotifies() {
        // The list is shared between the hook and this function, so entries the hook adds during
        // the frames are the ones returned. The hook counts only the crate.
        auto done = std::make_shared<std::vector<std::pair<int64_t, std::string>>>();
        const tlm::script::ObjectPtr crate = named("crate").object;
        world->vm.notifyHook = [this, done, crate](const tlm::script::ObjectPtr& o, const std::string& event,
                                                   const std::vector<Value>&) {
            if (o == crate && (event == "movedone" || event == "rotatedone")) done->emplace_back(world->levelTime, event);
        };
        frames(30);
        return *done;
    }

    // Spawns an entity marked as an actor, which the builtins reject as a mover.
    Entity& actorAt(const Vec3& origin) {
        Entity* a = world->spawnEntity("actor_test");
        a->isActor = true;
        a->object->set("origin", origin);
        return *a;
    }
};

TEST_F(MoverBuiltinsTest, FailingCallsNameTheirFaultAndMoveNothing) {
    const Value crate = value("crate");
    const Entity& actor = actorAt({300, 0, 0});
    const std::string notAMover =
        "entity " + std::to_string(actor.number) + " is not a script_brushmodel, script_model, or script_origin";
    world->vm.level->set("nan", Value(NAN));
    world->vm.level->set("big", Value(1e30f));
    // Each row is statement, self and expected error. A time of 0.0004 counts as not positive. The
    // last row shows solid() on an undefined self raises no error.
    expectErrors({
        {"self moveto((0, 0, 0), 0);", crate, "total time must be positive"},
        {"self moveto((0, 0, 0), -1);", crate, "total time must be positive"},
        {"self moveto((0, 0, 0), \"x\");", crate, "total time must be positive"},
        {"self moveto((0, 0, 0), level.nan);", crate, "total time must be positive"},
        {"self moveto((0, 0, 0), 0.0004);", crate, "total time must be positive"},
        {"self moveto((0, 0, 0), 2, -1);", crate, "accel time must be nonnegative"},
        {"self moveto((0, 0, 0), 2, 0, -0.5);", crate, "decel time must be nonnegative"},
        {"self moveto((0, 0, 0), 2, 1.5, 1);", crate, "accel time plus decel time is greater than total time"},
        {"self movex(5, level.big, level.big / 2, level.big / 2);", crate,
         "accel time plus decel time is greater than total time"},
        {"self rotateyaw(90, 0);", crate, "total time must be positive"},
        {"self rotatevelocity((0, 90, 0), 1, 2);", crate, "accel time plus decel time is greater than total time"},
        {"self movegravity((0, 0, 10), 0);", crate, "total time must be positive"},
        {"self movegravity((0, 0, 10), level.nan);", crate, "total time must be positive"},
        {"self vibrate((0, 0, 1), 1, 0.5);", crate, "type undefined is not a float"},
        {"self moveto((0, 0, 0), 1);", Value(actor.object), notAMover.c_str()},
        {"self setcandamage(1);", Value(actor.object), notAMover.c_str()},
        {"self launch((0, 0, 100));", Value(), "entity -1 is not a script_brushmodel, script_model, or script_origin"},
        {"self solid();", value("pivot"), "solid called on a script_origin"},
        {"self notsolid();", value("pivot"), "notsolid called on a script_origin"},
        {"self istouching(self);", value("door"), "istouching cannot be called on 2 brush/cylinder entities"},
        {"self solid();", Value(), "(no error)"},
    });
    // After all the failed calls, the crate is still at its start and no mover channel is active.
    frames(3);
    EXPECT_EQ(origin("crate"), (Vec3{100, 0, 0}));
    EXPECT_EQ(angles("crate"), (Vec3{0, 0, 0}));
    for (const auto& [number, mover] : world->motion.movers) {
        EXPECT_FALSE(mover.originChannel.active) << number;
        EXPECT_FALSE(mover.anglesChannel.active) << number;
    }
}

TEST_F(MoverBuiltinsTest, AMoveWithAccelerationOnlyNeverSlowsDown) {
    // Accelerating for 1 of 2 seconds over a 20 rise gives a cruise speed v where 0.5v + v = 20,
    // so v = 40/3 per second. Each 50 ms frame then rises 20 / 3 * 2 * 0.05, about 0.667.
    run("self moveto((100, 0, 20), 2, 1);", value("crate"));
    float last = 0.0f, lastStep = 0.0f;
    for (int i = 0; i < 40; ++i) {
        frame();
        const float z = origin("crate")[2];
        EXPECT_GE(z - last, lastStep - 1e-3f) << "frame " << i;
        lastStep = z - last;
        last = z;
    }
    EXPECT_EQ(origin("crate"), (Vec3{100, 0, 20}));
    EXPECT_NEAR(lastStep, 20.0f / 3.0f * 2.0f * 0.05f, 1e-3f);
}

TEST_F(MoverBuiltinsTest, TurnsTakeTheShortWayOrTheFullTurnsAsked) {
    named("crate").object->set("angles", Vec3{0, 10, 0});
    // From yaw 10, turning to 350 goes -20 the short way: it passes 0 halfway and ends reported as
    // -10.
    run("self rotateto((0, 350, 0), 1);", value("crate"));
    frames(10);
    EXPECT_NEAR(angles("crate")[1], 0.0f, 1e-3f);
    frames(10);
    EXPECT_EQ(angles("crate"), (Vec3{0, -10, 0}));

    named("pivot").object->set("angles", Vec3{0, 30, 0});
    // Turning 720 from 30 passes 390 at half time and ends reported as 30.
    run("self rotateyaw(720, 1);", value("pivot"));
    frames(10);
    EXPECT_NEAR(angles("pivot")[1], 390.0f, 1e-3f);
    frames(10);
    EXPECT_EQ(angles("pivot"), (Vec3{0, 30, 0}));
}

TEST_F(MoverBuiltinsTest, AMoveDuringAMoveStartsWhereTheOldOneIsAndAimsFromTheField) {
    run("self moveto((200, 0, 0), 1);", value("crate"));
    frames(10);
    EXPECT_NEAR(origin("crate")[0], 150.0f, 1e-3f);
    // The new move starts where the old one is, at x 150, but aims from the origin field at {100 +
    // 10, 50}. One frame of twenty then gives x 150 - 40 / 20 = 148 and y 50 / 20 = 2.5.
    run("self.origin = (100, 50, 0); self movex(10, 1);", value("crate"));
    frame();
    EXPECT_NEAR(origin("crate")[0], 150.0f - 2.0f, 1e-3f);
    EXPECT_NEAR(origin("crate")[1], 2.5f, 1e-3f);
    frames(19);
    EXPECT_EQ(origin("crate"), (Vec3{110, 50, 0}));
}

TEST_F(MoverBuiltinsTest, DoneNotifiesComeInTheFrameTheMoveEnds) {
    const int64_t start = world->levelTime;
    run("self moveto((100, 0, 50), 1); self rotateyaw(90, 0.5);", value("crate"));
    const auto done = doneNotifies();
    // The half-second rotation reports at +500 and the one-second move at +1000.
    const std::vector<std::pair<int64_t, std::string>> want{{start + 500, "rotatedone"}, {start + 1000, "movedone"}};
    EXPECT_EQ(done, want);
}

TEST_F(MoverBuiltinsTest, HugeAndNaNTimesMoveWithoutNaN) {
    world->vm.level->set("nan", Value(NAN));
    world->vm.level->set("big", Value(1e30f));
    // NaN accel and decel still bring the crate to its target, and a huge yaw turn leaves yaw
    // between -180 and 180. The pivot stays finite and is still moving after 21 frames.
    run("self moveto((100, 0, 50), 1, level.nan, level.nan); self rotateyaw(level.big, 1);", value("crate"));
    run("self movegravity((0, 0, 10), level.big); self vibrate((1, 0, 0), 2, level.big, level.big);", value("pivot"));
    frames(21);
    EXPECT_EQ(origin("crate"), (Vec3{100, 0, 50}));
    const Vec3 a = angles("crate");
    EXPECT_TRUE(a[1] >= -180.0f && a[1] <= 180.0f) << a[1];
    for (const Vec3& v : {origin("pivot"), angles("pivot")}) {
        for (float x : v) EXPECT_TRUE(std::isfinite(x));
    }
    EXPECT_TRUE(world->motion.movers.at(named("pivot").number).originChannel.active);
}

TEST_F(MoverBuiltinsTest, TouchingComparesBoxesOrTheBrush) {
    const Entity& actor = actorAt({30, 0, 0});
    const Value player = playerValue();
    // A level field that is not an entity never touches.
    EXPECT_EQ(eval("self istouching(level.other)", player).asInt(), 0);  // not an entity
    world->vm.level->set("other", Value(actor.object));
    // The actor at x 30 touches the player, but at 30.01 it does not.
    EXPECT_EQ(eval("self istouching(level.other)", player).asInt(), 1);
    actor.object->set("origin", Vec3{30.01f, 0, 0});
    EXPECT_EQ(eval("self istouching(level.other)", player).asInt(), 0);

    world->vm.level->set("other", value("door"));
    EXPECT_EQ(eval("self istouching(level.other)", value("crate")).asInt(), 0);
    named("crate").object->set("origin", Vec3{0, 205, 10});
    // Once moved to {0, 205, 10}, the crate touches the door, and the check gives the same answer
    // in either direction.
    EXPECT_EQ(eval("self istouching(level.other)", value("crate")).asInt(), 1);
    EXPECT_EQ(eval("level.other istouching(self)", value("crate")).asInt(), 1);
}

TEST_F(MoverBuiltinsTest, SolidityAndDamageFlagsAreSetAndCleared) {
    Entity& crate = named("crate");
    run("self notsolid(); self setcandamage(1);", value("crate"));
    EXPECT_EQ(crate.object->get("$notsolid").asInt(), 1);
    EXPECT_EQ(crate.object->get("$takedamage").asInt(), 1);
    crate.object->set("$contents", int32_t{5});
    // solid() clears both $notsolid and any $contents set earlier, and setcandamage(0) stores 0
    // instead of clearing the flag.
    run("self solid(); self setcandamage(0);", value("crate"));
    EXPECT_TRUE(crate.object->get("$notsolid").isUndefined());
    EXPECT_TRUE(crate.object->get("$contents").isUndefined());
    EXPECT_EQ(crate.object->get("$takedamage").asInt(), 0);
}

}  // namespace mover_builtins_test
