/*
 * Checks mantling: animation names and lengths, detecting a ledge, starting on jump, choosing a
 * transition row by ledge height, playing the up and then the over root motion, and the stance at
 * the end. rootAnim builds animations whose root moves in a straight line. AnimSet owns ten of
 * them and fills the MantleAnims slots, and wallMap adds a wall of a chosen height and surface.
 * runMantle runs moves until mantling clears. Bit 8 of mantleFlags marks a mantle as possible.
 */
#include "assets/xanim.hpp"
#include "game/move/mantle.hpp"
#include "move_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tlm::game;
using tlm::assets::XAnim;
using tlm::test::MapBuilder;
using tlm::test::Mover;
using tlm::test::roomMap;
using tlm::test::kOnFloor;

namespace {

// Surface bits for a wall that can be mantled onto, or climbed over.
constexpr uint32_t kMantleOn = 0x2000000;
constexpr uint32_t kMantleOver = 0x4000000;

// An animation of `frames` frames whose root moves linearly by `motion`.
XAnim rootAnim(int32_t frames, int32_t rate, Vec3 motion, bool looping = false) {
    XAnim a;
    a.frameCount = frames;
    a.frameRate = rate;
    a.looping = looping ? 1 : 0;
    a.hasDelta = 1;
    // At least one key, so a zero-frame animation still has a root position to read.
    const int32_t keys = std::max(frames, 1);
    for (int32_t i = 0; i < keys; ++i) {
        // t goes from 0 at the first key to 1 at the last, so the last key equals motion; a single
        // key stays at the origin.
        const float t = keys > 1 ? float(i) / float(keys - 1) : 0.0f;
        a.deltaTrans.keys.push_back({motion[0] * t, motion[1] * t, motion[2] * t});
    }
    return a;
}

// Up animations of one second that rise 50 and move 16 forward; over animations of half a
// second that move 31 forward and drop 18.
struct AnimSet {
    // owned keeps the animations alive while anims holds raw pointers into them, so an AnimSet
    // must outlive every Mover whose params point at its anims.
    std::vector<std::unique_ptr<XAnim>> owned;
    MantleAnims anims;

    // Slots 1 to 7 get up animations and 8 to 10 over animations; slot 0 is left as anims has it.
    // By default the up animation is 11 frames at 10 per second, 1000 ms long.
    explicit AnimSet(int32_t upFrames = 11, int32_t rate = 10) {
        for (int i = 1; i < 11; ++i) {
            owned.push_back(std::make_unique<XAnim>(i < 8 ? rootAnim(upFrames, rate, {16, 0, 50})
                                                          : rootAnim(6, rate, {31, 0, -18})));
            anims.anims[i] = owned.back().get();
        }
    }
};

// A wall whose face is at x = 20, facing the player, up to the height.
MapBuilder wallMap(float height, uint32_t surface = kMantleOn, float depth = 180) {
    MapBuilder map = roomMap();
    const int mat = map.material("mantle", 1 | 0x1000000, surface);
    // The wall is 400 wide and spans depth along x from its face; a depth of 10 makes the thin
    // wall that can be climbed over.
    map.box({20, -200, 0}, {20 + depth, 200, height}, mat);
    return map;
}

PlayerInput jumpInput(float yaw = 0) {
    PlayerInput in;
    in.jump = true;
    in.yaw = yaw;
    return in;
}

// Runs moves until the mantle ends, at most `limit`; returns the moves run.
int runMantle(Mover& m, const PlayerInput& in, int limit) {
    // Returns the 1-based number of the move on which mantling cleared, or -1 if it is still
    // mantling after limit moves.
    for (int i = 1; i <= limit; ++i) {
        m.run(in, 1);
        if (!m.state.mantling) return i;
    }
    return -1;
}

}  // namespace

TEST(Mantle, AnimationNamesAndLengths) {
    EXPECT_EQ(mantleAnimName(0), "player_mantle_root");
    EXPECT_EQ(mantleAnimName(3), "player_mantle_up_45");
    EXPECT_EQ(mantleAnimName(10), "player_mantle_over_low");
    EXPECT_EQ(mantleAnimName(11), "");
    EXPECT_EQ(mantleAnimName(-1), "");
    struct Case {
        int32_t frames, rate;
        bool looping;
        int32_t length;
    };
    // The table fits (frames − 1) × 1000 / rate, or frames × 1000 / rate when looping, cut to
    // whole ms: 30 at 30 is 966, one looping frame at 30 is 33; a rate of 0 or no frames gives 0.
    const Case cases[] = {{11, 10, false, 1000}, {31, 30, false, 1000}, {30, 30, false, 966},
                          {1, 30, false, 0},     {1, 30, true, 33},     {30, 0, false, 0}, {0, 30, false, 0}};
    for (const Case& c : cases) {
        const XAnim a = rootAnim(c.frames, c.rate, {1, 2, 3}, c.looping);
        EXPECT_EQ(mantleAnimLength(&a), c.length) << c.frames << " at " << c.rate;
    }
    EXPECT_EQ(mantleAnimLength(nullptr), 0);
}

