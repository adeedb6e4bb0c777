// Screen messages, the centre print, names under the crosshair and subtitles.

#include "hud/hud_messages.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/world/level_script.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hud_messages_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Nanoseconds per millisecond. Message times and rig.nanos are in nanoseconds, so the tests write
// every time as milliseconds times kMs.
constexpr uint64_t kMs = 1000000ull;

// The glyphs of shadowed text: every second quad.
std::vector<Quad2D> glyphsOf(const std::vector<Quad2D>& out) {
    std::vector<Quad2D> glyphs;
    // Starts at index 1 because each shadowed character is drawn as a black shadow quad followed
    // by its glyph quad, as out[0] and out[1] show in the fade test below.
    for (size_t i = 1; i < out.size(); i += 2) glyphs.push_back(out[i]);
    return glyphs;
}

// The character a test-font glyph quad shows.
char charOf(const Quad2D& q) { return static_cast<char>(static_cast<int>(q.uvTopLeft[0] * 256.0f + 0.5f)); }

// Distinct glyph tops, top to bottom.
std::vector<float> rowTops(const std::vector<Quad2D>& glyphs) {
    // The set sorts and drops repeated tops, so each row counts once however many glyphs it holds.
    // Ascending values run from the top of the screen down.
    std::set<float> tops;
    for (const Quad2D& q : glyphs) tops.insert(q.top);
    return {tops.begin(), tops.end()};
}

// The limit counts characters. A 100-character word stays whole even at limit 70. "aaa bbb" is
// exactly 7 characters and fits 7, but at 6 it breaks in two. Any run of spaces, tabs or line
// feeds separates words, and leading or trailing ones are dropped.
TEST(MessageRows, WordsAreNeverSplitAndColoursCarry) {
    const std::string word(100, 'x');
    EXPECT_EQ(tlm::hud::wrapMessageWords(word, 70, true), std::vector<std::string>{word});
    EXPECT_EQ(tlm::hud::wrapMessageWords("aaa bbb", 7, true), std::vector<std::string>{"aaa bbb"});
    EXPECT_EQ(tlm::hud::wrapMessageWords("  aaa \t bbb\n", 6, true), (std::vector<std::string>{"aaa", "bbb"}));
    EXPECT_TRUE(tlm::hud::wrapMessageWords(" \n ", 70, true).empty());

    // Forty "redN " words under one leading ^1, so the sentence needs more than two rows at 70
    // characters.
    std::string sentence = "^1";
    for (int i = 0; i < 40; ++i) sentence += "red" + std::to_string(i) + " ";
    const std::vector<std::string> rows = tlm::hud::wrapMessageWords(sentence, 70, true);
    ASSERT_GT(rows.size(), 2u);
    for (const std::string& row : rows) {
        EXPECT_EQ(row.substr(0, 2), "^1") << row;
        // The carried two-character code counts towards the 70 limit.
        EXPECT_LE(row.size(), 70u) << row;
        EXPECT_NE(row[2], ' ') << "no space after the carried colour";
    }
    // The last code inside a word carries; subtitles carry none.
    EXPECT_EQ(tlm::hud::wrapMessageWords("a^2b^5c dd", 5, true), (std::vector<std::string>{"a^2b^5c", "^5dd"}));
    EXPECT_EQ(tlm::hud::wrapMessageWords("a^2b^5c dd", 5, false), (std::vector<std::string>{"a^2b^5c", "dd"}));
}

