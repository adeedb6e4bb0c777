/*
 * Tests fall damage and movement-event sounds by driving clientFallEvent,
 * otherPlayerMoveEventSound and applyPlayerEvent against a scripted level. The fixture replaces
 * the world's sound hook and the VM notify hook, so every played alias and every "damage" notify
 * on the local player is recorded. Each test sets up the player or another entity, triggers one or
 * more events, and then reads those recordings. Damage expectations depend on the health and
 * maxhealth fields set on the player object just before the event.
 */
#include "game/combat/fall_damage.hpp"

#include "game/killcam/local_events.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace fall_damage_test {

// One recorded sound: its alias, whether an origin was passed, and that origin, which is zero when
// none was passed.
struct Played {
    std::string alias;
    bool positioned;
    Vec3 at;
};

class FallDamageTest : public tlm::test::LevelScriptTest {
protected:
    // The base setup runs first so the world exists before the hooks are attached. The recordings
    // are cleared here because one test calls SetUp again for each of its cases.
    void SetUp() override {
        LevelScriptTest::SetUp();
        played.clear();
        damages.clear();
        world->hooks.playSound = [this](const std::string& alias, const Vec3* origin, float*, int32_t) {
            // The origin is copied only when the pointer is non-null, so positioned separates
            // sounds placed in the world from local ones.
            played.push_back({alias, origin != nullptr, origin ? *origin : Vec3{}});
            return int32_t{0};
        };
        world->vm.notifyHook = [this](const tlm::script::ObjectPtr& o, const std::string& event,
                                      const std::vector<Value>& args) {
            // Only damage notifies on the local player's own object are kept. The tests read
            // args[0] as the amount and args[4] as the means-of-death string.
            if (o == world->player->object && event == "damage") damages.push_back(args);
        };
    }

    // Returns the aliases in play order, so a whole sequence can be compared in one check.
    std::vector<std::string> aliases() const {
        std::vector<std::string> out;
        for (const Played& p : played) out.push_back(p.alias);
        return out;
    }

    std::vector<Played> played;
    std::vector<std::vector<Value>> damages;
};

using Aliases = std::vector<std::string>;

}  // namespace fall_damage_test

using fall_damage_test::Aliases;
using fall_damage_test::FallDamageTest;

// An expected damage of 0 means no damage notify at all. With parm 50, a string max health ("x")
// gives the same 49 as a max health of 100, and a fractional max health of 300.7 raises the amount
// to 149. Events 93 and 139, parm 0, and parm 1 at max health 50 notify nothing.
TEST_F(FallDamageTest, LandingsHurtByPercentOfMaxHealth) {
    const struct {
        int32_t event, parm;
        Value maxHealth;
        int32_t damage;  // 0: no damage notify
    } cases[] = {
        {116, 100, Value(100), 110}, {116 + 21, 50, Value(100), 49}, {138, 29, Value(100), 28},
        {116, 50, Value("x"), 49},   {116, 50, Value(300.7f), 149},  {93, 50, Value(100), 0},
        {139, 50, Value(100), 0},    {116, 0, Value(100), 0},        {116, 1, Value(50), 0},
    };
    for (const auto& c : cases) {
        // Running SetUp again for each case restarts the fixture and empties the recordings, so
        // each case sees only its own notify.
        SetUp();
        world->player->object->set("health", 1000);
        world->player->object->set("maxhealth", c.maxHealth);
        clientFallEvent(*world, *world->player, c.event, c.parm);
        if (c.damage == 0) {
            EXPECT_TRUE(damages.empty()) << c.event << " " << c.parm;
            continue;
        }
        ASSERT_EQ(damages.size(), 1u) << c.event << " " << c.parm;
        EXPECT_TRUE(damages[0][0] == Value(c.damage)) << c.event << " " << c.parm << ": " << damages[0][0].toString();
        EXPECT_TRUE(damages[0][4] == Value("MOD_FALLING"));
        // Fall damage also leaves the player's damagelocation set to "none".
        EXPECT_TRUE(world->player->object->get("damagelocation") == Value("none"));
    }
}

// At the int32 maximum for max health the amount comes out as exactly that maximum, so the scaling
// must not wrap into a negative or small value.
TEST_F(FallDamageTest, HugeMaxHealthDoesNotOverflow) {
    world->player->object->set("health", 1000);
    world->player->object->set("maxhealth", 2147483647);
    clientFallEvent(*world, *world->player, 116, 100);
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_TRUE(damages[0][0] == Value(2147483647));
}

// Every sound played for another player must be placed at that player's origin, (1, 2, 3).
TEST_F(FallDamageTest, OtherPlayersStepsAtTheirOrigin) {
    Entity* other = world->spawnEntity("player");
    other->object->set("origin", Vec3{1, 2, 3});
    // Setting cg_footsteps to "0" drops the step sound for event 7 but not for event 75. An unset
    // or empty setting behaves as if footsteps were on. Events 143, 0 and 140 play nothing.
    const struct {
        const char* footsteps;
        int32_t event;
        Aliases expected;
    } cases[] = {
        {nullptr, 7, {"step_run_dirt", "gear_rattle_run"}},
        {"0", 7, {"gear_rattle_run"}},
        {"", 7, {"step_run_dirt", "gear_rattle_run"}},
        {"0", 70 + 5, {"step_run_concrete", "gear_rattle_run"}},
        {nullptr, 116 + 21, {"land_wood", "land_damage"}},
        {nullptr, 139, {"movement_foliage"}},
        {nullptr, 143, {}},
        {nullptr, 0, {}},
        {nullptr, 140, {}},
    };
    for (const auto& c : cases) {
        played.clear();
        if (c.footsteps) world->cvars["cg_footsteps"] = c.footsteps;
        else world->cvars.erase("cg_footsteps");
        otherPlayerMoveEventSound(*world, *other, c.event);
        EXPECT_EQ(aliases(), c.expected) << c.event;
        for (const auto& p : played) {
            EXPECT_TRUE(p.positioned);
            EXPECT_EQ(p.at, (Vec3{1, 2, 3}));
        }
    }
    played.clear();
    // If the origin field is not a vector, the call plays nothing at all.
    other->object->set("origin", Value("here"));
    otherPlayerMoveEventSound(*world, *other, 7);
    EXPECT_TRUE(played.empty());
}

TEST_F(FallDamageTest, TheLocalPlayersEvents) {
    world->player->object->set("health", 1000);
    world->player->object->set("maxhealth", 100);
    // Parm 10 at max health 100 gives a damage of 9, and the local player's sounds carry no
    // origin.
    applyPlayerEvent(*world, 116 + 6, 10);
    EXPECT_EQ(aliases(), (Aliases{"land_plr_dirt", "land_damage"}));
    EXPECT_FALSE(played[0].positioned);
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_TRUE(damages[0][0] == Value(9));

    // In multiplayer the events that reach the entity go to the local client's ring too.
    world->mpState = std::make_shared<MpState>();
    // One client slot, so client 0 has a ring to receive events.
    world->mpState->clients.resize(1);
    applyPlayerEvent(*world, 7, 0);
    applyPlayerEvent(*world, 143, 130);
    const MpEventRing& ring = world->mpState->clients[0].events;
    // Only event 7 reached the ring. The call with event 143 and parm 130 added no entry.
    EXPECT_EQ(ring.sequence, 1u);
    EXPECT_EQ(ring.events[0], 7);
    world->mpState.reset();
}
