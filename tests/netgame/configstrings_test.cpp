/*
 * Tests the configstring name ranges and the helpers built on them. A range stores names up to its
 * capacity and either reports each change through its callback or writes itself into a table with
 * emit. It can also join all its names into one string under its first index. The tests check the
 * wire numbers derived from a range, the weapon mask, reading the weapon list back from
 * configstring 7, and the ordering of the synced dvar table.
 */
#include "netgame/configstrings.hpp"

#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <utility>

using namespace tlm::netgame;

namespace configstrings_test {

// Builds a range with no callback; the first and last aggregate members are left
// value-initialized.
ConfigstringRange range(int first, int capacity, bool joined = false, bool lowercase = false) {
    return ConfigstringRange{{}, first, capacity, joined, lowercase, {}};
}

using Calls = std::vector<std::pair<int, std::string>>;

ConfigstringRange recorded(Calls& calls, int first, int capacity, bool joined) {
    ConfigstringRange r = range(first, capacity, joined);
    // The callback captures calls by reference, so calls must outlive the returned range.
    r.callback = [&calls](int index, const std::string& text) { calls.emplace_back(index, text); };
    return r;
}

}  // namespace configstrings_test

using namespace configstrings_test;

TEST(ConfigstringRange, MaterialsAreLowerCasedModelsKeepTheirCase) {
    // The lower-casing range folds both spellings into one stored name, while the models range
    // keeps two distinct names. An empty name returns -1 and is not stored.
    ConfigstringRange materials = range(kCsMaterials, kMaterials, false, true);
    ConfigstringRange models = range(kCsModels, kModels);
    EXPECT_EQ(materials.index("HUD/Compass"), 0);
    EXPECT_EQ(materials.index("hud/compass"), 0);
    EXPECT_EQ(materials.names, std::vector<std::string>{"hud/compass"});
    EXPECT_EQ(models.index("HUD/Compass"), 0);
    EXPECT_EQ(models.index("hud/compass"), 1);
    EXPECT_EQ(models.index(""), -1);
    EXPECT_EQ(models.names.size(), 2u);
}

