/*
 * Tests LanBrowser, which sends "getinfo" requests on refresh, collects "infoResponse" replies
 * into servers, and keeps rows, a sorted and filtered list of server indexes, with a selection
 * that follows its server by address. It also sends "getstatus" to one server and turns the
 * "statusResponse" into key/value and player rows. Most tests run over MemoryUdp, an in-process
 * exchange whose per-port queues they inspect, with PolledServer or plain UdpSocket senders acting
 * as servers. The browser takes in replies only in poll, so tests send, poll the servers, then
 * poll the browser at a chosen clock.
 */
#include "lookup_stub.hpp"
#include "net/browser.hpp"
#include "net/outofband.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "support/fake_game.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using tlm::net::BrowserFilter;
using tlm::net::kLoopbackIp;
using tlm::net::LanBrowser;
using tlm::net::LanServer;
using tlm::net::MemoryUdp;
using tlm::net::NetAddress;
using tlm::net::passesFilter;
using tlm::net::Resolver;
using tlm::net::UdpSocket;

namespace browser_test {

// A game server over the fake game that answers info and status requests when polled.
struct PolledServer {
    // A nonzero port is opened directly, and opened stays 0 if that fails; port 0 goes through
    // openFirstFree(29400, 200) instead.
    explicit PolledServer(uint16_t port, const std::string& hostname) {
        server.requestLimits.senderBurst = 1 << 20;
        opened = port != 0 ? (server.open(port) ? port : 0) : server.openFirstFree(29400, 200);
        server.connectionless.info.hostname = hostname;
    }
    // Loopback plus the opened port, the same address the browser records for this server's
    // replies.
    NetAddress address() const { return {kLoopbackIp, opened}; }

    // Declared before server, which is built from it, because members are initialised in
    // declaration order.
    tlm::test::FakeGame game;
    tlm::net::Server server{game, 1};
    uint16_t opened = 0;
};

// Wraps the text with makeOutOfBand and sends it as a single datagram.
void sendText(UdpSocket& from, const NetAddress& to, const std::string& text) {
    const std::vector<uint8_t> bytes = tlm::net::makeOutOfBand(text);
    from.sendTo(to, bytes.data(), int32_t(bytes.size()));
}

// The browser's own port on loopback, where test replies are sent.
NetAddress browserAddress(const LanBrowser& b) { return {kLoopbackIp, b.socket.localPort()}; }

// The texts of the datagrams queued for a port of the in-process exchange, with their senders' ports.
std::vector<std::pair<std::string, uint16_t>> queued(MemoryUdp& exchange, uint16_t port) {
    std::vector<std::pair<std::string, uint16_t>> out;
    // Each datagram's bytes become a string paired with the sender's port; operator[] yields an
    // empty queue for a port that received nothing.
    for (const MemoryUdp::Datagram& d : exchange.queues[port]) out.push_back({{d.bytes.begin(), d.bytes.end()}, d.from.port});
    return out;
}

// Three servers answering a browser from the exchange, 10, 20 and 30 ms after its refresh.
struct ThreeAnswers {
    // Refreshes at 1000, then sender i on port 41000 + i replies and the browser polls at 1010,
    // 1020 and 1030, so the pings are 10, 20 and 30 and the arrival numbers 0, 1 and 2. The info
    // strings vary in letter case and values so that every column sorts differently.
    ThreeAnswers() {
        browser.refresh(1000, {});
        const char* infos[] = {
            "\\hostname\\Same\\mapname\\mp_b\\clients\\3\\gametype\\tdm\\pswrd\\1\\hw\\2\\voice\\0\\pure\\1\\mod\\0",
            "\\hostname\\other\\mapname\\MP_A\\clients\\1\\gametype\\DM\\pswrd\\0\\hw\\1\\voice\\1\\pure\\0\\mod\\1",
            "\\hostname\\same\\mapname\\mp_c\\clients\\12\\gametype\\sd\\pswrd\\0\\hw\\3\\voice\\0\\pure\\1\\mod\\0",
        };
        for (int i = 0; i < 3; ++i) {
            senders[size_t(i)].open(0, uint16_t(41000 + i));
            sendText(senders[size_t(i)], browserAddress(browser), std::string("infoResponse\n") + infos[i]);
            browser.poll(1010 + 10 * i);
        }
    }
    // The servers' arrival numbers in shown order.
    std::vector<int32_t> shown() const { return browser.rows; }