// Eleven plain messages 'a' to 'k' are shown at 1 ns, then one bold message with an obituary
// attached. A second bold message is a prefixed localization key shown at 7 ns; the rig maps KEY_X
// to "translated".
TEST(MessageRows, NewestNineOfTheirWindowWithObituaries) {
    tlm::test::HudRig rig;
    std::vector<tlm::game::ScreenMessage> list;
    for (int i = 0; i < 11; ++i) tlm::game::addScreenMessage(list, std::string(1, static_cast<char>('a' + i)), false, 1);
    tlm::game::addScreenMessage(list, "bold", true, 1);
    list.back().obit = std::make_shared<tlm::game::ScreenMessage::Obit>();
    rig.localization.set("KEY_X", "translated");
    tlm::game::addScreenMessage(list, "\x14KEY_X", true, 7);

    // The plain window keeps only the newest nine plain messages, so 'a' and 'b' are dropped. Rows
    // run from the oldest kept ('c') to the newest ('k').
    const std::vector<tlm::hud::WindowRow> plain = tlm::hud::buildMessageRows(rig.ctx, list, false, 70);
    ASSERT_EQ(plain.size(), 9u);
    EXPECT_EQ(plain.front().text, "c");
    EXPECT_EQ(plain.back().text, "k");
    // Only the two bold messages reach the bold window. The obituary row points at the message's
    // own Obit object.
    const std::vector<tlm::hud::WindowRow> bold = tlm::hud::buildMessageRows(rig.ctx, list, true, 60);
    ASSERT_EQ(bold.size(), 2u);
    EXPECT_EQ(bold[0].text, "") << "an obituary row carries no text";
    EXPECT_EQ(bold[0].obit, list[11].obit.get());
    EXPECT_EQ(bold[1].text, "translated");
    EXPECT_EQ(bold[1].shownAt, 7u);
    // A bold message hides 8000 ms after it is shown. The plain ones end at 5000 ms, as the fade
    // test shows.
    EXPECT_EQ(bold[1].hideAt, 7 + 8000 * kMs);
}

// Messages on the HUD without a World: the plain window's base line is at 100.
class MessageWindows : public ::testing::Test {
protected:
    // Draws the whole HUD at 640 by 480 with a default camera. Only the ctx state set by each test
    // decides what appears.
    std::vector<Quad2D> draw() { return tlm::hud::drawHud(rig.ctx, 640, 480, {}); }

    tlm::test::HudRig rig;
};

TEST_F(MessageWindows, FadeInHoldFadeOutAndExpiry) {
    const uint64_t t = 1000 * kMs;
    struct Case {
        bool bold;
        uint64_t at;  // ms after the start
        int alpha;    // of the glyphs; -1: not drawn
        size_t kept;  // messages in the list after the frame
    };
    // Plain: alpha rises over the first 250 ms (125 ms gives 255 × 0.5 = 127.5, so 127), holds,
    // then falls over the last 250 ms before 5000. At 5000 the message is not drawn but is still
    // kept. Bold messages run the same ramp against their 8000 ms end.
    const std::vector<Case> cases = {
        {false, 0, 0, 1},        {false, 125, 127, 1},   {false, 250, 255, 1},  {false, 4500, 255, 1},
        {false, 4750, 127, 1},   {false, 4999, 0, 1},    {false, 5000, -1, 1},  {true, 4750, 255, 1},
        {true, 7750, 127, 1},    {true, 8000, -1, 1},
    };
    for (const Case& c : cases) {
        rig.ctx.messages.clear();
        tlm::game::addScreenMessage(rig.ctx.messages, "ab", c.bold, t);
        rig.nanos = t + c.at * kMs;
        const std::vector<Quad2D> out = draw();
        EXPECT_EQ(rig.ctx.messages.size(), c.kept) << c.at;
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.at;
            continue;
        }
        // Two characters "ab", each a shadow and a glyph.
        ASSERT_EQ(out.size(), 4u) << c.at;
        EXPECT_EQ(out[1].color, (Rgba{255, 255, 255, static_cast<uint8_t>(c.alpha)})) << c.bold << " " << c.at;
        EXPECT_EQ(out[0].color, (Rgba{0, 0, 0, static_cast<uint8_t>(c.alpha)})) << "the shadow fades alike";
    }
    rig.ctx.messages.clear();
    tlm::game::addScreenMessage(rig.ctx.messages, "ab", false, t);
    // One nanosecond past the 5000 ms end is the first time the message is removed from the list.
    rig.nanos = t + 5000 * kMs + 1;
    EXPECT_TRUE(draw().empty());
    EXPECT_TRUE(rig.ctx.messages.empty()) << "removed once its time has passed";
}

