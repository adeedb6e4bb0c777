/*
 * Tests host-and-port splitting, the polled Resolver and the blocking resolve built on it. Dotted
 * texts and malformed texts settle inside start(). Names go to a lookup thread whose answer is
 * read by poll(). Most tests install a LookupStub, which records each asked host and holds its
 * answer until release(), so the timing is fixed by the test. After a lookup is dropped, the test
 * waits for the thread through a weak handle before checking that a late answer changed nothing.
 */
#include "lookup_stub.hpp"
#include "net/resolver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tlm::net::BlockingClock;
using tlm::net::HostLookup;
using tlm::net::NetAddress;
using tlm::net::replaceHostLookup;
using tlm::net::resolveBlocking;
using tlm::net::Resolver;
using tlm::net::splitHostPort;

using tlm::test::LookupStub;
using tlm::test::waitForLookupThread;

// The port needs one to five digits, so leading zeros count toward the five and "000001" is
// refused. A missing port takes the default passed in. Hosts are refused if they are empty, hold a
// second colon, or contain whitespace, a quote, a semicolon, a backslash, CR, LF or DEL.
TEST(SplitHostPort, AcceptsAHostWithAnOptionalPortAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"server.lan", true, "server.lan", 28960},
        {"10.0.0.5:1234", true, "10.0.0.5", 1234},
        {"h:1", true, "h", 1},
        {"h:65535", true, "h", 65535},
        {"h:00080", true, "h", 80},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:12a", false, "", 0},
        {"h:", false, "", 0},
        {"h:000001", false, "", 0},  // six digits
        {":28960", false, "", 0},
        {"", false, "", 0},
        {"a:b:1", false, "", 0},  // the host keeps a colon
        {"my server", false, "", 0},
        {"my\tserver", false, "", 0},
        {"a\"b", false, "", 0},
        {"a;b", false, "", 0},
        {"a\\b", false, "", 0},
        {"a\nb", false, "", 0},
        {"a\rb:5", false, "", 0},
        {"a\x7f", false, "", 0},
    };
    // The "untouched" and 7 sentinels are overwritten on success. They are only checked when the
    // case expects success.
    for (const Case& c : cases) {
        std::string host = "untouched";
        uint16_t port = 7;
        EXPECT_EQ(splitHostPort(c.text, host, port, 28960), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// Each case is settled inside start(), so state is final before any poll, text and startMs are
// stored as given, and no Lookup record is made. A port of 0 fails like a malformed name. The stub
// stays installed, so any thread lookup would show up in asked().
TEST(Resolver, DottedAddressesAreDoneAtOnceAndMalformedTextsFailAtOnce) {
    LookupStub held;  // no case may reach a lookup thread
    struct Case {
        const char* text;
        int32_t state;
        uint32_t ip;
        uint16_t port;
    };
    const Case cases[] = {
        {"10.0.0.5:1234", Resolver::kDone, 0x0A000005u, 1234},
        {"192.168.1.20", Resolver::kDone, 0xC0A80114u, 28960},
        {"my server", Resolver::kFailed, 0, 0},
        {"10.0.0.5:0", Resolver::kFailed, 0, 0},
    };
    for (const Case& c : cases) {
        Resolver r;
        r.start(c.text, 28960, 500);
        EXPECT_EQ(r.state, c.state) << c.text;
        EXPECT_EQ(r.poll(500), c.state) << c.text;
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.startMs, 500);
        EXPECT_EQ(r.lookup, nullptr);
        if (c.state == Resolver::kDone) {
            EXPECT_EQ(r.ip, c.ip) << c.text;
            EXPECT_EQ(r.port, c.port) << c.text;
        }
    }
    EXPECT_TRUE(held.asked().empty());
}

// Uses the system lookup with no stub, so the test depends on the machine mapping localhost to
// 127.0.0.1.
TEST(Resolver, LocalhostIsLookedUpByTheSystem) {
    NetAddress out;
    ASSERT_TRUE(resolveBlocking("localhost:1234", out, 28960, 4000));
    EXPECT_EQ(out, (NetAddress{0x7F000001u, 1234}));
}

// Started at 1000, the lookup is still pending at 4999 and fails at 5000, because 5000 - 1000
// reaches the 4000 ms limit. Failing drops the resolver's Lookup pointer. When the stub later
// answers, the answer has nowhere to land, so a poll at 5001 still reports failure.
TEST(Resolver, APendingLookupFailsAtFourSecondsAndALateAnswerIsNotRead) {
    LookupStub held;
    Resolver r;
    r.start("game.example:28961", 28960, 1000);
    ASSERT_EQ(r.state, Resolver::kPending);
    const std::weak_ptr<Resolver::Lookup> record = r.lookup;
    EXPECT_EQ(r.poll(1000), Resolver::kPending);
    EXPECT_EQ(r.poll(4999), Resolver::kPending);
    EXPECT_EQ(r.poll(5000), Resolver::kFailed);
    EXPECT_EQ(r.lookup, nullptr);

    held.release(0x0A000007u);
    waitForLookupThread(record);
    EXPECT_EQ(r.poll(5001), Resolver::kFailed);
    EXPECT_EQ(held.asked(), std::vector<std::string>{"game.example"});
}

// Waiting until only one owner is left (the resolver) means the thread has written its result. The
// next poll turns an address into kDone with the start port, or nullopt into kFailed, and releases
// the record either way.
TEST(Resolver, AnAnswerOrARefusalEndsTheLookup) {
    const std::optional<uint32_t> answers[] = {0x0A000007u, std::nullopt};
    for (const auto& answer : answers) {
        LookupStub held;
        Resolver r;
        r.start("game.example", 28961, 0);
        const std::weak_ptr<Resolver::Lookup> record = r.lookup;
        EXPECT_EQ(r.poll(10), Resolver::kPending);
        held.release(answer);
        waitForLookupThread(record, 1);  // the resolver's own share
        if (answer) {
            EXPECT_EQ(r.poll(20), Resolver::kDone);
            EXPECT_EQ(r.ip, *answer);
            EXPECT_EQ(r.port, 28961);
        } else {
            EXPECT_EQ(r.poll(20), Resolver::kFailed);
        }
        EXPECT_EQ(r.lookup, nullptr);
    }
}

// The second start replaces the pending lookup with a dotted address that is done at once. The
// answer for the dropped lookup arrives afterwards and must not overwrite ip.
TEST(Resolver, StartingAgainDropsTheEarlierLookup) {
    LookupStub held;
    Resolver r;
    r.start("slow.example", 28960, 0);
    const std::weak_ptr<Resolver::Lookup> record = r.lookup;
    r.start("10.0.0.1", 28960, 50);
    EXPECT_EQ(r.poll(50), Resolver::kDone);
    EXPECT_EQ(r.ip, 0x0A000001u);
    held.release(0x0A000009u);
    waitForLookupThread(record);
    EXPECT_EQ(r.ip, 0x0A000001u);
}

// The fake clock moves only by sleeping, and resolveBlocking sleeps in 5 ms steps. A 100 ms limit
// gives up at 100 after 20 sleeps. A 10000 ms limit stops at the 4000 ms lookup limit after 800
// sleeps. A limit of 0 gives up without sleeping. On failure out keeps its earlier value.
TEST(ResolveBlocking, GivesUpAtItsLimitOrAtTheLookupLimit) {
    struct Case {
        int32_t limitMs;
        int64_t givesUpAt;
    };
    const Case cases[] = {{100, 100}, {10000, 4000}, {0, 0}};
    for (const Case& c : cases) {
        LookupStub held;
        int64_t clock = 0;
        int32_t sleeps = 0;
        const BlockingClock fake{[&] { return clock; }, [&](int32_t ms) {
                                     clock += ms;
                                     ++sleeps;
                                 }};
        NetAddress out{1, 2};
        EXPECT_FALSE(resolveBlocking("slow.example", out, 28960, c.limitMs, fake)) << c.limitMs;
        EXPECT_EQ(clock, c.givesUpAt) << c.limitMs;
        EXPECT_EQ(sleeps, c.givesUpAt / 5) << c.limitMs;
        EXPECT_EQ(out, (NetAddress{1, 2}));
    }
}

TEST(ResolveBlocking, GivesTheAddressOfADottedTextOrAnAnsweredName) {
    NetAddress out;
    ASSERT_TRUE(resolveBlocking("10.1.2.3:5000", out, 28960, 0));
    EXPECT_EQ(out, (NetAddress{0x0A010203u, 5000}));

    // The swapped-in lookup answers only "known.example". The earlier function is put back at the
    // end, and since only EXPECTs come after this point, the restore always runs.
    const HostLookup previous = replaceHostLookup([](const std::string& host) -> std::optional<uint32_t> {
        if (host == "known.example") return 0x0A000042u;
        return std::nullopt;
    });
    EXPECT_TRUE(resolveBlocking("known.example", out, 28962, 4000));
    EXPECT_EQ(out, (NetAddress{0x0A000042u, 28962}));
    EXPECT_FALSE(resolveBlocking("unknown.example", out, 28962, 4000));
    EXPECT_FALSE(resolveBlocking("bad name", out, 28962, 4000));
    replaceHostLookup(previous);
}