TEST(ConfigstringRange, AFullRangeRefusesTheNextName) {
    Calls calls;
    ConfigstringRange weapons = recorded(calls, kCsWeapons, kWeapons, true);
    // The loop fills every weapon slot, storing w0 to w126, 127 names in all.
    for (int i = 0; i < kWeapons; ++i) ASSERT_EQ(weapons.index("w" + std::to_string(i)), i);
    calls.clear();
    // Once the range is full, a new name is refused with -1 and is not reported to the callback.
    EXPECT_EQ(weapons.index("w127"), -1);  // the 128th
    EXPECT_EQ(weapons.names.size(), 127u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(weapons.index("w126"), 126);  // stored names are still found
    // weaponNumber is the stored index plus one. A name the full range refuses yields 0.
    EXPECT_EQ(weaponNumber(weapons, "w126"), 127);
    EXPECT_EQ(weaponNumber(weapons, "w127"), 0);
}

TEST(ConfigstringRange, CallbacksGetTheJoinedListOrTheNewName) {
    Calls calls;
    ConfigstringRange weapons = recorded(calls, kCsWeapons, kWeapons, true);
    weapons.index("a");
    weapons.index("b");
    weapons.index("a");  // known: no call
    weapons.index("c");
    // The joined range always reports at its first index (7) with the whole space-joined list, and
    // a name already known makes no call. Separate ranges report at first plus the name's index,
    // so 591 and 592 here.
    EXPECT_EQ(calls, (Calls{{7, "a"}, {7, "a b"}, {7, "a b c"}}));

    calls.clear();
    ConfigstringRange sounds = recorded(calls, kCsSounds, kSounds, false);
    sounds.index("one");
    sounds.index("two");
    EXPECT_EQ(calls, (Calls{{591, "one"}, {592, "two"}}));
}

TEST(ConfigstringRange, RangesWithoutCallbackAddSilentlyAndEmit) {
    ConfigstringRange effects = range(kCsEffects, kEffects);
    ConfigstringRange weapons = range(kCsWeapons, kWeapons, true);
    Configstrings table;
    weapons.emit(table);
    effects.emit(table);
    // With no callback, names are added silently and only emit writes them out; an empty joined
    // range adds no entry.
    EXPECT_TRUE(table.empty());  // an empty joined range writes nothing

    EXPECT_EQ(effects.index("fx/a"), 0);
    EXPECT_EQ(effects.index("fx/b"), 1);
    weapons.index("kar98k_mp");
    weapons.index("mp40_mp");
    effects.emit(table);
    weapons.emit(table);
    // The joined list lands at 7, and each effect lands at kCsEffects plus its index (847, 848).
    EXPECT_EQ(table, (Configstrings{{7, "kar98k_mp mp40_mp"}, {847, "fx/a"}, {848, "fx/b"}}));
    EXPECT_EQ(weapons.joinedText(), "kar98k_mp mp40_mp");
}

TEST(ConfigstringRange, WireNumbers) {
    ConfigstringRange weapons = range(kCsWeapons, kWeapons, true);
    ConfigstringRange models = range(kCsModels, 1);
    EXPECT_EQ(weaponNumber(weapons, ""), 0);
    // An empty name and "none" both map to weapon number 0 without being stored, so the first real
    // weapon gets 1.
    EXPECT_EQ(weaponNumber(weapons, "none"), 0);
    EXPECT_TRUE(weapons.names.empty());
    EXPECT_EQ(weaponNumber(weapons, "colt_mp"), 1);
    EXPECT_EQ(nameNumber(models, "xmodel/a"), 1);
    // nameNumber is the index plus one, and 0 when the range is full or the name is empty.
    EXPECT_EQ(nameNumber(models, "xmodel/b"), 0);  // full
    EXPECT_EQ(nameNumber(models, ""), 0);
}

TEST(WeaponMask, MarksWeaponNumbersZeroToTheCount) {
    // The mask is 33 hex digits, 132 bits, covering weapon numbers 0 to 131. So counts of 131 and
    // above, such as 200, give the same all-set mask.
    const std::pair<int, std::string> cases[] = {
        {0, "1" + std::string(32, '0')},
        {5, "f3" + std::string(31, '0')},
        {131, std::string(33, 'f')},
        {200, std::string(33, 'f')},
    };
    for (const auto& [names, mask] : cases) EXPECT_EQ(weaponMask(names), mask) << names;
}

TEST(WeaponList, ReadsConfigstringSeven) {
    const Configstrings table{{7, "a b c"}};
    // Weapon numbers count from 1 into the space-separated list; 0, negative or past-the-end
    // numbers give an empty name.
    const std::pair<int, std::string> cases[] = {{1, "a"}, {2, "b"}, {3, "c"}, {4, ""}, {0, ""}, {-1, ""}};
    for (const auto& [n, name] : cases) EXPECT_EQ(weaponNameFromList(table, n), name) << n;
    EXPECT_EQ(weaponList(table), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(weaponNameFromList({}, 1), "");
    // A table without entry 7 gives an empty list.
    EXPECT_TRUE(weaponList({{8, "ff"}}).empty());
}

TEST(SyncedDvars, SortedByLowerCaseNameWithTheirDefaults) {
    // The strict less-than check also rules out two names that differ only in case.
    for (size_t i = 1; i < kSyncedDvars.size(); ++i) {
        EXPECT_LT(tlm::util::asciiLower(kSyncedDvars[i - 1].name), tlm::util::asciiLower(kSyncedDvars[i].name));
    }
    EXPECT_EQ(kSyncedDvars.front().name, "bg_aimSpreadMoveSpeedThreshold");
    EXPECT_EQ(kSyncedDvars.back().name, "stopspeed");
    EXPECT_EQ(kSyncedDvars.back().fallback, "100");
    EXPECT_LE(kSyncedDvars.size(), size_t(kSyncedSlots));
}
