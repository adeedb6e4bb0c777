#pragma once

// The corpse slot table, the fire monitor and the saved actors of a prediction: AI state
// the world holds, with no World here.

#include "game/ai/actor_ai.hpp"
#include "game/anim/animstate.hpp"
#include "game/math.hpp"
#include "script/value.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tlm::game {

inline constexpr int32_t kCorpseSlotCount = 64;
inline constexpr int32_t kDefaultCorpseLimit = 20;

// Entity numbers of corpses; -1 marks an empty slot. Slots from `limit` up are not used.
struct CorpseSlots {
    std::array<int32_t, kCorpseSlotCount> slots = filled();
    int32_t limit = kDefaultCorpseLimit;

    // The first empty slot below the limit; else the farthest corpse behind the viewer, else
    // the farthest at least 45 degrees off the view, else the farthest. 0 when limit < 1.
    int32_t pick(const Vec3& eye, const Vec3& forward, const std::function<Vec3(int32_t)>& positionOf) const;
    // Empties the slot that holds the entity.
    void release(int32_t entityNumber);
    // Empties the slots from `first` to the limit, sets the limit to `first` and gives the
    // entity numbers taken out.
    std::vector<int32_t> trim(int32_t first);
    // Slots holding an entity, all 64 looked at.
    int32_t used() const;

    static std::array<int32_t, kCorpseSlotCount> filled() {
        std::array<int32_t, kCorpseSlotCount> empty{};
        empty.fill(-1);
        return empty;
    }
};

// Counts actors' shots and samples them each frame once enabled; nothing enables it.
struct FireMonitor {
    bool enabled = false;
    std::map<int32_t, int32_t> shotsByShooter;
    std::vector<int64_t> sampleTimes;
};

// An actor as "beginprediction" found it.
struct PredictionSave {
    ActorAi ai;
    Vec3 origin{};
    Vec3 angles{};
    Vec3 velocity{};
    script::Value desiredAngle;
    std::vector<AnimNodeState> animNodes;
    bool hasAnim = false;
};

}  // namespace tlm::game
