/*
 * Tests how the server answers out-of-band text requests, and the builders it uses for those
 * replies. The info and status builders are checked for key order, which keys appear, cleaned
 * player names and a size cap on the datagram. A ConnectionlessServer is driven through handle()
 * with an address and a text while its now field is set by hand, and its challenge table and its
 * per-sender and status rate limits are read directly. A connect must carry the accepted protocol
 * and the challenge issued to the same ip and port. The game password check is tested on its own.
 */
#include "net/connectionless.hpp"
#include "net/infostring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using tlm::net::buildInfoResponse;
using tlm::net::buildStatusResponse;
using tlm::net::ConnectionlessServer;
using tlm::net::gamePasswordRejection;
using tlm::net::kChallengeSlots;
using tlm::net::kStatusDatagramLimit;
using tlm::net::PlayerStatus;
using tlm::net::ServerInfo;

namespace connectionless_test {

using Address = ConnectionlessServer::Address;

const Address kAlice{0x0A000001, 28960};

// Limits that no test of the replies reaches.
ConnectionlessServer unlimited() {
    // Large bursts keep rate limiting from refusing any reply in tests that send many requests.
    ConnectionlessServer s;
    s.limits.senderBurst = 1'000'000;
    s.limits.statusBurst = 1'000'000;
    return s;
}

int32_t challengeOf(const std::optional<std::string>& reply) {
    EXPECT_TRUE(reply.has_value());
    const std::string prefix = "challengeResponse ";
    EXPECT_EQ(reply.value_or("").rfind(prefix, 0), 0u);
    // A missing reply yields 0 only after the expectations above have failed.
    return reply ? int32_t(std::stoll(reply->substr(prefix.size()))) : 0;
}

// Protocol defaults to 118, which the server accepts; 117 is refused below.
std::string connectText(int32_t challenge, int32_t qport = 5, std::string_view protocol = "118") {
    std::string info;
    tlm::net::infoSetValueForKey(info, "name", "bob");
    tlm::net::infoSetValueForKey(info, "protocol", protocol);
    tlm::net::infoSetValueForKey(info, "challenge", std::to_string(challenge));
    tlm::net::infoSetValueForKey(info, "qport", std::to_string(qport));
    return "connect \"" + info + "\"";
}

}  // namespace connectionless_test

using namespace connectionless_test;

TEST(ConnectionlessServer, InfoReplyListsItsKeysInOrder) {
    ServerInfo info;
    // With defaults the challenge key appears only when non-empty, and mapname, clients and the
    // other optional keys are absent.
    EXPECT_EQ(buildInfoResponse(info, "xyz"),
              "infoResponse\n\\challenge\\xyz\\protocol\\118\\hostname\\talmora\\sv_maxclients\\20\\gametype\\dm"
              "\\hw\\1\\mod\\0\\voice\\0");

    info.hostname = "Box \"one\"";
    info.mapname = "mp_town";
    info.gametype = "tdm";
    info.clients = 3;
    info.maxClients = 0;
    info.pure = true;
    info.minPing = 10;
    info.maxPing = 300;
    info.game = "mods/x";
    info.allowAnonymous = true;
    info.consoleDisabled = true;
    info.password = true;
    info.friendlyFire = 2;
    info.killcam = 1;
    info.mod = 1;
    info.voice = 3;
    // Double quotes are stripped from the hostname, maxClients 0 leaves out sv_maxclients, and
    // every optional key that is set appears in a fixed order.
    EXPECT_EQ(buildInfoResponse(info, ""),
              "infoResponse\n\\protocol\\118\\hostname\\Box one\\mapname\\mp_town\\clients\\3\\gametype\\tdm\\pure\\1"
              "\\minPing\\10\\maxPing\\300\\game\\mods/x\\sv_allowAnonymous\\1\\con_disabled\\1\\pswrd\\1\\ff\\2"
              "\\kc\\1\\hw\\1\\mod\\1\\voice\\3");
}