TEST_F(MessageWindows, NewRowsSlideTheOlderOnesUp) {
    const tlm::hud::HudFont* font = tlm::hud::loadFont(rig.ctx.fonts, "smallFont");
    ASSERT_NE(font, nullptr);
    const uint64_t t = 10000 * kMs;
    // The last row in the vector is drawn lowest. 'p' has shownAt and hideAt both 0, yet it is
    // still drawn at full alpha.
    const std::vector<tlm::hud::WindowRow> rows = {{"o", t - 1000 * kMs, t + 4000 * kMs, nullptr},
                                                   {"n", t, t + 5000 * kMs, nullptr},
                                                   {"p", 0, 0, nullptr}};
    struct Case {
        uint64_t at;
        float slide;
    };
    // Glyph tops lie 3 below a row's line: (12 / 16) * (16 - 12).
    for (const Case c : {Case{0, 12}, Case{125, 6}, Case{249, 0}, Case{250, 0}, Case{1000, 0}}) {
        // Only 'n' was shown within the last 250 ms, and all three rows move by the same slide.
        // The slide is 12 (a full row) at 0 ms and 6 at 125 ms, and is already 0 at 249 ms.
        rig.nanos = t + c.at * kMs;
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::hud::drawMessageRows(rig.ctx, frame, rows, 6, 100, 12, *font, {255, 255, 255, 255}, 12, 1);
        const std::vector<Quad2D> glyphs = glyphsOf(frame.out);
        ASSERT_EQ(glyphs.size(), 3u) << c.at;
        // 100 is the base line and 12 the row height passed to drawMessageRows. The newest row's
        // line is one row above the base, lifted down by the slide.
        const float newest = 100 - 12 + c.slide;
        EXPECT_EQ(charOf(glyphs[0]), 'p');
        EXPECT_FLOAT_EQ(glyphs[0].top, newest + 3) << c.at;
        EXPECT_EQ(glyphs[0].color[3], 255) << "a row shown from 0 is always at full alpha";
        EXPECT_FLOAT_EQ(glyphs[1].top, newest - 12 + 3) << c.at;
        EXPECT_FLOAT_EQ(glyphs[2].top, newest - 24 + 3) << c.at;
    }
}

TEST_F(MessageWindows, ElevenMessagesDrawNine) {
    for (int i = 0; i < 11; ++i)
        tlm::game::addScreenMessage(rig.ctx.messages, std::string(1, static_cast<char>('a' + i)), false, 1 + i);
    // Messages are added at 1 to 11 ns. At 2000 ms all are inside their 5000 ms, but only nine
    // rows are drawn.
    rig.nanos = 2000 * kMs;
    const std::vector<Quad2D> glyphs = glyphsOf(draw());
    ASSERT_EQ(glyphs.size(), 9u);
    EXPECT_EQ(charOf(glyphs.front()), 'k') << "newest first, lowest";
    EXPECT_FLOAT_EQ(glyphs.front().top, 91.0f) << "the newest row on 88";
    EXPECT_EQ(charOf(glyphs.back()), 'c');
    // Messages beyond the nine drawn stay in the list; only expiry removes them.
    EXPECT_EQ(rig.ctx.messages.size(), 11u);
}

TEST_F(MessageWindows, PausedOrObjectivesShownHideBothWindowsWhileExpiryRuns) {
    tlm::game::addScreenMessage(rig.ctx.messages, "a", false, 1000 * kMs);
    tlm::game::addScreenMessage(rig.ctx.messages, "b", true, 1000 * kMs);
    // 'c' is shown at 8000 ms, after every frame below. At 2000 ms only 'a' and 'b' are visible,
    // one character each with shadow, so 4 quads.
    tlm::game::addScreenMessage(rig.ctx.messages, "c", true, 1000 * kMs + 7000 * kMs);
    rig.nanos = 2000 * kMs;
    EXPECT_EQ(draw().size(), 4u);
    rig.settings["cl_paused"] = "1";
    EXPECT_TRUE(draw().empty());
    // 'a' ends at 1000 + 5000 = 6000 ms, so by 7000 ms it has been removed even though nothing was
    // drawn.
    rig.nanos = 7000 * kMs;
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(rig.ctx.messages.size(), 2u) << "the plain message expired during the pause";
    rig.settings["cl_paused"] = "0";
    // 'b' still runs until 9000 ms.
    EXPECT_EQ(draw().size(), 2u) << "only 'b' is back: 'c' starts later";

    rig.ctx.objectivesShown = true;
    EXPECT_TRUE(draw().empty());
    // cl_paused is back at "0" here, so only objectivesShown is in play. With cg_drawpaused set to
    // "0", the windows are drawn despite it.
    rig.settings["cg_drawpaused"] = "0";
    EXPECT_EQ(draw().size(), 2u) << "cg_drawpaused 0 keeps the windows";
}

