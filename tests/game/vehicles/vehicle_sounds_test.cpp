/*
 * Checks the vehicle sound updates through the sound log the fixture records. It covers a
 * sound_blend entity starting, remixing, restarting and stopping its alias pair, and a vehicle's
 * idle and engine pairs and turret spin sounds as path speed, driving blends, health and the
 * stopenginesound script call change. Each test calls updateSoundBlend or updateVehicleEngineSound
 * directly, or runs whole frames, then drains the log with takeSounds so each expectation sees
 * only that step's lines. In these tests handles count up from 1 in the order sounds start. The
 * `playing` set and `failStarts` let a test make a handle stale or make a start fail.
 */
#include "game/vehicles/vehicle_sounds.hpp"

#include "game/world/object_keys.hpp"
#include "vehicle_script_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_sounds_test {

using Log = std::vector<std::string>;

// Two vehicles: 'tank' uses the gunner info, whose engine pairs and spin sounds the tests expect,
// and 'mute' uses the launcher info, which has no engine sound speed and no aliases.
class VehicleSoundsTest : public tlm::test::VehicleScriptTest {
protected:
    void SetUp() override {
        VehicleScriptTest::SetUp();
        loadLevel({vehicleEntity("tank", "xmodel/tank", "gunner", "0 -300 0"),
                   vehicleEntity("mute", "xmodel/tank", "launcher", "300 -300 0")});
        // Entities spawn with "health" 0: a live vehicle needs more.
        for (const char* name : {"tank", "mute"}) named(name).object->set("health", 100);
        // Sounds go to the log from here on; takeSounds returns the lines and empties the log,
        // which is why tests call it to drop a step's lines before the next step.
        recordSounds();
        // The blend entity gets only an origin; each test sets its aliases and mix through the
        // object keys.
        blend = spawn("sound_blend", {{"origin", Value(Vec3{1, 2, 3})}});
    }
    Entity* blend = nullptr;
    // Sound keys are twice the tank's entity number plus an offset. With entity number 3,
    // key(4096) is "key 4102" for the idle pair and key(4097) is "key 4103" for the engine pair.
    std::string key(int32_t offset) const { return "key " + std::to_string(2 * named("tank").number + offset); }
};

TEST_F(VehicleSoundsTest, ABlendPlaysItsPairAndFollowsItsMix) {
    tlm::script::Object& o = *blend->object;
    keys::kSoundBlend1.set(o, "rain");
    keys::kSoundBlend2.set(o, "storm");
    // With no mix key set, the first update starts the pair at 0 under the blend's own entity key
    // and stores the new handle in kBlendHandle.
    updateSoundBlend(*world, *blend);
    const std::string own = " key " + std::to_string(blend->number);
    EXPECT_EQ(takeSounds(), (Log{"blend rain/storm 0" + own})) << "an unset blend plays at 0";
    EXPECT_EQ(keys::kBlendHandle.get(o), 1);

    // The handle is still playing, so a new mix only changes it: one "set" line and no restart.
    keys::kSoundBlend.set(o, 0.25f);
    updateSoundBlend(*world, *blend);
    EXPECT_EQ(takeSounds(), (Log{"set 1 0.25"}));

    // A stale handle: a new sound in the same frame.
    playing.clear();
    // Handle 1 is gone from `playing`. The update still sends the mix to it first, then starts the
    // pair again, and handle 2 replaces it.
    updateSoundBlend(*world, *blend);
    EXPECT_EQ(takeSounds(), (Log{"set 1 0.25", "blend rain/storm 0.25" + own}));
    EXPECT_EQ(keys::kBlendHandle.get(o), 2);

    // A handle a script stored as a float.
    playing.insert(12);
    // A float stored by a script is read as handle 12 and written back as an Int.
    o.set("$blendhandle", Value(12.0f));
    updateSoundBlend(*world, *blend);
    EXPECT_EQ(takeSounds(), (Log{"set 12 0.25"}));
    EXPECT_EQ(o.get("$blendhandle").kind(), tlm::script::ValueKind::Int);

    // Clearing an alias stops it.
    keys::kSoundBlend2.set(o, "");
    // An empty second alias stops the playing handle and undefines the key instead of starting
    // anything.
    updateSoundBlend(*world, *blend);
    EXPECT_EQ(takeSounds(), (Log{"stop 12"}));
    EXPECT_TRUE(o.get("$blendhandle").isUndefined());
}

TEST_F(VehicleSoundsTest, AFailedStartIsRetriedNextFrame) {
    tlm::script::Object& o = *blend->object;
    keys::kSoundBlend1.set(o, "rain");
    keys::kSoundBlend2.set(o, "storm");
    // Handle 40 is not in `playing`, so the frame tries a start. The start fails and leaves the
    // key undefined rather than keeping 40.
    keys::kBlendHandle.set(o, 40);
    failStarts = true;
    frame();
    EXPECT_TRUE(o.get("$blendhandle").isUndefined());
    failStarts = false;
    // Drops the failed frame's lines so the next log holds only the retry frame.
    takeSounds();
    frame();
    const Log log = takeSounds();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "blend rain/storm 0 key " + std::to_string(blend->number)) << "run by the frame";
    EXPECT_EQ(keys::kBlendHandle.get(o), lastHandle);
}

