/*
 * Checks how shell-shock text becomes a ShockRecord, with each key converted and clamped by kind.
 * It also checks the free curve functions that turn a record, elapsed time and duration into view
 * kick, mouse limits, screen blend, sound volumes and loop blend, and the ShockEndSound tracker.
 * The world side covers precaching shocks by name, the script builtins that start and stop a shock
 * on a player, and per-client shocks in multiplayer. Parse and curve checks call the functions
 * directly. The world checks run script text through the GeneralScriptTest and MpFixture fixtures.
 */
#include "../mp/mp_fixture.hpp"
#include "../world/general_script.hpp"

#include "game/mp/mp_state.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/shell_shock_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace shell_shock_test {

// One parse case: the shock text, an accessor picking the field under test, and its expected
// value. The float field is widened to double and compared exactly.
struct ParseRow {
    const char* text;
    std::function<double(const ShockRecord&)> field;
    double expected;
};

TEST(ShockFileTest, KeysAndValuesConvertByKind) {
    const auto rate = [](const ShockRecord& r) { return r.viewKickRate; };
    // Unprefixed keys and the cg_shock_ prefix are both accepted, but capitals are not.
    // viewKickPeriod becomes the rate 0.001/period, with 0 giving 1 and a period above 10 counted
    // as 10. Times become milliseconds clamped to ±10000, and soundFadeInTime to at least 1
    // (0.0125 s gives 13). Quotes, trailing spaces and CR are stripped. The integer flags
    // truncate, so 0.9 gives 0. For a repeated key the last value wins. Unknown keys, blank lines
    // and unparsable values are skipped or read as 0.
    const std::vector<ParseRow> rows = {
        {"viewKickPeriod 0.5\n", rate, 0.001f / 0.5f},
        {"cg_shock_viewKickPeriod 0.5\n", rate, 0.001f / 0.5f},
        {"VIEWKICKPERIOD 0.5\n", rate, 0.001f / 0.75f},  // capitals: not a key
        {"viewKickPeriod 0\n", rate, 1.0f},
        {"viewKickPeriod 99\n", rate, 0.001f / 10.0f},
        {"viewKickRadius \"0.25\"\r\n", [](const ShockRecord& r) { return r.viewKickRadius; }, 0.25},
        {"viewKickRadius 3", [](const ShockRecord& r) { return r.viewKickRadius; }, 1.0},
        {"viewKickRadius -1", [](const ShockRecord& r) { return r.viewKickRadius; }, 0.0},
        {"viewKickRadius nan", [](const ShockRecord& r) { return r.viewKickRadius; }, 0.0},
        {"soundFadeInTime 0\n", [](const ShockRecord& r) { return r.soundFadeInTime; }, 1},
        {"soundFadeInTime 30\n", [](const ShockRecord& r) { return r.soundFadeInTime; }, 10000},
        {"soundFadeInTime 0.0125\n", [](const ShockRecord& r) { return r.soundFadeInTime; }, 13},
        {"soundFadeInTime nan\n", [](const ShockRecord& r) { return r.soundFadeInTime; }, 1},
        {"mouse_fadeTime 1.5  \r\n", [](const ShockRecord& r) { return r.mouseFadeTime; }, 1500},
        {"soundLoopEndDelay -20\n", [](const ShockRecord& r) { return r.soundLoopEndDelay; }, -10000},
        {"soundLoopEndDelay -2.5\n", [](const ShockRecord& r) { return r.soundLoopEndDelay; }, -2500},
        {"soundModEndDelay 12\n", [](const ShockRecord& r) { return r.soundModEndDelay; }, 10000},
        {"mouse_sensitivityscale 5\n", [](const ShockRecord& r) { return r.mouseSensitivityScale; }, 2.0},
        {"mouse_maxpitchspeed -4\n", [](const ShockRecord& r) { return r.mouseMaxPitchSpeed; }, 0.0},
        {"mouse_maxyawspeed 400\n", [](const ShockRecord& r) { return r.mouseMaxYawSpeed; }, 400.0},
        {"sound 0\n", [](const ShockRecord& r) { return r.sound; }, 0},
        {"sound 0.9\n", [](const ShockRecord& r) { return r.sound; }, 0},
        {"mouse 2\n", [](const ShockRecord& r) { return r.mouse; }, 1},
        {"volume_weapon 0.3\nvolume_weapon 0.7\n", [](const ShockRecord& r) { return r.channelVolumes[5]; }, 0.7f},
        {"volume_shellshock 4\n", [](const ShockRecord& r) { return r.channelVolumes[10]; }, 1.0},
        {"volume_nothing 0.3\n", [](const ShockRecord& r) { return r.channelVolumes[0]; }, 0.1f},
        {"soundDryLevel abc\n", [](const ShockRecord& r) { return r.soundDryLevel; }, 0.0},
        {"\n\n  \nnonsense 4\nscreenBlendTime 2", [](const ShockRecord& r) { return r.screenBlendTime; }, 2000},
    };
    // Each row parses its own text from scratch, so no case affects the next.
    for (const ParseRow& row : rows) EXPECT_EQ(row.field(parseShockFile(row.text)), row.expected) << row.text;
}

