#pragma once

// Queries the killcam view asks of the frame archive.

#include "game/killcam/archive_state.hpp"
#include "game/weapons/shell_shock_state.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
class AnimState;

// What the killcam shows of the followed player: one archived frame, or the way from the one
// before it to it.
struct MpKillcamView {
    bool active = false;
    Vec3 eye{};
    Vec3 angles{};
    std::string weapon;
    std::string viewModel;
    int32_t number = -1;
    int64_t frameTime = 0;
    int64_t frameNumber = -1;
    int32_t client = -1;
    int32_t team = 0;
    int32_t clip = 0;
    int32_t ammo = 0;
    int32_t health = 0;
    int32_t maxHealth = 0;
    int32_t fireCount = 0;
    bool lastShot = false;
    int32_t fireAge = -1;  // ms since his last shot within the last 40 frames
    bool held = false;
    float fraction = 1.0f;
    MpViewState viewState;
    MpEventRing events;
};

// The killcam view of a client slot at `fraction` of the way from the archived frame before
// the watched one to it; inactive unless the slot's player spectates a player active there.
MpKillcamView mpKillcamViewFor(const World& world, int32_t client, float fraction);
// The same for the local client; inactive without multiplayer state.
MpKillcamView mpKillcamView(const World& world, float fraction);

// While the local client watches a held archived frame: `out` becomes the followed player's
// shock in that frame moved onto today's clock (empty when he had none), and true.
bool mpKillcamShellShock(const World& world, ShellShockState& out);

// Puts the archived state of the frame the local client watches on the world's entities,
// undoing an earlier application first; true when a frame was applied.
bool mpKillcamApply(World& world, float fraction);
// Undoes mpKillcamApply; nothing when nothing is applied.
void mpKillcamRestore(World& world);
// The animation state the entity with this number had in the archived frame before the one
// applied, for blending; null when there is none.
const AnimState* mpKillcamPrevAnim(const World& world, int32_t number);
// Plays the archived events of the frames the local viewer reached since the last call; the
// last step of recording a frame.
void mpKillcamReplayEvents(World& world);

// Milliseconds from archived frame `frameNumber` back to the newest frame, at most
// `maxFrames` back, in which the client's shot counter changed; -1 when none, when a frame
// on the way is not held or the client has no record in it.
int32_t killcamFireAge(const MpArchive& archive, int64_t frameNumber, int32_t client, int32_t maxFrames);

}  // namespace tlm::game
