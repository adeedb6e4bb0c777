// Chat messages and lines, the typed line, the followed player and obituary messages.

#include "hud/hud_chat.hpp"

#include "hud/hud_frame.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/mp/spectate.hpp"
#include "hud/hud_messages.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "hud/hud_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hud_chat_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Nanoseconds per millisecond. rig.nanos and message expiry times are in nanoseconds.
constexpr uint64_t kMs = 1000000ull;

// settingPosition needs two numbers, which may be surrounded by tabs and spaces. One number, text
// that is not a number, or an empty value gives x 5 and the given default y 150. Numbers beyond
// the second are ignored.
TEST(ChatPosition, TwoNumbersOrTheDefault) {
    tlm::test::HudRig rig;
    struct Case {
        const char* value;
        float x;
        float y;
    };
    for (const Case c : {Case{"20", 5, 150}, Case{"20 200", 20, 200}, Case{"", 5, 150}, Case{"a 1", 5, 150},
                         Case{" 7.5\t-9 ", 7.5f, -9}, Case{"1 2 3", 1, 2}}) {
        rig.settings["cg_hudChatPosition"] = c.value;
        const std::array<float, 2> p = tlm::hud::settingPosition(rig.ctx, "cg_hudChatPosition", 150);
        EXPECT_FLOAT_EQ(p[0], c.x) << c.value;
        EXPECT_FLOAT_EQ(p[1], c.y) << c.value;
    }
}

// The default is used only for an empty string. Otherwise the leading integer is parsed, and text
// without one, such as "abc" or "+", gives 0.
TEST(ChatSettings, IntegerSettingsFallBackOnlyWhenEmpty) {
    tlm::test::HudRig rig;
    struct Case {
        const char* text;
        int32_t value;
    };
    for (const Case& c : {Case{"", 7}, Case{"abc", 0}, Case{" 12x", 12}, Case{"-3", -3}, Case{"+", 0}}) {
        rig.settings["cg_test"] = c.text;
        EXPECT_EQ(tlm::hud::menuIntSetting(rig.ctx, "cg_test", 7), c.value) << c.text;
    }
}

// With cg_teamChatsOnly on, the "h" message is neither stored nor printed, while the "i" one is.
// Bytes 0x14 and 0x15 wrap a localization key that gets translated. The stored line keeps its ^2
// colour code, but stdout drops it.
TEST(ChatMessages, TeamChatsOnlyDropsMessagesToAll) {
    tlm::test::HudRig rig;
    rig.localization.set("GREETING", "^2hello");
    rig.settings["cg_teamChatsOnly"] = "1";
    testing::internal::CaptureStdout();
    tlm::hud::receiveChatMessage(rig.ctx, "h", "to all");
    EXPECT_EQ(rig.ctx.chat.head, 0) << "nothing stored";
    tlm::hud::receiveChatMessage(rig.ctx, "i", "\x14GREETING\x15\x19!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[chat] hello!\n");
    ASSERT_EQ(rig.ctx.chat.head, 1);
    EXPECT_EQ(rig.ctx.chat.lines[0], "^2hello!") << "translated, byte 25 dropped";

    rig.settings["cg_teamChatsOnly"] = "";
    testing::internal::CaptureStdout();
    tlm::hud::receiveChatMessage(rig.ctx, "h", "to all");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[chat] to all\n");
    EXPECT_EQ(rig.ctx.chat.head, 2);
}

// Four-client multiplayer match where local client 0 is Ann on axis and client 1 is Bob on allies.
// The rig draws from this world with two named textures.
class ChatMp : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startMp(4);
        world->mpState->localClient = 0;
        occupy(0, "playing", "axis");
        occupy(1, "playing", "allies");
        client(0).name = "Ann";
        client(1).name = "Bob";
        world->levelTime = 1050;  // view time 1000
        rig.ctx.world = world.get();
        rig.textures = {{"hudcolorbar", 11}, {"killiconmelee", 12}};
    }

    // Draws the whole HUD on a 640 by 480 screen.
    std::vector<Quad2D> draw() { return tlm::hud::drawHud(rig.ctx, 640, 480, {}); }

    tlm::test::HudRig rig;
};

