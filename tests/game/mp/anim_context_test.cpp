/*
 * Tests how the multiplayer player animation context is chosen. paMoveType names a move type from
 * a PaMovement by a fixed order of rules, and paStrafing, paMantleMoveType and
 * paServerOnlyMoveType name the side parts. mpAnimContext builds a PaContext for one client from
 * its weapon file, from its MpAnimInput when that is valid or else the entity velocity, and from
 * its damage timer and view state. mpLegsAnimWire and mpServerOnlyLegsNode give a node of the
 * multiplayer anim tree only for server-only move types. mpSetLocalViewState turns the local
 * client's view state into its input.
 */
#include "game/killcam/client_events.hpp"
#include "game/mp/anim_context.hpp"
#include "game/move/mantle.hpp"
#include "game/world/object_keys.hpp"
#include "mp_fixture.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace anim_context_test {

using tlm::game::PaMovement;
using tlm::game::paMoveType;

// One row of the paMoveType table; right and stumbleTime keep their PaMovement defaults.
struct MoveCase {
    int32_t viewHeight;
    float speed;
    float forward;
    bool walking;
    int32_t damageTimer;  // duration 1000, stumble time 500: above 500 stumbles
    float damageYaw;
    // 1 climbs up, -1 climbs down and 0 does neither.
    int32_t vertical;
    // 1 to 10 name a mantle; 0 and 11 name none.
    int32_t mantleIndex;
    const char* expected;
};

TEST(PaMoveType, TheFirstRuleThatAppliesNamesTheMoveType) {
    // The rows fix the order: a mantle index from 1 to 10, then climbing, then stance idles below
    // the idle speed, then a flinch for a standing player who was hit, then the moving kinds.
    // Prone always walks and never stumbles, crouched stumbles by direction only, and standing
    // stumbles by walk or run. A flinch picks a 90-degree sector of the wrapped damage yaw: -45 to
    // 45 is forward (so 315 and -30 count too), 45 to 135 left, 135 to 225 backward and 225 to 315
    // right.
    const MoveCase cases[] = {
        {60, 0, 0, false, 0, 0, 1, 3, "mantle_up_45"},  // mantling wins over climbing
        {60, 0, 0, false, 0, 0, 0, 1, "mantle_up_57"},
        {60, 0, 0, false, 0, 0, 0, 10, "mantle_over_low"},
        {60, 0, 0, false, 0, 0, 1, 11, "climbup"},  // index 11 is no mantle
        {60, 0, 0, false, 0, 0, -1, 0, "climbdown"},
        {60, 0, 0, false, 0, 0, 0, 0, "idle"},
        {11, 0, 0, false, 900, 0, 0, 0, "idleprone"},
        {40, 9.9f, 1, false, 900, 0, 0, 0, "idlecr"},
        {60, 0, 0, false, 500, 90, 0, 0, "idle"},  // the timer must be above 500
        {60, 0, 0, false, 501, -30, 0, 0, "flinch_forward"},
        {60, 0, 0, false, 600, 315, 0, 0, "flinch_forward"},
        {60, 0, 0, false, 600, 44.9f, 0, 0, "flinch_forward"},
        {60, 0, 0, false, 600, 45, 0, 0, "flinch_left"},
        {60, 0, 0, false, 600, 135, 0, 0, "flinch_backward"},
        {60, 0, 0, false, 600, 225, 0, 0, "flinch_right"},
        {60, 10, 1, false, 0, 0, 0, 0, "run"},  // exactly the idle speed moves
        {60, 10, -1, false, 0, 0, 0, 0, "runbk"},
        {60, 50, 1, true, 0, 0, 0, 0, "walk"},
        {60, 50, -1, true, 0, 0, 0, 0, "walkbk"},
        {60, 50, 0, false, 0, 0, 0, 0, "run"},
        {11, 50, 1, true, 900, 0, 0, 0, "walkprone"},
        {11, 50, -1, false, 0, 0, 0, 0, "walkpronebk"},
        {40, 50, 1, true, 0, 0, 0, 0, "walkcr"},
        {40, 50, -1, true, 0, 0, 0, 0, "walkcrbk"},
        {40, 50, 1, false, 0, 0, 0, 0, "runcr"},
        {40, 50, -1, false, 0, 0, 0, 0, "runcrbk"},
        {40, 50, 1, true, 900, 0, 0, 0, "stumble_crouch_forward"},
        {40, 50, -1, false, 900, 0, 0, 0, "stumble_crouch_backward"},
        {60, 50, 1, true, 900, 0, 0, 0, "stumble_walk_forward"},
        {60, 50, -1, true, 900, 0, 0, 0, "stumble_walk_backward"},
        {60, 50, 1, false, 900, 0, 0, 0, "stumble_forward"},
        {60, 50, -1, false, 900, 0, 0, 0, "stumble_backward"},
    };
    for (const MoveCase& c : cases) {
        PaMovement m;
        m.viewHeight = c.viewHeight;
        m.speed = c.speed;
        m.forward = c.forward;
        m.walking = c.walking;
        m.damageTimer = c.damageTimer;
        // With duration 1000 and the default stumble time of 500, a timer above 500 counts as hit.
        m.damageDuration = 1000;
        m.damageYaw = c.damageYaw;
        m.vertical = c.vertical;
        m.mantleIndex = c.mantleIndex;
        // 10 is the idle speed: speeds below it idle, and 10 and above move.
        EXPECT_EQ(paMoveType(m, 10.0f), c.expected) << c.expected << " timer " << c.damageTimer << " yaw " << c.damageYaw;
    }
}