TEST(ConnectionlessServer, StatusReplyHasCvarsThenCleanPlayerLines) {
    ServerInfo info;
    info.cvars = {{"sv_hostname", "box"}, {"g_gametype", "sd"}};
    info.mod = 2;
    // Quotes, newlines, tabs and 0x7f are removed from names, so the second name cannot close its
    // quote and begin a new "0 0" player line.
    info.players = {{12, 48, "alice"}, {-3, 999, "b\"ob\n0 0 \"forged"}, {0, 0, "tab\there\x7f"}};
    EXPECT_EQ(buildStatusResponse(info, "xxx"),
              "statusResponse\n\\sv_hostname\\box\\g_gametype\\sd\\challenge\\xxx\\pswrd\\0\\mod\\2\n"
              "12 48 \"alice\"\n"
              "-3 999 \"bob0 0 forged\"\n"
              "0 0 \"tabhere\"\n");
    info.password = true;
    info.players.clear();
    EXPECT_EQ(buildStatusResponse(info, ""),
              "statusResponse\n\\sv_hostname\\box\\g_gametype\\sd\\pswrd\\1\\mod\\2\n");
}

TEST(ConnectionlessServer, StatusReplyFitsOneBrowserDatagramAtWholeLines) {
    ServerInfo info;
    for (int i = 0; i < 2000; ++i) info.players.push_back({i, 50, std::string(size_t(20 + i % 30), 'n')});
    const std::string reply = buildStatusResponse(info, "c");
    const size_t datagram = 4 + reply.size();
    EXPECT_LE(datagram, kStatusDatagramLimit);
    ASSERT_EQ(reply.back(), '\n');
    // The next player's line would not have fitted.
    const size_t lines = size_t(std::count(reply.begin(), reply.end(), '\n')) - 2;
    ASSERT_LT(lines, info.players.size());
    const PlayerStatus& next = info.players[lines];
    // A line is the score digits, " 50 " (4 bytes), then the quoted name and newline (3 bytes);
    // player 57 takes 2 + 4 + 47 + 3 = 56 bytes.
    const size_t nextLine = std::to_string(next.score).size() + 4 + next.name.size() + 3;
    EXPECT_GT(datagram + nextLine, kStatusDatagramLimit);
}

TEST(ConnectionlessServer, GetChallengeKeepsOneNumberPerSender) {
    ConnectionlessServer s = unlimited();
    const int32_t first = challengeOf(s.handle(kAlice, "getchallenge extra words", nullptr));
    EXPECT_NE(first, 0);
    EXPECT_EQ(s.challengeFor(kAlice), first);
    s.now = 5000;
    EXPECT_EQ(challengeOf(s.handle(kAlice, "getchallenge", nullptr)), first);
    // Asking again returns the same number and keeps its time at 0 instead of the new now.
    EXPECT_EQ(s.challenges[0].time, 0);  // not renewed
    const Address otherPort{kAlice.ip, 28961};
    const int32_t second = challengeOf(s.handle(otherPort, "getchallenge", nullptr));
    EXPECT_NE(second, first);
    EXPECT_EQ(s.challengeFor(otherPort), second);
    // Entries are keyed on ip and port together, an address without an entry reads as 0, and the
    // table always has kChallengeSlots entries.
    EXPECT_EQ(s.challengeFor({kAlice.ip, 1}), 0);
    EXPECT_EQ(s.challenges.size(), kChallengeSlots);
}

TEST(ConnectionlessServer, ChallengesComeFromTheSystem) {
    // Servers built alike, asked alike, hand out different numbers: nothing predicts them.
    std::set<int32_t> seen;
    for (int i = 0; i < 8; ++i) {
        ConnectionlessServer s = unlimited();
        seen.insert(challengeOf(s.handle(kAlice, "getchallenge", nullptr)));
    }
    EXPECT_GT(seen.size(), 1u);
    EXPECT_EQ(seen.count(0), 0u);
}

TEST(ConnectionlessServer, FullTableReplacesTheOldestEntry) {
    ConnectionlessServer s = unlimited();
    s.now = 40000;
    for (size_t i = 0; i < kChallengeSlots; ++i) {
        s.challenges[i] = {{0x0B000000u + uint32_t(i), 1000}, int32_t(i) + 1, 30000 + int32_t(i), true};
    }
    s.challenges[700].time = 20000;
    s.challenges[900].time = 20000;  // as old: the first of equals goes
    const Address newcomer{0x0C000001, 2000};
    const int32_t challenge = challengeOf(s.handle(newcomer, "getchallenge", nullptr));
    // Of the two oldest entries, the newcomer takes slot 700, the lower index, stamped with now;
    // 900 still answers with 901.
    EXPECT_EQ(s.challenges[700].address, newcomer);
    EXPECT_EQ(s.challenges[700].challenge, challenge);
    EXPECT_EQ(s.challenges[700].time, 40000);
    EXPECT_EQ(s.challengeFor({0x0B000000u + 700, 1000}), 0);
    EXPECT_EQ(s.challengeFor({0x0B000000u + 900, 1000}), 901);
}

