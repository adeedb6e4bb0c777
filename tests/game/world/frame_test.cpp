/*
 * Tests World::frame, each call of which advances level time by 50 ms when passed true. Within a
 * frame it trims the outgoing effect and knockback queues, fires looped effects when due, and
 * delivers due pending notifies in queue order. It also updates player velocity, runs the script
 * frame, stamps the frame count on each entity that thinks, and drops freed entities from the live
 * list. FrameTest builds a world with a given level script and map entities but does not start it.
 */
#include "level_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::LevelFixture;
using tlm::test::MapEntity;

namespace {

// spawned loads the map entities, registers the script as level "m" and spawns them. Each call
// reloads, so a loop can start afresh.
class FrameTest : public LevelFixture {
protected:
    // A spawned world whose level script holds `script`; not started.
    World& spawned(const std::string& script = "main()\n{\n}\n", const std::vector<MapEntity>& entities = {}) {
        load(entities);
        folder.addLevelScript("m", script);
        world->spawnMapEntities();
        return *world;
    }
    std::vector<std::string> fxNames() const {
        std::vector<std::string> out;
        for (const auto& e : world->outbox.fxEvents) out.push_back(e.name);
        return out;
    }
};

// Counts at, just over and well over the limit all end with exactly 4096 events. The oldest are
// dropped, so the front is event count-4096.
TEST_F(FrameTest, EffectQueueKeepsTheNewest4096) {
    for (size_t count : {4096u, 4097u, 5000u}) {
        spawned();
        for (size_t i = 0; i < count; ++i) {
            World::FxEvent e;
            e.name = std::to_string(i);
            world->outbox.fxEvents.push_back(e);
        }
        world->frame(true);
        ASSERT_EQ(world->outbox.fxEvents.size(), 4096u) << count;
        EXPECT_EQ(world->outbox.fxEvents.front().name, std::to_string(count - 4096));
        EXPECT_EQ(world->outbox.fxEvents.back().name, std::to_string(count - 1));
    }
}

// Knockback hits are not trimmed: at 65 the whole queue is cleared, while 64 are all kept.
TEST_F(FrameTest, KnockbackHitsAreDroppedWhenMoreThan64Wait) {
    spawned();
    for (size_t count : {64u, 65u}) {
        world->outbox.knockbackHits.assign(count, KnockbackHit{});
        world->frame(true);
        EXPECT_EQ(world->outbox.knockbackHits.size(), count == 64u ? 64u : 0u) << count;
    }
}

TEST_F(FrameTest, LoopedEffectsFireOncePerDueFrame) {
    spawned();
    world->effects.fxNames = {"fx/fast", "fx/slow", "fx/late"};
    // Each entry holds an effect index, an interval in seconds, an origin and the next due time in
    // ms. The late effect's due time of -100000 is long past, but it fires only once and is then
    // due 10 s later.
    world->effects.loopedFx = {{0, 0.05f, {1, 2, 3}, 0}, {1, 0.125f, {}, 0}, {2, 10.0f, {}, -100000}};
    std::vector<std::vector<std::string>> perFrame;
    for (int i = 0; i < 6; ++i) {
        world->outbox.fxEvents.clear();
        world->frame(true);
        perFrame.push_back(fxNames());
    }
    // Times 50..300: slow fires at 50, 175 is due again and fires at 200, then 325.
    const std::vector<std::vector<std::string>> expected = {
        {"fx/fast", "fx/slow", "fx/late"}, {"fx/fast"}, {"fx/fast"}, {"fx/fast", "fx/slow"}, {"fx/fast"},
        {"fx/fast"},
    };
    EXPECT_EQ(perFrame, expected);
    // The first event of the seventh frame, the fast one, shows the defaults a looped effect uses:
    // facing up, no entity, and both decal flags off.
    world->frame(true);
    const World::FxEvent& e = world->outbox.fxEvents.front();
    EXPECT_EQ(e.origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(e.direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(e.entity, -1);
    EXPECT_FALSE(e.noDecals || e.decalsOnly);
}

TEST_F(FrameTest, LoopedEffectIntervalsOutOfRangeAreClamped) {
    spawned();
    world->effects.fxNames = {"fx"};
    const float inf = std::numeric_limits<float>::infinity();
    // Every entry fires in the first frame at time 50. Intervals of 1e30 and +inf push the next
    // due time past 2^60, NaN counts as 0 and leaves it at 50, and -inf sends it far below zero.
    world->effects.loopedFx = {{0, 1e30f, {}, 0}, {0, inf, {}, 0}, {0, std::nanf(""), {}, 0}, {0, -inf, {}, 0}};
    world->frame(true);
    EXPECT_EQ(world->outbox.fxEvents.size(), 4u);
    EXPECT_GT(world->effects.loopedFx[0].nextDue, int64_t{1} << 60);
    EXPECT_GT(world->effects.loopedFx[1].nextDue, int64_t{1} << 60);
    EXPECT_EQ(world->effects.loopedFx[2].nextDue, 50);
    EXPECT_LT(world->effects.loopedFx[3].nextDue, -(int64_t{1} << 60));
}

TEST_F(FrameTest, PendingNotifiesAreDeliveredWhenDueInQueueOrder) {
    spawned("main()\n{\n}\n"
            "watch(name)\n{\n    self waittill(name);\n    println(name + \" \" + gettime());\n}\n");
    auto target = world->vm.newObject("struct");
    for (const char* name : {"a", "b", "c"})
        world->vm.start("maps/m.gsc", "watch", {Value(name)}, Value(target));
    std::vector<std::string> delivered;
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr&, const std::string& name,
                               const std::vector<Value>&) { delivered.push_back(name); };
    // Entries hold a due time, a target and a name. At time 50 only b and a are due, and they are
    // delivered in queue order even though d sits between them. The undelivered c and d keep their
    // order.
    world->frameState.pendingNotifies = {{100, target, "c"}, {50, target, "b"}, {51, target, "d"}, {50, target, "a"}};
    world->frame(true);
    EXPECT_EQ(delivered, (std::vector<std::string>{"b", "a"}));
    ASSERT_EQ(world->frameState.pendingNotifies.size(), 2u);
    EXPECT_EQ(world->frameState.pendingNotifies[0].name, "c");
    EXPECT_EQ(world->frameState.pendingNotifies[1].name, "d");
    // Sorted because the two woken threads are not checked for print order.
    std::vector<std::string> printed = takeLines();
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, (std::vector<std::string>{"a 50", "b 50"}));
    // At time 100 both c and d are due and go out in queue order. Only c has a waiting thread, so
    // only "c 100" is printed.
    world->frame(true);
    EXPECT_TRUE(world->frameState.pendingNotifies.empty());
    EXPECT_EQ(delivered, (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"c 100"}));
}

