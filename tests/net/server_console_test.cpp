/*
 * Drives ServerConsole against a FakeConsoleHost that records every host call as a text line. Each
 * case runs console lines through capture(), which returns the text they printed, then compares
 * that text and the host calls. The fixture holds three clients (slots 0, 2 and 3, with Zed still
 * connecting), two script files, sv_maxclients 8, and one map the host claims to have. The cases
 * cover cvars, scripts, maps, kicks, chat and status output. Free helpers such as argsAfterFirst,
 * stripColors and CaseLess are tested directly.
 */
#include "net/server_console.hpp"

#include "support/fake_console_host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace server_console_test {

using tlm::net::ConsoleClient;
using tlm::net::ServerConsole;
using tlm::test::FakeConsoleHost;
using Lines = std::vector<std::string>;

ConsoleClient client(int slot, std::string name, int state, std::string userinfo = {}) {
    ConsoleClient c;
    c.slot = slot;
    c.name = std::move(name);
    c.state = state;
    c.userinfo = std::move(userinfo);
    return c;
}

// Slot 0's userinfo holds two password keys and a key with no value, which the dumpuser case
// prints. loop.cfg execs itself, to test the nesting limit.
struct Fixture {
    Fixture() {
        host.clientList = {client(0, "^1Red^7Baron", 1, "\\name\\^1Red^7Baron\\rate\\25000\\password\\hunter2\\G_PassWord\\x\\snaps"),
                           client(2, "Bot1", 1), client(3, "Zed", 0)};
        host.files["server.cfg"] = "set a 1\nset b 2";
        host.files["loop.cfg"] = "exec loop";
        console.cvars["sv_maxclients"] = "8";
        host.existing = {"mp_broken"};
    }
    // Runs the lines in order; their output, and the host calls they made.
    std::string run(const Lines& lines) {
        std::string out;
        for (const std::string& line : lines) out += console.capture(line);
        return out;
    }
    FakeConsoleHost host;
    ServerConsole console{host};
};

// One scenario: the lines to run, their joined output, and the host calls they must cause, in
// order.
struct Case {
    Lines lines;
    std::string output;
    Lines calls;
};

const std::string kKickUsage = "Usage: kick <player name>\nkick all = kick everyone\n";

