// Player and model lists, use hints and remote events decoded from the input, applied to a
// small mirror world over a fixed fixture folder. Every listed slot has a live player
// entity, every unlisted one is free, and every held model entity is live.
#include "fuzz.hpp"
#include "mirror_folder.hpp"

#include "game/mp/mp_state.hpp"
#include "game/mp/remote_events.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"

#include <set>
#include <string>
#include <vector>

using tlm::fuzz::check;

namespace {

// A short text from the input: one of a few names, or raw bytes.
std::string mirrorText(tlm::fuzz::Reader& in) {
    // Picks 0..7 give fixed names, including empty, a case variant, path escapes and a backslash;
    // other picks give 0..11 raw bytes.
    static const char* const kNames[] = {"", "kar98k", "KAR98K", "bazooka", "xmodel/crate", "../x", "/etc/x", "a\\b"};
    const uint8_t pick = in.byte();
    if (pick < 8) return kNames[pick];
    std::string s;
    for (uint8_t n = in.byte() % 12; n > 0; --n) s.push_back(static_cast<char>(in.byte()));
    return s;
}

// Two raw bytes as a signed 16-bit whole number, -32768..32767.
float mirrorFloat(tlm::fuzz::Reader& in) { return static_cast<float>(static_cast<int16_t>(in.raw<uint16_t>())); }

tlm::game::Vec3 mirrorVec(tlm::fuzz::Reader& in) { return {mirrorFloat(in), mirrorFloat(in), mirrorFloat(in)}; }

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"players", std::string("\x00\x03\x01\x02\x01\x00\x05\x02\x08\x00\x00\x01\x01\x09", 14)},
        {"models", std::string("\x01\x04\x50\x00\x00\x04\x01\x02\x03\x01\x05\x00\x02\x01\x01\x07", 16)},
        {"events", std::string("\x02\x01\x96\x01\x02\x01\x9e\x03\x03\x06\x00\x01\x04\x90\x09", 15)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    // Each input gets a new world over the shared folder, and the print hook discards output.
    tlm::game::World world(tlm::fuzz::mirrorFolder().vfs(), "m", true, nullptr);
    world.hooks.print = [](const std::string&) {};
    tlm::game::mpStartRemote(world);
    // Slots named in the latest player list that fall in 1..64; the set is rebuilt with each list.
    std::set<int32_t> listed;
    for (int steps = 0; steps < 64 && !in.done(); ++steps) {
        switch (in.byte() % 4) {
        case 0: {
            std::vector<tlm::game::RemotePlayer> players(in.byte() % 8);
            listed.clear();
            for (tlm::game::RemotePlayer& p : players) {
                p.client = static_cast<int8_t>(in.byte());
                p.name = mirrorText(in);
                p.origin = mirrorVec(in);
                p.velocity = mirrorVec(in);
                p.team = mirrorText(in);
                p.viewHeight = in.byte();
                p.dead = in.byte() & 1;
                p.spectator = in.byte() & 1;
                p.model = mirrorText(in);
                // mirrorText is read once, and its text is repeated 0..2 times.
                p.attachments.assign(in.byte() % 3, mirrorText(in));
                p.legsAnimWire = static_cast<int8_t>(in.byte());
                // Client bytes are signed (-128..127), but only 1..64 count as listed.
                if (p.client >= 1 && p.client <= 64) listed.insert(p.client);
            }
            tlm::game::mpSetRemotePlayers(world, players);
            const auto& clients = world.mpState->clients;
            // Slot 0 is skipped. Every other slot has state 2 exactly when it is listed, and a
            // listed slot must have a player whose object is not freed.
            for (size_t slot = 1; slot < clients.size(); ++slot) {
                const bool shown = listed.count(static_cast<int32_t>(slot)) != 0;
                check(shown == (clients[slot].state == 2));
                check(!shown || (clients[slot].player && !clients[slot].player->object->freed));
            }
            break;
        }
        case 1: {
            std::vector<tlm::game::RemoteModel> models(in.byte() % 8);
            for (tlm::game::RemoteModel& m : models) {
                m.number = in.byte() % 16;
                // A signed byte modulo 8 gives -7..7.
                m.mapEntity = static_cast<int8_t>(in.byte()) % 8;
                m.model = mirrorText(in);
                m.origin = mirrorVec(in);
                m.hidden = in.byte() & 1;
                m.animNode = static_cast<int8_t>(in.byte());
                m.animTag = in.byte();
                m.animDone = in.byte() & 1;
                m.presenceOnly = in.byte() & 1;
                m.moving = in.byte() & 1;
            }
            tlm::game::mpSetRemoteModels(world, models);
            // Every model the state holds must be non-null and not freed.
            for (const auto& [number, e] : world.mpState->remoteModels) check(e && !e->object->freed);
            break;
        }
        case 2: {
            // The client byte is signed (-128..127), and the event byte is read as 0..255.
            const int32_t client = static_cast<int8_t>(in.byte());
            const int32_t event = in.byte();
            const std::string weapon = mirrorText(in);
            tlm::game::mpRemotePlayerEvent(world, client, event, weapon, mirrorFloat(in));
            tlm::game::mpFollowEventSound(world, event, weapon);
            tlm::game::mpSetRemotePlayerWeapon(world, client, weapon, mirrorFloat(in));
            break;
        }
        default: {
            const int32_t kind = static_cast<int8_t>(in.byte());
            const std::string text = mirrorText(in);
            tlm::game::mpSetRemoteUseHint(world, kind, text, mirrorText(in));
            tlm::game::mpRemoteGrenadeBounce(world, in.byte() % 16, static_cast<int8_t>(in.byte()));
            tlm::game::mpPlaceRemoteModel(world, in.byte() % 16, mirrorVec(in), std::nullopt);
            break;
        }
        }
    }
    return 0;
}