    MemoryUdp exchange;
    LanBrowser browser;
    std::array<UdpSocket, 3> senders;
};

}  // namespace browser_test

using browser_test::PolledServer;
using browser_test::sendText;
using browser_test::ThreeAnswers;

// The refresh sends one identical request, from the browser's port, to ports 28960 to 28963 and to
// the extra address; a datagram that is not an "infoResponse" is ignored, so only the two servers
// that answer are listed.
TEST(LanBrowser, ARefreshBroadcastsAndListsEveryServerThatAnswersOnce) {
    MemoryUdp exchange;
    PolledServer alpha(28960, "alpha");
    PolledServer beta(28961, "beta");
    UdpSocket quiet2, quiet3, extra;
    quiet2.open(0, 28962);
    quiet3.open(0, 28963);
    extra.open(0, 40000);

    LanBrowser b;
    // The extra address has a different IP but still appears in the port 40000 queue, because the
    // exchange queues by port.
    ASSERT_TRUE(b.refresh(5000, {{0x0A000001u, 40000}}));
    const std::string request("\xFF\xFF\xFF\xFFgetinfo xxx");
    for (uint16_t port : {28960, 28961, 28962, 28963, 40000}) {
        const auto requests = browser_test::queued(exchange, port);
        ASSERT_EQ(requests.size(), 1u) << port;
        EXPECT_EQ(requests[0].first, request) << port;
        EXPECT_EQ(requests[0].second, b.socket.localPort()) << port;
    }
    sendText(quiet2, browser_test::browserAddress(b), "getinfo xxx");  // not a reply: ignored
    alpha.server.poll(5000, 0);
    beta.server.poll(5000, 0);
    b.poll(5000);
    ASSERT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.servers[0].address, alpha.address());
    EXPECT_EQ(b.servers[1].address, beta.address());
    // Column 2 holds the hostname, column 4 "clients (max)", column 5 the gametype, and column 10
    // the ping, which is 1 because the reply was polled at the refresh time.
    const std::vector<std::vector<std::string>> cells = {
        {"", "", "alpha", "", "0 (8)", "dm", "", "", "", "", "1"},
        {"", "", "beta", "", "0 (8)", "dm", "", "", "", "", "1"},
    };
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t col = 0; col < 11; ++col) EXPECT_EQ(b.column(row, col), cells[size_t(row)][size_t(col)]) << row << col;
    }

    // A second reply from the same server changes nothing.
    alpha.server.connectionless.info.hostname = "renamed";
    // The address is already listed, so the second reply changes neither the name nor the ping.
    b.socket.sendTo(alpha.address(), reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()));
    alpha.server.poll(5300, 0);
    b.poll(5300);
    EXPECT_EQ(b.servers.size(), 2u);
    EXPECT_EQ(b.servers[0].hostname(), "alpha");
    EXPECT_EQ(b.servers[0].ping, 1);
}

// The ping is poll time minus refresh time, with 1 as the floor; a new sender port still adds a
// fourth server after earlier polls.
TEST(LanBrowser, PingIsTheTimeSinceTheRefreshAtLeastOne) {
    ThreeAnswers t;
    EXPECT_EQ(t.browser.servers[0].ping, 10);
    EXPECT_EQ(t.browser.servers[2].ping, 30);
    UdpSocket late;
    late.open(0, 41010);
    sendText(late, browser_test::browserAddress(t.browser), "infoResponse\n\\hostname\\late");
    t.browser.poll(900);  // a clock before the refresh still gives 1
    ASSERT_EQ(t.browser.servers.size(), 4u);
    EXPECT_EQ(t.browser.servers[3].ping, 1);
}