// The default rate 0.0013333 is 0.001/0.75, matching the capitals row above where the period keeps
// its default.
TEST(ShockFileTest, EmptyTextGivesTheDefaultsAndTheRoomTypeKeepsFifteenCharacters) {
    const ShockRecord r = parseShockFile("");
    EXPECT_EQ(r.viewKickFadeTime, 3000);
    EXPECT_FLOAT_EQ(r.viewKickRate, 0.0013333334f);
    EXPECT_EQ(r.soundLoopEndDelay, -3000);
    EXPECT_EQ(r.channelVolumes[6], 0.2f);
    EXPECT_TRUE(r.sound && r.mouse);
    // The room type keeps its first 15 characters and drops the rest.
    EXPECT_EQ(parseShockFile("soundRoomType \"abcdefghijklmnopqrst\"\n").soundRoomType, "abcdefghijklmno");
}

TEST(ShockFileTest, MillisecondsRoundHalvesUp) {
    // Conversion is to milliseconds, with halves rounding away from zero: -1.5 ms gives -2 and 0.5
    // ms gives 1. NaN gives 0, and values past the int32 range clamp to its ends.
    const std::vector<std::pair<float, int32_t>> rows = {
        {0.0f, 0}, {0.0005f, 1}, {0.0004f, 0}, {60.0f, 60000}, {60.0006f, 60001}, {-0.00125f, -1}, {-0.0015f, -2},
        {NAN, 0}, {1e20f, 2147483647}, {-1e20f, -2147483647 - 1}};
    for (const auto& [seconds, ms] : rows) EXPECT_EQ(shockMs(seconds), ms) << seconds;
}

TEST(ShockCurveTest, KickTableStartsWithItsFourRowsAndStaysInRange) {
    EXPECT_EQ(kKick[0][0], -0.563551f);
    EXPECT_EQ(kKick[1][1], -0.757933f);
    EXPECT_EQ(kKick[2][1], 0.244246f);
    EXPECT_EQ(kKick[3][0], 0.527895f);
    // Only four known entries are pinned. Every row's two components must lie within [-1, 1].
    for (const auto& row : kKick) EXPECT_TRUE(std::fabs(row[0]) <= 1.0f && std::fabs(row[1]) <= 1.0f);
}

TEST(ShockCurveTest, ViewKickFadesToZeroAndFollowsTheDurationsCurve) {
    const ShockRecord r;
    // Once elapsed reaches or passes the duration, both kick components are 0.
    EXPECT_EQ(shockViewKick(r, 5000, 5000).x, 0.0f);
    EXPECT_EQ(shockViewKick(r, 6000, 5000).y, 0.0f);
    // At elapsed 0 the curve sits on row duration x 61 + 1, at full radius.
    const ShockKick start = shockViewKick(r, 0, 4000);
    // For a duration of 4000 the row is 244001 & 127, which is 33. The default radius of 0.05
    // scales it.
    const auto& row = kKick[(4000u * 61u + 1u) & 127u];
    EXPECT_FLOAT_EQ(start.x, 0.05f * row[0]);
    EXPECT_FLOAT_EQ(start.y, 0.05f * row[1]);
    const ShockKick other = shockViewKick(r, 0, 4001);
    // One more millisecond of duration picks a different row, so the start position changes.
    EXPECT_NE(start.x, other.x);
    // Halfway through the last fade the smooth step gives half the radius.
    const ShockKick fading = shockViewKick(r, 2500, 4000);
    EXPECT_LT(std::fabs(fading.x), 0.05f * 0.5f + 1e-6f);
}

