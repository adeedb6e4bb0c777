/*
 * Tests which triggers the map's soldiers and truck touch, and what each touch does. Actor touches
 * take two steps: actorTouchTriggers queues (trigger, actor) pairs in world->motion.actorTouches,
 * and deliverActorTouches sends the "trigger" notifies and empties the queue. vehicleTouchTriggers
 * notifies at once. The fixture records every "trigger" notify through the VM's notify hook, so
 * count and the by field show who touched what. Spawnflags pick actor teams by the bits of
 * actorTeamBits, bit 16 admits the truck to multiple, once and radius triggers, and trigger_hurt
 * adds its own flags for repeating and firing once.
 */
#include "game/movers/trigger_touch.hpp"

#include "game/save/world_values.hpp"
#include "game/world/object_keys.hpp"
#include "support/ai_level.hpp"
#include "support/vehicle_level.hpp"

#include "game/world/general_script.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using Lines = std::vector<std::string>;

namespace trigger_touch_test {

// The first three values index soldiers in spawn order, and kVehicle picks the truck.
enum Toucher { kAxis, kAllies, kAlliesCapital, kVehicle };

// The AI room with the truck's collision map as inline model 1 and a trigger brush
// (-64, -64, 0) to (64, 64, 128) as inline model 2; three soldiers at (-40, 0, 0), (0, 0, 0)
// and (40, 0, 0) and a truck at the origin, all inside the brush. The truck has no vehicle
// state until it thinks, so damage reaches it without its info's immunities.
class TriggerTouchTest : public tlm::test::GeneralScriptTest {
protected:
    void SetUp() override {
        tlm::test::addAiFiles(folder, {"axis_rifle"}, {}, {"pain"});
        tlm::test::addVehicleFiles(folder);
        tlm::test::MapBuilder map = tlm::test::aiRoom();
        map.beginModel();
        map.box({-40, -20, 0}, {40, 20, 30});
        map.endModel();
        map.beginModel();
        map.box({-64, -64, 0}, {64, 64, 128});
        map.endModel();
        std::vector<tlm::test::MapEntity> entities = tlm::test::vehicleLevelEntities();
        for (float x : {-40.0f, 0.0f, 40.0f})
            entities.push_back(tlm::test::actorSpawner("actor_axis_rifle", {x, 0, 0}, false));
        entities.push_back(tlm::test::vehicleEntity("truck1", "xmodel/truck", "truck", "0 0 0"));
        load(map, entities);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        // Out of the level start, with levelTime at 1000; the hurt tests add 50 per frame from
        // here.
        world->frameState.levelStarting = false;
        world->levelTime = 1000;
        for (const auto& e : world->entities) {
            if (e->isActor) soldiers.push_back(e.get());
            if (e->classname == "script_vehicle") vehicle = e.get();
        }
        ASSERT_EQ(soldiers.size(), 3u);
        ASSERT_NE(vehicle, nullptr);
        // "Allies" differs only in case and gets team bits 0, so no team flag admits the third
        // soldier.
        const char* teams[] = {"axis", "allies", "Allies"};
        for (size_t i = 0; i < 3; ++i) {
            soldiers[i]->object->set("team", teams[i]);
            // Health 1000 leaves room for the 21 hurts of 5 in the repeat test.
            soldiers[i]->object->set("health", 1000);
        }
        vehicle->object->set("health", 1000);
        // Records only "trigger" notifies. The first argument, when there is one, is mapped back
        // to its entity; otherwise by is null.
        world->vm.notifyHook = [this](const tlm::script::ObjectPtr& o, const std::string& event,
                                      const std::vector<Value>& args) {
            if (event != "trigger") return;
            const Entity* by = args.empty() ? nullptr : world->entityOf(args[0]);
            notifies.push_back({o.get(), by});
        };
        // Clears lines gathered during setup, so tests see only their own printed output.
        lines.clear();
    }

    // A trigger of the class around the origin.
    Entity* trigger(const std::string& classname, int32_t flags) {
        // Each call spawns a new trigger at the origin. Callers free it before the next case so
        // that only one is live.
        Entity* t = spawn(classname, {{"origin", Vec3{}}, {"spawnflags", flags}});
        // Radius and disk triggers get a cylinder of radius 64 and height 128 that holds all three
        // soldiers. The others use inline model 2, the 128-unit box.
        if (classname == "trigger_radius" || classname == "trigger_disk") {
            t->object->set("radius", 64.0f);
            t->object->set("height", 128.0f);
        } else {
            t->object->set("model", "*2");
        }
        if (classname == "trigger_hurt") t->object->set("dmg", Value());  // as if the map gave none
        return t;
    }