// Sorting is stable and compares text without regard to letter case: column 2 ascending puts
// "other" first and keeps "Same" before "same" in arrival order both ways. Columns 0, 1, 3 and 5
// to 8 follow pswrd, hw, mapname, gametype, voice, pure and mod; an unknown column such as 42
// gives arrival order, reversed when descending.
TEST(LanBrowser, RowsSortByEveryColumnBothWaysKeepingTiesInArrivalOrder) {
    ThreeAnswers t;
    struct Case {
        int32_t column;
        std::vector<int32_t> ascending;
        std::vector<int32_t> descending;
    };
    const Case cases[] = {
        {0, {1, 2, 0}, {0, 1, 2}},  {1, {1, 0, 2}, {2, 0, 1}}, {2, {1, 0, 2}, {0, 2, 1}},
        {3, {1, 0, 2}, {2, 0, 1}},  {4, {1, 0, 2}, {2, 0, 1}}, {5, {1, 2, 0}, {0, 2, 1}},
        {6, {0, 2, 1}, {1, 0, 2}},  {7, {1, 0, 2}, {0, 2, 1}}, {8, {0, 2, 1}, {1, 0, 2}},
        {10, {0, 1, 2}, {2, 1, 0}}, {42, {0, 1, 2}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        t.browser.sortColumn = c.column;
        t.browser.sortDescending = false;
        t.browser.rebuild();
        EXPECT_EQ(t.shown(), c.ascending) << c.column;
        t.browser.sortDescending = true;
        t.browser.rebuild();
        EXPECT_EQ(t.shown(), c.descending) << c.column;
    }

    // The same column twice reverses; a new column starts in the order kept.
    t.browser.sortColumn = 10;
    t.browser.sortDescending = false;
    // Switching from column 10 to column 2 keeps ascending, giving {1, 0, 2}; column 2 again flips
    // to descending; column 4 then orders clients 12, 3, 1 as {2, 0, 1}.
    t.browser.sortBy(2);
    EXPECT_EQ(t.shown(), (std::vector<int32_t>{1, 0, 2}));
    t.browser.sortBy(2);
    EXPECT_TRUE(t.browser.sortDescending);
    EXPECT_EQ(t.shown(), (std::vector<int32_t>{0, 2, 1}));
    t.browser.sortBy(4);
    EXPECT_TRUE(t.browser.sortDescending);
    EXPECT_EQ(t.shown(), (std::vector<int32_t>{2, 0, 1}));
}

// The selection is stored by address, so after sorting by descending ping the third server moves
// to row 0 and selected follows it. The gametype filter matches without regard to case; hiding the
// server sets selected to -1 but keeps hasSelection, so clearing the filter finds it again.
// Selecting a row that does not exist clears hasSelection but keeps the index.
TEST(LanBrowser, TheSelectionFollowsItsServerHidesAndComesBack) {
    ThreeAnswers t;
    LanBrowser& b = t.browser;
    b.select(2);
    ASSERT_TRUE(b.hasSelection);
    EXPECT_EQ(b.selectedAddress, b.servers[2].address);
    b.sortBy(10);  // descending ping: the third server comes first
    EXPECT_EQ(b.selected, 0);

    BrowserFilter onlyTdm;
    onlyTdm.gametype = "TDM";
    b.setFilter(onlyTdm);
    EXPECT_EQ(b.rows, (std::vector<int32_t>{0}));
    EXPECT_EQ(b.selected, -1);
    EXPECT_TRUE(b.hasSelection);
    b.setFilter(BrowserFilter{});
    EXPECT_EQ(b.selected, 0);
    EXPECT_EQ(b.rowServer(b.selected), &b.servers[2]);

    b.select(7);
    EXPECT_FALSE(b.hasSelection);
    EXPECT_EQ(b.selected, 7);
    EXPECT_EQ(b.rowServer(7), nullptr);
    b.rebuild();
    EXPECT_EQ(b.selected, 7);  // nothing to look for without a selection
}

// "Full" means clients at or above the maximum, but a maximum of 0 never counts as full; a missing
// clients key counts as empty and a missing pswrd as no password. dedicatedOnly accepts hw 3 and
// rejects hw 4 or no hw; mod, friendlyFire and killcam must equal the info values; a favourite
// that has not replied passes every rule.
TEST(LanBrowser, FilterTestsEachRuleInTurn) {
    const std::string plain = "\\clients\\4\\sv_maxclients\\16\\gametype\\dm\\hw\\1\\mod\\0\\pure\\1\\ff\\1\\kc\\0";
    struct Case {
        std::string info;
        bool favoriteWithoutReply;
        void (*setup)(BrowserFilter&);
        bool passes;
    };
    const Case cases[] = {
        {plain, false, [](BrowserFilter&) {}, true},
        {"\\clients\\16\\sv_maxclients\\16", false, [](BrowserFilter& f) { f.showFull = false; }, false},
        {"\\clients\\0\\sv_maxclients\\0", false, [](BrowserFilter& f) { f.showFull = false; }, true},
        {"\\sv_maxclients\\8", false, [](BrowserFilter& f) { f.showEmpty = false; }, false},
        {plain + "\\pswrd\\1", false, [](BrowserFilter& f) { f.showPassword = false; }, false},
        {plain, false, [](BrowserFilter& f) { f.showPassword = false; }, true},
        {plain, false, [](BrowserFilter& f) { f.showNoPassword = false; }, false},
        {"\\clients\\1\\pure\\0", false, [](BrowserFilter& f) { f.pureOnly = true; }, false},
        {plain, false, [](BrowserFilter& f) { f.pureOnly = true; }, true},
        {"\\clients\\1\\hw\\3", false, [](BrowserFilter& f) { f.dedicatedOnly = true; }, true},
        {"\\clients\\1\\hw\\4", false, [](BrowserFilter& f) { f.dedicatedOnly = true; }, false},
        {"\\clients\\1", false, [](BrowserFilter& f) { f.dedicatedOnly = true; }, false},
        {plain, false, [](BrowserFilter& f) { f.mod = 1; }, false},
        {plain, false, [](BrowserFilter& f) { f.mod = 0; }, true},
        {plain, false, [](BrowserFilter& f) { f.friendlyFire = 0; }, false},
        {plain, false, [](BrowserFilter& f) { f.killcam = 0; }, true},
        {plain, false, [](BrowserFilter& f) { f.killcam = 1; }, false},
        {plain, false, [](BrowserFilter& f) { f.gametype = "DM"; }, true},
        {plain, false, [](BrowserFilter& f) { f.gametype = "tdm"; }, false},
        {"", true, [](BrowserFilter& f) { f.showEmpty = false; f.gametype = "sd"; f.pureOnly = true; }, true},
    };
    for (const Case& c : cases) {
        LanServer s;
        s.info = c.info;
        s.ping = c.favoriteWithoutReply ? 0 : 5;
        s.fromFavorites = c.favoriteWithoutReply;
        BrowserFilter f;
        c.setup(f);
        EXPECT_EQ(passesFilter(s, f), c.passes) << c.info;
    }
}

// Before a reply, column 2 shows the favourite's text until an address is known, then "ip:port",
// with "?" for the gametype and "..." for the ping. After the reply, the hostname is cut to 19
// characters and the gametype to 15, pswrd 2, voice, pure and mod show "X", and out-of-range rows
// and columns give "".
TEST(LanBrowser, CellsOfFavouritesBeforeAndAfterTheirReply) {
    LanBrowser b;
    LanServer unresolved;
    unresolved.fromFavorites = true;
    unresolved.addressText = "far.example";
    LanServer resolved = unresolved;
    resolved.address = {0x0A000001u, 28961};
    LanServer replied = resolved;
    replied.ping = 250;
    replied.info = "\\hostname\\A host name of thirty letters\\gametype\\a_gametype_of_20_chr\\clients\\3\\sv_maxclients\\12"
                   "\\pswrd\\2\\voice\\1\\pure\\1\\mod\\1\\mapname\\mp_x";
    b.servers = {unresolved, resolved, replied};
    b.rebuild();
    const std::vector<std::vector<std::string>> cells = {
        {"", "", "far.example", "", "", "?", "", "", "", "", "..."},
        {"", "", "10.0.0.1:28961", "", "", "?", "", "", "", "", "..."},
        {"X", "", "A host name of thir", "mp_x", "3 (12)", "a_gametype_of_2", "X", "X", "X", "", "250"},
    };
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t col = 0; col < 11; ++col) EXPECT_EQ(b.column(row, col), cells[size_t(row)][size_t(col)]) << row << col;
        EXPECT_EQ(b.column(row, 11), "");
        EXPECT_EQ(b.column(row, -1), "");
    }
    EXPECT_EQ(b.column(3, 2), "");
    EXPECT_EQ(b.column(-1, 2), "");
}

