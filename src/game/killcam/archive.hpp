#pragma once

// Recording of the frame archive at the end of every multiplayer world frame, the frame's
// presentation events, the explosions logged for network clients, and the origins last sent
// to clients.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct ArchivedEvent;

// The end of a multiplayer world frame: the killcam sessions of all clients, then the
// frame's record when archiving is on (else the frame's events are dropped).
void mpKillcamEndFrame(World& world);
// Records the current world into a new archive frame; the caller checks that archiving is on.
void mpRecordArchiveFrame(World& world);

// Keeps the event for the frame being recorded; dropped without multiplayer state, in a
// remote mirror or while archiving is off.
void mpArchiveEvent(World& world, ArchivedEvent event);
// Logs a live explosion for the network clients and the archive.
void mpLogExplosion(World& world, bool missile, const std::string& weapon, const Vec3& origin, const Vec3& direction,
                    int32_t surface);

// The origin that snapshots and the archive show for a client: what was last sent while the
// player has not moved from where it was then.
Vec3 mpSnapshotOrigin(const World& world, int32_t client);
void mpSetSentOrigin(World& world, int32_t client, const Vec3& from, const Vec3& sent);
void mpClearSentOrigin(World& world, int32_t client);

// "setarchive".
void registerKillcamBuiltins(World& world);

}  // namespace tlm::game