// The table fixes the command grammar. set collapses runs of spaces in values, and a bare cvar
// name prints its value with ^7 appended. Values of names containing "password" show as ***,
// unless they are empty. ';' splits commands outside quotes, "//" ends the line, and CR acts like
// LF. Usage lines echo the command as typed, except for set/seta and banUser. Names match with
// case and colour codes ignored.
TEST(ServerConsole, CommandsGiveTheirTextsAndHostCalls) {
    const std::vector<Case> cases = {
        {{"set Foo a   b    c", "foo"}, "\"foo\" is:\"a b c^7\"\n", {"cvarChanged Foo a b c"}},
        {{"set lower v", "LOWER"}, "\"LOWER\" is:\"v^7\"\n", {"cvarChanged lower v"}},
        {{"set rcon_password s3cret", "rcon_password"}, "\"rcon_password\" is:\"***^7\"\n",
         {"cvarChanged rcon_password s3cret"}},
        {{"set G_PassWord x", "g_password"}, "\"g_password\" is:\"***^7\"\n", {"cvarChanged G_PassWord x"}},
        {{"set sv_privatePassword \"\"", "sv_privatepassword"}, "\"sv_privatepassword\" is:\"^7\"\n",
         {"cvarChanged sv_privatePassword "}},
        {{"set x"}, "USAGE: set <variable> <value>\n", {}},
        {{"SETA x"}, "USAGE: seta <variable> <value>\n", {}},
        {{"set a 1; set b 2", "a", "b"}, "\"a\" is:\"1^7\"\n\"b\" is:\"2^7\"\n", {"cvarChanged a 1", "cvarChanged b 2"}},
        {{"set a \"x;y\"", "a"}, "\"a\" is:\"x;y^7\"\n", {"cvarChanged a x;y"}},
        {{"set a 1 // set b 2", "b"}, "", {"cvarChanged a 1"}},
        {{"set a 1\rset b 2"}, "", {"cvarChanged a 1", "cvarChanged b 2"}},
        {{"set a 1", "a two words"}, "", {"cvarChanged a 1", "cvarChanged a two words"}},
        {{"exec server", "b"}, "execing server.cfg\n\"b\" is:\"2^7\"\n", {"readFile server.cfg", "cvarChanged a 1", "cvarChanged b 2"}},
        {{"exec maps.txt"}, "couldn't exec maps.txt\n", {"readFile maps.txt"}},
        {{"exec ../secret"}, "couldn't exec ../secret\n", {}},
        {{"exec cfg/../../b.cfg"}, "couldn't exec cfg/../../b.cfg\n", {}},
        {{"exec /etc/passwd.x"}, "couldn't exec /etc/passwd.x\n", {}},
        {{"exec"}, "exec <filename> : execute a script file\n", {}},
        {{"exec a b"}, "exec <filename> : execute a script file\n", {}},
        {{"quit"}, "", {"quit"}},
        {{"map mp_harbor"}, "", {"loadMap mp_harbor"}},
        {{"devmap nowhere"}, "Can't find map maps/mp/nowhere.d3dbsp\n", {"loadMap nowhere"}},
        {{"map mp_broken"}, "", {"loadMap mp_broken"}},  // the host reports why it did not load
        {{"map ../mp_broken"}, "Can't find map maps/mp/../mp_broken.d3dbsp\n", {}},
        {{"map"}, "", {}},
        {{"fast_restart"}, "", {"restartMap fast"}},
        {{"Map_Restart"}, "", {"restartMap"}},
        {{"heartbeat"}, "", {}},
        {{"kick all"}, "", {"kick 0 EXE_PLAYERKICKED", "kick 2 EXE_PLAYERKICKED", "kick 3 EXE_PLAYERKICKED"}},
        {{"kick ALL"}, "", {"kick 0 EXE_PLAYERKICKED", "kick 2 EXE_PLAYERKICKED", "kick 3 EXE_PLAYERKICKED"}},
        {{"banuser all"}, "Player all is not on the server\n", {}},
        {{"kick redbaron"}, "", {"kick 0 EXE_PLAYERKICKED"}},
        {{"tempbanuser ^1RED^7baron"}, "", {"kick 0 EXE_PLAYERKICKED"}},
        {{"onlykick bot1"}, "", {"kick 2 EXE_PLAYERKICKED"}},
        {{"banuser Zed"}, "Can't ban user, GUID is 0\n", {}},
        {{"kick nobody"}, "Player nobody is not on the server\n", {}},
        {{"kick"}, kKickUsage, {}},
        {{"KICK a b"}, "Usage: KICK <player name>\nKICK all = kick everyone\n", {}},
        {{"banuser"}, "Usage: banUser <player name>\n", {}},
        {{"clientkick 2"}, "", {"kick 2 EXE_PLAYERKICKED"}},
        {{"tempbanclient 3"}, "", {"kick 3 EXE_PLAYERKICKED"}},
        {{"clientkick 2a"}, "Bad slot number: 2a\n", {}},
        {{"clientkick -1"}, "Bad slot number: -1\n", {}},
        {{"clientkick \"\""}, "Bad slot number: \n", {}},
        {{"clientkick 8"}, "Bad client slot: 8\n", {}},
        {{"clientkick 5"}, "Client 5 is not active\n", {}},
        {{"banclient 0"}, "Can't ban user, GUID is 0\n", {}},
        {{"clientkick"}, "Usage: clientkick <client number>\n", {}},
        {{"banclient 1 2"}, "Usage: banClient <client number>\n", {}},
        {{"say hello   there"}, "", {"serverCommand -1 h \"console: hello   there\""}},
        {{"say \"quoted text\""}, "", {"serverCommand -1 h \"console: quoted text\""}},
        {{"say \"open end"}, "", {"serverCommand -1 h \"console: open en\""}},
        {{"say"}, "", {}},
        {{"tell 0 hi  there"}, "", {"serverCommand 0 h \"console: hi  there\""}},
        {{"tell 0 \"quoted\""}, "", {"serverCommand 0 h \"console: quoted\""}},
        {{"tell 3 hi"}, "", {}},  // still connecting
        {{"tell 0"}, "", {}},
        {{"dumpuser"}, "Usage: info <userid>\n", {}},
        {{"dumpuser nobody"}, "", {}},
        {{"dumpuser ^2redBARON"},
         "userinfo\n--------\n"
         "name                ^1Red^7Baron\n"
         "rate                25000\n"
         "password            ***\n"
         "G_PassWord          ***\n"
         "snaps               \n",
         {}},
        {{"addtestclient 3"}, "", {"addTestClient", "addTestClient", "addTestClient"}},
        {{"addtestclient"}, "", {"addTestClient"}},
        {{"addtestclient 0"}, "", {"addTestClient"}},
        {{"unbanuser"}, "Usage: unban <client name>\n", {}},
        {{"unbanuser x"}, "", {}},
        {{"no such command"}, "", {}},
        {{"debugdamage 0 1 2"}, "", {}},  // without TLM_DEBUG_DAMAGE
    };
    // A new fixture per case keeps cvars and host calls from leaking between cases. A room of 5
    // lets every addtestclient in the table succeed.
    for (const Case& c : cases) {
        Fixture f;
        f.host.testClientRoom = 5;
        EXPECT_EQ(f.run(c.lines), c.output) << c.lines[0];
        EXPECT_EQ(f.host.takeCalls(), c.calls) << c.lines[0];
    }
}