TEST(LanBrowser, StatusRowsHoldThePairsThenThePlayers) {
    ThreeAnswers t;
    LanBrowser& b = t.browser;
    // With no selection the query goes to the first shown row, here the first sender, and echoes
    // the challenge "xxx".
    ASSERT_TRUE(b.queryStatus(2000));  // nothing selected: the first shown row
    EXPECT_EQ(browser_test::queued(t.exchange, 41000),
              (std::vector<std::pair<std::string, uint16_t>>{{"\xFF\xFF\xFF\xFFgetstatus xxx", b.socket.localPort()}}));
    EXPECT_EQ(b.statusTarget, (NetAddress{kLoopbackIp, 41000}));

    struct Case {
        size_t sender;
        std::string reply;
        std::vector<std::array<std::string, 4>> rows;
    };
    // Each key/value pair fills the first and last cells; players follow after a blank row and a
    // header, numbered from 0, with surrounding quotes removed from the name. A key without a
    // value is dropped, a player line with only a score leaves ping and name empty, and a reply
    // not starting with a backslash gives no rows.
    const Case cases[] = {
        {0,
         "statusResponse\n\\sv_hostname\\Same\\g_gametype\\tdm\n5 40 \"Al\"\n0 999  \"Bo b\"\n-3 12 x\n",
         {{"sv_hostname", "", "", "Same"},
          {"g_gametype", "", "", "tdm"},
          {"", "", "", ""},
          {"num", "score", "ping", "name"},
          {"0", "5", "40", "Al"},
          {"1", "0", "999", "Bo b"},
          {"2", "-3", "12", "x"}}},
        {0, "statusResponse\n\\a\\1\\b\\2\n", {{"a", "", "", "1"}, {"b", "", "", "2"}}},
        {0, "statusResponse\n\\a\\1x\\b\n7\n", {{"a", "", "", "1x"}, {"", "", "", ""}, {"num", "score", "ping", "name"},
                                                 {"0", "7", "", ""}}},
        {0, "statusResponse\nbad\\a\\1", {}},
        {1, "statusResponse\n\\from\\another server", {}},
    };
    for (const Case& c : cases) {
        // The stale row shows whether a reply replaced the rows: the reply from the second sender,
        // which is not the status target, leaves it in place.
        b.statusRows = {{"stale", "", "", ""}};
        sendText(t.senders[c.sender], browser_test::browserAddress(b), c.reply);
        b.poll(2100);
        const size_t expected = c.sender == 0 ? c.rows.size() : 1;
        ASSERT_EQ(b.statusRows.size(), expected) << c.reply;
        if (c.sender == 0) EXPECT_EQ(b.statusRows, c.rows) << c.reply;
        for (size_t r = 0; r < expected; ++r) {
            for (int32_t col = 0; col < 4; ++col) EXPECT_EQ(b.statusColumn(int32_t(r), col), b.statusRows[r][size_t(col)]);
        }
        EXPECT_EQ(b.statusColumn(int32_t(expected), 0), "");
        EXPECT_EQ(b.statusColumn(0, 4), "");
    }

    // Selecting a row that does not exist clears the selection, so the query fails and clears the
    // status rows.
    b.select(5);
    EXPECT_FALSE(b.queryStatus(2200));
    EXPECT_TRUE(b.statusRows.empty());
}