    // Casts the enum straight to a soldiers index, so its order must match the team order set in
    // SetUp.
    Entity& toucher(Toucher who) { return who == kVehicle ? *vehicle : *soldiers[static_cast<size_t>(who)]; }

    // One frame's touches by the toucher; an actor's are delivered at once.
    void touch(Toucher who) {
        // Each call advances frameCount, so every touch comes in a new frame number.
        ++world->frameState.frameCount;
        if (who == kVehicle) {
            vehicleTouchTriggers(*world, *vehicle);
        } else {
            actorTouchTriggers(*world, toucher(who));
            deliverActorTouches(*world);
        }
    }

    int32_t count(const Entity* t) const {
        int32_t n = 0;
        // Counts the notifies aimed at t's object, whoever caused them.
        for (const Notify& seen : notifies) n += seen.trigger == t->object.get() ? 1 : 0;
        return n;
    }
    int32_t health(const Entity& e) const { return e.object->get("health").asInt(); }

    struct Notify {
        const tlm::script::Object* trigger;
        const Entity* by;
    };
    std::vector<Notify> notifies;
    std::vector<Entity*> soldiers;
    Entity* vehicle = nullptr;
};

// Matching is exact and case-sensitive, and an unknown or empty name has no bits.
TEST(TeamBits, ExactTeamNamesOnly) {
    EXPECT_EQ(actorTeamBits("axis"), 1);
    EXPECT_EQ(actorTeamBits("allies"), 2);
    EXPECT_EQ(actorTeamBits("neutral"), 4);
    EXPECT_EQ(actorTeamBits("Allies"), 0);
    EXPECT_EQ(actorTeamBits(""), 0);
}

TEST_F(TriggerTouchTest, WhoTouchesWhichTrigger) {
    struct Case {
        const char* classname;
        int32_t flags;
        Toucher who;
        bool disabled;
        bool touched;
    };
    // For actors, flags act as team bits (1 axis, 2 allies, 4 neutral), so 3 admits axis and
    // allies but not the soldier named "Allies", whose bits are 0. Disk and friendlychain triggers
    // turn the truck away even with 16, trigger_use is never touched, and on trigger_hurt bit 2
    // shuts out actors while the truck still touches.
    const Case cases[] = {
        {"trigger_multiple", 1, kAxis, false, true},
        {"trigger_multiple", 1, kAllies, false, false},
        {"trigger_multiple", 3, kAllies, false, true},
        {"trigger_multiple", 3, kAlliesCapital, false, false},
        {"trigger_multiple", 1, kVehicle, false, false},
        {"trigger_multiple", 16, kVehicle, false, true},
        {"trigger_multiple", 16, kAxis, false, false},
        {"trigger_multiple", 1, kAxis, true, false},
        {"trigger_multiple", 16, kVehicle, true, false},
        {"trigger_once", 2, kAllies, false, true},
        {"trigger_once", 2, kVehicle, false, false},
        {"trigger_once", 16, kVehicle, false, true},
        {"trigger_radius", 1, kAxis, false, true},
        {"trigger_radius", 16, kVehicle, false, true},
        {"trigger_radius", 4, kAxis, false, false},
        {"trigger_disk", 2, kAllies, false, true},
        {"trigger_disk", 18, kVehicle, false, false},
        {"trigger_friendlychain", 1, kAxis, false, true},
        {"trigger_friendlychain", 17, kVehicle, false, false},
        {"trigger_hurt", 0, kAxis, false, true},
        {"trigger_hurt", 0, kAlliesCapital, false, false},
        {"trigger_hurt", 0, kVehicle, false, true},
        {"trigger_hurt", 2, kAllies, false, false},
        {"trigger_hurt", 2, kVehicle, false, true},
        {"trigger_hurt", 0, kAxis, true, false},
        {"trigger_hurt", 0, kVehicle, true, true},  // vehicles do not test "$disabled" on hurt triggers
        {"trigger_use", 1, kAxis, false, false},
        {"trigger_use", 16, kVehicle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.classname) + " " + std::to_string(c.flags) + " toucher " + std::to_string(c.who) +
                     (c.disabled ? " disabled" : ""));
        Entity* t = trigger(c.classname, c.flags);
        // Marks the trigger disabled through its script key before the touch.
        if (c.disabled) keys::kDisabled.set(*t->object, true);
        notifies.clear();
        touch(c.who);
        EXPECT_EQ(count(t), c.touched ? 1 : 0);
        if (c.touched && !notifies.empty()) EXPECT_EQ(notifies[0].by, &toucher(c.who));
        // A touched trigger_once frees itself. Any other trigger is freed here, so each case
        // starts with one trigger.
        EXPECT_EQ(t->object->freed, c.touched && std::string(c.classname) == "trigger_once");
        if (!t->object->freed) world->freeEntity(*t);
    }
}

