#pragma once

// Killcam sessions on the server: the per-frame check of each watcher's "archivetime" and
// "spectatorclient" against the archive, and the archived frame a watching client sees.

#include <cstdint>
#include <utility>

namespace tlm::script {
class Value;
}

namespace tlm::game {

class World;
struct MpArchive;

// A script number (seconds with scale 1000, units with scale 1) truncated toward zero and
// held within the 32-bit range first, so huge or odd numbers stay defined; 0 for anything
// but a number.
int64_t killcamWholeOf(const script::Value& v, double scale);

// The session pass over every client slot in use with a player entity.
void mpKillcamSessions(World& world);

// The archived frame that a delay of `ms` reaches at `fps` frames per second; `ms` becomes
// the delay actually available. -1 when there is none.
int64_t archiveLookup(const MpArchive& archive, int32_t& ms, int32_t fps);

// The first and last archived frames whose events a watching client still needs, given the
// frame whose events went last (-1 before the first) and the frame shown now; first > last
// when there are none.
std::pair<int64_t, int64_t> killcamReplayRange(int64_t lastSent, int64_t current);

// The archived frame the local client watches, or -1.
int64_t mpKillcamFrame(const World& world);
bool mpLocalInKillcam(const World& world);

}  // namespace tlm::game