// A real server echoes the challenge as the first status pair and lists its players last, numbered
// in the order it holds them.
TEST(LanBrowser, AServerAnswersTheStatusQueryWithItsPlayers) {
    MemoryUdp exchange;
    PolledServer alpha(28960, "alpha");
    alpha.server.connectionless.info.players = {{10, 50, "Al"}, {3, 999, "Bo"}};
    LanBrowser b;
    ASSERT_TRUE(b.refresh(0, {}));
    alpha.server.poll(0, 0);
    b.poll(0);
    ASSERT_EQ(b.rows.size(), 1u);
    ASSERT_TRUE(b.queryStatus(10));
    alpha.server.poll(10, 0);
    b.poll(10);
    ASSERT_GE(b.statusRows.size(), 5u);
    const size_t n = b.statusRows.size();
    EXPECT_EQ(b.statusRows[n - 3], (std::array<std::string, 4>{"num", "score", "ping", "name"}));
    EXPECT_EQ(b.statusRows[n - 2], (std::array<std::string, 4>{"0", "10", "50", "Al"}));
    EXPECT_EQ(b.statusRows[n - 1], (std::array<std::string, 4>{"1", "3", "999", "Bo"}));
    EXPECT_EQ(b.statusColumn(0, 0), "challenge");
    EXPECT_EQ(b.statusColumn(0, 3), "xxx");
}