// Each chat line is one bar plus two quads (shadow and glyph) per visible glyph, newest line
// first. "plain" gives 1 + 10 quads and "red" gives 1 + 6, since ^1 is not drawn.
TEST_F(ChatMp, FirstLineLowestOnBarsOfItsColour) {
    testing::internal::CaptureStdout();
    tlm::hud::receiveChatMessage(rig.ctx, "h", "^1red");
    tlm::hud::receiveChatMessage(rig.ctx, "h", "plain");
    testing::internal::GetCapturedStdout();
    const std::vector<Quad2D> out = draw();
    // The newest line: bar and 5 shadowed glyphs; then the older one: bar and 3.
    ASSERT_EQ(out.size(), 1u + 10u + 1u + 6u);
    const Quad2D& plain = out[0];
    const Quad2D& red = out[11];
    EXPECT_EQ(plain.texture, 11);
    EXPECT_EQ(plain.color, (Rgba{63, 63, 63, 153})) << "no colour: a quarter of white";
    EXPECT_EQ(red.color, (Rgba{63, 0, 0, 153}));
    // The bars stack up from y 150; widths: 6.25 per glyph, rounded, without the colour code.
    EXPECT_FLOAT_EQ(plain.top, 140.0f);
    EXPECT_FLOAT_EQ(plain.bottom, 150.0f);
    EXPECT_FLOAT_EQ(plain.left, 5.0f);
    EXPECT_FLOAT_EQ(plain.right, 5.0f + 31.0f + 24.0f);
    EXPECT_FLOAT_EQ(red.top, 130.0f);
    EXPECT_FLOAT_EQ(red.bottom, 140.0f);
    EXPECT_FLOAT_EQ(red.right, 5.0f + 19.0f + 24.0f);
    // Text standing on y + 9.
    EXPECT_EQ(out[2].color, (Rgba{255, 255, 255, 255}));
    EXPECT_NEAR(out[2].bottom, 149.0f, 1e-3f);
    EXPECT_EQ(out[13].color, (Rgba{255, 0, 0, 255}));

    // Fading lines: the bar's alpha is 0.6 of the line's.
    world->levelTime = 1050 + 12000 - 100;
    const std::vector<Quad2D> late = draw();
    ASSERT_FALSE(late.empty());
    EXPECT_EQ(late[0].color[3], 76) << "0.5 * 0.6";
    EXPECT_EQ(late[2].color[3], 127);
}

// "Say: hi_" is 8 glyphs, so 16 quads with no bar. Text starts 0.625 right of the position x, and
// stands 24 + 10 below its y. A cg_hudSayPosition y of 50.6 is used as 51.
TEST_F(ChatMp, TypedLineWithItsPrompt) {
    rig.localization.set("EXE_SAY", "Say");
    rig.ctx.chatField = {true, false, "hi"};
    std::vector<Quad2D> out = draw();
    ASSERT_EQ(out.size(), 16u) << "Say: hi_";
    EXPECT_FLOAT_EQ(out[1].left, 5.0f + 0.625f);
    EXPECT_NEAR(out[1].bottom, 126.0f + 24.0f + 10.0f, 1e-3f);
    rig.ctx.chatField.team = true;
    rig.settings["cg_hudSayPosition"] = "100 50.6";
    out = draw();
    // The team prompt key has no translation, so "EXE_SAYTEAM: hi_" is 16 glyphs, or 32 quads.
    // When not typing, nothing is drawn.
    ASSERT_EQ(out.size(), 2u * 16u) << "EXE_SAYTEAM: hi_ without a translation";
    EXPECT_FLOAT_EQ(out[1].left, 100.0f + 0.625f);
    EXPECT_NEAR(out[1].bottom, 51.0f + 24.0f + 10.0f, 1e-3f);
    rig.ctx.chatField.typing = false;
    EXPECT_TRUE(draw().empty());
}

// A spectator following client 1 gets two lines: "F" (2 quads) standing on 40, then "Bob" (6
// quads) standing on 65. With remoteConnection set, nothing is drawn.
TEST_F(ChatMp, FollowingLineOnlyWhileTheBoardIsHidden) {
    rig.localization.set("CGAME_FOLLOWING", "F");
    playerEntity(0).object->set("sessionstate", "spectator");
    client(0).following = true;
    client(0).followTarget = 1;
    playerEntity(1).object->set("name", "Bob");
    ASSERT_EQ(tlm::game::mpFollowing(*world, 0), 1);
    std::vector<Quad2D> out = draw();
    ASSERT_EQ(out.size(), 2u + 6u);
    EXPECT_FLOAT_EQ(out[1].bottom, 40.0f) << "standing on 40";
    EXPECT_FLOAT_EQ(out[3].bottom, 65.0f);
    rig.ctx.remoteConnection = true;
    rig.ctx.network.sendReliable = [](const std::string&) {};
    EXPECT_TRUE(draw().empty());
}

