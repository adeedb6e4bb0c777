#pragma once

// The save file: a 1240-byte header, then one zlib stream of the body ("TALMSAVE", the body
// version, the world state stream). The writer builds a complete file image; the readers
// never throw for bad data and return an error text instead, empty on success.

#include "game/save/save_header.hpp"
#include "script/state_stream.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tlm::game {

class World;

inline constexpr uint32_t kSaveBodyVersion = 17;
// Bodies from this version on carry the script machine's compile modes in the stream.
inline constexpr uint32_t kCompileModesVersion = 16;
// The largest compressed body and body a reader accepts.
inline constexpr uint32_t kMaxSaveCompressed = 2621440;
inline constexpr uint32_t kMaxSaveBody = 67108864;

// What buildSaveFile is asked to write.
struct SaveRequest {
    std::string name;  // the path below the save folder without ".svg"
    std::string description;
    std::string extraText;
    uint32_t id = 0;
    uint8_t notAutosave = 0;
};

// A save read from disk, for the restore.
struct LoadedSave {
    ui::SaveInfo info;
    std::string name;           // the header's save name
    std::vector<uint8_t> body;  // uncompressed
};

// Clears the world's recently-loaded mark and returns the file image. Throws
// "savegame: deflate failed" when compression fails; what saving the state throws passes.
std::vector<uint8_t> buildSaveFile(World& world, const SaveRequest& request);

// Checks and unpacks a file image. `out` may be partly filled after a failure.
std::string parseSaveFile(std::span<const uint8_t> file, LoadedSave& out);

// Reads the header, then at most the compressed body it announces, and parses them. A path
// that cannot be read, or an empty file, is "Can't find savegame " + name.
std::string readSaveFile(const std::filesystem::path& path, const std::string& name, LoadedSave& out);

// The reader of the world state stream in a parsed body (at least 12 bytes): from offset 12
// to the end, with the body's version, and for bodies older than 16 the developer-script
// mode that the save was made with. Throws "savegame: truncated state" for a shorter body.
script::StateReader saveStateReader(std::span<const uint8_t> body);

}  // namespace tlm::game
