/*
 * Tests the client's snapshot ring and its outgoing commands. Snapshots are either placed straight
 * into the ring, or built as a message with no changes and parsed as if it had arrived with a
 * given channel sequence. The tests then check which snapshots interpolation and ordered listing
 * choose, and how parsing promotes, stores or drops a snapshot. They also check how sent commands
 * are stamped, kept and repeated. Parsing reads the message number from the Netchan, so a test
 * that parses attaches one first; the command test captures datagrams through that channel's send
 * callback.
 */
#include "net/game_client.hpp"

#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace client_snapshots_test {

using namespace tlm::net;

// A client holding valid ring snapshots at the given server times; the last is the newest.
void hold(GameClient& c, const std::vector<int32_t>& times, int32_t newestIndex) {
    // Slot i + 3 gets message number i + 3, so {150, 100, 200, 250} become messages 3 to 6 and
    // newestIndex 2 makes message 5 (time 200) the newest; message 6 then lies past it.
    for (size_t i = 0; i < times.size(); ++i) {
        ClientSnapshot& s = c.snapshots[i + 3];
        s.valid = true;
        s.messageNum = int32_t(i + 3);
        s.serverTime = times[i];
    }
    c.newest = c.snapshots[size_t(newestIndex + 3)];
}

// A snapshot message body without changes: serverTime, delta, flags, records.
std::vector<uint8_t> snapshotBody(int32_t serverTime, int32_t delta) {
    std::vector<uint8_t> bytes(20000);
    Msg m = Msg::writer(bytes.data(), int32_t(bytes.size()));
    m.writeLong(serverTime);
    m.writeByte(delta);
    m.writeByte(4);
    std::vector<uint8_t> player = std::vector<uint8_t>(size_t(kPlayerStateSize));
    player[8] = 1;
    writeDeltaPlayerState(m, nullptr, player.data());
    m.writeBits(1023, 10);
    m.writeBit0();
    bytes.resize(size_t(m.curSize));
    return bytes;
}

void feed(GameClient& c, int32_t messageNum, int32_t serverTime, int32_t delta, int64_t now) {
    // parseSnapshot takes the message number from the channel's incoming sequence, so c.netchan
    // must already exist and be set before parsing.
    c.netchan->incomingSequence = messageNum;
    std::vector<uint8_t> body = snapshotBody(serverTime, delta);
    Msg m = Msg::reader(body.data(), int32_t(body.size()));
    c.parseSnapshot(m, now);
}

// The move op's command count of a captured client datagram (after the channel header).
int moveCount(const std::vector<uint8_t>& datagram) {
    // Fifteen bytes are skipped unread and the rest is Huffman-decompressed; after a 3-bit op, ops
    // 0 and 1 are followed by the command count byte, and any other op yields -1.
    const size_t header = 6 + 9;  // channel sequence and qport, then id and two acknowledges
    std::vector<uint8_t> plain(4096);
    const int32_t n = Huffman::protocol().decompress(datagram.data() + header, int32_t(datagram.size() - header),
                                                     plain.data(), int32_t(plain.size()));
    Msg m = Msg::reader(plain.data(), n);
    const int op = m.readBits(3);
    return op <= 1 ? m.readByte() : -1;
}

}  // namespace client_snapshots_test

using namespace tlm::net;
using client_snapshots_test::feed;
using client_snapshots_test::hold;

TEST(ClientSnapshots, InterpolationPicksTheSnapshotsAround) {
    GameClient c;
    const ClientSnapshot* from = nullptr;
    const ClientSnapshot* to = nullptr;
    float fraction = -1;
    EXPECT_FALSE(c.interpolation(100, &from, &to, &fraction));
    EXPECT_EQ(fraction, -1);
    hold(c, {150, 100, 200, 250}, 2);  // 250 lies after the newest: ignored
    struct Case {
        double render;
        int32_t from, to;
        float fraction;
    };
    // fraction is (render - from) / (to - from): 125 gives 25 / 50 = 0.5 and 190 gives 40 / 50 =
    // 0.8; a render time before the oldest or after the newest clamps to that one snapshot with
    // fraction 0.
    for (const Case& k : {Case{50, 100, 100, 0}, Case{125, 100, 150, 0.5f}, Case{150, 150, 200, 0},
                          Case{190, 150, 200, 0.8f}, Case{300, 200, 200, 0}}) {
        ASSERT_TRUE(c.interpolation(k.render, &from, &to, &fraction));
        EXPECT_EQ(from->serverTime, k.from) << k.render;
        EXPECT_EQ(to->serverTime, k.to) << k.render;
        EXPECT_FLOAT_EQ(fraction, k.fraction) << k.render;
    }
}