// The kill happened 4000 ms before now. Both expiry and hide time land at now + 1000 ms, 5 s after
// the kill. Ann takes the axis colour from g_TeamColor_Axis, and Bob gets (0.5, 0.5, 1). Local
// client 0 is the attacker, so the centre notice is set with time 777 and the victim's name after
// byte 0x15.
TEST_F(ChatMp, ObituaryMessageAndCentreNotice) {
    rig.settings["g_TeamColor_Axis"] = "0 1 0";
    tlm::game::MpObituary obituary;
    obituary.victim = 1;
    obituary.attacker = 0;
    obituary.byMeans = true;
    obituary.means = 7;  // melee
    const uint64_t now = 100000 * kMs;
    tlm::hud::queueObituaryMessage(rig.ctx, *world, obituary, now - 4000 * kMs, 777);
    ASSERT_EQ(rig.ctx.messages.size(), 1u);
    const tlm::game::ScreenMessage& m = rig.ctx.messages[0];
    EXPECT_EQ(m.text, "");
    EXPECT_FALSE(m.bold);
    EXPECT_EQ(m.expiresAt, now + 1000 * kMs);
    EXPECT_EQ(m.hideAt, now + 1000 * kMs);
    ASSERT_NE(m.obit, nullptr);
    EXPECT_EQ(m.obit->leftText, "Ann^7");
    EXPECT_EQ(m.obit->rightText, "Bob^7");
    EXPECT_EQ(m.obit->icon, "killiconmelee");
    EXPECT_EQ(m.obit->leftColor, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(m.obit->rightColor, (std::array<float, 3>{0.5f, 0.5f, 1}));
    EXPECT_EQ(rig.ctx.centrePrintAt, 777);
    EXPECT_EQ(rig.ctx.centrePrintText, "CGAME_YOUKILLED\x15" "Bob^7");

    // One the local player has no part in leaves the centre notice alone.
    obituary.victim = 1;
    obituary.attacker = 2;
    tlm::hud::queueObituaryMessage(rig.ctx, *world, obituary, now, 999);
    EXPECT_EQ(rig.ctx.messages.size(), 2u);
    EXPECT_EQ(rig.ctx.centrePrintAt, 777);
    // Drops the second message and clears the centre notice so that only the first obituary row is
    // drawn below.
    rig.ctx.messages.pop_back();
    rig.ctx.centrePrintAt = -1;

    // Queued 4 s late it shows for about one more second, fading out over its last half.
    rig.nanos = now + 750 * kMs;
    const std::vector<Quad2D> out = draw();
    // "Ann", the icon, "Bob", shadowed; the newest row on 340.
    ASSERT_EQ(out.size(), 6u + 1u + 6u);
    EXPECT_EQ(out[1].color, (Rgba{0, 255, 0, 127})) << "team colour times the fading row colour";
    const Quad2D& icon = out[6];
    EXPECT_EQ(icon.texture, 12);
    EXPECT_EQ(icon.color, (Rgba{255, 255, 255, 127}));
    const float left = 6.0f + 7.5f + 22.5f;  // x, a space and "Ann" at 0.75
    EXPECT_FLOAT_EQ(icon.left, left);
    EXPECT_FLOAT_EQ(icon.right, left + 1.4f * 12.0f);
    EXPECT_FLOAT_EQ(icon.top, 340.0f + (12.0f - 16.8f) / 2.0f);
    EXPECT_EQ(icon.uvTopLeft, (std::array<float, 2>{0, 0}));
    EXPECT_FLOAT_EQ(out[8].left, left + 16.8f + 7.5f + 0.75f) << "Bob after the icon and a space";
    EXPECT_EQ(out[8].color, (Rgba{127, 127, 255, 127}));
    // One nanosecond past expiry, nothing is drawn and the message is removed from the list.
    rig.nanos = now + 1000 * kMs + 1;
    EXPECT_TRUE(draw().empty());
    EXPECT_TRUE(rig.ctx.messages.empty());
}

// An icon with no left text starts at x 6 and is 2.8 * 12 wide. Being flipped swaps its u
// coordinates to run from 1 to 0; v is unchanged.
TEST(ObituaryRows, FlippedIconsSwapTheirHorizontalCoordinates) {
    tlm::test::HudRig rig;
    const tlm::hud::HudFont* font = tlm::hud::loadFont(rig.ctx.fonts, "smallFont");
    ASSERT_NE(font, nullptr);
    tlm::game::ScreenMessage::Obit obit;
    obit.rightText = "v";
    obit.iconSize = {2.8f, 1.4f};
    obit.iconFlipped = true;
    const std::vector<tlm::hud::WindowRow> rows = {{"", 0, 0, &obit}};
    tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
    tlm::hud::drawMessageRows(rig.ctx, frame, rows, 6, 100, 12, *font, {255, 255, 255, 255}, 12, 1);
    ASSERT_EQ(frame.out.size(), 3u) << "no left text: the icon starts at x";
    EXPECT_FLOAT_EQ(frame.out[0].left, 6.0f);
    EXPECT_FLOAT_EQ(frame.out[0].right, 6.0f + 2.8f * 12.0f);
    EXPECT_EQ(frame.out[0].uvTopLeft, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(frame.out[0].uvBottomRight, (std::array<float, 2>{0, 1}));
}

}  // namespace hud_chat_test