TEST(ConnectionlessServer, ConnectChecksProtocolAndChallenge) {
    ConnectionlessServer s = unlimited();
    const int32_t challenge = challengeOf(s.handle(kAlice, "getchallenge", nullptr));
    const std::string versionError = std::string("error\nEXE_SERVER_IS_DIFFERENT_VER") + char(0x15) + "1.3\n";
    struct Case {
        Address from;
        std::string text;
        std::optional<std::string> reply;
    };
    // With no protocol key, another protocol, or no text at all, the version error comes even when
    // the challenge is right. A challenge matches only the exact ip and port it was issued to, and
    // 0 is refused. Empty, indented, upper-case or unknown texts get no reply.
    const Case cases[] = {
        {kAlice, "connect \"\\name\\bob\\challenge\\" + std::to_string(challenge) + "\"", versionError},
        {kAlice, connectText(challenge, 5, "117"), versionError},
        {kAlice, "connect", versionError},
        {kAlice, connectText(challenge + 1), "error\nEXE_BAD_CHALLENGE"},
        {{kAlice.ip, 28961}, connectText(challenge), "error\nEXE_BAD_CHALLENGE"},
        {{kAlice.ip + 1, 28960}, connectText(challenge), "error\nEXE_BAD_CHALLENGE"},
        {kAlice, connectText(0), "error\nEXE_BAD_CHALLENGE"},
        {kAlice, connectText(challenge, 77), "connectResponse"},
        {kAlice, connectText(challenge, 77), "connectResponse"},  // a connect consumes nothing
        {kAlice, "", std::nullopt},
        {kAlice, "   // getinfo", std::nullopt},
        {kAlice, "GETINFO", std::nullopt},
        {kAlice, "rcon secret status", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConnectionlessServer::ConnectRequest request;
        // request is filled only on success, so a failed case leaves its challenge at the default
        // 0.
        EXPECT_EQ(s.handle(c.from, c.text, &request), c.reply);
        if (c.reply == "connectResponse") {
            EXPECT_EQ(request.address, kAlice);
            EXPECT_EQ(request.qport, 77);
            EXPECT_EQ(request.challenge, challenge);
            EXPECT_EQ(tlm::net::infoValueForKey(request.userinfo, "name"), "bob");
        } else {
            EXPECT_EQ(request.challenge, 0);
        }
    }
    EXPECT_EQ(s.challengeFor(kAlice), challenge);
}

TEST(ConnectionlessServer, OldChallengesAdmitNoConnectAndAreRenewed) {
    ConnectionlessServer s = unlimited();
    // Starting 20000 below the int32 maximum makes now wrap during the 60000 ms that follow, so
    // age is measured across the wrap.
    s.now = std::numeric_limits<int32_t>::max() - 20000;  // the clock wraps within the lifetime
    const int32_t first = challengeOf(s.handle(kAlice, "getchallenge", nullptr));
    s.now = static_cast<int32_t>(uint32_t(s.now) + 60000u);
    // At an age of exactly 60000 ms the challenge still admits a connect, and getchallenge hands
    // back the same number.
    EXPECT_EQ(s.handle(kAlice, connectText(first), nullptr), "connectResponse");
    EXPECT_EQ(challengeOf(s.handle(kAlice, "getchallenge", nullptr)), first);
    s.now = static_cast<int32_t>(uint32_t(s.now) + 1u);
    // At 60001 ms the connect is refused, and the next getchallenge renews entry 0 with a new
    // number stamped with now.
    EXPECT_EQ(s.handle(kAlice, connectText(first), nullptr), "error\nEXE_BAD_CHALLENGE");
    const int32_t second = challengeOf(s.handle(kAlice, "getchallenge", nullptr));
    EXPECT_NE(second, first);
    EXPECT_EQ(s.challenges[0].time, s.now);
    EXPECT_EQ(s.challenges[1].inUse, false);  // renewed in its own entry
    EXPECT_EQ(s.handle(kAlice, connectText(second), nullptr), "connectResponse");
}

TEST(ConnectionlessServer, EachSenderIpGetsTenAnswersASecondInBurstsOfTwenty) {
    ConnectionlessServer s;
    const Address otherPort{kAlice.ip, 1};
    const Address bob{0x0A000002, 28960};
    struct Step {
        int32_t now;
        Address from;
        std::string text;
        int answered;  // of `count` requests
        int count;
    };
    // Each ip starts with 20 answers and regains one every 100 ms, up to 20. The two ports of
    // kAlice share the 20 at time 0, while bob has 20 of his own. At 99 ms nothing has come back;
    // at 100 ms one has, and the bare connect spends it on an error reply. 1000 ms later ten more
    // are available, and a minute later the count is capped at 20 again.
    const Step steps[] = {
        {0, kAlice, "getinfo", 10, 10},
        {0, otherPort, "getchallenge", 10, 10},  // the ip counts, not the port
        {0, kAlice, "getstatus", 0, 3},
        {0, kAlice, "hello", 0, 1},              // unknown texts get nothing and cost nothing
        {0, bob, "getinfo", 20, 25},
        {99, kAlice, "getinfo", 0, 1},
        {100, kAlice, "connect", 1, 2},
        {1100, kAlice, "getinfo", 10, 12},
        {60000, kAlice, "getinfo", 20, 21},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.now) + " " + step.text);
        s.now = step.now;
        int answered = 0;
        for (int i = 0; i < step.count; ++i) answered += s.handle(step.from, step.text, nullptr).has_value();
        EXPECT_EQ(answered, step.answered);
    }
}