TEST(ClientSnapshots, SnapshotsFromInOrder) {
    GameClient c;
    EXPECT_TRUE(c.snapshotsFrom(0).empty());
    hold(c, {150, 100, 200, 250}, 2);
    const auto times = [&](double t) {
        std::vector<int32_t> out;
        for (const ClientSnapshot* s : c.snapshotsFrom(t)) out.push_back(s->serverTime);
        return out;
    };
    EXPECT_EQ(times(-1e18), (std::vector<int32_t>{100, 150, 200}));
    // Results come sorted by server time, not ring order, and a start between two snapshots also
    // includes the one just before it, so 160 still lists 150.
    EXPECT_EQ(times(160), (std::vector<int32_t>{150, 200}));
    EXPECT_EQ(times(500), (std::vector<int32_t>{200}));
    EXPECT_EQ(times(50), (std::vector<int32_t>{100, 150, 200}));
}

TEST(ClientSnapshots, OlderSnapshotOnlyFillsTheRingAndLostBasesDrop) {
    GameClient c;
    c.netchan = std::make_unique<Netchan>(NetSide::Client, 1, [](const uint8_t*, int32_t) {});
    c.state = ClientState::Primed;
    feed(c, 1, 1000, 0, 5000);
    EXPECT_EQ(c.state, ClientState::Active);
    feed(c, 3, 1100, 2, 5100);  // delta on message 1
    EXPECT_EQ(c.newest.serverTime, 1100);
    EXPECT_EQ(c.previous.serverTime, 1000);
    EXPECT_EQ(c.newest.playerState[8], 1);
    // Time 1050 is older than the newest 1100, so it fills slot 4 without becoming newest or
    // previous, yet it still counts toward snapshotCount 3; only message 3 counts as a delta.
    feed(c, 4, 1050, 0, 5120);  // older: ring only
    EXPECT_EQ(c.newest.serverTime, 1100);
    EXPECT_EQ(c.previous.serverTime, 1000);
    EXPECT_TRUE(c.snapshots[4].valid);
    EXPECT_EQ(c.snapshotCount, 3);
    EXPECT_EQ(c.deltaSnapshotCount, 1);

    // Bases that are gone, including a message number below zero, drop the snapshot whole.
    feed(c, 40, 1200, 1, 5200);
    // Message 40 with delta 1 needs base 39, which never came; message 2 with delta 5 needs base
    // -3.
    feed(c, 2, 1300, 5, 5300);
    EXPECT_EQ(c.droppedSnapshotCount, 2);
    EXPECT_EQ(c.newest.serverTime, 1100);
    EXPECT_EQ(c.snapshotIntervalMs(), c.clock.intervalMs > 0 ? c.clock.intervalMs : 100);
}

TEST(ClientCommands, StampingHistoryAndRepeats) {
    GameClient c;
    std::vector<std::vector<uint8_t>> sent;
    c.netchan = std::make_unique<Netchan>(NetSide::Client, 1, [&](const uint8_t* b, int32_t n) {
        sent.emplace_back(b, b + n);
    });
    UserCmd cmd;
    cmd.serverTime = 100;
    c.sendCommand(cmd, 0);  // not primed: dropped
    EXPECT_EQ(c.lastCommand(), nullptr);
    EXPECT_TRUE(sent.empty());

    c.state = ClientState::Primed;
    c.sendCommand(cmd, 0);
    cmd.serverTime = 90;  // earlier than the previous one: raised
    c.sendCommand(cmd, 0);
    EXPECT_EQ(c.lastCommand()->serverTime, 100);
    // After 100, 100 raised from 90, and 40 commands stamped 200 to 239, the history holds 42,
    // commandsAfter(230) gives the 9 stamped 231 to 239, and the last datagram is capped at 32
    // commands.
    for (int i = 0; i < 40; ++i) {
        cmd.serverTime = 200 + i;
        c.sendCommand(cmd, 0);
    }
    EXPECT_EQ(client_snapshots_test::moveCount(sent.back()), 32);
    EXPECT_EQ(c.commandsAfter(230).size(), 9u);
    EXPECT_EQ(c.commandsAfter(0).size(), 42u);

    // Commands stamped far in the past fall out of the 200 ms repeat window.
    cmd.serverTime = 1000;
    // At 1000 every earlier command is more than 200 ms older, so only this one is sent.
    c.sendCommand(cmd, 0);
    EXPECT_EQ(client_snapshots_test::moveCount(sent.back()), 1);
}