TEST_F(TriggerTouchTest, HurtTriggersRepeatByTheirFlags) {
    struct Case {
        int32_t flags;
        Toucher who;
        int32_t hurts;  // in 21 frames, 0 to 1000 ms
    };
    // Over 21 frames 50 ms apart (levelTime 1000 to 2000), flags 0 hurt every frame, 16 hurt twice
    // and 32 hurt once. Flag 2 shuts out actors but not the truck.
    const Case cases[] = {{0, kAxis, 21},    {16, kAxis, 2},    {32, kAxis, 1},    {2, kAxis, 0},
                          {0, kVehicle, 21}, {16, kVehicle, 2}, {32, kVehicle, 1}, {2, kVehicle, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " toucher " + std::to_string(c.who));
        Entity* t = trigger("trigger_hurt", c.flags);
        Entity& who = toucher(c.who);
        const int32_t before = health(who);
        notifies.clear();
        for (int i = 0; i <= 20; ++i) {
            touch(c.who);
            world->levelTime += 50;
        }
        EXPECT_EQ(count(t), c.hurts);
        // Each hurt costs 5 health, the damage when dmg is unset.
        EXPECT_EQ(before - health(who), 5 * c.hurts);
        // Only the once flag 32 leaves the trigger switched off afterwards.
        EXPECT_EQ(keys::kHurtOff.get(*t->object), c.flags == 32);
        world->freeEntity(*t);
    }
}

TEST_F(TriggerTouchTest, AHurtTriggerDealsItsDamageAndAHurtOnceStaysOffUntilCleared) {
    Entity* t = trigger("trigger_hurt", 32);
    // A dmg of 12 replaces the unset value.
    t->object->set("dmg", 12);
    touch(kAxis);
    EXPECT_EQ(health(*soldiers[0]), 1000 - 12);
    // Two seconds later the once trigger still does nothing because kHurtOff stays set. Clearing
    // it lets the next touch hurt again.
    world->levelTime += 2000;
    touch(kAxis);
    EXPECT_EQ(health(*soldiers[0]), 1000 - 12);
    keys::kHurtOff.set(*t->object, false);
    touch(kAxis);
    EXPECT_EQ(health(*soldiers[0]), 1000 - 24);
}

TEST_F(TriggerTouchTest, AVehicleFreedByAHurtNotifiesNoOtherTrigger) {
    Entity* multiple = trigger("trigger_multiple", 16);
    Entity* hurt = trigger("trigger_hurt", 0);
    // Held so the hook can mark the truck freed from inside a notify.
    const tlm::script::ObjectPtr truck = vehicle->object;
    // The wrapper calls the fixture's recorder first, so count still works.
    const auto record = world->vm.notifyHook;
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& o, const std::string& event, const std::vector<Value>& args) {
        record(o, event, args);
        if (o == hurt->object) truck->freed = true;  // as a death script would
    };
    // The truck stands in both triggers. Once the hurt's notify frees it, the multiple trigger
    // gets no notify, though it was spawned first.
    touch(kVehicle);
    EXPECT_EQ(count(hurt), 1);
    EXPECT_EQ(count(multiple), 0);
}

