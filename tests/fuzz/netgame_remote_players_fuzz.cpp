// Two snapshots of random player-state, entity and client records, short and long, through
// the remote player list, its extrapolation and the follow and killcam views. Every listed
// player stands in a mirror slot 1..64, and an active killcam view has a blend fraction in
// 0..1 and a shot age of -1 or 0..1999.
#include "fuzz.hpp"

#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Aborts rather than returning, so libFuzzer records any failed property as a crash.
void rpfCheck(bool ok) {
    if (!ok) std::abort();
}

// A record of up to a little over `full` bytes: raw input bytes, or zeros with a few words set.
std::vector<uint8_t> rpfRecord(tlm::fuzz::Reader& in, int32_t full) {
    const uint8_t shape = in.byte();
    size_t size = size_t(full);
    // With bit 0 of the shape byte set, the size becomes 0..full+15. Records can therefore be
    // empty, short, or up to 15 bytes past the nominal size. For example, full 100 and a drawn 250
    // give 250 % 116 = 18 bytes.
    if (shape & 1) size = size_t(in.raw<uint16_t>() % uint32_t(full + 16));
    std::vector<uint8_t> r(size, 0);
    // With bit 1 set, every byte of the record comes straight from the input and no words are
    // placed.
    if (shape & 2) {
        for (uint8_t& b : r) b = in.byte();
        return r;
    }
    for (uint8_t n = in.byte() % 8; n > 0; --n) {
        // The offset is rounded down to a multiple of 4 so words land on word boundaries. The
        // bound check below drops any word that would run past a shortened record, e.g. offset 96
        // in a 98-byte record.
        const size_t at = size_t(in.raw<uint16_t>() % uint32_t(full)) & ~size_t{3};
        const int32_t v = in.raw<int32_t>();
        if (at + 4 <= r.size()) std::memcpy(r.data() + at, &v, 4);
    }
    return r;
}

tlm::net::ClientSnapshot rpfSnapshot(tlm::fuzz::Reader& in) {
    tlm::net::ClientSnapshot s;
    s.valid = true;
    s.serverTime = in.raw<int32_t>();
    s.playerState = rpfRecord(in, tlm::net::kPlayerStateSize);
    // The flag is only set when the record reaches 16 bytes. The seed sets the same bit by writing
    // bytes 00 00 40 00 at offset 12.
    if ((in.byte() & 1) && s.playerState.size() >= 16) s.playerState[14] |= 0x40;  // following
    for (uint8_t n = in.byte() % 12; n > 0; --n) {
        // Entity numbers are 0..1023; a repeated number replaces the earlier record.
        const int number = in.raw<uint16_t>() % 1024;
        std::vector<uint8_t> r = rpfRecord(in, tlm::net::kEntityStateSize);
        // Only records of at least 148 bytes can be turned into player entities: byte 4 gets the
        // player type and byte 144 a random value.
        if ((in.byte() & 1) && r.size() >= 148) {
            r[4] = tlm::netgame::kEtPlayer;
            r[144] = in.byte();
        }
        s.entities[number] = std::move(r);
    }
    for (uint8_t n = in.byte() % 8; n > 0; --n) {
        // Client indexes run to 79, past the 1..64 range the checks demand of listed players.
        const int client = in.byte() % 80;
        s.clients[client] = rpfRecord(in, tlm::net::kClientStateSize);
    }
    return s;
}

// Lays out bytes in the exact order rpfSnapshot reads them. That is the time, a zero shape with
// one word at offset 12, the follow byte and the entity count. Each entity then takes a two-byte
// number i, zero shape and word count, the player toggle 1 and byte 144 = i*7. Clients 0 and 3
// follow.
std::string rpfSeed(uint8_t follow, uint8_t players) {
    std::string s(4, '\x10');       // server time
    s += '\x00';                     // full zeroed player state
    s += '\x01';                     // one word set
    s += std::string("\x0c\x00", 2);  // at pm_flags
    s += std::string("\x00\x00\x40\x00", 4);
    s += char(follow);
    s += char(players);
    for (uint8_t i = 0; i < players; ++i) {
        s += char(i);
        s += '\x00';
        s += '\x00';
        s += '\x00';  // full zeroed entity
        s += '\x01';
        s += char(i * 7);
    }
    s += '\x02';
    s += '\x00';
    s += '\x00';
    s += '\x00';
    s += '\x03';
    s += '\x00';
    s += '\x00';
    // The snapshot bytes are doubled so both snapshots match. The tail feeds the four fraction
    // bytes, then own client 5.
    return s + s + std::string("\x00\x00\x00\x3f\x05\x00", 6);
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {{"players", rpfSeed(0, 4)}, {"following", rpfSeed(1, 3)}, {"empty", std::string(8, '\0')}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    const tlm::net::ClientSnapshot from = rpfSnapshot(in);
    const tlm::net::ClientSnapshot to = rpfSnapshot(in);
    const float fraction = in.raw<float>();
    // The own client is drawn from 0..63.
    const int ownClient = in.byte() % 64;
    // The weapon list contains a double space, and model names sit at the first, second and 255th
    // model slots.
    tlm::netgame::Configstrings configstrings = {{tlm::netgame::kCsWeapons, "smg_mp rifle_mp  frag_mp"},
                                                 {tlm::netgame::kCsModels, "body"},
                                                 {tlm::netgame::kCsModels + 1, "head"},
                                                 {tlm::netgame::kCsModels + 254, "last"}};
    tlm::netgame::RemoteView view;
    view.followShots = in.byte();
    view.followShotEmptied = in.byte() & 1;
    view.followShotTime = in.raw<int32_t>();

    std::vector<tlm::game::RemotePlayer> players = view.players(from, to, fraction, ownClient, configstrings);
    size_t listedMost = 0;
    // Each record over 4 bytes counts once per snapshot, so a number present in both counts twice.
    // The bound allows at most one listed player per such record.
    for (const auto& [number, record] : from.entities) listedMost += record.size() > 4;
    for (const auto& [number, record] : to.entities) listedMost += record.size() > 4;
    rpfCheck(players.size() <= listedMost);
    for (const tlm::game::RemotePlayer& p : players) rpfCheck(p.client >= 1 && p.client <= 64);
    // Any float, including NaN or infinity, goes to extrapolate; only the absence of a crash is
    // checked.
    tlm::netgame::RemoteView::extrapolate(players, in.raw<float>());

    float origin[3], angles[3];
    // followView fills origin and angles. Its result must equal the killcam's active flag, so the
    // killcam is active exactly when a follow view exists.
    const bool follows = tlm::netgame::RemoteView::followView(from, to, fraction, origin, angles);
    // A further input word is passed as the last argument, unconstrained.
    const tlm::game::MpKillcamView k = view.killcamView(from, to, fraction, configstrings, in.raw<int32_t>());
    rpfCheck(k.active == follows);
    if (k.active) {
        rpfCheck(k.fraction >= 0.0f && k.fraction <= 1.0f);
        rpfCheck(k.fireAge >= -1 && k.fireAge < 2000);
    }
    return 0;
}