// With source 2, refresh lists each favourite as a server at once: a dotted address is asked
// immediately on the default port, while names are looked up by resolvers advanced in poll, here
// until neither is pending. A failed lookup keeps an empty address; replies from non-favourites
// add no row; both replies are polled 40 ms after the refresh.
TEST(LanBrowser, FavouritesAreResolvedAskedAndListedUntilTheyAnswer) {
    MemoryUdp exchange;
    tlm::test::LookupStub lookups({{"far.example", kLoopbackIp}}, false);
    PolledServer alpha(28960, "alpha");
    PolledServer beta(28961, "beta");
    UdpSocket stranger;
    stranger.open(0, 0);

    LanBrowser b;
    b.source = 2;
    b.favorites = {{"Home", "127.0.0.1"}, {"Far", "far.example:28961"}, {"Gone", "gone.example"}};
    ASSERT_TRUE(b.refresh(1000, {{kLoopbackIp, 28962}}));
    ASSERT_EQ(b.servers.size(), 3u);
    EXPECT_EQ(b.servers[0].address, alpha.address());  // dotted: asked at once
    for (bool pending = true; pending;) {
        b.poll(1000);
        pending = b.resolvers[1].state == Resolver::kPending || b.resolvers[2].state == Resolver::kPending;
    }
    EXPECT_EQ(b.servers[1].address, beta.address());
    EXPECT_EQ(b.resolvers[1].state, Resolver::kIdle);
    EXPECT_EQ(b.servers[2].address, NetAddress{});
    EXPECT_EQ(b.resolvers[2].state, Resolver::kFailed);
    EXPECT_TRUE(exchange.queues[28962].empty());  // extras only go with a local network scan

    sendText(stranger, browser_test::browserAddress(b), "infoResponse\n\\hostname\\stranger");
    alpha.server.poll(1040, 0);
    beta.server.poll(1040, 0);
    b.poll(1040);
    ASSERT_EQ(b.servers.size(), 3u);  // no row for a sender that is not a favourite
    // By ping: the silent favourite (0) first.
    const std::vector<std::vector<std::string>> cells = {
        {"gone.example", "...", "Gone"}, {"alpha", "40", "Home"}, {"beta", "40", "Far"}};
    for (int32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(b.column(row, 2), cells[size_t(row)][0]);
        EXPECT_EQ(b.column(row, 10), cells[size_t(row)][1]);
        EXPECT_EQ(b.rowServer(row)->name, cells[size_t(row)][2]);
    }

    BrowserFilter none;
    none.gametype = "nothing";
    b.setFilter(none);
    EXPECT_EQ(b.rows, (std::vector<int32_t>{2}));  // only the silent favourite stays
}

// 1100 senders reply, but the table stops at kMaxLanServers: the last kept reply is "s1023", so
// later replies are dropped and earlier ones are never replaced.
TEST(LanBrowser, OneRefreshListsAtMostATableOfServers) {
    MemoryUdp exchange;
    LanBrowser b;
    ASSERT_TRUE(b.refresh(0, {}));
    UdpSocket sender;
    for (int i = 0; i < 1100; ++i) {
        sender.open(0, 0);  // a new port, so a new sender
        sendText(sender, browser_test::browserAddress(b), "infoResponse\n\\hostname\\s" + std::to_string(i));
    }
    b.poll(5);
    ASSERT_EQ(b.servers.size(), tlm::net::kMaxLanServers);
    EXPECT_EQ(b.servers.back().hostname(), "s1023");
    EXPECT_EQ(b.rows.size(), tlm::net::kMaxLanServers);
}

// Before a refresh opens the socket, poll and queryStatus do nothing, and an unknown source sends
// nothing even though refresh succeeds.
TEST(LanBrowser, NothingIsReadOrSentBeforeTheSocketOpens) {
    MemoryUdp exchange;
    LanBrowser b;
    b.poll(0);
    EXPECT_FALSE(b.queryStatus(0));
    EXPECT_EQ(b.socket.memoryPort, 0);
    b.source = 5;  // no such source: nothing goes out
    ASSERT_TRUE(b.refresh(0, {{kLoopbackIp, 28960}}));
    for (const auto& [port, queue] : exchange.queues) EXPECT_TRUE(queue.empty()) << port;
}

// Real sockets: the server is found through the extra loopback address and polled up to 400 times;
// the ping is 1 because the poll at 1 follows the refresh at 0.
TEST(LanBrowser, AServerOnTheLoopbackAddressAnswersAsAnExtraAddress) {
    PolledServer local(0, "local");
    ASSERT_NE(local.opened, 0);
    LanBrowser b;
    ASSERT_TRUE(b.refresh(0, {local.address()}));  // the broadcasts may be refused here
    const LanServer* found = nullptr;
    for (int tries = 0; tries < 400 && !found; ++tries) {
        local.server.poll(0, 5);
        b.poll(1);
        for (const LanServer& s : b.servers) {
            if (s.address == local.address()) found = &s;
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->hostname(), "local");
    EXPECT_EQ(found->ping, 1);
}
