/*
 * Tests of the server console's remote commands, each through a fresh Fixture. The console reads
 * its password from the rcon_password cvar, and the fake host records the calls a command makes. A
 * request yields reply datagrams each starting "print\n", or no value when ignored. The cases
 * cover answers, output splitting, the rate guard and lockout per ip, logging without secrets,
 * word splitting and length cuts.
 */
#include "net/server_console.hpp"

#include "support/fake_console_host.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rcon_test {

using tlm::net::ServerConsole;
using tlm::test::FakeConsoleHost;
using Replies = std::optional<std::vector<std::string>>;

// ip:port form; guard, lockout and sender table key on the ip part only.
constexpr const char* kSender = "10.1.2.3:28960";

struct Fixture {
    // An empty password leaves the cvar unset, which makes every request get the unset answer.
    explicit Fixture(std::string password = "hunter2") {
        if (!password.empty()) console.cvars["rcon_password"] = password;
    }
    // The replies; what the request wrote to standard output goes to `printed`.
    Replies ask(const std::string& request, int64_t now, const std::string& sender = kSender) {
        // Capture brackets only the rcon call, so printed holds exactly what that request logged.
        testing::internal::CaptureStdout();
        Replies replies = console.rcon(request, sender, now);
        printed = testing::internal::GetCapturedStdout();
        return replies;
    }
    std::string printed;
    FakeConsoleHost host;
    ServerConsole console{host};
};

// A single reply datagram, in the optional form rcon returns.
Replies one(const std::string& text) { return std::vector<std::string>{text}; }

TEST(Rcon, PasswordDecidesTheAnswer) {
    struct Case {
        std::string configured;
        std::string request;
        Replies replies;
    };
    // The answer whenever no password is configured, whatever the request holds.
    const std::string unset = "print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n";
    const std::vector<Case> cases = {
        {"", "rcon hunter2 status", one(unset)},
        {"", "rcon", one(unset)},
        {"abc", "rcon abc map mp_farm", one("print\n")},
        {"abc", "rcon abcd map mp_farm", one("print\nInvalid password.\n")},
        {"abc", "rcon ab map mp_farm", one("print\nInvalid password.\n")},
        {"abc", "rcon ABC map mp_farm", one("print\nInvalid password.\n")},
        {"abc", "rcon", one("print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n")},
        {"p%ss", "rcon p%ss map mp_farm", one("print\n")},
        {"p%ss", "rcon p.ss map mp_farm", one("print\nInvalid password.\n")},
        {"abc", "rcon abc", one("print\n")},
        {"abc", "rcon abc nosuch", one("print\n")},
    };
    // A prefix, a longer string or a case change is a wrong password, and a bare "rcon" with a
    // password set asks for login. The right password answers an empty print even with no or an
    // unknown command, and % matches literally.
    for (const Case& c : cases) {
        Fixture f(c.configured);
        EXPECT_EQ(f.ask(c.request, 0), c.replies) << c.request;
        // A command ran only if the host saw exactly loadMap mp_farm, expected just when the
        // password matched and the request names map.
        const bool ran = f.host.takeCalls() == std::vector<std::string>{"loadMap mp_farm"};
        EXPECT_EQ(ran, c.replies == one("print\n") && c.request.find("map") != std::string::npos) << c.request;
    }
}

TEST(Rcon, StatusComesBackInPrintPieces) {
    Fixture f;
    f.host.clientList.push_back({1, 5, 40, 1, "Ann", 10, "10.0.0.9:1000", 77, 25000, "", false});
    const Replies replies = f.ask("rcon hunter2 status", 1000);
    ASSERT_TRUE(replies);
    // Status fits one piece here, so the reply is one print of formatStatus for the host's client
    // list.
    EXPECT_EQ(*replies, std::vector<std::string>{"print\n" + tlm::net::formatStatus("mp_town", f.host.clientList)});
}

TEST(Rcon, LongOutputIsCutInto1200CharacterPieces) {
    Fixture f;
    f.console.cvars["x"] = std::string(3000 - 12, 'v');  // "x" is:"...^7"\n = 3000 characters
    const Replies replies = f.ask("rcon hunter2 x", 0);
    ASSERT_TRUE(replies);
    ASSERT_EQ(replies->size(), 3u);
    // 3000 characters split as 1200, 1200 and 600, each behind the 6-character prefix; joined they
    // equal the console's own capture.
    EXPECT_EQ((*replies)[0].size(), 6u + 1200u);
    EXPECT_EQ((*replies)[1].size(), 6u + 1200u);
    EXPECT_EQ((*replies)[2].size(), 6u + 600u);
    std::string joined;
    for (const std::string& r : *replies) {
        EXPECT_EQ(r.substr(0, 6), "print\n");
        joined += r.substr(6);
    }
    EXPECT_EQ(joined, f.console.capture("x"));
}

