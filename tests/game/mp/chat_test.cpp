/*
 * Tests the multiplayer chat path. It covers the cleaners for free text, player names and received
 * chat, and mpSay's routing of one message to client slots, along with its log. It also covers the
 * script builtins that pack their arguments into a message, and the MpChatBuffer that wraps,
 * scrolls and fades lines. mpSay appends (slot, text) pairs to mpState->chatLines, one line per
 * message to logLines, and a local copy to outbox.localChat; the fixture clears all three between
 * checks. The g_deadChat cvar decides whether a dead player reaches the living.
 */
#include "game/mp/chat.hpp"

#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace chat_test {

TEST(ChatCleanersTest, CleanString) {
    // Colour codes (a caret and a digit) and bytes outside printable ASCII are removed, while a
    // caret before anything else stays. So "^^12" keeps the first caret, drops "^1" and gives
    // "^2".
    const std::pair<std::string, std::string> cases[] = {
        {"^1Red^ Bird\x07", "Red^ Bird"},
        {"^^12", "^2"},
        {"", ""},
        {"end^", "end^"},
        {"\x7f\xff" "a\n", "a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mpCleanString(in), out) << in;
}

TEST(ChatCleanersTest, CleanName) {
    // Names lose leading blanks, blanks beyond three in a row, ^0 codes, a trailing lone caret and
    // unsafe bytes. They are cut to 31 bytes and fall back to UnnamedPlayer when nothing visible
    // is left. The cut comes before the trailing-caret rule: 30 x plus "^1y" cuts to 30 x and a
    // lone caret, which then goes, while 29 x keeps "^1".
    const std::pair<std::string, std::string> cases[] = {
        {"   Bob", "Bob"},
        {"     ", "UnnamedPlayer"},
        {"^0^0", "UnnamedPlayer"},
        {"^1", "UnnamedPlayer"},
        {"", "UnnamedPlayer"},
        {"a     b", "a   b"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {"^1Bob^", "^1Bob"},
        {"^0Bob", "Bob"},
        // Control bytes, DEL, quotes and backslashes never reach commands or logs.
        {"B\"o\\b\x01\x7f\n", "Bob"},
        {"\x01\x02", "UnnamedPlayer"},
        {std::string(30, 'x') + "^1y", std::string(30, 'x')},
        {std::string(29, 'x') + "^1y", std::string(29, 'x') + "^1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mpCleanName(in), out) << in;
}

TEST(ChatCleanersTest, ChatReceived) {
    const std::string long200(200, 'a');
    // Received chat is cut to 149 bytes.
    EXPECT_EQ(mpChatReceived(long200), std::string(149, 'a'));
    EXPECT_EQ(mpChatReceived("a\x19" "b"), "ab");
}

class ChatTest : public tlm::test::MpFixture {
protected:
    // Four begun clients: 0 (local) and 1 playing allies, 2 dead allies, 3 playing axis.
    void startFour() {
        startMp(5);
        occupy(0, "playing", "allies");
        occupy(1, "playing", "allies");
        occupy(2, "dead", "allies");
        occupy(3, "playing", "axis");
        for (size_t slot = 0; slot < 4; ++slot) client(slot).name = "P" + std::to_string(slot);
    }
    // Slots of the queued chat lines, in queue order.
    std::vector<int32_t> recipients() const {
        std::vector<int32_t> out;
        for (const auto& [slot, text] : world->mpState->chatLines) out.push_back(slot);
        return out;
    }
    void clearQueues() {
        world->mpState->chatLines.clear();
        world->mpState->logLines.clear();
        world->outbox.localChat.clear();
    }
};

TEST_F(ChatTest, DeadPlayerReachesOnlyTheNotPlaying) {
    startFour();
    occupy(4, "spectator", "spectator");
    client(4).name = "S";
    mpSay(*world, 2, 0, "hi");
    const std::string message = std::string("\x15\x15^8(\x14GAME_DEAD\x15)") + "P2" + "^7: ^7hi";
    // Without g_deadChat a dead sender reaches only the slots that are not playing: itself and the
    // spectator. Slot 0 is playing, so nothing is queued locally.
    EXPECT_EQ(world->mpState->chatLines,
              (std::vector<std::pair<int32_t, std::string>>{{2, "h " + message}, {4, "h " + message}}));
    EXPECT_EQ(world->mpState->logLines, (std::vector<std::string>{"say;0;2;P2;hi\n"}));
    EXPECT_TRUE(world->outbox.localChat.empty());

    clearQueues();
    world->cvars["g_deadChat"] = "1";
    mpSay(*world, 2, 0, "hi");
    EXPECT_EQ(recipients(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(world->outbox.localChat, (std::vector<std::pair<std::string, std::string>>{{"h", message}}));
}

TEST_F(ChatTest, TeamMessages) {
    startFour();
    mpSay(*world, 0, 1, "go");
    const std::string message = std::string("\x15\x15^8(\x14GAME_ALLIES\x15)") + "P0" + "^7: ^5go";
    // A team message reaches the sender's team, dead slot 2 included, but not axis slot 3.
    EXPECT_EQ(recipients(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(world->mpState->chatLines[0].second, "i " + message);
    EXPECT_EQ(world->mpState->logLines, (std::vector<std::string>{"sayteam;0;0;P0;go\n"}));

    // A spectator's team message goes to everybody that may hear it.
    clearQueues();
    occupy(4, "spectator", "spectator");
    client(4).name = "S";
    world->cvars["g_deadChat"] = "1";
    mpSay(*world, 4, 1, "x");
    EXPECT_EQ(recipients(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(world->mpState->chatLines[0].second,
              std::string("h \x15\x15(\x14GAME_SPECTATOR\x15)") + "S^7: ^7x");
}

TEST_F(ChatTest, RawTextCannotBreakLinesOrQuotes) {
    startFour();
    // Quotes, newlines and carriage returns are dropped before the text is logged or queued. The
    // bytes 0x14, 0x1f and 0x15 pass through.
    mpSay(*world, 1, 0, "a\"b\nc\r\x14" "d\x1f" "e\x15");
    EXPECT_EQ(world->mpState->logLines, (std::vector<std::string>{"say;0;1;P1;abc\x14" "d\x1f" "e\x15\n"}));
    ASSERT_EQ(world->mpState->chatLines.size(), 4u);
    EXPECT_EQ(world->mpState->chatLines[0].second.find_first_of("\"\n\r"), std::string::npos);
}

TEST_F(ChatTest, SilentSlotsAndLogLimit) {
    startFour();
    mpSay(*world, 4, 0, "x");  // free
    mpSay(*world, 9, 0, "x");
    EXPECT_TRUE(world->mpState->chatLines.empty());
    for (int i = 0; i < 1030; ++i) mpSay(*world, 1, 0, std::to_string(i));
    // The log keeps only the newest 1024 lines, so after 1030 messages, messages 0 to 5 are gone.
    ASSERT_EQ(world->mpState->logLines.size(), 1024u);
    EXPECT_EQ(world->mpState->logLines.front(), "say;0;1;P1;6\n");
    EXPECT_EQ(world->mpState->logLines.back(), "say;0;1;P1;1029\n");
}

TEST_F(ChatTest, BuiltinsPackArguments) {
    startFour();
    run("self sayall(\"a\", 5);", of(client(1).player));
    ASSERT_EQ(world->mpState->logLines.size(), 1u);
    // sayall puts 0x14 first and joins its arguments with 0x1f. The error names the entity number,
    // or -1 for an undefined self.
    EXPECT_EQ(world->mpState->logLines[0], "say;0;1;P1;\x14" "a\x1f" "5\n");
    run("self sayteam();", of(client(3).player));
    EXPECT_EQ(world->mpState->logLines[1], "sayteam;0;3;P3;\x14\n");
    Entity* other = spawn("script_origin");
    const std::string notPlayer = "entity " + std::to_string(other->number) + " is not a player";
    expectErrors({{"self sayall(\"a\");", of(other), notPlayer.c_str()},
                  {"self sayteam(\"a\");", Value(), "entity -1 is not a player"},
                  {"self pingplayer();", Value(), "entity -1 is not a player"},
                  {"self pingplayer();", of(client(0).player), "(no error)"}});
}

TEST(ChatBufferTest, WrapsLongLines) {
    MpChatBuffer buffer;
    // add wraps at 90 visible characters (90, 90, 20), and each continuation line starts with ^7.
    // The third argument caps how many lines are kept.
    buffer.add(std::string(200, 'a'), 0, 8, 12000);
    EXPECT_EQ(buffer.head, 3);
    EXPECT_EQ(buffer.lines[0], std::string(90, 'a'));
    EXPECT_EQ(buffer.lines[1], "^7" + std::string(90, 'a'));
    EXPECT_EQ(buffer.lines[2], "^7" + std::string(20, 'a'));

    MpChatBuffer small;
    small.add(std::string(200, 'a'), 0, 2, 12000);
    EXPECT_EQ(small.head - small.tail, 2);
    // frame lists the newest line first, with the colour of its code, 7 here.
    const std::vector<MpChatBuffer::Line> shown = small.frame(0, 2, 12000);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "^7" + std::string(20, 'a'));
    EXPECT_EQ(shown[0].colour, 7);
    EXPECT_EQ(shown[1].text, "^7" + std::string(90, 'a'));
}

TEST(ChatBufferTest, WrapsAtTheLastBlankWithColour) {
    MpChatBuffer buffer;
    buffer.add("^3" + std::string(85, 'a') + " " + std::string(10, 'b'), 0, 8, 12000);
    EXPECT_EQ(buffer.head, 2);
    EXPECT_EQ(buffer.lines[0], "^3" + std::string(85, 'a'));
    EXPECT_EQ(buffer.lines[1], "^3" + std::string(10, 'b'));
    EXPECT_EQ(buffer.frame(0, 8, 12000)[1].colour, 3);

    // A cap of 0 empties the buffer.
    buffer.add("x", 0, 0, 12000);
    EXPECT_EQ(buffer.head, 0);
    EXPECT_TRUE(buffer.frame(0, 8, 12000).empty());
}

TEST(ChatBufferTest, FadesOut) {
    MpChatBuffer buffer;
    buffer.add("hello", 0, 8, 12000);
    // The fourth argument is the line's lifetime, and the line fades over its last 200 ms. At
    // 11900, 100 ms before the 12000 end, alpha is 0.5, and from 12000 on the line is gone. -1 is
    // the colour of a line without a code.
    const std::pair<int64_t, float> cases[] = {{0, 1.0f}, {11800, 1.0f}, {11900, 0.5f}};
    for (const auto& [now, alpha] : cases) {
        const std::vector<MpChatBuffer::Line> shown = buffer.frame(now, 8, 12000);
        ASSERT_EQ(shown.size(), 1u) << now;
        EXPECT_FLOAT_EQ(shown[0].alpha, alpha) << now;
        EXPECT_EQ(shown[0].colour, -1);
    }
    EXPECT_TRUE(buffer.frame(12000, 8, 12000).empty());
    EXPECT_TRUE(buffer.frame(12001, 8, 12000).empty());
    EXPECT_EQ(buffer.tail, 1);  // retired
}

}  // namespace chat_test
