/*
 * Tests the HUD element built-ins. Each newhudelem-style call appends an object to
 * world->ui.hudElements with default fields. Setters write "$"-prefixed fields: a shader, text or
 * value clears the other display kinds, and timers and clocks add seconds-as-ms to levelTime. The
 * over-time calls record a start time and duration and snapshot the current value before the
 * script changes it.
 */
#include "level_script.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;

namespace {

// onHud binds a local `hud` to level.hud before the body runs. make creates the element every
// other test reads through field().
class HudTest : public tlm::test::LevelScriptTest {
protected:
    // Runs `body` with `hud` holding level.hud.
    void onHud(const std::string& body) { run("hud = level.hud;\n" + body); }
    Value field(const char* name) const { return hud()->get(name); }
    tlm::script::ObjectPtr hud() const { return world->vm.level->get("hud").asObject(); }
    void make() {
        run("level.hud = newhudelem(1, 2);");
        ASSERT_EQ(lastError(), "(no error)");
    }
};

TEST_F(HudTest, NewElementHasTheDefaults) {
    // The three constructors share the same defaults, and the argument given to newhudelem does
    // not change them.
    run("level.a = newhudelem(\"x\"); level.b = newclienthudelem(); level.c = newteamhudelem();");
    ASSERT_EQ(world->ui.hudElements.size(), 3u);
    const tlm::script::Object& e = *world->ui.hudElements[0];
    EXPECT_TRUE(world->vm.level->get("a") == Value(world->ui.hudElements[0]));
    EXPECT_EQ(e.className, "hudelem");
    EXPECT_EQ(e.fields.size(), 10u);
    const std::pair<const char*, Value> defaults[] = {
        {"x", 0.0f},          {"y", 0.0f},          {"alpha", 1.0f},       {"color", Vec3{1, 1, 1}},
        {"fontscale", 1.0f},  {"alignx", "left"},   {"aligny", "top"},     {"horzalign", "left"},
        {"vertalign", "top"}, {"sort", 0.0f},
    };
    for (const auto& [name, value] : defaults) {
        EXPECT_TRUE(e.get(name) == value) << name;
        // Comparing kinds as well keeps float zeros from matching int zeros.
        EXPECT_EQ(e.get(name).kind(), value.kind()) << name;
    }
}

TEST_F(HudTest, ShaderTextAndValue) {
    make();
    // setshader with no size gives int zero width and height and clears any earlier $text.
    onHud("hud settext(&\"HINT\"); hud setshader(\"icon\");");
    EXPECT_TRUE(field("$shader") == Value("icon"));
    EXPECT_TRUE(field("$width") == Value(int32_t{0}));
    EXPECT_EQ(field("$width").kind(), tlm::script::ValueKind::Int);
    EXPECT_TRUE(field("$height") == Value(int32_t{0}));
    EXPECT_TRUE(field("$text").isUndefined());

    onHud("hud setshader(\"icon\", 64.5, 32); hud settext(&\"HINT\");");
    // A float width stays a float, 64.5, and is not truncated. settext clears $shader and stores a
    // localized string.
    EXPECT_TRUE(field("$width") == Value(64.5f));
    EXPECT_TRUE(field("$height") == Value(int32_t{32}));
    EXPECT_TRUE(field("$shader").isUndefined());
    EXPECT_TRUE(field("$text").is<tlm::script::LocalizedString>());

    onHud("hud setshader(\"icon\"); hud setvalue(12);");
    EXPECT_TRUE(field("$value") == Value(int32_t{12}));
    EXPECT_TRUE(field("$shader").isUndefined());
}

TEST_F(HudTest, TimersAndClocks) {
    make();
    world->levelTime = 12000;
    onHud("hud settimer(30);");
    // $timerend is levelTime plus seconds in ms as a float: 12000 + 30*1000 = 42000.
    EXPECT_TRUE(field("$timerend") == Value(42000.0f));
    EXPECT_EQ(field("$timerend").kind(), tlm::script::ValueKind::Float);
    EXPECT_TRUE(field("$timerup").isUndefined());

    onHud("hud settimerup(1); hud settenthstimer(2); hud settext(\"5\");");
    EXPECT_TRUE(field("$timerup") == Value(int32_t{1}));
    // settenthstimer(2) rewrites $timerend as 12000 + 2000, and the later settext leaves the timer
    // fields alone.
    EXPECT_TRUE(field("$timerend") == Value(14000.0f));

    onHud("hud setclock(0.0004, 0.0004, \"face\");");
    // 0.0004 s adds nothing to $timerend and gives a $clockdur of 0. setclock sets $clockup to 0,
    // stores the face as the shader and clears the text.
    EXPECT_TRUE(field("$timerend") == Value(12000.0f));
    EXPECT_TRUE(field("$clockdur") == Value(int32_t{0}));
    EXPECT_TRUE(field("$clockup") == Value(int32_t{0}));
    EXPECT_TRUE(field("$shader") == Value("face"));
    EXPECT_TRUE(field("$text").isUndefined());

    onHud("hud setclockup(1.2345, 60, \"face\", 40, 40);");
    // 12000 plus 1.2345 s gives 13235. The 60 s duration is stored as int ms and the width as an
    // int.
    EXPECT_TRUE(field("$timerend") == Value(13235.0f));
    EXPECT_TRUE(field("$clockdur") == Value(int32_t{60000}));
    EXPECT_TRUE(field("$clockup") == Value(int32_t{1}));
    EXPECT_TRUE(field("$width") == Value(int32_t{40}));

    // Seconds beyond the integer range are held in it.
    world->vm.level->set("big", 1e20f);
    onHud("hud setclock(1, level.big, \"face\");");
    EXPECT_TRUE(field("$clockdur") == Value(int32_t{2147483647}));

    // A bad argument stops after the fields already written.
    onHud("hud setclock(2, \"x\", \"other\");");
    EXPECT_TRUE(failedWith("type string is not a float"));
    EXPECT_TRUE(field("$timerend") == Value(14000.0f));
    EXPECT_TRUE(field("$shader") == Value("face"));
}

TEST_F(HudTest, Transitions) {
    make();
    world->levelTime = 5000;
    onHud("hud fadeovertime(2); hud.alpha = 0;");
    // fadeovertime stamps the start time and the duration in ms, and copies alpha and colour
    // before the script's alpha = 0.
    EXPECT_TRUE(field("$fadestart") == Value(5000.0f));
    EXPECT_TRUE(field("$fadetime") == Value(2000.0f));
    EXPECT_TRUE(field("$fadealpha") == Value(1.0f));
    EXPECT_TRUE(field("$fadecolor") == Value(Vec3{1, 1, 1}));
    EXPECT_TRUE(field("alpha") == Value(int32_t{0}));

    onHud("hud.x = 10; hud.y = 20; hud moveovertime(0.5); hud.x = 100;");
    EXPECT_TRUE(field("$movestart") == Value(5000.0f));
    EXPECT_TRUE(field("$movetime") == Value(500.0f));
    // The start position 10, 20 is captured before x becomes 100.
    EXPECT_TRUE(field("$movex") == Value(int32_t{10}));
    EXPECT_TRUE(field("$movey") == Value(int32_t{20}));

    onHud("hud setshader(\"s\", 128, 128); hud scaleovertime(1, 64, 32);");
    EXPECT_TRUE(field("$scalestart") == Value(5000.0f));
    EXPECT_TRUE(field("$scaletime") == Value(1000.0f));
    // The old size 128 by 128 is snapshotted before scaleovertime writes the new int width and
    // height.
    EXPECT_TRUE(field("$scalew") == Value(int32_t{128}));
    EXPECT_TRUE(field("$scaleh") == Value(int32_t{128}));
    EXPECT_TRUE(field("$width") == Value(int32_t{64}));
    EXPECT_TRUE(field("$height") == Value(int32_t{32}));
}

TEST_F(HudTest, BuiltinsNeedAnObjectSelf) {
    run("level.n = 5; level.n settext(\"1\");");
    EXPECT_TRUE(failedWith("type int is not an object"));
}

TEST_F(HudTest, DestroyRemovesOnce) {
    run("level.a = newhudelem(); level.b = newhudelem();");
    // Destroying twice or destroying a non-object raises no error. Only the first destroy removes
    // level.a from the element list and marks its object freed.
    run("level.a destroy(); level.a destroy(); x = 3; x destroy();");
    EXPECT_EQ(lastError(), "(no error)");
    ASSERT_EQ(world->ui.hudElements.size(), 1u);
    EXPECT_TRUE(world->vm.level->get("b") == Value(world->ui.hudElements[0]));
    EXPECT_TRUE(world->vm.level->get("a").asObject()->freed);
}

}  // namespace
