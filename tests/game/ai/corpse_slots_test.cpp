/*
 * Unit tests of CorpseSlots on its own: a new table, pick choosing which slot a new corpse takes
 * from the viewer's eye and facing, trim lowering the limit and handing back the entities it
 * empties, and release clearing an entity's slot. The helper fills slot i with entity i, so each
 * case's position function maps an entity number straight back to its place.
 */
#include "game/ai/corpse_slots.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace tlm::game;

namespace corpse_slots_test {

// Slots filled with entities 0, 1, 2 ... at the given places, the rest empty.
CorpseSlots table(const std::vector<Vec3>& places, int32_t limit) {
    CorpseSlots slots;
    slots.limit = limit;
    for (size_t i = 0; i < places.size(); ++i) slots.slots[i] = static_cast<int32_t>(i);
    return slots;
}

TEST(CorpseSlotsTest, ANewTableIsEmptyWithRoomForTwenty) {
    const CorpseSlots slots;
    EXPECT_EQ(slots.limit, 20);
    EXPECT_EQ(slots.used(), 0);
    for (int32_t s : slots.slots) EXPECT_EQ(s, -1);
}

TEST(CorpseSlotsTest, PickPrefersWhatTheViewerIsLeastLikelyToNotice) {
    // The viewer at the origin looks north (+y).
    const Vec3 eye{0, 0, 0};
    const Vec3 north{0, 1, 0};
    struct Case {
        const char* name;
        std::vector<Vec3> places;
        int32_t limit;
        int32_t picked;
    };
    // In the farthest-behind case the places south of the viewer are slots 1, 3 and 4, and slot 3
    // at (10, -300) is farthest; in the 45-degree case (300, 300) lies exactly 45 degrees off
    // north and beats the nearer (100, 50), while (200, 210) is under 45 degrees.
    const Case cases[] = {
        {"a free slot first", {{0, -500, 0}, {0, 50, 0}}, 3, 2},
        {"the farthest behind", {{0, 900, 0}, {0, -100, 0}, {700, 0, 0}, {10, -300, 0}, {0, -50, 0}}, 5, 3},
        {"behind, the first of equal distance", {{0, -300, 0}, {300, 0, -1}, {0, -300, 0}}, 3, 0},
        {"then the farthest at least 45 degrees off", {{0, 900, 0}, {200, 210, 0}, {300, 300, 0}, {100, 50, 0}}, 4, 2},
        {"then the farthest", {{0, 100, 0}, {50, 400, 0}, {-10, 200, 0}}, 3, 1},
        {"ties go to the first slot", {{0, 100, 0}, {0, 100, 0}}, 2, 0},
        {"only slots below the limit", {{0, 100, 0}, {0, -100, 0}}, 1, 0},
        {"no limit gives slot 0", {{0, -100, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        const CorpseSlots slots = table(c.places, c.limit);
        const auto positionOf = [&c](int32_t n) { return c.places.at(static_cast<size_t>(n)); };
        EXPECT_EQ(slots.pick(eye, north, positionOf), c.picked) << c.name;
    }
}

TEST(CorpseSlotsTest, TrimTakesOutTheSlotsFromTheNewLimitUp) {
    CorpseSlots slots = table(std::vector<Vec3>(6), 6);
    // Slots 4 and 5 lie at or above the new limit 4, so their entities 4 and 5 come back and those
    // slots empty.
    EXPECT_EQ(slots.trim(4), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(slots.limit, 4);
    EXPECT_EQ(slots.used(), 4);
    // Raising takes nothing out; a limit of 0 with nothing below it neither.
    EXPECT_EQ(slots.trim(10), std::vector<int32_t>{});
    EXPECT_EQ(slots.limit, 10);
    EXPECT_EQ(slots.trim(0), (std::vector<int32_t>{0, 1, 2, 3}));
    slots.slots[0] = 7;
    EXPECT_EQ(slots.trim(0), std::vector<int32_t>{});
    EXPECT_EQ(slots.slots[0], 7);
}

TEST(CorpseSlotsTest, ReleaseEmptiesTheSlotOfThatEntity) {
    CorpseSlots slots = table(std::vector<Vec3>(3), 20);
    slots.slots[40] = 9;  // above the limit, still counted
    EXPECT_EQ(slots.used(), 4);
    slots.release(1);
    slots.release(9);
    // Entity 55 holds no slot, so releasing it changes nothing.
    slots.release(55);
    EXPECT_EQ(slots.slots[1], -1);
    EXPECT_EQ(slots.slots[40], -1);
    EXPECT_EQ(slots.used(), 2);
}

}  // namespace corpse_slots_test
