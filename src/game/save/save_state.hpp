#pragma once

// The save state of a world, and the entity numbers that reading the world sections of a
// state stream sets aside until the entity list has been read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

// A save request queued during the frame, built at the frame's end.
struct PendingSave {
    std::string name;         // at most 63 bytes
    std::string description;  // at most 255 bytes
    std::string extraText;    // at most 63 bytes
    int32_t kind = 0;         // 1 autosave (every script save), 0 plain (the owner's internal saves)
    int32_t flags = 0;        // 1 hold for a commit, 2 store now (scripts), 4 store now (the owner)
    int32_t id = 0;           // the autosave's number, else 0
};

// A built save file waiting for the owner to write it. Moved between lists, never copied.
struct SaveFile {
    std::string name;            // the path below the save folder, without ".svg"
    std::vector<uint8_t> bytes;  // header and compressed body
    uint8_t notAutosave = 0;

    SaveFile() = default;
    SaveFile(SaveFile&&) = default;
    SaveFile& operator=(SaveFile&&) = default;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
};

struct SaveState {
    uint32_t reservedWord = 0;  // carried through the stream; nothing else reads it
    std::vector<PendingSave> pendingSaves;  // at most 3
    bool autosaveQueuedThisFrame = false;
    int32_t autosaveCounter = 0;  // the last autosave's number; carried through the stream
    bool saveRecentlyLoaded = false;  // restored from a save and no save built since
    bool lastSaveFailed = false;
    bool commitSatisfied = false;  // the next commitsave has nothing left to do
    SaveFile heldSave;  // the committable save while heldSavePresent
    int32_t heldSaveId = 0;
    bool heldSavePresent = false;
    std::vector<SaveFile> finishedSaves;  // to be written by the owner, in order
};

// Numbers read before the entities they name exist in their saved form.
struct StateNumbers {
    std::vector<int32_t> corpseSlots;  // empty for bodies that have none
    std::vector<std::pair<int32_t, int32_t>> actorTouches;  // (trigger, actor)
    std::vector<int32_t> disconnectedPaths;
    std::vector<int32_t> nodeClaims;  // the claiming entity of each path node, -1 for none
    int32_t player = -1;
};

// Sizes of the fixed tables of the stream.
inline constexpr size_t kCorpseSlots = 64;
inline constexpr size_t kBadPlaceSlots = 32;

}  // namespace tlm::game
