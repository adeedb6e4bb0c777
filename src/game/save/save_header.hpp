#pragma once

// The fixed 1240-byte header of a save file: its writer, the version tests and the facts
// that save lists and the loader read from it. The menus read it without the rest of the
// file.

#include "game/save/save_info.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tlm::ui {

inline constexpr size_t kSaveHeaderSize = 1240;
inline constexpr uint32_t kSaveHeaderVersion = 153;
// The oldest header version that save lists still show.
inline constexpr uint32_t kSaveListableVersion = 117;

// Local wall-clock time as the C library breaks it down, in SaveInfo's order.
using SaveTime = std::array<int32_t, 9>;

struct SaveHeaderFields {
    uint32_t mapChecksum = 0;
    uint32_t bodyChecksum = 0;
    uint32_t id = 0;
    std::string mapName;
    std::string campaign;
    std::string extraText;
    std::string description;
    std::string name;
    int32_t healthPercent = 1;
    int32_t skill = 0;
    uint8_t notAutosave = 0;
    SaveTime time{};
    uint32_t bodyLength = 0;
    uint32_t compressedLength = 0;
};

// A new header; each text is cut so that its field keeps a terminating zero.
std::vector<uint8_t> buildSaveHeader(const SaveHeaderFields& fields);

// 1 to 100: health as a percentage of the maximum; 1 when either is 0.
int32_t saveHealthPercent(int32_t health, int32_t maxHealth);

SaveTime saveTimeNow();

// A full header of the version this engine loads.
bool saveHeaderLoadable(std::span<const uint8_t> bytes);
// A full header of a version that save lists show (117 to 153).
bool saveHeaderListable(std::span<const uint8_t> bytes);
// Fills `info` from a full header; false, with `info` untouched, for fewer than 1240 bytes.
bool saveHeaderInfo(std::span<const uint8_t> bytes, SaveInfo& info);

// Field offsets that the save file reader and the save list need besides the info.
inline constexpr size_t kSaveNameOffset = 1120;
inline constexpr size_t kSaveNameSize = 64;
// The nine SaveTime ints, each 4 bytes.
inline constexpr size_t kSaveTimeOffset = 1196;
inline constexpr size_t kSaveBodyLengthOffset = 1232;
inline constexpr size_t kSaveCompressedLengthOffset = 1236;

// A text field: its bytes up to the first zero or the field's end.
std::string saveHeaderText(std::span<const uint8_t> bytes, size_t offset, size_t size);

}  // namespace tlm::ui
