#pragma once

// The AI state machine of an actor: the request queue with its merge rules, the push rules,
// the live and requested stacks, and the per-state start, think, finish and suspend.

#include <array>
#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// The exposed state's combat sub-state.
inline constexpr int32_t kSubStateCombat = 100;

// The merged kind of two consecutive requests by earlier (row) and later kind: -1 both
// stay, 0 both vanish, else the kind of the one request that takes the later state.
inline constexpr std::array<std::array<int32_t, 4>, 4> kMerge = {{
    {-1, -1, -1, -1},
    {-1, 1, -1, 3},
    {-1, 1, -1, 0},
    {-1, -1, 1, -1},
}};
// For the pushed states 6 to 9: states on the requested stack that refuse the push, and
// states that the push replaces with everything above them. 0 fills empty places.
inline constexpr std::array<std::array<int32_t, 4>, 4> kPushBlockedBy = {{
    {7, 9, 0, 0},
    {0, 0, 0, 0},
    {6, 9, 0, 0},
    {7, 0, 0, 0},
}};
inline constexpr std::array<std::array<int32_t, 4>, 4> kPushReplaces = {{
    {6, 0, 0, 0},
    {6, 7, 8, 9},
    {6, 7, 8, 9},
    {6, 7, 8, 9},
}};

// Queues a request (at most 11 are kept) and merges it with the one before.
void aiRequest(World& world, Entity& e, int32_t kind, int32_t state);
void aiSetState(World& world, Entity& e, int32_t state);
// False when the push is refused or the stacks are full; nothing is queued then.
bool aiPushState(World& world, Entity& e, int32_t state);
void aiPopState(World& world, Entity& e);
// Finishes every live state above the bottom and requests `state` as the new bottom.
void aiKillState(World& world, Entity& e, int32_t state);
// Replays the queue on the live stack; the requested stack then equals the live one.
void aiApplyRequests(World& world, Entity& e);

bool aiStart(World& world, Entity& e, int32_t state);
void aiFinish(World& world, Entity& e, int32_t state);
void aiSuspend(World& world, Entity& e, int32_t state);
bool aiResume(World& world, Entity& e, int32_t state);
// Pops the live stack until a state resumes; exposed at the bottom when none does.
void aiResumeBelow(World& world, Entity& e);
// 0 done for this frame, 1 think again, 2 become a corpse.
int32_t aiThink(World& world, Entity& e, int32_t state);
int32_t exposedThink(World& world, Entity& e);

}  // namespace tlm::game