class MessagesInWorld : public tlm::test::LevelScriptTest {
protected:
    tlm::test::HudRig rig;
};

TEST_F(MessagesInWorld, ObjectivesFlagChangeFadesTheWindowsBackIn) {
    rig.ctx.world = world.get();
    // The fixture draws with the view time 50 ms behind levelTime.
    world->levelTime = 1050;  // view time 1000
    tlm::game::addScreenMessage(rig.ctx.messages, "a", false, 1);
    rig.nanos = 1000 * kMs;
    struct Case {
        int64_t changedAt;
        int alpha;  // -1: hidden
    };
    // The windows fade back in over 300 ms after the objectives flag changes. A change at 850
    // gives 150 of 300 ms, so 127. A change at 701 gives 299 ms, so 254. A change at the view time
    // itself hides them.
    for (const Case c : {Case{1000, -1}, Case{850, 127}, Case{701, 254}, Case{700, 255}, Case{0, 255}}) {
        rig.ctx.objectivesChangedAt = c.changedAt;
        const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, {});
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.changedAt;
            continue;
        }
        // The single character "a" as a shadow and a glyph.
        ASSERT_EQ(out.size(), 2u) << c.changedAt;
        EXPECT_EQ(out[1].color[3], c.alpha) << c.changedAt;
    }
}

class MessagesMp : public tlm::test::MpFixture {
protected:
    // Two players facing each other along y in a room, both on the allies.
    void SetUp() override {
        // A room from (-500, -500, -100) to (500, 500, 500). Slots 0 and 1 are then occupied as
        // playing.
        startMp(3, tlm::test::MapBuilder().room({-500, -500, -100}, {500, 500, 500}, 16));
        world->mpState->localClient = 0;
        occupy(0, "playing");
        occupy(1, "playing");
        client(1).name = "Bob";
        for (size_t slot = 0; slot < 2; ++slot) playerEntity(slot).object->set("health", int32_t{100});
        playerEntity(0).object->set("origin", tlm::game::Vec3{0, 0, 0});
        // Bob stands 200 units along +y from the local player.
        playerEntity(1).object->set("origin", tlm::game::Vec3{0, 200, 0});
        // Called after both origins are set and before any frame is drawn.
        world->syncEntityClips();
        rig.ctx.world = world.get();
        camera.origin = {0, 0, 40};
        // Yaw 90 with the camera 40 units up faces +y, towards Bob, so he is under the crosshair
        // by default.
        camera.yaw = 90;
    }

    // The HUD at view time ms.
    std::vector<Quad2D> drawAt(int64_t viewTime) {
        // levelTime is 50 ms ahead of the view time the HUD uses.
        world->levelTime = viewTime + 50;
        return tlm::hud::drawHud(rig.ctx, 640, 480, camera);
    }

    tlm::test::HudRig rig;
    tlm::render::Camera camera;
};

TEST_F(MessagesMp, PlainWindowUnderTheCompass) {
    tlm::game::addScreenMessage(rig.ctx.messages, "a", false, 1);
    rig.nanos = 1000 * kMs;
    // Turning to yaw -90 faces away from Bob, so no crosshair name joins the message quads.
    camera.yaw = -90;
    world->cvars["cg_hudCompassSize"] = "1";
    std::vector<Quad2D> out = drawAt(1000);
    ASSERT_EQ(out.size(), 2u);
    // With no compass menu set, compass size 1 puts the newest row's line at 340.
    EXPECT_FLOAT_EQ(out[1].top, 343.0f) << "the newest row on 340";
    world->cvars["cg_hudCompassSize"] = "";
    EXPECT_FLOAT_EQ(drawAt(1000)[1].top, 343.0f) << "an empty size counts as 1";

    tlm::ui::Menu compass;
    compass.rect = {0, -100, 100, 100};
    rig.ctx.hudMenus.compass = &compass;
    world->cvars["cg_hudCompassSize"] = "2";
    out = drawAt(1000);
    ASSERT_EQ(out.size(), 2u);
    // Traced: 480 − 100 − 100 + 12.5 = 292.5, floored to 292. Minus the row height 12 that gives
    // 280, and the glyph top is 3 below it.
    EXPECT_FLOAT_EQ(out[1].top, 280.0f + 3.0f) << "floor(480 - 100 - 100 + 12.5) - 12";
}