TEST(Mantle, ClimbsOntoTheLedgeByTheNearestRow) {
    struct Case {
        float height;
        int32_t row;
    };
    // Rows go by ledge height with the nearest row chosen: 55 and 54 give row 0, 50 gives 1, 30
    // gives 4, 29 gives 5 and 21 gives 6.
    const Case cases[] = {{50, 1}, {55, 0}, {54, 0}, {30, 4}, {29, 5}, {21, 6}};
    for (const Case& c : cases) {
        AnimSet set;
        Mover m(wallMap(c.height), kOnFloor);
        m.params.mantleAnims = &set.anims;
        // A move without jump only detects the ledge and sets bit 8; the jump on the next move
        // starts the mantle.
        m.run({}, 1);
        EXPECT_EQ(m.state.mantleFlags & 8, 8) << c.height;  // possible here
        EXPECT_FALSE(m.state.mantling);
        m.run(jumpInput(), 1);
        ASSERT_TRUE(m.state.mantling) << c.height;
        EXPECT_EQ(m.state.mantleTransition, c.row) << c.height;
        EXPECT_EQ(m.state.mantleTimer, 50);
        EXPECT_FLOAT_EQ(m.state.mantleYaw, 0.0f);
        // The up animation rises 50 over 1000 ms, so its root speed is 50 units per second
        // whatever the ledge height.
        EXPECT_NEAR(m.state.velocity[2], 50.0f, 0.01f) << c.height;  // 50 units over one second
        EXPECT_EQ(moveLowersWeapon(m.state, false), c.row < 5) << c.height;  // the low rows keep the weapon up
        EXPECT_EQ(mantleAnimIndex(m.state, &set.anims), c.row + 1);
        // The jump move brings mantleTimer to 50, and 19 more 50 ms moves bring it to the 1000 ms
        // length of the up animation.
        EXPECT_EQ(runMantle(m, {}, 40), 19) << c.height;
        EXPECT_NEAR(m.state.origin[0], 16.0f, 0.01f) << c.height;
        // The end height follows the ledge, 0.125 above its top, not the animation's own rise of
        // 50.
        EXPECT_NEAR(m.state.origin[2], c.height + 0.125f, 0.01f) << c.height;
        EXPECT_EQ(m.state.mantleTimer, 1000);
        EXPECT_EQ(m.state.forcedStance, 0);  // stand at the end
        m.run({}, 5);
        EXPECT_TRUE(m.state.onGround) << c.height;
        EXPECT_NEAR(m.state.origin[2], c.height + 0.125f, 0.01f) << c.height;
        // forcedStance is 0 when the mantle ends and returns to -1 within the next five moves.
        EXPECT_EQ(m.state.forcedStance, -1);
    }
}

TEST(Mantle, NeedsFacingTheSurfaceStandingAndTheAnimations) {
    AnimSet full;
    AnimSet partial;
    partial.anims.anims[5] = nullptr;
    AnimSet noRoot;
    noRoot.anims.anims[0] = nullptr;
    struct Case {
        const char* what;
        const MantleAnims* anims;
        float yaw;
        float x;
        int32_t stance;
        int32_t weaponState;
        uint32_t surface;
        bool possible;
    };
    // Turning 59 degrees off the wall still allows the mantle but 61 does not; the turned cases
    // start 4 units closer.
    const Case cases[] = {
        {"facing", &full.anims, 0, 0, 0, 0, kMantleOn, true},
        {"59 degrees off", &full.anims, 59, 4, 0, 0, kMantleOn, true},
        {"61 degrees off", &full.anims, 61, 4, 0, 0, kMantleOn, false},
        {"no animations", nullptr, 0, 0, 0, 0, kMantleOn, false},
        {"an up animation missing", &partial.anims, 0, 0, 0, 0, kMantleOn, false},
        {"root not needed", &noRoot.anims, 0, 0, 0, 0, kMantleOn, true},
        {"crouched", &full.anims, 0, 0, 1, 0, kMantleOn, false},
        {"weapon state 17", &full.anims, 0, 0, 0, 17, kMantleOn, false},
        {"weapon state 23", &full.anims, 0, 0, 0, 23, kMantleOn, true},
        {"plain wall", &full.anims, 0, 0, 0, 0, 0, false},
        {"climb-over wall", &full.anims, 0, 0, 0, 0, kMantleOver, true},
    };
    for (const Case& c : cases) {
        Mover m(wallMap(45, c.surface), {c.x, 0, 0.125f});
        m.params.mantleAnims = c.anims;
        m.state.stance = Stance(c.stance);
        m.state.targetViewHeight = c.stance == 1 ? 40 : 60;
        PlayerInput in;
        in.yaw = c.yaw;
        in.stanceRequest = Stance(c.stance);
        in.weaponState = c.weaponState;
        // Two moves before the flag is read, then a jump to start the mantle.
        m.run(in, 2);
        EXPECT_EQ((m.state.mantleFlags & 8) != 0, c.possible) << c.what;
        in.jump = true;
        m.run(in, 1);
        EXPECT_EQ(m.state.mantling, c.possible) << c.what;
    }
}

