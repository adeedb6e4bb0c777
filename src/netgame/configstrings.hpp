#pragma once

// The configstring table's layout, the name ranges that map names onto runs of it, the
// synced settings and the weapon list helpers that both server and client read.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::netgame {

using Configstrings = std::map<int, std::string>;

// Configstring indices.
constexpr int kCsServerInfo = 0;
constexpr int kCsSystemInfo = 1;
constexpr int kCsQyv = 2;  // holds "qyv"
constexpr int kCsAmbient = 3;
constexpr int kCsMessage = 4;
constexpr int kCsWeapons = 7;  // the weapon names, joined
constexpr int kCsWeaponMask = 8;
constexpr int kCsNorthYaw = 11;
constexpr int kCsFog = 12;
constexpr int kCsRestartTime = 13;
constexpr int kCsWinner = 22;
constexpr int kCsStatusIcons = 23;
constexpr int kStatusIcons = 8;
constexpr int kCsHeadIcons = 31;
constexpr int kHeadIcons = 15;
constexpr int kCsSyncedNames = 142;
constexpr int kCsSyncedValues = 238;  // at name index + 96
constexpr int kSyncedSlots = 96;
constexpr int kCsModels = 335;
constexpr int kModels = 255;
constexpr int kCsSounds = 591;
constexpr int kSounds = 255;
constexpr int kCsEffects = 847;
constexpr int kEffects = 63;
constexpr int kCsShellShocks = 1167;
constexpr int kShellShocks = 15;
constexpr int kCsMenus = 1246;
constexpr int kMenus = 32;
constexpr int kCsHintTexts = 1278;
constexpr int kHintTexts = 32;
constexpr int kCsLocalizedStrings = 1311;
constexpr int kLocalizedStrings = 255;
constexpr int kCsMaterials = 1567;  // names stored lower-cased
constexpr int kMaterials = 127;
constexpr int kWeapons = 127;  // weapon numbers 1..127 on the wire

// A setting whose value the clients need, with the value used when the world has none.
struct SyncedDvar {
    std::string_view name;
    std::string_view fallback;
};
extern const std::array<SyncedDvar, 62> kSyncedDvars;

// One name table mapped onto a run of configstring indices; a name's position is its index.
struct ConfigstringRange {
    std::function<void(int index, const std::string& text)> callback;  // told of each added name
    int first = 0;
    int capacity = 0;
    bool joined = false;  // all names form one configstring at `first`, blank-separated
    bool lowercase = false;
    std::vector<std::string> names;

    // The position of the name, added when new; -1 for the empty name or when full.
    int index(const std::string& name);
    std::string joinedText() const;
    void emit(Configstrings& table) const;
};

// Wire number of a name: its position + 1, 0 when it has none.
int nameNumber(ConfigstringRange& range, const std::string& name);
// Wire number of a weapon (1..127): 0 for the empty name, "none", a full range or a
// position of 127 or more.
int weaponNumber(ConfigstringRange& weapons, const std::string& name);

// The 33 hexadecimal digits that mark weapon numbers 0 to `weaponNames` as present.
std::string weaponMask(int weaponNames);

// The name of weapon number `number` (1-based) in configstring 7; empty when none.
std::string weaponNameFromList(const Configstrings& table, int number);
std::vector<std::string> weaponList(const Configstrings& table);

}  // namespace tlm::netgame