TEST_F(MessagesMp, CentrePrintFadesOverItsLastHundredMilliseconds) {
    camera.yaw = -90;
    rig.ctx.centrePrintText = "hi";
    struct Case {
        int64_t age;
        int alpha;  // -1: cleared
    };
    // The print holds full alpha for 1900 ms, then fades over the last 100. At 1950 ms, 50 of 100
    // ms remain (255 × 0.5, so 127); at 1999 ms, 1 remains (2.55, so 2). Age 2000 clears it. Age
    // -1 puts centrePrintAt 1 ms in the future, which clears it too.
    for (const Case c : {Case{0, 255}, Case{1900, 255}, Case{1950, 127}, Case{1999, 2}, Case{2000, -1}, Case{-1, -1}}) {
        rig.ctx.centrePrintAt = 10000 - c.age;
        const std::vector<Quad2D> out = drawAt(10000);
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.age;
            // Clearing resets centrePrintAt to -1, not only skipping the draw.
            EXPECT_EQ(rig.ctx.centrePrintAt, -1) << c.age;
            continue;
        }
        // "hi" is two characters, each a shadow and a glyph.
        ASSERT_EQ(out.size(), 4u) << c.age;
        EXPECT_EQ(out[1].color[3], c.alpha) << c.age;
        // Centred on 320, top at (180 - 16.2) with glyph scale 13.5 / 16.
        const float g = 13.5f / 16.0f;
        EXPECT_FLOAT_EQ(out[1].left, 320.0f - 10.0f * g + g);
        EXPECT_FLOAT_EQ(out[1].top, 163.8f + 16.0f * g - 12.0f * g);
    }
    // 100 characters are cut to 75, giving 150 quads. With cg_centerPrintY at -40 the text stands
    // 20 lower than in the cases above (top 200 − 16.2 instead of 180 − 16.2).
    rig.ctx.centrePrintText = std::string(100, 'x');
    rig.ctx.centrePrintAt = 10000;
    rig.settings["cg_centerPrintY"] = "-40";
    const std::vector<Quad2D> out = drawAt(10000);
    EXPECT_EQ(out.size(), 150u) << "cut to 75 characters";
    EXPECT_FLOAT_EQ(out[1].top, 200.0f - 16.2f + 4.0f * 13.5f / 16.0f);
}

TEST_F(MessagesMp, CrosshairNameStaysFor150Milliseconds) {
    struct Case {
        int64_t at;
        bool looking;
        int alpha;  // -1: not drawn
    };
    // The cases run in order and share state: looking at Bob at 1000 records him. The name then
    // holds for 50 ms and fades over 100 ms. At 1051, 99 of 100 ms remain (252.45, so 252); at
    // 1100, 50 remain (127); at 1150 it is gone.
    const std::vector<Case> cases = {{1000, true, 255},  {1050, false, 255}, {1051, false, 252},
                                     {1100, false, 127}, {1149, false, 2},   {1150, false, -1}};
    for (const Case& c : cases) {
        camera.yaw = c.looking ? 90.0f : -90.0f;
        const std::vector<Quad2D> out = drawAt(c.at);
        // crosshairClient keeps Bob's slot even after the name stops drawing.
        EXPECT_EQ(rig.ctx.crosshairClient, 1);
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.at;
            continue;
        }
        // "Bob" is three characters, each a shadow and a glyph.
        ASSERT_EQ(out.size(), 6u) << c.at;
        EXPECT_EQ(out[1].color[3], c.alpha) << c.at;
        EXPECT_FLOAT_EQ(out[1].left, 301.0f) << "at cg_drawCrosshairNamesPosX";
    }
    camera.yaw = 90;
    // Turning the setting off hides the name even while looking straight at Bob.
    rig.settings["cg_drawCrosshairNames"] = "0";
    EXPECT_TRUE(drawAt(2000).empty());
}

