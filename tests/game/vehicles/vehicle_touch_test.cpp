/*
 * Drives vehicleTouch against players, actors and script movers for a vehicle that has moved from
 * an earlier origin and angles. The notifies it sends are recorded through the VM's notify hook.
 * The tests check the touch notify on both sides, collision damage and its amount, crushing, which
 * sentients are carried, and how a carried player's place and view turn. level() must run first in
 * each test or case: it loads the level and replaces the hook and its shared log, so each case
 * starts with an empty record. collisionDamageAmount is also checked on its own against boundary
 * inputs.
 */
#include "game/vehicles/vehicle_touch.hpp"

#include "game/combat/rocket_debug.hpp"
#include "game/world/object_keys.hpp"
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_touch_test {

// One notify: on whose object, which event, and its first argument.
struct Seen {
    // Compared by address with entity objects to tell whose notify it was.
    const tlm::script::Object* object;
    std::string event;
    // Undefined when the notify had no arguments.
    Value first;
};

class VehicleTouchTest : public tlm::test::VehicleLevelTest {
protected:
    void SetUp() override {
        // Adds 'ram' to the shared folder before any level loads: collision damage 100 at
        // collision speed 10.
        folder.add("vehicles/ram", "VEHICLEFILE\\type\\4 wheel\\collisiondamage\\100\\collisionspeed\\10");
    }
    // The level with one vehicle standing at the origin; its clip is (-40, -20, 0) to
    // (40, 20, 30) unless its model has no collision map.
    Entity& level(const std::string& model, const std::string& type) {
        loadLevel({vehicleEntity("v", model, type, "0 0 0")});
        state("v");
        // A fresh log each call. The hook holds its own copy of the shared pointer, so the log it
        // writes stays alive as long as the hook does.
        seen = std::make_shared<std::vector<Seen>>();
        world->vm.notifyHook = [list = seen](const tlm::script::ObjectPtr& o, const std::string& event,
                                             const std::vector<Value>& args) {
            list->push_back({o.get(), event, args.empty() ? Value() : args[0]});
        };
        return named("v");
    }
    Entity& player(const Vec3& origin) {
        world->player->object->set("origin", origin);
        world->player->object->set("health", 100);
        return *world->player;
    }
    Entity& actor(const Vec3& origin) {
        Entity* e = spawn("actor_axis_rifle", {{"origin", Value(origin)}, {"health", Value(100)}});
        e->isActor = true;
        return *e;
    }
    // The amounts of the "damage" notifies on the entity.
    std::vector<int32_t> damageTo(const Entity& e) const {
        std::vector<int32_t> out;
        for (const Seen& s : *seen) {
            // Only each damage notify's first argument counts, read as an Int.
            if (s.object == e.object.get() && s.event == "damage") out.push_back(s.first.asInt());
        }
        return out;
    }
    // Runs the touch of a vehicle that moved from `from` (turned from `fromAngles`).
    void touch(Entity& v, const Vec3& from, const Vec3& fromAngles = {}) { vehicleTouch(*world, v, from, fromAngles); }

    std::shared_ptr<std::vector<Seen>> seen;
};

TEST_F(VehicleTouchTest, WithoutACollisionMapNothingHappens) {
    Entity& v = level("xmodel/tank", "ram");
    // The tank model has no collision map. Even a moving vehicle with a player inside its clip
    // sends nothing and moves no one.
    state("v").velocity = {176, 0, 0};
    Entity& p = player({30, 0, 0});
    touch(v, {-10, 0, 0});
    EXPECT_TRUE(seen->empty());
    EXPECT_EQ(p.object->get("origin").asVector(), (Vec3{30, 0, 0}));
}

TEST_F(VehicleTouchTest, AStandingVehicleTouchesBothSidesAndHurtsButDoesNotPush) {
    Entity& v = level("xmodel/truck", "ram");
    VehicleState& s = state("v");
    s.velocity = {176, 0, 0};
    s.freeSpeed = 176;
    Entity& p = player({30, 0, 0});
    // `from` equals the current origin, so the vehicle has not moved. It still touches and, with
    // its velocity and freeSpeed, still hurts, but it pushes no one.
    touch(v, {0, 0, 0});
    ASSERT_GE(seen->size(), 3u);
    // The vehicle's notify comes first, with the player as argument, then the mirror notify on the
    // player.
    EXPECT_EQ((*seen)[0].object, v.object.get());
    EXPECT_EQ((*seen)[0].event, "touch");
    EXPECT_EQ((*seen)[0].first.asObject(), p.object);
    EXPECT_EQ((*seen)[1].object, p.object.get());
    EXPECT_EQ((*seen)[1].event, "touch");
    EXPECT_EQ((*seen)[1].first.asObject(), v.object);
    // Head-on at the collision speed: just below the full 100.
    EXPECT_EQ(damageTo(p), std::vector<int32_t>{99});
    EXPECT_EQ(p.object->get("origin").asVector(), (Vec3{30, 0, 0}));
}

TEST_F(VehicleTouchTest, SomeSentientsAreNotCarried) {
    struct Case {
        const char* name;
        bool isActor;
        int32_t aiState;       // pushed on the requested stack, 0 for none
        bool linked;           // a record in the links
        bool playerLinked;     // the player link engaged
        bool pushed;
    };
    const Case cases[] = {
        {"a player", false, 0, false, false, true},
        {"a player on the player link", false, 0, false, true, false},
        {"a linked player", false, 0, true, false, false},
        {"an actor", true, 0, false, false, true},
        {"an actor in scripted state", true, 7, false, false, false},
        {"an actor in negotiation", true, 9, false, false, false},
        {"a linked actor", true, 0, true, false, false},
    };
    for (const Case& c : cases) {
        Entity& v = level("xmodel/truck", "truck");
        // At the clip's edge, just above the floor; the vehicle moved 10 units towards it.
        Entity& e = c.isActor ? actor({54, 0, 1}) : player({54, 0, 1});
        if (c.aiState != 0) {
            // An AI state is pushed by writing it at index 1 and making 1 the top of the requested
            // stack.
            e.ai.requestedTop = 1;
            e.ai.requestedStates[1] = c.aiState;
        }
        // A link record for the entity, or an engaged player link, is each enough to keep a case
        // from being carried.
        if (c.linked) world->motion.links[e.number] = Link{};
        if (c.playerLinked) world->motion.playerLink = PlayerLink{};
        touch(v, {-10, 0, 0});
        // A carried sentient moves the vehicle's 10 units along x. One that is not carried stays
        // put, yet every case still touches, and the truck has no collision damage to deal.
        EXPECT_EQ(e.object->get("origin").asVector(), (c.pushed ? Vec3{64, 0, 1} : Vec3{54, 0, 1})) << c.name;
        EXPECT_FALSE(seen->empty()) << c.name << " still touches";
        EXPECT_TRUE(damageTo(e).empty()) << c.name;
    }
}

TEST_F(VehicleTouchTest, APlayerPinnedAgainstAWallIsCrushed) {
    Entity& v = level("xmodel/truck", "truck");
    // Moving the vehicle to -150 after load makes `from` -120 a 30 unit move towards -x, into the
    // player at -180.
    v.object->set("origin", Vec3{-150, 0, 0});
    // Carried 30 units into the ramp's high end, twelve nudges cannot free him.
    Entity& p = player({-180, 0, 0});
    ::setenv("TLM_ROCKET_DEBUG", "1", 1);
    // Each change to TLM_ROCKET_DEBUG is followed by resetRocketDebugSwitch, so this touch sees it
    // set and later tests see it unset.
    resetRocketDebugSwitch();
    touch(v, {-120, 0, 0});
    ::unsetenv("TLM_ROCKET_DEBUG");
    resetRocketDebugSwitch();
    // A crush deals 999999 in one damage notify.
    EXPECT_EQ(damageTo(p), std::vector<int32_t>{999999});
    bool crushLine = false;
    for (const std::string& line : lines)
        crushLine = crushLine || line == "vehicle " + std::to_string(v.number) + " crushes " + std::to_string(p.number);
    EXPECT_TRUE(crushLine);
    for (const Seen& s : *seen) {
        // Any death notify must be on the player.
        if (s.event == "death") EXPECT_EQ(s.object, p.object.get());
    }
}

TEST_F(VehicleTouchTest, APathVehicleHurtsOnlyPronePlayersAndScriptMovers) {
    struct Case {
        const char* name;
        bool mover;
        bool prone;
        std::vector<int32_t> damage;
    };
    const Case cases[] = {
        {"a standing player", false, false, {}},
        {"a prone player", false, true, {999999}},
        {"a script mover", true, false, {999999}},
    };
    for (const Case& c : cases) {
        Entity& v = level("xmodel/truck", "ram");
        VehicleState& s = state("v");
        s.velocity = {176, 0, 0};
        s.freeSpeed = 0;  // only free driving sets it
        // The stance comes from the local input, so prone is set there rather than on the entity.
        world->localInput.inputStance = c.prone ? Stance::Prone : Stance::Standing;
        Entity* hurt = nullptr;
        if (c.mover) {
            hurt = spawn("script_model", {{"origin", Value(Vec3{30, 0, 10})}, {"health", Value(100)}});
            // With contents and takedamage set to 1, the script_model is hurt like a mover.
            keys::kContents.set(*hurt->object, 1);
            keys::kTakeDamage.set(*hurt->object, 1);
        } else {
            hurt = &player({30, 0, 0});
        }
        touch(v, {0, 0, 0});
        // With freeSpeed 0 no collision damage applies. The standing player takes nothing at all,
        // while the prone player and the mover are crushed.
        EXPECT_EQ(damageTo(*hurt), c.damage) << c.name;
    }
}

TEST_F(VehicleTouchTest, CollisionDamageGrowsWithSpeedAndHowSquarelyItHits) {
    struct Case {
        float damage, speed, freeSpeed, m;
        int32_t amount;
    };
    // The cases show the rules. The result truncates toward zero (24.99999 gives 24). A freeSpeed
    // above 176 gives no more than at 176. Zero speed or m of 0.8 gives 0, and so does NaN. ±1e30
    // saturate to the int32 limits.
    const Case cases[] = {
        {100, 176, 88, 0.9f, 24},  // the float product is 24.99999
        {100, 176, 176, 1.0f, 99},
        {100, 176, 1000, 1.0f, 99},  // no more than at the collision speed
        {100, 0, 88, 1.0f, 0},
        {100, 176, 88, 0.8f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 176, 88, 1.0f, 0},
        {1e30f, 176, 176, 1.0f, std::numeric_limits<int32_t>::max()},
        {-1e30f, 176, 176, 1.0f, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collisionDamageAmount(c.damage, c.speed, c.freeSpeed, c.m), c.amount)
            << c.damage << " " << c.speed << " " << c.freeSpeed << " " << c.m;
    }
}

TEST_F(VehicleTouchTest, ACarriedPlayerGetsHisNewPlaceAndTheTurnOfHisView) {
    Entity& v = level("xmodel/truck", "truck");
    // The vehicle now faces yaw 10 but was at 0 when the move started, so the touch turns the
    // player 10 degrees about the vehicle's origin.
    v.object->set("angles", Vec3{0, 10, 0});
    Entity& p = player({54, 0, 1});
    world->localInput.inputAngles = {5, 20, 1};
    touch(v, {0, 0, 0}, {0, 0, 0});
    const Vec3 carried{54 * std::cos(10 * kDegToRad), 54 * std::sin(10 * kDegToRad), 1};
    const Vec3 now = p.object->get("origin").asVector();
    EXPECT_NE(now, (Vec3{54, 0, 1}));
    // The test allows up to 4√2 ≈ 5.66 units from the exact rotation.
    EXPECT_LE(distance(now, carried), 4 * std::sqrt(2.0f) + 0.01f);
    ASSERT_TRUE(world->weapons.pendingPlayerOrigin.has_value());
    // The origin the touch gives the player also goes out as a pending player origin.
    EXPECT_EQ(*world->weapons.pendingPlayerOrigin, now);
    ASSERT_TRUE(world->weapons.pendingPlayerAngles.has_value());
    // The view turns by the same 10 degrees: yaw 20 + 10 = 30, with pitch and roll kept.
    EXPECT_EQ(*world->weapons.pendingPlayerAngles, (Vec3{5, 30, 1}));
}

}  // namespace vehicle_touch_test