TEST(PaMoveType, ATimerAtZeroNeverStumbles) {
    PaMovement m;
    // The threshold is max(duration - stumbleTime, 0) = max(0 - 5000, 0) = 0, and the timer must
    // exceed it: 0 runs and 1 stumbles.
    m.damageDuration = 0;
    m.stumbleTime = 5000;
    m.speed = 50;
    m.forward = 1;
    EXPECT_EQ(paMoveType(m, 10.0f), "run");
    m.damageTimer = 1;
    EXPECT_EQ(paMoveType(m, 10.0f), "stumble_forward");
}

TEST(PaMoveType, StrafingMantleNamesAndServerOnlyTypes) {
    struct Strafe {
        float forward, right;
        const char* expected;
    };
    // Only a purely sideways input strafes. Any forward part, or no input at all, gives "not".
    for (const Strafe& s : {Strafe{0, 1, "right"}, Strafe{0, -1, "left"}, Strafe{-1, 1, "not"}, Strafe{1, -1, "not"},
                            Strafe{0, 0, "not"}}) {
        PaMovement m;
        m.forward = s.forward;
        m.right = s.right;
        EXPECT_EQ(tlm::game::paStrafing(m), s.expected) << s.forward << " " << s.right;
    }
    // Mantle names exist for indices 1 to 10, and 0 and 11 give an empty name.
    EXPECT_EQ(tlm::game::paMantleMoveType(0), "");
    EXPECT_EQ(tlm::game::paMantleMoveType(7), "mantle_up_21");
    EXPECT_EQ(tlm::game::paMantleMoveType(8), "mantle_over_high");
    EXPECT_EQ(tlm::game::paMantleMoveType(11), "");
    // climbup, climbdown and names starting with "mantle_" are server-only; the bare "mantle" and
    // "climb" are not.
    for (const char* name : {"climbup", "climbdown", "mantle_up_45", "mantle_anything"})
        EXPECT_TRUE(tlm::game::paServerOnlyMoveType(name)) << name;
    for (const char* name : {"run", "idle", "mantle", "climb", ""})
        EXPECT_FALSE(tlm::game::paServerOnlyMoveType(name)) << name;
}

class AnimContext : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        // Four client slots; mpPlayerInput accepts only 0 to 3.
        startMp(4);
        tlm::test::addPlayerAnimFiles(folder);
        // "Rifle" and "RIFLE" check that both fields come out lower-case. The plain weapon leaves
        // playerAnimType empty.
        folder.add("weapons/mp/kar", tlm::test::weaponFile({{"playerAnimType", "Rifle"}, {"weaponClass", "RIFLE"}}));
        folder.add("weapons/mp/plain", tlm::test::weaponFile({{"weaponClass", "pistol"}}));
    }

    // The ten mantle animations that the mantle step needs.
    void addMantleAnims() {
        for (int32_t i = 1; i <= 10; ++i)
            folder.add("xanim/" + std::string(tlm::game::mantleAnimName(i)), tlm::test::twoFrameAnim(10));
    }

    // Index of the named node in the multiplayer tree, for comparison with the wire values.
    int node(const char* name) { return world->animLibrary.tree("multiplayer")->find(name); }
};