TEST_F(MessagesMp, EnemyNamesOnlyForSpectators) {
    struct Case {
        const char* local;
        const char* target;
        bool shown;
    };
    // Teammates are named, enemies are not, a spectator sees anyone, and "none" on both sides
    // shows nothing.
    for (const Case c : {Case{"allies", "allies", true}, Case{"allies", "axis", false}, Case{"axis", "allies", false},
                         Case{"spectator", "axis", true}, Case{"none", "none", false}}) {
        playerEntity(0).object->set("sessionteam", c.local);
        playerEntity(1).object->set("sessionteam", c.target);
        EXPECT_EQ(drawAt(3000).size(), c.shown ? 6u : 0u) << c.local << " sees " << c.target;
    }
}

TEST_F(MessageWindows, SubtitlesStayTheirMinimumAndWrapBetweenWords) {
    // A 3000 ms minimum applies: "short" (five characters, 10 quads) is drawn at 3999 ms and gone,
    // with its entry removed, just past 4000 ms.
    rig.ctx.subtitles.push_back({"short", 1000 * kMs, 1.0f});
    rig.nanos = 3999 * kMs;
    EXPECT_EQ(draw().size(), 10u);
    rig.nanos = 4000 * kMs + 1;
    EXPECT_TRUE(draw().empty());
    EXPECT_TRUE(rig.ctx.subtitles.empty());

    std::string text;
    // Words of 1 to 7 'a's in turn until the text reaches 300 characters, enough for several rows
    // at either width.
    for (int i = 0; text.size() < 300; ++i) text += std::string(static_cast<size_t>(1 + i % 7), 'a') + " ";
    rig.localization.set("SUB_KEY", text);
    rig.ctx.subtitles.push_back({"SUB_KEY", 5000 * kMs, 0.0f});
    rig.settings["cg_subtitleWidthStandard"] = "80";
    rig.settings["cg_subtitleWidthWidescreen"] = "30";
    struct Case {
        float width;
        size_t limit;
    };
    // A 640-wide screen uses cg_subtitleWidthStandard (80). The 854-wide one uses
    // cg_subtitleWidthWidescreen (30).
    for (const Case c : {Case{640, 80}, Case{854, 30}}) {
        rig.nanos = 6000 * kMs;
        const std::vector<std::string> rows = tlm::hud::wrapMessageWords(text, c.limit, false);
        const std::vector<Quad2D> glyphs = glyphsOf(tlm::hud::drawHud(rig.ctx, c.width, 480, {}));
        const std::vector<float> tops = rowTops(glyphs);
        // wrapMessageWords without carrying gives the expected rows, and at most ten of them are
        // drawn.
        ASSERT_EQ(tops.size(), std::min<size_t>(rows.size(), 10)) << c.limit;
        for (const std::string& row : rows) EXPECT_LE(row.size(), c.limit);
        // The newest row stands on cg_subtitlePosY: 400 - 12 + 3.
        EXPECT_FLOAT_EQ(tops.back(), 391.0f);
    }
    // cg_subtitles 0 hides the subtitle while it is still within its time.
    rig.settings["cg_subtitles"] = "0";
    EXPECT_TRUE(draw().empty());

    // A minimum beyond the clock's range keeps the subtitle for good instead of wrapping.
    rig.settings["cg_subtitles"] = "";
    rig.settings["cg_subtitleMinTime"] = "1e30";
    rig.ctx.subtitles = {{"x", 1, 0.0f}};
    // The clock is one step below its maximum, and the subtitle still draws as one shadowed
    // character.
    rig.nanos = ~0ull - 1;
    EXPECT_EQ(draw().size(), 2u);
    rig.settings["cg_subtitleMinTime"] = "-5";
    rig.ctx.subtitles = {{"x", 1000 * kMs, 0.0f}};
    rig.nanos = 1000 * kMs;
    EXPECT_TRUE(draw().empty()) << "hidden at its end";
    // At exactly its end time the subtitle is hidden but stays in the list until a later frame.
    EXPECT_EQ(rig.ctx.subtitles.size(), 1u) << "removed only after its end";
    rig.nanos = 1000 * kMs + 1;
    EXPECT_TRUE(draw().empty());
    EXPECT_TRUE(rig.ctx.subtitles.empty()) << "a negative minimum counts as 0";
}

}  // namespace hud_messages_test