TEST_F(FrameTest, PlayerVelocityAndMovement) {
    spawned();
    auto& p = *world->player->object;
    p.set("origin", Vec3{0, 0, 0});
    world->frame(true);
    EXPECT_EQ(world->player->velocity, (Vec3{0, 0, 0}));
    p.set("origin", Vec3{10, 0, 0});
    world->frame(true);
    // Velocity is the change in origin over 0.05 s, so a 10 unit step gives 200.
    EXPECT_EQ(world->player->velocity, (Vec3{200, 0, 0}));
    EXPECT_TRUE(world->frameState.playerMoved);
    // In this case a 0.05 horizontal step with a 50 unit rise does not count as the player moving.
    p.set("origin", Vec3{10.05f, 0, 50});
    world->frame(true);
    EXPECT_FALSE(world->frameState.playerMoved);
    // A non-vector origin keeps the velocity and the previous origin.
    p.set("origin", Value("x"));
    world->frame(true);
    EXPECT_EQ(world->frameState.prevPlayerOrigin, (Vec3{10.05f, 0, 50}));
    EXPECT_NE(world->player->velocity, (Vec3{0, 0, 0}));
}

TEST_F(FrameTest, EntityPassStampsEachThinkingEntityOnce) {
    spawned("main()\n{\n}\n", {{{"classname", "script_origin"}}, {{"classname", "actor_axis"}, {"spawnflags", "1"}},
                                {{"classname", "script_model"}}});
    Entity* model = first("script_model");
    world->freeEntity(*model);
    world->frame(true);
    const int32_t frame = static_cast<int32_t>(world->frameState.frameCount);
    // entityRunFrame covers at least the player's number and grows in blocks of 64. An entity that
    // did not think this frame holds -1.
    ASSERT_GE(world->frameState.entityRunFrame.size(), static_cast<size_t>(world->player->number + 1));
    EXPECT_EQ(world->frameState.entityRunFrame.size() % 64, 0u);
    EXPECT_EQ(world->frameState.entityRunFrame[first("script_origin")->number], frame);
    // The actor with spawnflags 1 is a spawner and does not think.
    EXPECT_EQ(world->frameState.entityRunFrame[first("actor_axis")->number], -1);  // a spawner
    EXPECT_EQ(world->frameState.entityRunFrame[model->number], -1);                // freed
    EXPECT_EQ(world->frameState.currentEntity, -1);
}