TEST_F(AnimContext, WeaponFieldsComeFromTheWeaponFile) {
    struct Case {
        const char* weapon;  // nullptr: no "$weapon"
        const char* animType;
        const char* weaponClass;
    };
    // A weapon named "none", an unknown weapon and no weapon at all each give type "none" and an
    // empty class.
    const Case cases[] = {
        {"kar", "rifle", "rifle"},
        {"plain", "none", "pistol"},  // an empty playerAnimType reads as none
        {"none", "none", ""},
        {"missing", "none", ""},
        {nullptr, "none", ""},
    };
    tlm::game::Entity& e = occupy(1, "playing");
    for (const Case& c : cases) {
        if (c.weapon) {
            tlm::game::keys::kWeapon.set(*e.object, c.weapon);
        } else {
            tlm::game::keys::kWeapon.clear(*e.object);
        }
        const tlm::game::PaContext context = tlm::game::mpAnimContext(*world, 1);
        EXPECT_EQ(context.playerAnimType, c.animType) << (c.weapon ? c.weapon : "(none)");
        EXPECT_EQ(context.weaponClass, c.weaponClass) << (c.weapon ? c.weapon : "(none)");
    }
}

TEST_F(AnimContext, MovementComesFromTheInputOrElseTheEntityVelocity) {
    tlm::game::Entity& e = occupy(1, "playing");
    // Without valid input the entity velocity drives the context, which reads "run", not strafing,
    // at the hip.
    e.velocity = {30.0f, 40.0f, -500.0f};
    tlm::game::PaContext context = tlm::game::mpAnimContext(*world, 1);
    EXPECT_EQ(context.moveType, "run");
    EXPECT_EQ(context.strafing, "not");
    EXPECT_EQ(context.weaponPosition, "hip");

    tlm::game::MpAnimInput& input = *tlm::game::mpPlayerInput(*world, 1);
    // Once valid, the input takes the velocity's place: a crouch height of 40 at speed 0 idles
    // crouched, and ads sets the weapon position.
    input.valid = true;
    input.movement.viewHeight = 40;
    input.movement.speed = 0;
    input.ads = true;
    context = tlm::game::mpAnimContext(*world, 1);
    EXPECT_EQ(context.moveType, "idlecr");
    EXPECT_EQ(context.weaponPosition, "ads");

    input.movement.speed = 20;
    input.movement.forward = 0;
    input.movement.right = -1;
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).strafing, "left");
    // Client numbers outside 0 to 3 give no input.
    EXPECT_EQ(tlm::game::mpPlayerInput(*world, 4), nullptr);
    EXPECT_EQ(tlm::game::mpPlayerInput(*world, -1), nullptr);
}

TEST_F(AnimContext, DamageAndTheStumbleSettingMakeAFlinch) {
    occupy(1, "playing");
    tlm::game::MpClient& c = client(1);
    // Damage started at 500 and 400 remains. The setting is the stumble time, so the threshold is
    // max(500 - setting, 0). A yaw of 100 lies in the left sector.
    c.damageTimer = 400;
    c.damageTimerStart = 500;
    c.damageYaw = 100.0f;
    struct Case {
        const char* setting;  // nullptr: unset
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "flinch_left"},  // 400 > max(500 - 500, 0)
        {"200", "flinch_left"},    // 400 > 300
        {"50", "idle"},            // 400 > 450 fails
        {"1e30", "flinch_left"},   // held to the 32-bit range, not undefined
        {"-1e30", "idle"},
    };
    for (const Case& k : cases) {
        if (k.setting) {
            world->cvars["player_dmgtimer_stumbleTime"] = k.setting;
        } else {
            world->cvars.erase("player_dmgtimer_stumbleTime");
        }
        EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, k.expected) << (k.setting ? k.setting : "unset");
    }
}

TEST_F(AnimContext, TheViewStateClimbsAndKeepsTheMoveTypeAfterAJump) {
    occupy(1, "playing");
    tlm::game::MpClient& c = client(1);
    // A downward vertical direction in the view state names climbdown even without input.
    c.viewState.verticalDir = -1;
    tlm::game::PaContext context = tlm::game::mpAnimContext(*world, 1);
    EXPECT_EQ(context.moveType, "climbdown");
    EXPECT_FALSE(context.keepMoveType);
    // keepMoveType turned on with a recent jump while climbing and goes off once the vertical
    // direction is back at 0.
    c.viewState.recentJump = true;
    EXPECT_TRUE(tlm::game::mpAnimContext(*world, 1).keepMoveType);
    c.viewState.verticalDir = 0;
    EXPECT_FALSE(tlm::game::mpAnimContext(*world, 1).keepMoveType);
}

