/*
 * Tests the script queries that read the local player's input: button state, key bindings, view
 * angles, movement, aim fraction and what the player looks at. Each case writes straight into
 * world->localInput or world->weapons, then evaluates a one-line expression with the player as
 * self and compares the returned Value. Button state lives in two masks: setHeldButtons updates
 * held and pressed, and a frame clears pressed. Key queries give 0 or the empty string until a
 * ClientInput is attached through a raw pointer.
 */
#include "game/input/client_input.hpp"

#include "general_script.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;

namespace {

class InputTest : public tlm::test::GeneralScriptTest {
protected:
    Value onPlayer(const std::string& expression) { return eval(expression, playerValue()); }
};

TEST_F(InputTest, ButtonQueriesSeeHeldAndPressedButtons) {
    struct Case {
        uint32_t held, pressed;
        int32_t melee, attack, use;
    };
    // A button counts whether its bit is in held or pressed: 0x20 pressed and 0x8 held both give
    // use, 0x1 held gives attack and 0x4 pressed gives melee. 0x2 triggers nothing, and 0xFFFFFFD2
    // sets every bit except 0x1, 0x4, 0x8 and 0x20, so all three queries stay 0.
    const Case cases[] = {
        {0x0, 0x20, 0, 0, 1}, {0x2, 0x0, 0, 0, 0}, {0x1, 0x0, 0, 1, 0}, {0x0, 0x4, 1, 0, 0},
        {0x8, 0x0, 0, 0, 1},  {0x5, 0x20, 1, 1, 1}, {0xFFFFFFD2u, 0x0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        world->localInput.heldButtons = c.held;
        world->localInput.pressedButtons = c.pressed;
        EXPECT_TRUE(onPlayer("self meleebuttonpressed()") == Value(c.melee)) << c.held << " " << c.pressed;
        EXPECT_TRUE(onPlayer("self attackbuttonpressed()") == Value(c.attack)) << c.held << " " << c.pressed;
        EXPECT_TRUE(onPlayer("self usebuttonpressed()") == Value(c.use)) << c.held << " " << c.pressed;
    }
}

TEST_F(InputTest, ATapWithinOneFrameIsSeenUntilTheFrameEnds) {
    world->setHeldButtons(0x1);
    // Pressed gathers every bit that goes down within the frame, so 0x1 then 0x5 leaves pressed at
    // 0x5.
    world->setHeldButtons(0x5);
    EXPECT_EQ(world->localInput.pressedButtons, 0x5u);
    // Releasing clears held at once, yet attack still answers 1 because its bit stays in pressed
    // until the frame ends.
    world->setHeldButtons(0x0);
    EXPECT_EQ(world->localInput.heldButtons, 0x0u);
    EXPECT_TRUE(onPlayer("self attackbuttonpressed()") == Value(int32_t{1}));
    world->frame(true);
    EXPECT_EQ(world->localInput.pressedButtons, 0x0u);
    EXPECT_TRUE(onPlayer("self attackbuttonpressed()") == Value(int32_t{0}));
    world->setHeldButtons(0x4);
    // Repeating the same held mask adds nothing, so pressed is just 0x4.
    world->setHeldButtons(0x4);
    EXPECT_EQ(world->localInput.pressedButtons, 0x4u);
}

TEST_F(InputTest, PlayerChecks) {
    Entity* thing = world->spawnEntity("script_model");
    const Value other(thing->object);
    const Value level(world->vm.level);
    const std::string otherMessage = "entity " + std::to_string(thing->number) + " is not a player";
    struct Case {
        const char* expression;
        Value self;
        std::string message;
    };
    // Two message shapes are checked: "entity N is not a player", where the level object and the
    // plain integer 1 both report -1, and "name: entity is not a player". buttonpressed with an
    // empty or absent name fails with its usage text even on the player.
    const Case cases[] = {
        {"self attackbuttonpressed()", level, "entity -1 is not a player"},
        {"self attackbuttonpressed()", other, otherMessage},
        {"self usebuttonpressed()", Value(int32_t{1}), "entity -1 is not a player"},
        {"self getplayerangles()", other, otherMessage},
        {"self getnormalizedmovement()", other, otherMessage},
        {"self buttonpressed(\"\")", other, otherMessage},
        {"self buttonpressed(\"\")", playerValue(), "usage: buttonPressed(<button name>)"},
        {"self buttonpressed()", playerValue(), "usage: buttonPressed(<button name>)"},
        {"self meleebuttonpressed()", other, "meleebuttonpressed: entity is not a player"},
        {"self playerads()", level, "playerads: entity is not a player"},
        {"self islookingat(level)", other, "islookingat: entity is not a player"},
        {"self islookingat(level)", playerValue(), "islookingat: parameter 0 is not an entity"},
        {"self islookingat()", playerValue(), "islookingat: parameter 0 is not an entity"},
    };
    for (const Case& c : cases) {
        // lastError scans printed lines from the end, so clearing them keeps an earlier case's
        // error from matching when this case prints none.
        lines.clear();
        EXPECT_TRUE(eval(c.expression, c.self).isUndefined()) << c.expression;
        EXPECT_TRUE(failedWith(c.message)) << c.expression << ": " << lastError();
    }
}

TEST_F(InputTest, KeysGoThroughTheClientInput) {
    EXPECT_TRUE(onPlayer("self buttonpressed(\"w\")") == Value(int32_t{0}));
    EXPECT_TRUE(eval("getcommandfromkey(\"w\")", {}) == Value(""));

    ClientInput keys;
    keys.loadConfig("bind w +forward\nbind 5 weapnext\nbind ; \"say hi\"\n");
    keys.key("w", true);
    keys.key("5", true);
    // The world holds only this pointer; keys is a local that lives until the test ends.
    world->localInput.clientInput = &keys;
    EXPECT_TRUE(onPlayer("self buttonpressed(\"w\")") == Value(int32_t{1}));
    // Key names match in any case, and the number 5 finds the key bound as "5".
    EXPECT_TRUE(onPlayer("self buttonpressed(\"W\")") == Value(int32_t{1}));
    EXPECT_TRUE(onPlayer("self buttonpressed(\"x\")") == Value(int32_t{0}));
    EXPECT_TRUE(onPlayer("self buttonpressed(5)") == Value(int32_t{1}));
    EXPECT_TRUE(eval("getcommandfromkey(\"w\")", {}) == Value("+forward"));
    EXPECT_TRUE(eval("getcommandfromkey(5)", {}) == Value("weapnext"));
    EXPECT_TRUE(eval("getcommandfromkey(\"q\")", {}) == Value(""));
    EXPECT_TRUE(eval("getcommandfromkey()", {}) == Value(""));
    // A ";" binding is stored under ";" but looked up by its canonical name.
    EXPECT_TRUE(eval("getcommandfromkey(\";\")", {}) == Value(""));
    keys.loadConfig("bind SEMICOLON \"say hi\"");
    EXPECT_TRUE(eval("getcommandfromkey(\";\")", {}) == Value("say hi"));
}

TEST_F(InputTest, AnglesMovementAndAim) {
    world->localInput.inputAngles = {10.0f, -90.5f, 2.0f};
    world->localInput.inputAdsFraction = 0.25f;
    EXPECT_TRUE(onPlayer("self getplayerangles()") == Value(Vec3{10.0f, -90.5f, 2.0f}));
    EXPECT_TRUE(onPlayer("self playerads()") == Value(0.25f));

    const std::pair<std::array<int32_t, 2>, Vec3> moves[] = {
        {{127, -127}, {1.0f, -1.0f, 0.0f}},
        {{64, 0}, {0.503937f, 0.0f, 0.0f}},
        {{0, 0}, {0.0f, 0.0f, 0.0f}},
        {{-1, 100}, {-0.007874016f, 0.787402f, 0.0f}},
    };
    // Each axis is divided by 127: 64 gives 0.503937, -1 gives -0.007874016, 100 gives 0.787402,
    // and z stays 0.
    for (const auto& [move, expected] : moves) {
        world->localInput.inputMove = move;
        const Value v = onPlayer("self getnormalizedmovement()");
        ASSERT_TRUE(v.is<Vec3>());
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(v.asVector()[k], expected[k], 1e-6f) << move[0] << " " << k;
    }
}

TEST_F(InputTest, LookingAtALivingEntity) {
    Entity* a = world->spawnEntity("script_model");
    Entity* b = world->spawnEntity("script_model");
    world->vm.level->set("a", Value(a->object));
    world->vm.level->set("b", Value(b->object));
    // -1 and b's number are not a, and 9999 names no entity, so only a's own number answers 1.
    const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {a->number, 1}, {b->number, 0}, {9999, 0}};
    for (const auto& [looked, expected] : cases) {
        world->weapons.lookAtEntity = looked;
        EXPECT_TRUE(onPlayer("self islookingat(level.a)") == Value(expected)) << looked;
    }
    world->weapons.lookAtEntity = a->number;
    // After a is freed the stored number still equals a's, yet the query answers 0.
    world->freeEntity(*a);
    EXPECT_TRUE(onPlayer("self islookingat(level.a)") == Value(int32_t{0}));
}

}  // namespace