// With room for two, the third addTestClient call is refused, and the loop stops there instead of
// making all five.
TEST(ServerConsole, TestClientsStopAtTheFirstRefusal) {
    Fixture f;
    f.host.testClientRoom = 2;
    f.run({"addtestclient 5"});
    EXPECT_EQ(f.host.takeCalls(), (Lines{"addTestClient", "addTestClient", "addTestClient"}));
}

// Every server command prints the same refusal when the server is not running, and calls nothing
// on the host. map is the exception: it still reaches loadMap, because it is what starts a server.
TEST(ServerConsole, ServerCommandsNeedARunningServer) {
    for (const std::string line : {"status", "map_restart", "fast_restart", "kick all", "banuser x", "clientkick 1",
                                   "say hi", "tell 0 hi", "dumpuser x", "serverinfo", "addtestclient 2"}) {
        Fixture f;
        f.host.isRunning = false;
        EXPECT_EQ(f.console.capture(line), "Server is not running.\n") << line;
        EXPECT_EQ(f.host.takeCalls(), Lines{}) << line;
    }
    Fixture f;
    f.host.isRunning = false;
    EXPECT_EQ(f.console.capture("map mp_farm"), "");
    EXPECT_EQ(f.host.takeCalls(), Lines{"loadMap mp_farm"});
}

// loop.cfg execs itself. The file is read 17 times, the 18th exec is refused, and the depth
// counter unwinds back to 0 once the chain ends.
TEST(ServerConsole, ExecNestsSeventeenDeep) {
    Fixture f;
    std::string expected;
    for (int i = 0; i < 17; ++i) expected += "execing loop.cfg\n";
    expected += "couldn't exec loop.cfg\n";
    EXPECT_EQ(f.console.capture("exec loop"), expected);
    EXPECT_EQ(f.host.takeCalls().size(), 17u);
    EXPECT_EQ(f.console.execDepth, 0);
}