TEST_F(TriggerTouchTest, ThreeSoldiersInOneTriggerGetThreePasses) {
    Entity* t = trigger("trigger_multiple", 1);
    for (Entity* s : soldiers) s->object->set("team", "axis");
    // All three are axis and are named a, b and c, so the printed lines show the order of
    // delivery.
    for (size_t i = 0; i < 3; ++i) soldiers[i]->object->set("name", std::string(1, static_cast<char>('a' + i)));
    world->vm.level->set("t", Value(t->object));
    // Loops on waittill and prints each toucher's name. Three lines after one delivery show that
    // each queued notify reached the script, in queue order.
    run("for (;;)\n{\n    level.t waittill(\"trigger\", who);\n    println(\"trigger \" + who.name);\n}");
    ++world->frameState.frameCount;
    for (Entity* s : soldiers) actorTouchTriggers(*world, *s);
    // Queuing notifies nobody yet: there is one entry per soldier.
    EXPECT_EQ(world->motion.actorTouches.size(), 3u);
    // Drops output from starting the script.
    lines.clear();
    deliverActorTouches(*world);
    EXPECT_EQ(lines, (Lines{"trigger a", "trigger b", "trigger c"}));
    EXPECT_EQ(count(t), 3);
    EXPECT_TRUE(world->motion.actorTouches.empty());
}

TEST_F(TriggerTouchTest, TwoSoldiersInATriggerOnceFireItOnce) {
    Entity* t = trigger("trigger_once", 1);
    for (Entity* s : soldiers) s->object->set("team", "axis");
    ++world->frameState.frameCount;
    actorTouchTriggers(*world, *soldiers[0]);
    // Both soldiers queue for the same trigger_once. Delivery fires it for the first soldier and
    // frees it, and the second entry ends without a notify.
    actorTouchTriggers(*world, *soldiers[1]);
    deliverActorTouches(*world);
    EXPECT_EQ(count(t), 1);
    EXPECT_EQ(notifies[0].by, soldiers[0]);
    EXPECT_TRUE(t->object->freed);
    EXPECT_TRUE(world->motion.actorTouches.empty());
}

TEST_F(TriggerTouchTest, TheFrameQueuesAndDeliversTouchesOfThinkingSoldiersAndVehicles) {
    // Flags 1 | 16 admit only the axis soldier and the truck, so exactly one actor touch queues.
    Entity* t = trigger("trigger_multiple", 1 | 16);
    // Beside the soldiers, so that its collisions push none of them out of the trigger.
    vehicle->object->set("origin", Vec3{0, 40, 0});
    world->frame(true);  // soldiers queue; the truck's first think sets it up
    EXPECT_EQ(count(t), 0);
    EXPECT_EQ(world->motion.actorTouches.size(), 1u);
    world->frame(true);  // delivered early in the next frame; the truck touches at once
    ASSERT_EQ(count(t), 2);
    // The queued actor touch comes before the truck's own touch in the same frame.
    EXPECT_EQ(notifies[0].by, soldiers[0]);
    EXPECT_EQ(notifies[1].by, vehicle);
}

TEST_F(TriggerTouchTest, ASaveInTheFrameAToucherIsDeletedWritesNoTouchForIt) {
    // Flags 1 | 2 admit the axis and allies soldiers, so two touches queue.
    Entity* t = trigger("trigger_multiple", 1 | 2);
    vehicle->object->set("origin", Vec3{0, 40, 0});
    world->frame(true);  // the soldiers queue their touches for the next frame
    ASSERT_EQ(world->motion.actorTouches.size(), 2u);
    // Deletes the first queued toucher while its touch is still pending.
    world->deleteEntityScripted(*soldiers[0]);
    ASSERT_TRUE(soldiers[0]->object->freed);
    ASSERT_EQ(world->entityOf(Value(soldiers[0]->object)), soldiers[0]) << "a freed object keeps its entity";
    tlm::script::StateWriter w;
    writeWorldValues(*world, w);
    tlm::script::StateReader r(w.bytes.data(), w.bytes.size(), 17);
    StateNumbers numbers;
    // The round trip gives the saved pending touches in numbers as (trigger number, entity number)
    // pairs.
    readWorldValues(*world, r, numbers);
    // Only the live soldier's touch was written. The freed one is left out even though entityOf
    // still finds it.
    ASSERT_EQ(numbers.actorTouches.size(), 1u);
    EXPECT_EQ(numbers.actorTouches[0].first, t->number);
    EXPECT_EQ(numbers.actorTouches[0].second, soldiers[1]->number);
}

}  // namespace trigger_touch_test
