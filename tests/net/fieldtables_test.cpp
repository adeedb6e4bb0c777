/*
 * Checks the network field tables against their record layouts. Each row must be a distinct,
 * 4-byte-aligned word inside its record, with a name used only once. Its bit count must be one of
 * the known codes. The tests also pin each table's row count and first and last names in
 * transmission order, and fix the player-state offsets that the user command base reads directly.
 */
#include "net/netfield.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using tlm::net::NetField;

namespace {

// One table to check, with the size of the record its rows index into.
struct Table {
    const char* name;
    std::span<const NetField> fields;
    int32_t recordSize;
    int32_t firstOffset;  // bytes before it never travel in the table
};

// The player record size is given here as the number 1960.
const Table kTables[] = {
    {"entity", tlm::net::kEntityStateFields, tlm::net::kEntityStateSize, 4},
    {"client", tlm::net::kClientStateFields, tlm::net::kClientStateSize, 4},
    {"player", tlm::net::kPlayerStateFields, 1960, 0},
    {"objective", tlm::net::kObjectiveFields, tlm::net::kObjectiveSize, 4},
    {"hud", tlm::net::kHudElemFields, tlm::net::kHudElemSize, 0},
};

// Gives -1 for a name not in the table, so a missing field fails the comparison it feeds.
int32_t offsetOf(std::span<const NetField> fields, const std::string& name) {
    for (const auto& f : fields) {
        if (f.name == name) return f.offset;
    }
    return -1;
}

}  // namespace

TEST(FieldTables, FieldsAreDistinctWordsInsideTheirRecords) {
    for (const auto& t : kTables) {
        std::set<int32_t> offsets;
        std::set<std::string> names;
        for (const auto& f : t.fields) {
            EXPECT_TRUE(offsets.insert(f.offset).second) << t.name << " " << f.name;
            EXPECT_TRUE(names.insert(std::string(f.name)).second) << t.name << " " << f.name;
            EXPECT_EQ(f.offset % 4, 0) << t.name << " " << f.name;
            EXPECT_GE(f.offset, t.firstOffset) << t.name << " " << f.name;
            // Each row covers one 32-bit word, so it must end by the record's last byte.
            EXPECT_LE(f.offset + 4, t.recordSize) << t.name << " " << f.name;
            // Negative counts from -1 to -32 are allowed only in the player table.
            const bool known = f.bits == 0 || f.bits == -99 || f.bits == -100 || (f.bits >= 1 && f.bits <= 32) ||
                               (t.fields.data() == tlm::net::kPlayerStateFields.data() && f.bits <= -1 && f.bits >= -32);
            EXPECT_TRUE(known) << t.name << " " << f.name << " " << f.bits;
        }
    }
    // The HUD table names every word of its element.
    EXPECT_EQ(tlm::net::kHudElemFields.size() * 4, size_t(tlm::net::kHudElemSize));
    // No player-state row lies in the blocks coded apart: status words and counters
    // (300 to 1091) and the objective rows (1508 to 1955).
    for (const auto& f : tlm::net::kPlayerStateFields) {
        // The upper bounds are exclusive, so 1092 and 1956 cover offsets up to 1091 and 1955.
        EXPECT_FALSE(f.offset >= 300 && f.offset < 1092) << f.name;
        EXPECT_FALSE(f.offset >= 1508 && f.offset < 1956) << f.name;
    }
}

TEST(FieldTables, TransmissionOrderEnds) {
    struct Case {
        std::span<const NetField> fields;
        size_t rows;
        std::string first, last;
    };
    const Case cases[] = {
        {tlm::net::kEntityStateFields, 59, "pos.trTime", "damageFlags"},
        {tlm::net::kClientStateFields, 22, "teamIndex", "attachedModel[5]"},
        {tlm::net::kPlayerStateFields, 105, "commandTime", "compassFriendBits"},
        {tlm::net::kObjectiveFields, 6, "origin[0]", "teamIndex"},
        {tlm::net::kHudElemFields, 32, "y", "foreground"},
    };
    for (const auto& c : cases) {
        // An assertion here, so that front and back are never read from a table of the wrong size.
        ASSERT_EQ(c.fields.size(), c.rows);
        EXPECT_EQ(c.fields.front().name, c.first);
        EXPECT_EQ(c.fields.back().name, c.last);
    }
}

TEST(FieldTables, TheBaseCommandReadsTheTablesOffsets) {
    // The user command base reads these player-state fields at fixed offsets.
    const std::pair<const char*, int32_t> used[] = {
        {"pm_flags", 12},       {"leanFraction", 76},   {"delta_angles[0]", 84},           {"delta_angles[1]", 88},
        {"eFlags", 160},        {"offhandWeapon", 208}, {"weapon", 212},                   {"weaponPositionFraction", 220},
        {"viewangles[0]", 232}, {"viewangles[1]", 236},
    };
    // Each name must be found, and at the offset given.
    for (const auto& [name, offset] : used) EXPECT_EQ(offsetOf(tlm::net::kPlayerStateFields, name), offset) << name;
}
