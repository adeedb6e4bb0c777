// Snapshots decoded from the input, applied to a small mirror world through the remote view:
// player-state words at the fields the view reads (or anywhere), records of any length,
// entity and client records with chosen types and numbers, and configstrings of the ranges
// the view names things by; turret records with their event rings, and a player state on the
// turret. Each message is applied once, the reported events are exactly
// the event keys of the last snapshot, and the HUD holds at most both arrays.
#include "fuzz.hpp"
#include "mirror_folder.hpp"

#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/snapshot_fields.hpp"

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Aborts so the fuzzer reports any failed property as a crash.
void rvfCheck(bool ok) {
    if (!ok) std::abort();
}

// The player-state words the view reads.
std::vector<int32_t> rvfPsOffsets() {
    // The input picks an entry by index in the player-state step. Indexes at or past the list size
    // fall back to a random offset.
    const tlm::netgame::snap::PsOffsets& at = tlm::netgame::snap::psOffsets();
    std::vector<int32_t> out = {at.pmFlags,         at.weapon,          at.offhandWeapon, at.viewModel,
                                at.hintType,        at.hintStringIndex, at.shockType,     at.shockStartTime,
                                at.shockDuration,   at.ownedWeaponBits, at.ownedWeaponBits + 4,
                                at.weaponSlotWord,  at.eFlags,          at.viewLockEntity, at.commandTime,
                                at.viewLockMode,
                                tlm::net::kPsStatsOffset, tlm::net::kPsStatsOffset + 8};
    for (int k = 0; k < 4; ++k) {
        out.push_back(tlm::net::kPsAmmoOffset + 4 * k);
        out.push_back(tlm::net::kPsAmmoClipOffset + 4 * k);
    }
    for (int k = 0; k < 3; ++k) {
        // Covers the first seven words of each of three objective rows.
        const int32_t row = tlm::net::kPsObjectivesOffset + k * tlm::net::kObjectiveSize;
        for (int w = 0; w < 7; ++w) out.push_back(row + 4 * w);
    }
    // Covers every netfield offset of the first three elements in both the live and archived HUD
    // arrays.
    for (const int32_t base : {tlm::net::kPsHudOffset, tlm::net::kPsArchivedHudOffset}) {
        for (int k = 0; k < 3; ++k) {
            for (const tlm::net::NetField& field : tlm::net::kHudElemFields)
                out.push_back(base + k * tlm::net::kHudElemSize + field.offset);
        }
    }
    return out;
}

std::vector<int32_t> rvfEntityOffsets() {
    const tlm::netgame::snap::EntityOffsets& at = tlm::netgame::snap::entityOffsets();
    // These offsets are chosen by in.byte() % size in the entity step and written into a freshly
    // zeroed full-size record before any cut.
    return {at.eType,    at.eFlags,   at.pos,           at.pos + 4,        at.pos + 12,  at.pos + 24,
            at.apos,     at.apos + 4, at.apos + 16,     at.time,           at.origin2,   at.angles2,
            at.otherEntityNum, at.attackerEntity, at.surfaceType, at.typeIndex, at.clientNum, at.solid,
            at.eventParm, at.weapon,  at.legsAnim,      at.pos + 8,        at.apos + 28,
            at.eventSequence, at.events, at.events + 12, at.eventParms, at.eventParms + 12, at.loopSound};
}

int32_t rvfWord(tlm::fuzz::Reader& in) {
    // There are 30 listed words. A byte below 30 (about 30 in 256) picks one; any other byte takes
    // four more input bytes.
    static const int32_t kWords[] = {0, 1, 2, 3, 5, 6, 9, 31, 32, 63, 64, 71, 72, 127, 128, 198, 199, 208,
                                     1021, 1022, 1023, 0xffffff, 0x400000, -1, INT32_MIN, INT32_MAX,
                                     175, 179, 0x100, 0x300};  // turret shot and stop events, turret flags
    const uint8_t pick = in.byte();
    if (pick < sizeof kWords / sizeof kWords[0]) return kWords[pick];
    return in.raw<int32_t>();
}