TEST(Mantle, ClimbsOverAThinWall) {
    AnimSet set;
    Mover m(wallMap(40, kMantleOver, 10), kOnFloor);
    m.params.mantleAnims = &set.anims;
    m.run(jumpInput(), 1);
    ASSERT_TRUE(m.state.mantling);
    EXPECT_EQ(m.state.mantleFlags & 1, 1);
    EXPECT_EQ(m.state.mantleTransition, 3);  // 39
    // 29 moves is the 1000 ms up animation plus the 500 ms over animation of 6 frames at 10 per
    // second.
    EXPECT_EQ(runMantle(m, {}, 60), 29);      // 1500 ms
    // Over the wall: the ledge point 16 in, then 31 on and 18 down.
    EXPECT_NEAR(m.state.origin[0], 47.0f, 0.01f);
    // The over root motion is added to the ledge point: 16 + 31 = 47 on x and 40.125 − 18 on z.
    EXPECT_NEAR(m.state.origin[2], 40.125f - 18.0f, 0.01f);
    m.run({}, 20);
    EXPECT_TRUE(m.state.onGround);
    EXPECT_NEAR(m.state.origin[2], 0.125f, 0.01f);
}

// A ceiling from 105 above a 45 high ledge makes the mantle end crouched: bits 2 and 4 of
// mantleFlags read as 2, and forcedStance stays 1 through the whole climb.
TEST(Mantle, LowCeilingEndsCrouched) {
    AnimSet set;
    MapBuilder map = wallMap(45);
    map.box({20, -200, 105}, {200, 200, 130});
    Mover m(map, kOnFloor);
    m.params.mantleAnims = &set.anims;
    m.run(jumpInput(), 1);
    ASSERT_TRUE(m.state.mantling);
    EXPECT_EQ(m.state.mantleFlags & 6, 2);  // end crouched, no room to stand
    EXPECT_EQ(m.state.forcedStance, 1);
    m.run({}, 1);
    EXPECT_EQ(m.state.forcedStance, 1);
    EXPECT_EQ(runMantle(m, {}, 40), 18);
    EXPECT_EQ(m.state.forcedStance, 1);
}

TEST(Mantle, AnimationsWithoutLengthGiveNoRootMotion) {
    // One frame and not looping, or a frame rate below 1: no length, so nothing to divide by.
    for (const auto& [frames, rate] : {std::pair{1, 30}, std::pair{20, 0}}) {
        AnimSet set(frames, rate);
        // owned[i − 1] holds slot i because the constructor starts filling at slot 1; this gives
        // the over animations the same zero length.
        for (int i = 8; i < 11; ++i) *set.owned[size_t(i - 1)] = rootAnim(frames, rate, {31, 0, -18});
        Mover m(wallMap(45), kOnFloor);
        m.params.mantleAnims = &set.anims;
        m.run(jumpInput(), 1);
        // Placed on the ledge at once, and done.
        EXPECT_FALSE(m.state.mantling) << frames << " " << rate;
        EXPECT_NEAR(m.state.origin[0], 16.0f, 0.01f);
        EXPECT_NEAR(m.state.origin[2], 45.125f, 0.01f);
        EXPECT_TRUE(std::isfinite(m.state.velocity[0]) && std::isfinite(m.state.velocity[2]));
    }
}

TEST(Mantle, AnimationIndexAndYawClamp) {
    AnimSet set;
    PlayerState s;
    EXPECT_EQ(mantleAnimIndex(s, &set.anims), 0);  // not mantling
    s.mantling = true;
    s.mantleTransition = 2;
    s.mantleTimer = 1000;
    // During the up animation the index is row + 1; once mantleTimer passes its 1000 ms length, it
    // is row + 7 for the over animation.
    EXPECT_EQ(mantleAnimIndex(s, &set.anims), 3);
    s.mantleTimer = 1001;
    EXPECT_EQ(mantleAnimIndex(s, &set.anims), 9);
    s.mantleTimer = 1;
    // Without animations the up length counts as 0, so any time past 0 already selects the over
    // animation.
    EXPECT_EQ(mantleAnimIndex(s, nullptr), 9);  // no up animation: over once started
    s.mantleTimer = 0;
    EXPECT_EQ(mantleAnimIndex(s, nullptr), 3);
    s.mantleTransition = 7;
    // Row 7 is past the last row, 6, and gives index 0.
    EXPECT_EQ(mantleAnimIndex(s, &set.anims), 0);

    s.mantleYaw = 10;
    struct Case {
        float yaw, clamped;
    };
    // The difference to mantleYaw 10 is wrapped into ±180 and held to ±60: 300 is 290, wrapped to
    // −70, held to −60, giving −50.
    const Case cases[] = {{60, 60}, {71, 70}, {300, -50}, {200, -50}, {180, 70}, {-40, -40}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(mantleClampYaw(s, c.yaw), c.clamped) << c.yaw;  // not wrapped
    s.mantling = false;
    EXPECT_FLOAT_EQ(mantleClampYaw(s, 200), 200);
}