TEST(ShockCurveTest, ApplyKickTurnsTheAxesAndKeepsThemUnit) {
    const std::array<Vec3, 3> axes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    const std::array<Vec3, 3> same = applyShockKick(axes, {});
    // A zero kick must return the axes unchanged, compared exactly.
    EXPECT_EQ(same, axes);
    // With a nonzero kick the rows stay unit length and the first two stay perpendicular.
    const std::array<Vec3, 3> turned = applyShockKick(axes, {0.1f, 0.2f});
    for (const Vec3& row : turned) EXPECT_NEAR(length(row), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(turned[0], turned[1]), 0.0f, 1e-6f);
    EXPECT_GT(turned[0][1], 0.0f);  // forward turned toward left
    EXPECT_GT(turned[0][2], 0.0f);  // and up
}

TEST(ShockCurveTest, RatioMouseBlendSoundAndLoopAtTheirEdges) {
    ShockRecord r;
    EXPECT_EQ(shellShockRatio(0, 3000), 0.0f);
    EXPECT_EQ(shellShockRatio(1500, 3000), 0.5f);
    EXPECT_EQ(shellShockRatio(5000, 3000), 1.0f);

    // Default record: at the start of a long shock, sensitivity is halved and yaw speed is limited
    // to 90. With 1000 of the 2000 ms fade left, sensitivity is halfway back at 0.75.
    const ShockMouse full = shockMouse(r, 0, 10000);
    EXPECT_EQ(full.sensitivity, 0.5f);
    EXPECT_EQ(full.maxYawSpeed, 90.0f);
    const ShockMouse half = shockMouse(r, 9000, 10000);  // 1000 of 2000 ms left
    EXPECT_EQ(half.sensitivity, 0.75f);
    EXPECT_EQ(half.maxPitchSpeed, 180.0f);
    EXPECT_EQ(shockMouse(r, 10000, 10000).sensitivity, 1.0f);
    // A fade longer than the shock starts partly faded.
    EXPECT_EQ(shockMouse(r, 0, 1000).sensitivity, 0.75f);

    EXPECT_EQ(shockBlendMs(r, 0), 0);
    EXPECT_EQ(shockBlendMs(r, 500), 200);
    EXPECT_EQ(shockBlendMs(r, 5000), 400);

    // The sound fraction is 0.5 partway into the fade in, 1 mid-shock, 0.5 partway into the fade
    // out, and 0 long after the end.
    EXPECT_EQ(shockSoundFraction(r, 125, 5000), 0.5f);
    EXPECT_EQ(shockSoundFraction(r, 3000, 5000), 1.0f);
    EXPECT_EQ(shockSoundFraction(r, 7000 + 1250, 5000), 0.5f);
    EXPECT_EQ(shockSoundFraction(r, 20000, 5000), 0.0f);
    EXPECT_FLOAT_EQ(shockChannelVolume(r, 5, 0.5f), 0.75f);
    // Channel numbers outside the table, 11 or -1, leave the volume at 1.
    EXPECT_EQ(shockChannelVolume(r, 11, 0.5f), 1.0f);
    EXPECT_EQ(shockChannelVolume(r, -1, 0.5f), 1.0f);

    // Loop: 0 until duration - 3000, rising over 1500 ms, then -1.
    EXPECT_EQ(shockLoopBlend(r, 0, 5000), 0.0f);
    EXPECT_EQ(shockLoopBlend(r, 2000 + 750, 5000), 0.5f);
    EXPECT_EQ(shockLoopBlend(r, 3500, 5000), -1.0f);
    // The end sound is due at the duration plus soundLoopEndDelay: 5000 - 3000 = 2000.
    EXPECT_EQ(shockEndSoundMs(r, 5000), 2000);
    // With sound off, the fraction is 0 even where it was 0.5 above.
    r.sound = false;
    EXPECT_EQ(shockSoundFraction(r, 125, 5000), 0.0f);
}