TEST_F(FrameTest, FreedEntitiesLeaveTheLiveListAfterTheScriptFrame) {
    spawned("main()\n{\n}\n"
            "late(doomed)\n{\n    wait 0.05;\n    doomed delete();\n    level.made = make();\n}\n"
            "give(e)\n{\n    e attach(\"xmodel/hat\", \"j_head\");\n}\n");
    Entity* made = nullptr;
    world->vm.registerBuiltin("make", [&](tlm::script::CallContext&) {
        made = world->spawnEntity("script_origin");
        return Value(made->object);
    });
    Entity* before = world->spawnEntity("script_origin");
    Entity* doomed = world->spawnEntity("script_model");
    Entity* after = world->spawnEntity("script_origin");
    doomed->attachments = {{"xmodel/hat", "j_head"}};
    world->vm.start("maps/m.gsc", "late", {Value(doomed->object)}, Value());
    // A snapshot of the live list taken before the frame, later edited to the order expected after
    // it.
    std::vector<Entity*> expected = world->entityIndex.live;

    world->frame(true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(doomed->object->freed);
    EXPECT_TRUE(doomed->attachments.empty());
    // Spawned by the script frame, the new entity thinks in the same frame's entity pass.
    const int32_t frame = static_cast<int32_t>(world->frameState.frameCount);
    EXPECT_EQ(world->frameState.entityRunFrame[made->number], frame);
    EXPECT_EQ(world->frameState.entityRunFrame[after->number], frame);
    EXPECT_EQ(world->frameState.entityRunFrame[doomed->number], -1);
    std::erase(expected, doomed);
    expected.push_back(made);
    // The freed entity leaves the live list, and the entity made during the script frame is
    // appended at the end. Its slot stays in world->entities and entityByNumber still finds it,
    // which is why the live list is one shorter.
    EXPECT_EQ(world->entityIndex.live, expected);
    EXPECT_EQ(world->entityIndex.live.size(), world->entities.size() - 1);
    EXPECT_EQ(world->entityByNumber(doomed->number), doomed);
    EXPECT_NE(before, nullptr);

    // State given to the freed entity later is still dropped by the next frame.
    world->vm.start("maps/m.gsc", "give", {Value(doomed->object)}, Value());
    EXPECT_EQ(doomed->attachments.size(), 1u);
    world->frame(true);
    EXPECT_TRUE(doomed->attachments.empty());
    EXPECT_TRUE(world->entityIndex.freedWithState.empty());
}

TEST_F(FrameTest, TheStartFrameDoesNotAdvanceTime) {
    spawned();
    // The start frame counts as a frame but adds no time; the next frame moves both levelTime and
    // frameStartTime to 50.
    world->frame(false);
    EXPECT_EQ(world->levelTime, 0);
    EXPECT_EQ(world->frameState.frameCount, 1);
    world->frame(true);
    EXPECT_EQ(world->levelTime, 50);
    EXPECT_EQ(world->frameState.frameStartTime, 50);
}

}  // namespace