TEST_F(AnimContext, LegsWireValueNamesOnlyServerOnlyLegAnimations) {
    occupy(1, "playing");
    tlm::game::MpViewState view;
    // The wire carries a node only for server-only move types, so idle and run give 0 even with a
    // legs node set.
    EXPECT_EQ(tlm::game::mpLegsAnimWire(*world, 1, &view), 0);  // idle
    client(1).anim.moveType = "run";
    client(1).anim.legsNode = node("run_a");
    EXPECT_EQ(tlm::game::mpLegsAnimWire(*world, 1, nullptr), 0);
    // For climbup with no view state, the client's stored legs node is sent.
    client(1).anim.moveType = "climbup";
    EXPECT_EQ(tlm::game::mpLegsAnimWire(*world, 1, nullptr), node("run_a"));

    view.verticalDir = 1;  // the torso part comes first and is passed over
    // With a view state, its vertical direction chooses climb_up or climb_down in the tree.
    EXPECT_EQ(tlm::game::mpLegsAnimWire(*world, 1, &view), node("climb_up"));
    EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, 1, view), node("climb_up"));
    view.verticalDir = -1;
    EXPECT_EQ(tlm::game::mpLegsAnimWire(*world, 1, &view), node("climb_down"));
    // Client numbers out of range give 0 from both calls.
    for (const int32_t bad : {-1, 4}) {
        EXPECT_EQ(tlm::game::mpLegsAnimWire(*world, bad, &view), 0);
        EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, bad, view), 0);
    }
}

TEST_F(AnimContext, MantlingNeedsTheMantleAnimations) {
    occupy(1, "playing");
    tlm::game::MpViewState view;
    view.mantling = 1;
    view.mantleA = 2;  // the third row: up 45
    view.mantleB = 0;
    client(1).viewState = view;
    // With no mantle animations loaded, mantling falls back to idle and sends no node.
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "idle");
    EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, 1, view), 0);

    // A fresh game with the ten mantle animations added.
    startMp(4);
    addMantleAnims();
    occupy(1, "playing");
    client(1).viewState = view;
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "mantle_up_45");
    EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, 1, view), node("mantle_45"));
    view.mantleB = 1000;  // past the up animation: over the ledge, which has no item
    EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, 1, view), 0);
}

TEST_F(AnimContext, NoScriptOrTreeSendsNothing) {
    occupy(1, "playing");
    tlm::game::MpViewState view;
    view.verticalDir = 1;
    // Without the tree file no node index can be found, so 0 is sent.
    folder.remove("animtrees/multiplayer.atr");
    EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, 1, view), 0);
}

TEST_F(AnimContext, TheLocalViewStateFillsTheLocalInput) {
    tlm::game::Entity& e = occupy(0, "playing");
    // Yaw 90 faces +y, so velocity along +y is forward.
    e.object->set("angles", tlm::game::Vec3{0.0f, 90.0f, 0.0f});
    struct Case {
        int32_t targetViewHeight;
        tlm::game::Vec3 velocity;
        float lean;
        float speed;
        float forward;
        const char* moveType;
    };
    // Speed is the horizontal size of the velocity, forward is its sign along the facing, and
    // right is 0 in every row. (60, 80, 0) gives speed 100 and forward 1, and the purely vertical
    // velocity gives speed 0 and a prone idle.
    const Case cases[] = {
        {60, {0, 100, 0}, 0, 100, 1, "run"},
        {60, {0, -100, 0}, 0, 100, -1, "runbk"},  // against the yaw of 90
        {40, {60, 80, 0}, 0.5f, 100, 1, "walkcr"},
        {11, {0, 0, 30}, 0, 0, 0, "idleprone"},
    };
    for (const Case& c : cases) {
        tlm::game::MpViewState view;
        view.targetViewHeight = c.targetViewHeight;
        view.velocity = c.velocity;
        view.lean = c.lean;
        tlm::game::mpSetLocalViewState(*world, view);
        // The view state is stored as given and is also turned into input.
        EXPECT_EQ(client(0).viewState, view);
        const tlm::game::MpAnimInput& input = client(0).animInput;
        EXPECT_TRUE(input.valid);
        EXPECT_EQ(input.movement.viewHeight, c.targetViewHeight);
        EXPECT_FLOAT_EQ(input.movement.speed, c.speed);
        EXPECT_EQ(input.movement.forward, c.forward);
        EXPECT_EQ(input.movement.right, 0.0f);
        EXPECT_EQ(tlm::game::mpAnimContext(*world, 0).moveType, c.moveType);
    }
    tlm::game::MpViewState noStance;
    // Height 10 matches no stance, so the view state is still stored but the input keeps the
    // previous row's height.
    noStance.targetViewHeight = 10;
    noStance.velocity = {0, 100, 0};
    tlm::game::mpSetLocalViewState(*world, noStance);
    EXPECT_EQ(client(0).viewState, noStance);
    EXPECT_EQ(client(0).animInput.movement.viewHeight, 11);  // left as it was
}

}  // namespace anim_context_test
