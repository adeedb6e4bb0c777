/*
 * Chooses and empties slots in the corpse table. pick walks the slots below the limit and takes
 * the first empty one. With none empty, it evicts by squared eye distance: behind the viewer
 * first, then off the view, then any.
 */
#include "game/ai/corpse_slots.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// The slot of the largest distance; the first one wins ties.
struct Farthest {
    int32_t slot = -1;
    float dist2 = -1.0f;
    void offer(int32_t index, float d2) {
        if (slot < 0 || d2 > dist2) {
            slot = index;
            dist2 = d2;
        }
    }
};

}  // namespace

int32_t CorpseSlots::pick(const Vec3& eye, const Vec3& forward,
                          const std::function<Vec3(int32_t)>& positionOf) const {
    const int32_t n = std::min(limit, kCorpseSlotCount);
    if (n < 1) return 0;
    Farthest behind;
    Farthest outside;
    Farthest any;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t number = slots[static_cast<size_t>(i)];
        if (number == -1) return i;
        const Vec3 d = sub(positionOf(number), eye);
        const float dist2 = dot(d, d);
        const float along = dot(d, forward);
        if (along < 0.0f) behind.offer(i, dist2);
        // With a unit forward, along squared <= half of dist2 means at least 45 degrees off the
        // view, so corpses behind also pass. For example, d = (1, 1, 0) with forward (1, 0, 0)
        // gives 2 * 0.5 >= 1, exactly 45 degrees.
        if (0.5f * dist2 >= along * along) outside.offer(i, dist2);
        any.offer(i, dist2);
    }
    if (behind.slot >= 0) return behind.slot;
    if (outside.slot >= 0) return outside.slot;
    return any.slot;
}

void CorpseSlots::release(int32_t entityNumber) {
    for (int32_t& slot : slots)
        if (slot == entityNumber) slot = -1;
}

std::vector<int32_t> CorpseSlots::trim(int32_t first) {
    std::vector<int32_t> taken;
    // When `first` is at or above the limit, no slot is emptied, yet the limit still becomes
    // `first`, which can raise it.
    first = std::clamp(first, 0, kCorpseSlotCount);
    for (int32_t i = first; i < std::min(limit, kCorpseSlotCount); ++i) {
        int32_t& slot = slots[static_cast<size_t>(i)];
        if (slot != -1) taken.push_back(slot);
        slot = -1;
    }
    limit = first;
    return taken;
}

int32_t CorpseSlots::used() const {
    return static_cast<int32_t>(std::count_if(slots.begin(), slots.end(), [](int32_t s) { return s != -1; }));
}

}  // namespace tlm::game