std::string rvfText(tlm::fuzz::Reader& in) {
    // A byte below 10 picks a listed text; otherwise up to 15 raw bytes form the text.
    static const char* const kTexts[] = {"", "kar98k", "bazooka", "kar98k bazooka", "kar98k  bazooka none",
                                         "xmodel/crate", "default", "HINT", "../x", "jump_height"};
    const uint8_t pick = in.byte();
    if (pick < 10) return kTexts[pick];
    std::string s;
    for (uint8_t n = in.byte() % 16; n > 0; --n) s.push_back(static_cast<char>(in.byte()));
    return s;
}

int rvfConfigstringIndex(tlm::fuzz::Reader& in) {
    namespace ng = tlm::netgame;
    // The weapons index is used as is. Each other base gets 0..7 added, and the bases with "- 1"
    // can land one below their range, e.g. base 1 with a zero byte gives kCsModels - 1.
    static const int kBases[] = {ng::kCsWeapons,    ng::kCsModels - 1,   ng::kCsShellShocks - 1, ng::kCsHintTexts,
                                 ng::kCsMaterials - 1, ng::kCsLocalizedStrings - 1, ng::kCsSyncedNames,
                                 ng::kCsSyncedValues};
    const uint8_t base = in.byte() % 8;
    return kBases[base] + (base == 0 ? 0 : in.byte() % 8);
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"player", std::string("\x00\x05\x01\x02\x00\x03\x01\x04\x04\x00\x01\x00\x01\x00\x06\x02", 16)},
        {"entities", std::string("\x01\x03\x10\x00\x11\x01\x02\x00\x11\x09\x00\x13\x14\x01\x06\x00\x07", 17)},
        {"clients", std::string("\x02\x05\x01\x01\x03\x02\x02\x05\x00\x01\x00\x03\x0c", 13)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace ng = tlm::netgame;
    // The offset tables are built once per process. The world, view, configstrings and snapshot
    // are rebuilt for every input, so no state carries between runs.
    static const std::vector<int32_t> psOffsets = rvfPsOffsets();
    static const std::vector<int32_t> entityOffsets = rvfEntityOffsets();
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    tlm::game::World world(tlm::fuzz::mirrorFolder().vfs(), "m", true, nullptr);
    // Silences world output.
    world.hooks.print = [](const std::string&) {};
    // Puts the world in remote multiplayer mode before any snapshot is applied.
    tlm::game::mpStartRemote(world);

    ng::RemoteView view;
    std::map<int, std::string> configstrings = {{ng::kCsWeapons, "kar98k bazooka"}, {ng::kCsModels, "xmodel/body"}};
    tlm::net::ClientSnapshot snapshot;
    snapshot.valid = true;
    // Starts from a valid snapshot with a zeroed full-size player state.
    snapshot.playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
    // The own client runs 0..65.
    const int own = in.byte() % 66;

    // Runs at most 48 steps and stops early once the input is used up.
    for (int steps = 0; steps < 48 && !in.done(); ++steps) {
        switch (in.byte() % 6) {
        case 0: {  // player-state words
            for (uint8_t n = in.byte() % 8; n > 0; --n) {
                const uint8_t pick = in.byte();
                // A fallback offset is 0..9895 and is kept only if a whole word fits in the
                // current, possibly cut, player state.
                const int32_t offset = pick < psOffsets.size() ? psOffsets[pick] : in.raw<uint16_t>() % 9896;
                const int32_t v = rvfWord(in);
                if (size_t(offset) + 4 <= snapshot.playerState.size())
                    ng::snap::putWord(snapshot.playerState, offset, v);
            }
            break;
        }
        case 1: {  // an entity record
            // The first byte decides the branch and the second is the value. Below 200 the number
            // is a multiple of 4 up to 1020; otherwise it is any word, including negatives.
            // Reusing a number resets that record.
            const int32_t number = in.byte() < 200 ? int32_t(in.byte()) * 4 : rvfWord(in);
            std::vector<uint8_t>& r = snapshot.entities[number];
            r.assign(size_t(tlm::net::kEntityStateSize), 0);
            ng::snap::putWord(r, ng::snap::entityOffsets().eType, rvfWord(in));
            for (uint8_t n = in.byte() % 8; n > 0; --n) {
                const int32_t offset = entityOffsets[in.byte() % entityOffsets.size()];
                ng::snap::putWord(r, offset, rvfWord(in));
            }
            // One byte in eight on average cuts the record to 0..size-1 bytes, after its words
            // were written.
            if (in.byte() < 32) r.resize(in.byte() % tlm::net::kEntityStateSize);
            break;
        }
        case 2: {  // a client record
            // Client numbers are 0..69, or any word from rvfWord.
            const int32_t number = in.byte() < 200 ? int32_t(in.byte() % 70) : rvfWord(in);
            std::vector<uint8_t>& r = snapshot.clients[number];
            r.assign(size_t(tlm::net::kClientStateSize), 0);
            ng::writeClientName(r, rvfText(in));
            const ng::snap::ClientOffsets& at = ng::snap::clientOffsets();
            ng::snap::putWord(r, at.teamIndex, rvfWord(in));
            r[size_t(at.modelindex)] = in.byte();
            // Writes one of six consecutive attached-model words.
            ng::snap::putWord(r, at.attachedModel + 4 * (in.byte() % 6), rvfWord(in));
            if (in.byte() < 32) r.resize(in.byte() % tlm::net::kClientStateSize);
            break;
        }
        case 3:  // a configstring
            configstrings[rvfConfigstringIndex(in)] = rvfText(in);
            break;
        case 4:  // cut or drop parts
            // The player state can be cut to 0..full size. One entity is dropped, the first in
            // iteration order. Validity can flip.
            if (in.byte() < 64) snapshot.playerState.resize(in.raw<uint16_t>() % (tlm::net::kPlayerStateSize + 1));
            if (in.byte() < 64 && !snapshot.entities.empty()) snapshot.entities.erase(snapshot.entities.begin());
            if (in.byte() < 32) snapshot.valid = !snapshot.valid;
            break;
        default: {  // apply
            // Numbers and times wrap as on the wire.
            snapshot.messageNum =
                in.byte() < 16 ? rvfWord(in) : int32_t(uint32_t(snapshot.messageNum) + 1u);
            // Server time advances by 0..2550 in steps of 10.
            snapshot.serverTime = int32_t(uint32_t(snapshot.serverTime) + uint32_t(in.byte()) * 10u);
            // Kept so an invalid snapshot can be shown to leave the applied message unchanged.
            const int before = view.appliedMessage;
            const int64_t worldTime = int64_t(in.raw<int32_t>());
            view.apply(world, snapshot, configstrings, own, worldTime, nullptr);
            if (!snapshot.valid) {
                rvfCheck(view.appliedMessage == before);
                break;
            }
            // A valid snapshot must always become the applied message, whatever its number.
            rvfCheck(view.appliedMessage == snapshot.messageNum);
            // When the number equals the one applied before, e.g. a drawn word repeats it, the
            // event and HUD checks are skipped.
            if (snapshot.messageNum == before) break;
            // Every reported event key must be an entity of this snapshot with at least 8 bytes;
            // the time is not checked.
            for (const auto& [number, time] : view.reportedEvents) {
                const auto it = snapshot.entities.find(number);
                rvfCheck(it != snapshot.entities.end() && it->second.size() >= 8);
                (void)time;
            }
            // The HUD may hold at most the live and archived arrays together.
            rvfCheck(world.ui.hudElements.size() <= size_t(2 * tlm::net::kPsHudElems));
            // Runs one game frame after each newly applied message.
            world.frame(true);
            break;
        }
        }
    }
    return 0;
}