TEST_F(VehicleSoundsTest, PairsFollowThePathSpeed) {
    VehicleState& s = state("tank");
    s.onPath = true;
    s.speed = -44.0f;  // a quarter of 10 mph, backwards
    // On the path the mix is |speed| over the engine sound speed: 44 / 176 = 0.25 goes to the
    // engine pair and 1 − 0.25 = 0.75 to the idle pair. The sign of the speed is dropped.
    updateVehicleEngineSound(*world, named("tank"));
    EXPECT_EQ(takeSounds(), (Log{"blend idle_lo/idle_hi 0.75 " + key(4096), "blend eng_lo/eng_hi 0.25 " + key(4097)}));
    s.speed = 500.0f;
    // 500 is past the engine sound speed, so the mix clamps at 1 and the idle blend written back
    // is 0. Both pairs already play, so they are only remixed.
    updateVehicleEngineSound(*world, named("tank"));
    EXPECT_EQ(takeSounds(), (Log{"set 1 0", "set 2 1"}));
    EXPECT_EQ(s.idleBlend, 0.0f);

    // Off the path the blends are the driving's.
    s.onPath = false;
    s.idleBlend = 0.5f;
    s.engineBlend = 0.5f;
    // With onPath false the speed is not used, and the stored idle and engine blends go out
    // unchanged.
    updateVehicleEngineSound(*world, named("tank"));
    EXPECT_EQ(takeSounds(), (Log{"set 1 0.5", "set 2 0.5"}));
}

TEST_F(VehicleSoundsTest, WithoutAnEngineSoundSpeedTheBlendsStay) {
    VehicleState& s = state("mute");
    s.onPath = true;
    s.speed = 100.0f;
    s.idleBlend = 0.3f;
    // The launcher info has no engine sound speed, so path speed leaves both blends as they were.
    // With no aliases, no sound starts.
    updateVehicleEngineSound(*world, named("mute"));
    EXPECT_EQ(s.idleBlend, 0.3f);
    EXPECT_EQ(s.engineBlend, 0.0f);
    EXPECT_TRUE(takeSounds().empty()) << "no aliases, nothing played";
}

TEST_F(VehicleSoundsTest, TheTurretSpinsAndStopsOnce) {
    VehicleState& s = state("tank");
    // With the engine sound off, the pairs stay out of the log and only turret sounds are counted.
    s.engineSoundOn = false;
    Log spins;
    // State 2 starts the spin once and holds it. The first 1 after it stops that handle and plays
    // spin_stop, and 0 is silent. Handles go spin 1, spin_stop 2, second spin 3.
    for (const int32_t spin : {2, 2, 1, 0, 0, 2, 1, 0}) {
        s.turretSpinState = spin;
        updateVehicleEngineSound(*world, named("tank"));
        for (const std::string& line : takeSounds()) spins.push_back(line);
    }
    EXPECT_EQ(spins, (Log{"play spin", "stop 1", "play spin_stop", "play spin", "stop 3", "play spin_stop"}));
}

TEST_F(VehicleSoundsTest, DeathSilencesEverythingAtOnce) {
    struct Case {
        const char* what;
        Value health;
        bool alive;
    };
    // A missing health counts as alive; both 0 and a float 0.5 count as dead.
    const Case cases[] = {{"no health", Value(), true}, {"health 5", Value(5), true},
                          {"health 0", Value(0), false}, {"health 0.5", Value(0.5f), false}};
    for (const Case& c : cases) {
        VehicleState& s = state("tank");
        s.turretSpinState = 2;
        // Each case starts from zeroed handles and no health, so the first update starts the spin
        // and both pairs anew before the case's health is set.
        s.idleSoundHandle = s.engineSoundHandle = s.spinSoundHandle = 0;
        named("tank").object->set("health", Value());
        updateVehicleEngineSound(*world, named("tank"));
        takeSounds();
        named("tank").object->set("health", c.health);
        updateVehicleEngineSound(*world, named("tank"));
        const Log log = takeSounds();
        // Alive: only the two pairs are remixed; the spin keeps its handle and logs nothing.
        if (c.alive) {
            EXPECT_EQ(log.size(), 2u) << c.what << ": the pairs blend on";
            EXPECT_NE(s.spinSoundHandle, 0) << c.what;
        } else {
            // Dead: the spin and both pairs are stopped in this one update, and their handles are
            // zeroed.
            EXPECT_EQ(log.size(), 3u) << c.what;
            EXPECT_EQ(s.spinSoundHandle, 0) << c.what;
            EXPECT_EQ(s.idleSoundHandle, 0) << c.what;
            EXPECT_EQ(s.engineSoundHandle, 0) << c.what;
            for (const std::string& line : log) EXPECT_EQ(line.rfind("stop ", 0), 0u) << c.what << ": " << line;
        }
    }
}

TEST_F(VehicleSoundsTest, StoppingTheEngineLeavesTheSpin) {
    VehicleState& s = state("tank");
    s.turretSpinState = 2;
    updateVehicleEngineSound(*world, named("tank"));
    takeSounds();
    // The script reaches the vehicle through level.tank, so the vehicle value has to be stored
    // there before the call runs.
    world->vm.level->set("tank", vehicleValue("tank"));
    run("level.tank stopenginesound();");
    updateVehicleEngineSound(*world, named("tank"));
    // The spin started first in the earlier update and holds handle 1. Only the pairs' handles 2
    // and 3 are stopped.
    EXPECT_EQ(takeSounds(), (Log{"stop 2", "stop 3"}));
    EXPECT_EQ(s.spinSoundHandle, 1);
}

TEST_F(VehicleSoundsTest, TheThinkKeepsTheEngineGoing) {
    frame();  // a tank's first think places it without sounds
    EXPECT_TRUE(takeSounds().empty());
    frame();
    const Log log = takeSounds();
    // Off a path the driving eases the idle blend up from 0.
    EXPECT_NE(std::find(log.begin(), log.end(), "blend idle_lo/idle_hi 0.2 " + key(4096)), log.end());
    // In the same frame the engine pair starts at 0.
    EXPECT_NE(std::find(log.begin(), log.end(), "blend eng_lo/eng_hi 0 " + key(4097)), log.end());
}

}  // namespace vehicle_sounds_test