// The switch is read from the environment. Both cases give a player by name or slot (redbaron
// becomes 0, ZED becomes 3), and "5x" yields 5. A host refusal prints a message, while a stopped
// server prints nothing at all. unsetenv runs even after a failed EXPECT, so later tests see the
// switch off.
TEST(ServerConsole, DebugDamageNeedsItsSwitch) {
    setenv("TLM_DEBUG_DAMAGE", "1", 1);
    const std::vector<Case> cases = {
        {{"debugdamage redbaron -1 30"}, "debugdamage redbaron -1 30\n", {"debugDamage 0 -1 30"}},
        {{"debugdamage 2 ZED 5x"}, "debugdamage 2 ZED 5x\n", {"debugDamage 2 3 5"}},
        {{"debugdamage 1 2"}, "", {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_EQ(f.run(c.lines), c.output) << c.lines[0];
        EXPECT_EQ(f.host.takeCalls(), c.calls) << c.lines[0];
    }
    Fixture f;
    f.host.damageWorks = false;
    EXPECT_EQ(f.console.capture("debugdamage 0 1 2"), "debugdamage: no such client\n");
    f.host.isRunning = false;
    EXPECT_EQ(f.console.capture("debugdamage 0 1 2"), "");
    unsetenv("TLM_DEBUG_DAMAGE");
}

// The golden rows show pings above 9999 printed as 9999, connecting and zombie slots shown as CNCT
// and ZMBI, every name closed with ^7, names longer than the column left whole, and a control byte
// dropped from a name. The same text must come from formatStatus and from the status command.
TEST(ServerConsole, StatusTextMatchesTheTable) {
    std::vector<ConsoleClient> clients(4);
    clients[0] = {0, 12, 48, 1, "^1Red^7Baron", 50, "192.168.1.20:28960", 1234, 25000, "", false};
    clients[1] = {3, -2, 12000, 1, "ABCDEFGHIJKLMNOPQRST", 0, "bot", 0, 0, "", true};
    clients[2] = {11, 0, 0, 0, "new", 1500, "10.0.0.1:1", 65535, 5000, "", false};
    clients[3] = {5, 0, 0, 2, "a\nb", 0, "1.2.3.4:5", 7, 0, "", false};  // a control byte cannot start a line
    const std::string golden =
        "map: mp_town\n"
        "num score ping guid   name            lastmsg address               qport rate\n"
        "--- ----- ---- ------ --------------- ------- --------------------- ----- -----\n"
        "  0    12   48      0 ^1Red^7Baron^7             50 192.168.1.20:28960     1234 25000\n"
        "  3    -2 9999      0 ABCDEFGHIJKLMNOPQRST^7       0 bot                       0     0\n"
        " 11     0 CNCT      0 new^7                1500 10.0.0.1:1            65535  5000\n"
        "  5     0 ZMBI      0 ab^7                    0 1.2.3.4:5                 7     0\n"
        "\n";
    EXPECT_EQ(tlm::net::formatStatus("mp_town", clients), golden);

    Fixture f;
    f.host.clientList = clients;
    EXPECT_EQ(f.console.capture("status"), golden);
}

// Only published settings appear, in a fixed order and with the fixed spelling, so SV_HOSTNAME is
// listed as sv_hostname. Empty and unpublished cvars are left out. A name that only starts with
// sv_privateClients does not count as it.
TEST(ServerConsole, ServerInfoListsThePublishedSettingsInOrder) {
    Fixture f;
    f.console.cvars["SV_HOSTNAME"] = "Test";
    f.console.cvars["g_gametype"] = "tdm";
    f.console.cvars["sv_pure"] = "";
    f.console.cvars["other"] = "x";
    EXPECT_EQ(f.console.serverInfo(), "\\g_gametype\\tdm\\sv_hostname\\Test\\sv_maxclients\\8");
    EXPECT_EQ(f.console.capture("serverinfo"),
              "Server info settings:\n"
              "g_gametype          tdm\n"
              "sv_hostname         Test\n"
              "sv_maxclients       8\n");
    f.console.cvars["sv_privateClientsXX"] = "1";
    f.console.cvars["sv_privateClients"] = "2";
    EXPECT_NE(f.console.capture("serverinfo").find("sv_privateClients   2\n"), std::string::npos);
}

// A second set under another spelling updates the existing entry, and the map key keeps the first
// spelling. Missing cvars read as an empty string. CaseLess lowers letters before comparing bytes,
// so '_' sorts below 'z'. Bytes compare unsigned, so 0xC0 sorts above 'a'.
TEST(ServerConsole, CvarNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    Fixture f;
    f.console.setCvar("Sv_HostName", "One");
    f.console.setCvar("SV_HOSTNAME", "Two");
    ASSERT_EQ(f.console.cvars.size(), 2u);
    EXPECT_EQ(f.console.cvars.begin()->first, "Sv_HostName");
    EXPECT_EQ(f.console.cvar("sv_hostname"), "Two");
    EXPECT_EQ(f.console.cvar("missing"), "");
    EXPECT_EQ(f.host.takeCalls(), (Lines{"cvarChanged Sv_HostName One", "cvarChanged SV_HOSTNAME Two"}));

    const tlm::net::CaseLess less;
    EXPECT_TRUE(less("abc", "ABCD"));
    EXPECT_FALSE(less("ABCD", "abc"));
    EXPECT_FALSE(less("ABC", "abc"));
    EXPECT_TRUE(less("_", "Z"));  // letters lower-cased before the byte compare
    EXPECT_TRUE(less("a", "\xC0"));
}

// capture collects the text in place of the output callback, which gets nothing during it. The
// callback is restored afterwards, so a plain execute reaches it again.
TEST(ServerConsole, CaptureRestoresTheOutput) {
    Fixture f;
    std::string seen;
    f.console.output = [&](const std::string& text) { seen += text; };
    EXPECT_EQ(f.console.capture("set x; exec"), "USAGE: set <variable> <value>\nexec <filename> : execute a script file\n");
    f.console.execute("exec");
    EXPECT_EQ(seen, "exec <filename> : execute a script file\n");
}

// Leading whitespace and the first token are skipped, and a quoted first token counts as one.
// Trailing whitespace is trimmed, but inner spacing and later quotes are kept. An unclosed first
// quote leaves nothing.
TEST(ConsoleText, ArgsAfterFirst) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"say hello  world  ", "hello  world"},
        {"  \tsay\t x", "x"},
        {"\"two words\" rest", "rest"},
        {"\"unclosed rest", ""},
        {"single", ""},
        {"", ""},
        {"a \"q\" b", "\"q\" b"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tlm::net::argsAfterFirst(text), expected) << text;
}

// Only '^' followed by a digit is removed, so in "^^12" the first caret stays and "^1" goes.
// joinFrom past the end gives an empty string.
TEST(ConsoleText, StripColorsAndHelpers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"^1Red^7", "Red"}, {"a^b", "a^b"}, {"^", "^"}, {"x^", "x^"}, {"^^12", "^2"}, {"^a^9", "^a"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tlm::net::stripColors(text), expected) << text;
    EXPECT_EQ(tlm::net::joinFrom({"a", "b", "c"}, 1), "b c");
    EXPECT_EQ(tlm::net::joinFrom({"a"}, 3), "");
    EXPECT_TRUE(tlm::net::ieq("MiXeD", "mixed"));
    EXPECT_FALSE(tlm::net::ieq("mixed", "mixe"));
}

}  // namespace server_console_test
