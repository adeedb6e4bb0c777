/*
 * Checks each client's killcam delay against the frame archive on every pass, and maps a delay
 * onto a held archived frame. mpKillcamSessions hands each client slot in use with a player to
 * killcamSession. That function reads "archivetime" and "spectatorclient" from the player's
 * object. It steps the delay down until the followed client can be shown, or clears the target
 * when even no delay works. It then clamps the delay to the archive and writes it back only if it
 * changed. killcamFrameFor, archiveLookup and mpKillcamFrame share the same delay-to-frame
 * mapping.
 */
#include "game/killcam/killcam_pass.hpp"

#include "game/killcam/client_events.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

int64_t killcamWholeOf(const script::Value& v, double scale) {
    if (!v.isNumber()) return 0;
    const double x = v.is<int32_t>() ? static_cast<double>(v.asInt()) * scale : static_cast<double>(v.asFloat()) * scale;
    // NaN is the only value unequal to itself, so a NaN product yields 0.
    if (!(x == x)) return 0;
    // Clamping before the cast keeps infinities and huge products defined, e.g. 1e12 becomes
    // INT32_MAX. The cast then truncates toward zero, so 1.2345 s at scale 1000 gives 1234.
    return static_cast<int64_t>(std::clamp(x, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

namespace {

// Seconds become whole milliseconds through scale 1000.
int64_t archiveTimeMs(const script::Object& o) { return killcamWholeOf(o.get("archivetime"), 1000.0); }

// The entity number a "spectatorclient" value names; -1 when it is not a number.
int64_t spectatorNumber(const script::Value& v) { return v.isNumber() ? killcamWholeOf(v, 1.0) : -1; }

// The frame a delay of `ms` reaches, and whether it is held; the window is at most 1200 frames.
int64_t killcamFrameFor(const MpArchive& archive, int64_t ms) {
    const int64_t fc = archive.frameCount;
    // The largest of three bounds wins: the frame the delay reaches, the oldest frame of the
    // window, and frame 0. With frameCount 100 and a delay of three frame lengths, i is 97.
    const int64_t i = std::max({fc - ms / kArchiveFrameMs, fc - kArchiveFrames, int64_t{0}});
    // Callers treat a negative result as "no held frame from i on".
    return archive.firstHeldFrom(i);
}

bool activeIn(const ArchivedFrame& frame, int32_t client) {
    // A negative or out-of-range client reads as inactive rather than indexing past the records.
    return client >= 0 && static_cast<size_t>(client) < frame.clients.size() &&
           frame.clients[static_cast<size_t>(client)].active;
}

// Whether the followed client can be shown at a delay of ak ms with an offset of off ms.
bool followedShown(const World& world, int32_t followed, int64_t ak, int64_t off) {
    const MpArchive& archive = world.mpState->archive;
    // A delay no larger than the offset reaches no archived frame, so the live slot decides: it
    // must exist with state 2.
    if (ak <= off) {
        const MpClient* c = mpClient(world, followed);
        return c && c->state == 2;
    }
    // With the archive off, no delayed frame can be shown.
    if (!archive.enabled) return false;
    const int64_t f = killcamFrameFor(archive, ak - off);
    return f >= 0 && activeIn(*archive.frame(f), followed);
}

void killcamSession(World& world, MpClient& client) {
    script::Object& o = *client.player->object;
    const MpArchive& archive = world.mpState->archive;
    const int64_t ms = archiveTimeMs(o);
    // A negative archivetime counts as no delay.
    int64_t ak = std::max<int64_t>(ms, 0);
    const script::Value spectator = o.get("spectatorclient");
    const int64_t number = spectatorNumber(spectator);
    const int32_t followed = number >= 0 ? mpClientOfNumber(world, static_cast<int32_t>(number)) : -1;
    // Following needs both a spectating session and a numeric target, even if that number maps to
    // no slot.
    const bool following = o.get("sessionstate").toString() == "spectator" && number >= 0;

    // Cleared only when the target is dropped, which skips the window clamp below and leaves the
    // delay at 0.
    bool trim = true;
    if (following) {
        const int64_t off = killcamWholeOf(o.get("psoffsettime"), 1.0);
        // The zero-delay answer stays fixed through the loop, so it is asked once.
        const bool followedBegun = followedShown(world, followed, 0, 0);
        for (;;) {
            if (followedShown(world, followed, ak, off)) break;
            // Not even the live view shows the followed client, so the target is dropped.
            if (ak == 0) {
                o.set("spectatorclient", int32_t{-1});
                trim = false;
                break;
            }
            // Steps that ask the archive the same question (or none) are taken at once.
            if (ak <= off && !followedBegun) {
                // Every delay at or below off asks the same live question, already answered no by
                // followedBegun.
                ak = 0;
                continue;
            }
            if (ak > off) {
                const int64_t q = (ak - off) / kArchiveFrameMs;
                // Delays reaching past kArchiveFrames+1 frames clamp to the same window-start
                // frame; with the archive off every delay fails alike. Either way those steps can
                // be taken at once.
                const int64_t same = archive.enabled ? q - (kArchiveFrames + 1) : q;
                // room keeps the jump above both off and one frame length, so the remaining steps
                // still go one at a time. With off 0 and a delay of kArchiveFrames+11 frames, skip
                // is 10 and the delay lands at kArchiveFrames+1 frames.
                const int64_t room = (ak - std::max<int64_t>(off, kArchiveFrameMs) - 1) / kArchiveFrameMs;
                const int64_t skip = std::min(same, room);
                if (skip > 0) {
                    ak -= skip * kArchiveFrameMs;
                    continue;
                }
            }
            // The one-frame step; a delay of a frame or less drops straight to 0.
            ak = ak <= kArchiveFrameMs ? 0 : ak - kArchiveFrameMs;
        }
    }

    if (trim && ak >= 1 && archive.enabled) {
        const int64_t fc = archive.frameCount;
        const int64_t j = fc - ak / kArchiveFrameMs;
        const int64_t lim = fc - kArchiveFrames;
        // Both bounds fall before frame 0 when fewer frames exist than the window holds, so the
        // delay becomes all recorded frames.
        if (std::max(j, lim) < 0) ak = fc * kArchiveFrameMs;
        else if (j < lim) ak = kArchiveFrames * kArchiveFrameMs;
        // With no held frame from the chosen start, the delay is reset to 0.
        if (archive.firstHeldFrom(std::max({j, lim, int64_t{0}})) < 0) ak = 0;
    }

    // Compared in whole milliseconds so an unchanged delay is not rewritten; it is stored back as
    // float seconds.
    if (archiveTimeMs(o) != ak) o.set("archivetime", static_cast<float>(static_cast<double>(ak) * 0.001));
}

}  // namespace

void mpKillcamSessions(World& world) {
    if (!world.mpState) return;
    std::vector<MpClient>& clients = world.mpState->clients;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        // Only slots with nonzero state and a player entity are processed.
        if (clients[slot].state != 0 && clients[slot].player) killcamSession(world, clients[slot]);
    }
}

int64_t archiveLookup(const MpArchive& archive, int32_t& ms, int32_t fps) {
    if (!archive.enabled || ms < 1) return -1;
    const int64_t fc = archive.frameCount;
    // Same mapping as killcamFrameFor but in fps units: fps 20, ms 3000, frameCount 1000 gives
    // frame 940.
    int64_t f = fc - static_cast<int64_t>(ms) * fps / 1000;
    if (f < fc - kArchiveFrames) {
        // Past the window, ms becomes 1200 frames' worth at fps, e.g. 60000 at 20 fps; with fps 0
        // it becomes 0.
        ms = fps > 0 ? static_cast<int32_t>(std::min<int64_t>(1200000 / fps, INT32_MAX)) : 0;
        f = fc - kArchiveFrames;
    }
    if (f < 0) {
        f = 0;
        // Before frame 0, ms becomes the time covered by all frameCount frames.
        ms = fps > 0 ? static_cast<int32_t>(std::min<int64_t>(fc * 1000 / fps, INT32_MAX)) : 0;
    }
    const int64_t held = archive.firstHeldFrom(f);
    if (held < 0) ms = 0;
    return held;
}

std::pair<int64_t, int64_t> killcamReplayRange(int64_t lastSent, int64_t current) {
    if (current < 0) return {0, -1};
    // The unsigned compare turns lastSent -1 into a huge value, so the first call and any backward
    // jump yield just {current, current}. Otherwise lastSent 10 and current 14 give {11, 14}, and
    // lastSent 14 gives the empty {15, 14}.
    const bool forward = static_cast<uint64_t>(lastSent) <= static_cast<uint64_t>(current);
    return {forward ? lastSent + 1 : current, current};
}

int64_t mpKillcamFrame(const World& world) {
    if (!world.mpState) return -1;
    const Entity* player = mpClientEntity(world, world.mpState->localClient);
    if (!player) return -1;
    const script::Object& o = *player->object;
    if (o.get("sessionstate").toString() != "spectator") return -1;
    const int64_t number = spectatorNumber(o.get("spectatorclient"));
    // The target must map to a live slot, not just be a number.
    if (number < 0 || mpClientOfNumber(world, static_cast<int32_t>(number)) < 0) return -1;
    const int64_t ms = archiveTimeMs(o);
    const MpArchive& archive = world.mpState->archive;
    // A delay under 1 ms means the local client watches live play.
    if (ms < 1 || !archive.enabled) return -1;
    return killcamFrameFor(archive, ms);
}

bool mpLocalInKillcam(const World& world) { return mpKillcamFrame(world) >= 0; }

}  // namespace tlm::game