TEST(Rcon, GuardHoldsPerSender) {
    struct Case {
        int64_t first;
        int64_t second;
        std::string secondSender;
        bool answered;
    };
    // After an answered request the same ip is ignored for 500 ms: 1499 gets nothing, 1500 is
    // answered. Another port of that ip is also ignored, another ip is answered 1 ms later, and a
    // first request at time 0 still starts the guard.
    const std::vector<Case> cases = {
        {1000, 1499, kSender, false},
        {1000, 1500, kSender, true},
        {1000, 1000, "10.1.2.3:5", false},  // another port of the same ip
        {1000, 1001, "10.1.2.4:28960", true},
        {0, 499, kSender, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_TRUE(f.ask("rcon wrong status", c.first));
        EXPECT_EQ(f.ask("rcon hunter2 status", c.second, c.secondSender).has_value(), c.answered) << c.second;
        EXPECT_TRUE(f.console.rconSeen);
        // lastRconTime moves only when a request is answered, a wrong-password answer included.
        EXPECT_EQ(f.console.lastRconTime, c.answered ? c.second : c.first);
    }
}

TEST(Rcon, FiveWrongPasswordsSilenceTheSender) {
    struct Case {
        int wrong;
        int64_t spacing;
        int64_t retryAfterLast;
        bool answered;
    };
    // Five wrong passwords within 60 s silence the sender for 60 s after the last: at 1000 ms
    // spacing the retry fails at 59999 and works at 60000. At 15000 spacing the first, at 0, is
    // 60000 old when the fifth comes and no longer counts; at 14999 it is 59996 old and does.
    const std::vector<Case> cases = {
        {4, 1000, 1000, true},
        {5, 1000, 1000, false},
        {5, 1000, 59999, false},
        {5, 1000, 60000, true},
        {5, 15000, 1000, true},  // the first wrong one left the 60 s window
        {5, 14999, 1000, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        int64_t now = 0;
        for (int i = 0; i < c.wrong; ++i, now += c.spacing) {
            EXPECT_EQ(f.ask("rcon guess" + std::to_string(i) + " status", now), one("print\nInvalid password.\n"));
        }
        const int64_t last = now - c.spacing;
        EXPECT_EQ(f.ask("rcon hunter2 status", last + c.retryAfterLast).has_value(), c.answered)
            << c.wrong << " " << c.spacing << " " << c.retryAfterLast;
        // This sender's lockout leaves another ip unaffected.
        EXPECT_TRUE(f.ask("rcon hunter2 status", last + 1000, "10.9.9.9:1").has_value());
    }
}

TEST(Rcon, SenderTableIsBounded) {
    Fixture f;
    // Five senders against two slots leave two entries, keeping the most recent ip without its
    // port.
    f.console.rconLimits.senderSlots = 2;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(f.ask("rcon x", i * 10, "10.0.0." + std::to_string(i) + ":1"));
    EXPECT_EQ(f.console.rconSenders.size(), 2u);
    EXPECT_TRUE(f.console.rconSenders.count("10.0.0.4"));
}

TEST(Rcon, StandardOutputNeverShowsAPassword) {
    struct Case {
        std::string request;
        std::string line;
    };
    // The password shows as ***, and so does a new rcon_password value, with words after it
    // dropped; g_password alone is shown. Quotes and a carriage return inside the request are
    // stripped from the logged line.
    const std::vector<Case> cases = {
        {"rcon hunter2 status", "Rcon from 10.1.2.3:28960:\nrcon *** status\n"},
        {"rcon hunter3 status", "Bad rcon from 10.1.2.3:28960:\nrcon *** status\n"},
        {"rcon", "Bad rcon from 10.1.2.3:28960:\nrcon\n"},
        {"rcon hunter2 set rcon_password newpass now", "Rcon from 10.1.2.3:28960:\nrcon *** set rcon_password ***\n"},
        {"rcon hunter2 g_password", "Rcon from 10.1.2.3:28960:\nrcon *** g_password\n"},
        {"rcon hunter2 say \"a\rforged\"", "Rcon from 10.1.2.3:28960:\nrcon *** say aforged\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ask(c.request, 0);
        EXPECT_EQ(f.printed, c.line) << c.request;
    }
}

TEST(Rcon, CommandWordsCannotStartAnotherStatement) {
    struct Case {
        std::string request;
        std::string value;  // of cvar a afterwards
    };
    // A semicolon inside quotes stays in the value and never runs quit. An empty quoted word still
    // counts, giving " b", and // ends the command.
    const std::vector<Case> cases = {
        {"rcon hunter2 set a \"1;quit\"", "1;quit"},
        {"rcon hunter2 set a \"x\\\";quit\"", "x;quit"},
        {"rcon hunter2 set a \"\" b", " b"},  // an empty word stays a word
        {"rcon hunter2 set a \"two words\"", "two words"},
        {"rcon hunter2 set a 1 // quit", "1"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ask(c.request, 0);
        EXPECT_EQ(f.console.cvar("a"), c.value) << c.request;
        for (const std::string& call : f.host.takeCalls()) EXPECT_NE(call, "quit") << c.request;
    }
}

TEST(Rcon, CommandIsCutAt1024Characters) {
    Fixture f;
    // The command is cut to 1024 characters: "set a " takes 6, leaving 1018 v's, and " more" is
    // lost.
    f.ask("rcon hunter2 set a " + std::string(1100, 'v') + " more", 0);
    EXPECT_EQ(f.console.cvar("a"), std::string(1024 - 6, 'v'));
}

TEST(Rcon, RequestTextOfADatagram) {
    // Only the first line counts and text stops at a NUL. Leading spaces stay, the prefix must be
    // lowercase rcon, and text is cut to 1023 characters ("rcon " plus 1018).
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"rcon p%ss status\nsecond line", "rcon p%ss status"},
        {std::string("rcon pw\0status", 14), "rcon pw"},
        {"  rcon pw", "  rcon pw"},
        {"rcon", "rcon"},
        {"getinfo xxx", std::nullopt},
        {"RCON pw", std::nullopt},
        {"", std::nullopt},
        {"rcon " + std::string(2000, 'a'), "rcon " + std::string(1018, 'a')},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(tlm::net::rconRequestText(raw), expected) << raw.substr(0, 30);
    // senderIp drops everything from the colon and returns input without one unchanged.
    EXPECT_EQ(tlm::net::senderIp("1.2.3.4:5"), "1.2.3.4");
    EXPECT_EQ(tlm::net::senderIp("bot"), "bot");
}

}  // namespace rcon_test