TEST(ConnectionlessServer, StatusRepliesAreLimitedInTotal) {
    ConnectionlessServer s;
    int answered = 0;
    // Status replies share one allowance of 200 across all senders; getinfo is not charged to it,
    // and one more status reply is allowed by now 10 but not by now 9.
    for (uint32_t i = 0; i < 250; ++i) answered += s.handle({0x0A000000u + i, 1}, "getstatus", nullptr).has_value();
    EXPECT_EQ(answered, 200);
    EXPECT_TRUE(s.handle({0x0B000001, 1}, "getinfo", nullptr).has_value());
    s.now = 9;
    EXPECT_FALSE(s.handle({0x0B000002, 1}, "getstatus", nullptr).has_value());
    s.now = 10;
    EXPECT_TRUE(s.handle({0x0B000003, 1}, "getstatus", nullptr).has_value());
    EXPECT_FALSE(s.handle({0x0B000004, 1}, "getstatus", nullptr).has_value());
}

TEST(ConnectionlessServer, SenderTableIsBoundedAndForgetsTheLongestSilent) {
    ConnectionlessServer s;
    s.limits.senderSlots = 3;
    s.limits.senderBurst = 1;
    s.limits.senderRate = 1;
    // With three slots and a burst of 1, a, b and c each spend their single answer at now 10, 20
    // and 30.
    const Address a{1, 1}, b{2, 1}, c{3, 1}, d{4, 1};
    for (const Address& x : {a, b, c}) {
        s.now += 10;
        EXPECT_TRUE(s.handle(x, "getinfo", nullptr));
    }
    s.now += 10;
    EXPECT_FALSE(s.handle(b, "getinfo", nullptr));  // b is spent and now the latest seen
    EXPECT_TRUE(s.handle(d, "getinfo", nullptr));   // a, silent longest, makes room
    // a was last seen at 10, c at 30, and b at 40 through its refused request, so a's record is
    // the one removed.
    EXPECT_EQ(s.senders.size(), 3u);
    EXPECT_EQ(s.senders.count(a.ip), 0u);
    EXPECT_FALSE(s.handle(c, "getinfo", nullptr));  // c's record was kept
}

TEST(ConnectionlessServer, GamePasswordRejection) {
    struct Case {
        std::string password, userinfo, rejection;
    };
    // An empty password or "none" in any case turns the check off. Otherwise the userinfo password
    // must match exactly, case included, and a missing one is rejected; "none1" is an ordinary
    // password.
    const Case cases[] = {
        {"", "\\password\\x", ""},
        {"none", "\\name\\a", ""},
        {"NoNe", "", ""},
        {"secret", "\\password\\secret", ""},
        {"secret", "\\password\\Secret", "GAME_INVALIDPASSWORD"},
        {"secret", "\\name\\a", "GAME_INVALIDPASSWORD"},
        {"none1", "\\password\\none", "GAME_INVALIDPASSWORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " " + c.userinfo);
        EXPECT_EQ(gamePasswordRejection(c.password, c.userinfo), c.rejection);
    }
}