TEST(ShockCurveTest, EndSoundStartsOnceAndAbortsOnce) {
    ShockEndSound end;
    struct Step {
        bool on;
        int64_t now;
        int64_t start;
        int expected;
    };
    // update returns 1 once when now passes start + 2000 for a shock. It returns 2 when a playing
    // end sound is cut, either by a newer start or by the shock turning off. Otherwise it returns
    // 0, including repeated calls after either event.
    const std::vector<Step> steps = {
        {true, 2500, 1000, 0},  // before start + 2000
        {true, 3050, 1000, 1},  {true, 3100, 1000, 0}, {true, 4000, 1000, 0},
        {true, 4000, 3900, 2},  // a new shock cuts the playing end sound
        {true, 4100, 3900, 0},  {true, 6000, 3900, 1}, {false, 6050, 3900, 2}, {false, 6100, 3900, 0},
    };
    for (const Step& s : steps) EXPECT_EQ(end.update(s.on, s.now, s.start, 2000), s.expected) << s.now;
    ShockEndSound late;
    // A fresh tracker starting at 3050 against a due time of 3000 records 50 ms of lateness.
    EXPECT_EQ(late.update(true, 3050, 1000, 2000), 1);
    EXPECT_EQ(late.lateness, 50);
}

class ShellShockWorldTest : public tlm::test::GeneralScriptTest {};

TEST_F(ShellShockWorldTest, PrecacheKeepsOneEntryPerNameAndFifteenNames) {
    folder.add("shock/heavy.shock", "viewKickRadius 0.5\n");
    // Names match regardless of case. The second spelling returns the same 1-based index and keeps
    // "Heavy" as first written.
    EXPECT_EQ(precacheShellShock(*world, "Heavy"), 1);
    EXPECT_EQ(precacheShellShock(*world, "heavy"), 1);
    ASSERT_EQ(world->weapons.shockNames, std::vector<std::string>{"Heavy"});
    EXPECT_EQ(world->weapons.shockRecords[0]->viewKickRadius, 0.5f);
    // Slots fill up to 15. A sixteenth name returns 0 and is not stored.
    for (int i = 2; i <= 15; ++i) EXPECT_EQ(precacheShellShock(*world, "s" + std::to_string(i)), i);
    EXPECT_EQ(precacheShellShock(*world, "sixteenth"), 0);
    EXPECT_EQ(world->weapons.shockNames.size(), 15u);
    EXPECT_EQ(world->weapons.shockRecords[1]->viewKickFadeTime, 3000);  // missing file: defaults
}

TEST_F(ShellShockWorldTest, NamesThatCannotBeAPathGetTheDefaults) {
    folder.add("secret.shock", "viewKickRadius 0.5\n");
    folder.add("shock/sub/x.shock", "viewKickRadius 0.5\n");
    // These names would leave the shock folder or use separators, so none of the files added above
    // is read. Each gets a record with the default radius of 0.05.
    for (const char* name : {"../secret", "sub/x", "a\\b", "c:d"}) {
        const auto record = addShellShock(*world, name);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->viewKickRadius, 0.05f) << name;
    }
}

