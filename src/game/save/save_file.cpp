/*
 * Writes and reads save file images. buildSaveFile serializes the world into a body made of magic,
 * body version and state stream, deflates it, and puts the header from save_header in front.
 * readSaveFile reads a header and then only the compressed bytes it announces. parseSaveFile
 * checks sizes, inflates, and checks the body's magic and version. saveStateReader then opens the
 * state stream 12 bytes into an inflated body and sets the developer-script mode from the body
 * version, scanning older bodies for it. The readers report failures as texts, while buildSaveFile
 * and saveStateReader throw.
 */
#include "game/save/save_file.hpp"

#include "game/save/state_stream.hpp"
#include "game/world/world.hpp"
#include "util/le.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace tlm::game {

namespace {

constexpr std::string_view kMagic = "TALMSAVE";
constexpr size_t kBodyPrefix = 12;  // magic and version
// Bodies up to this version were always made with developer scripts.
constexpr uint32_t kDeveloperAlwaysVersion = 12;
// zlib expands a stream at most about 1032 times.
constexpr uint64_t kMaxExpansion = 1032;

const char* const kBadRead = "G_LoadGame: bad read";
const char* const kDecompressFailed = "SaveMemory_DecompressLoad: decompress failed.";

uint32_t crcOf(const void* data, size_t size) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// An int or float script field as an int, else 0.
int32_t numericField(const script::Object& object, const char* name) {
    const script::Value v = object.get(name);
    return v.isNumber() ? v.asInt() : 0;
}

std::string settingOr(const World& world, const char* name, const char* fallback) {
    const auto it = world.cvars.find(name);
    return it == world.cvars.end() ? std::string(fallback) : it->second;
}

// When the entry is absent the result is true. Otherwise the 32-bit length after it, read with
// util::loadU32, must be non-zero and fit in the rest of the body, else the result is false. The
// bytes it covers are parsed with atoi, so "0" or a non-numeric value gives false.
bool oldBodyDeveloperMode(std::span<const uint8_t> body) {
    static constexpr uint8_t kEntry[] = {0x10, 0, 0, 0, 'd', 'e', 'v', 'e', 'l', 'o', 'p', 'e', 'r', '_',
                                         's', 'c', 'r', 'i', 'p', 't'};
    const auto found = std::search(body.begin(), body.end(), std::begin(kEntry), std::end(kEntry));
    if (found == body.end()) return true;
    const std::span<const uint8_t> rest = body.subspan(static_cast<size_t>(found - body.begin()) + sizeof kEntry);
    if (rest.size() < 4) return false;
    const uint32_t n = util::loadU32(rest.data());
    if (n == 0 || rest.size() - 4 < n) return false;
    // The bytes are not terminated in the body.
    const std::string value(reinterpret_cast<const char*>(rest.data() + 4), n);
    return std::atoi(value.c_str()) != 0;
}

}  // namespace

std::vector<uint8_t> buildSaveFile(World& world, const SaveRequest& request) {
    // Cleared before anything can throw, so a build that fails still clears the mark.
    world.saves.saveRecentlyLoaded = false;
    script::StateWriter body;
    body.raw(kMagic);
    body.u32(kSaveBodyVersion);
    saveState(world, body);

    // compressBound gives the largest deflate output for this size; the vector is shrunk
    // afterwards to what compress2 actually wrote. Level 1 is zlib's fastest.
    uLongf compressedLength = compressBound(static_cast<uLong>(body.bytes.size()));
    std::vector<uint8_t> compressed(compressedLength);
    if (compress2(compressed.data(), &compressedLength, body.bytes.data(), static_cast<uLong>(body.bytes.size()), 1) !=
        Z_OK)
        throw std::runtime_error("savegame: deflate failed");
    compressed.resize(compressedLength);

    ui::SaveHeaderFields fields;
    // Both are zlib CRC-32s; the body's covers the uncompressed body including magic and version,
    // not the compressed bytes.
    fields.mapChecksum = crcOf(world.mapBytes.data(), world.mapBytes.size());
    fields.bodyChecksum = crcOf(body.bytes.data(), body.bytes.size());
    fields.id = request.id;
    fields.mapName = world.mapName;
    fields.campaign = settingOr(world, "ui_campaign", "american");
    fields.extraText = request.extraText;
    fields.description = request.description;
    fields.name = request.name;
    // Without a player both stay 0, and saveHealthPercent then records 1.
    int32_t health = 0;
    int32_t maxHealth = 0;
    if (world.player) {
        health = numericField(*world.player->object, "health");
        maxHealth = numericField(*world.player->object, "maxhealth");
    }
    fields.healthPercent = ui::saveHealthPercent(health, maxHealth);
    // atoi yields 0 for a missing or non-numeric setting.
    fields.skill = std::atoi(settingOr(world, "g_gameskill", "0").c_str());
    fields.notAutosave = request.notAutosave;
    fields.time = ui::saveTimeNow();
    fields.bodyLength = static_cast<uint32_t>(body.bytes.size());
    fields.compressedLength = static_cast<uint32_t>(compressed.size());

    std::vector<uint8_t> file = ui::buildSaveHeader(fields);
    file.insert(file.end(), compressed.begin(), compressed.end());
    return file;
}