TEST_F(ShellShockWorldTest, ShellshockBuiltinsStartCheckAndStop) {
    const Value player = playerValue();
    world->levelTime = 4000;
    run("precacheshellshock(\"Heavy\");");
    // Durations are in seconds from 0 to 60. The name is checked before the range, so "light" at
    // 70 reports not precached. A target that is not a player, whether level or a script_origin,
    // raises no error.
    expectErrors({
        {"self shellshock(\"heavy\", 60);", player, "(no error)"},
        {"self shellshock(\"light\", 5);", player, "shellshock 'light' was not precached"},
        {"self shellshock(\"light\", 70);", player, "shellshock 'light' was not precached"},
        {"self shellshock(\"heavy\", 60.0006);", player, "duration 60.0006 should be >= 0 and <= 60"},
        {"self shellshock(\"heavy\", -1);", player, "duration -1 should be >= 0 and <= 60"},
        {"self shellshock(\"heavy\", 3000000000.0);", player, "duration 3e+09 should be >= 0 and <= 60"},
        {"level shellshock(\"light\", 5);", Value(), "(no error)"},  // not a player: nothing
        {"self shellshock(\"light\", 5);", of(spawn("script_origin")), "(no error)"},
    });
    // shock holds the 1-based precache slot, start the level time, and duration the seconds as
    // milliseconds.
    EXPECT_EQ(shellShock(*world).shock, 1);
    EXPECT_EQ(shellShock(*world).start, 4000);
    EXPECT_EQ(shellShock(*world).duration, 60000);
    EXPECT_EQ(shellShockRecord(*world), world->weapons.shockRecords[0]);
    // A zero duration given in capitals still keeps the shock set.
    run("self shellshock(\"HEAVY\", 0);", player);
    EXPECT_EQ(shellShock(*world).duration, 0);
    EXPECT_EQ(shellShock(*world).shock, 1);
    // Stopping clears both the slot and the record lookup.
    run("self stopshellshock();", player);
    EXPECT_EQ(shellShock(*world).shock, 0);
    EXPECT_EQ(shellShockRecord(*world), nullptr);
}

class ShellShockMpTest : public tlm::test::MpFixture {};

TEST_F(ShellShockMpTest, EachClientKeepsItsShockAndTheLivingPlayAnEvent) {
    startMp(3);
    Entity& local = occupy(0, "playing");
    Entity& remote = occupy(1, "playing");
    local.object->set("health", int32_t{100});
    remote.object->set("health", int32_t{0});
    world->levelTime = 1000;
    // The remote player has 0 health, so its shock is stored but its animation input is not
    // flagged.
    run("precacheshellshock(\"heavy\"); self shellshock(\"heavy\", 2.5);", Value(remote.object));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(client(1).shellShock.duration, 2500);
    EXPECT_FALSE(client(1).animInput.shellShock);  // not alive
    EXPECT_EQ(shellShock(*world).shock, 0);        // the local view is slot 0's
    // Slot 0 is the local view, so only this shock shows through shellShock(*world).
    run("self shellshock(\"heavy\", 1);", Value(local.object));
    EXPECT_TRUE(client(0).animInput.shellShock);
    EXPECT_EQ(shellShock(*world).duration, 1000);
    // Stopping the remote player's shock leaves the local player's shock in place.
    run("self stopshellshock();", Value(remote.object));
    EXPECT_EQ(client(1).shellShock.shock, 0);
    EXPECT_EQ(client(0).shellShock.shock, 1);
}

TEST_F(ShellShockMpTest, RemoteShockPrecachesItsNameOrClears) {
    startMp(2);
    // The remote shock lands on the local client, slot 0, and precaches the name it carries.
    mpSetRemoteShellShock(*world, "Far", 700, 3000);
    EXPECT_EQ(client(0).shellShock.shock, 1);
    EXPECT_EQ(client(0).shellShock.start, 700);
    EXPECT_EQ(world->weapons.shockNames, std::vector<std::string>{"Far"});
    // An empty name clears the shock, and start drops to 0.
    mpSetRemoteShellShock(*world, "", 900, 3000);
    EXPECT_EQ(client(0).shellShock.start, 0);
    // With no local client, the world reports no shock and a remote shock is ignored.
    world->mpState->localClient = -1;
    EXPECT_EQ(shellShock(*world).shock, 0);
    mpSetRemoteShellShock(*world, "Far", 700, 3000);  // no local client: nothing
    EXPECT_EQ(client(0).shellShock.shock, 0);
}

}  // namespace shell_shock_test