std::string parseSaveFile(std::span<const uint8_t> file, LoadedSave& out) {
    // Checks run from cheapest to costliest: header size and version, then the announced lengths
    // against the limits and the bytes present, and only then allocation and inflation.
    if (file.size() < ui::kSaveHeaderSize) return kBadRead;
    if (!ui::saveHeaderLoadable(file)) return "G_LoadGame: wrong version";
    if (!ui::saveHeaderInfo(file, out.info)) return kBadRead;
    out.name = ui::saveHeaderText(file, ui::kSaveNameOffset, ui::kSaveNameSize);
    const uint32_t bodyLength = util::loadU32(file.data() + ui::kSaveBodyLengthOffset);
    const uint32_t compressedLength = util::loadU32(file.data() + ui::kSaveCompressedLengthOffset);
    if (compressedLength > kMaxSaveCompressed || bodyLength > kMaxSaveBody)
        return "G_LoadGame: savegame is larger than the maximum allowed save file";
    if (file.size() - ui::kSaveHeaderSize < compressedLength) return kBadRead;
    // A length that the compressed bytes cannot expand to is refused before it is allocated.
    if (bodyLength > kMaxExpansion * compressedLength + 64) return kDecompressFailed;

    // Example: with compressedLength 100, any bodyLength above 103,264 was refused above. An
    // accepted length is allocated zeroed and must be produced exactly.
    out.body.assign(bodyLength, 0);
    // uncompress is given a non-null destination even for a zero-length body.
    uint8_t none = 0;
    uLongf produced = bodyLength;
    const int result = uncompress(out.body.empty() ? &none : out.body.data(), &produced,
                                  file.data() + ui::kSaveHeaderSize, compressedLength);
    // A stream that inflates to a different length than announced is refused like one zlib
    // rejects.
    if (result != Z_OK || produced != bodyLength) return kDecompressFailed;

    if (out.body.size() < kBodyPrefix || std::memcmp(out.body.data(), kMagic.data(), kMagic.size()) != 0)
        return "not an talmora save";
    const uint32_t version = util::loadU32(out.body.data() + 8);
    if (version == 0 || version == 2 || version > kSaveBodyVersion)
        return "talmora save format " + std::to_string(version) + ", expected " + std::to_string(kSaveBodyVersion);
    return {};
}

std::string readSaveFile(const std::filesystem::path& path, const std::string& name, LoadedSave& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(ui::kSaveHeaderSize);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read sets the stream's fail state, and gcount then tells how many header bytes
    // arrived. A missing file and an empty file both give 0.
    const size_t got = in ? bytes.size() : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    if (got == 0) return "Can't find savegame " + name;
    bytes.resize(got);
    // Only what the header announces is read: a huge or endless file costs no more.
    if (ui::saveHeaderLoadable(bytes)) {
        const uint32_t announced = util::loadU32(bytes.data() + ui::kSaveCompressedLengthOffset);
        if (announced <= kMaxSaveCompressed) {
            bytes.resize(ui::kSaveHeaderSize + announced);
            in.read(reinterpret_cast<char*>(bytes.data() + ui::kSaveHeaderSize), announced);
            // Trimmed to the bytes actually read, so a truncated file fails parseSaveFile's length
            // check.
            bytes.resize(ui::kSaveHeaderSize + static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        }
    }
    return parseSaveFile(bytes, out);
}

// Example: a version 14 body is scanned for the developer-script entry, and a version 12 or older
// body is always in developer mode. Version 16 or newer leaves developerMode as the reader's
// constructor set it.
script::StateReader saveStateReader(std::span<const uint8_t> body) {
    if (body.size() < kBodyPrefix) throw std::runtime_error("savegame: truncated state");
    const uint32_t version = util::loadU32(body.data() + 8);
    script::StateReader reader(body.data() + kBodyPrefix, body.size() - kBodyPrefix, version);
    if (version <= kDeveloperAlwaysVersion) reader.developerMode = true;
    else if (version < kCompileModesVersion) reader.developerMode = oldBodyDeveloperMode(body);
    return reader;
}

}  // namespace tlm::game
