/*
 * Packs and unpacks the fixed save header. buildSaveHeader fills a zeroed 1240-byte buffer field
 * by field, and the loaders test its version and pull texts and numbers back out at the same
 * offsets. Integers are stored lowest byte first, and texts are zero-padded fields. Bytes 16 to 31
 * and 1193 to 1195 are never written and stay zero.
 */
#include "game/save/save_header.hpp"

#include "util/le.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace tlm::ui {

namespace {

// Layout: 0 header version, 4 map checksum, 8 body checksum, 12 id, 32 map name (256), 288 stamp
// (256), 544 campaign (256), 800 extra text (64), 864 description (256), 1120 save name (64), 1184
// health, 1188 skill, 1192 autosave flag byte, 1196 the nine time ints up to 1232, then the body
// and compressed lengths ending at 1240.
constexpr size_t kMapNameOffset = 32;
constexpr size_t kStampOffset = 288;
constexpr size_t kCampaignOffset = 544;
constexpr size_t kExtraTextOffset = 800;
constexpr size_t kDescriptionOffset = 864;
constexpr size_t kHealthOffset = 1184;
constexpr size_t kSkillOffset = 1188;
constexpr size_t kFlagOffset = 1192;
constexpr size_t kLongText = 256;
constexpr size_t kShortText = 64;

void storeU32(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies at most size - 1 bytes, so the field ends in a zero.
void storeText(std::vector<uint8_t>& out, size_t offset, size_t size, const std::string& text) {
    // Nothing is written past n; the zero terminator comes from buildSaveHeader's zeroed buffer.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out.data() + offset, text.data(), n);
}

bool fullHeader(std::span<const uint8_t> bytes) { return bytes.size() >= kSaveHeaderSize; }

}  // namespace

std::vector<uint8_t> buildSaveHeader(const SaveHeaderFields& fields) {
    std::vector<uint8_t> out(kSaveHeaderSize, 0);
    storeU32(out, 0, kSaveHeaderVersion);
    storeU32(out, 4, fields.mapChecksum);
    storeU32(out, 8, fields.bodyChecksum);
    storeU32(out, 12, fields.id);
    storeText(out, kMapNameOffset, kLongText, fields.mapName);
    storeText(out, kStampOffset, kLongText, "talmora");
    storeText(out, kCampaignOffset, kLongText, fields.campaign);
    storeText(out, kExtraTextOffset, kShortText, fields.extraText);
    storeText(out, kDescriptionOffset, kLongText, fields.description);
    storeText(out, kSaveNameOffset, kSaveNameSize, fields.name);
    // Signed values are stored as their two's-complement bit patterns and read back with loadI32.
    storeU32(out, kHealthOffset, static_cast<uint32_t>(fields.healthPercent));
    storeU32(out, kSkillOffset, static_cast<uint32_t>(fields.skill));
    out[kFlagOffset] = fields.notAutosave;
    for (size_t i = 0; i < fields.time.size(); ++i)
        storeU32(out, kSaveTimeOffset + 4 * i, static_cast<uint32_t>(fields.time[i]));
    storeU32(out, kSaveBodyLengthOffset, fields.bodyLength);
    storeU32(out, kSaveCompressedLengthOffset, fields.compressedLength);
    return out;
}

// Example: health 50 of 200 gives 25.0 and so 25. 150 of 100 gives 150, capped to 100. 1 of 100
// gives 1.0, below 2, so 1, and a negative health also gives 1. Values from 2 up to 101 are
// truncated, so 100.9 records 100.
int32_t saveHealthPercent(int32_t health, int32_t maxHealth) {
    if (health == 0 || maxHealth == 0) return 1;
    // 64 bits: health x 100 leaves the range of an int above 21,474,836.
    const float percent = static_cast<float>(int64_t{health} * 100) / static_cast<float>(maxHealth);
    if (!(percent >= 2.0f)) return 1;  // truncates to 1 or less
    if (percent >= 101.0f) return 100;
    return static_cast<int32_t>(percent);
}

SaveTime saveTimeNow() {
    // localtime_r is the POSIX reentrant form, filling a local struct instead of a shared static
    // one.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon,
            local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
}

bool saveHeaderLoadable(std::span<const uint8_t> bytes) {
    return fullHeader(bytes) && util::loadU32(bytes.data()) == kSaveHeaderVersion;
}

bool saveHeaderListable(std::span<const uint8_t> bytes) {
    if (!fullHeader(bytes)) return false;
    const uint32_t version = util::loadU32(bytes.data());
    return version >= kSaveListableVersion && version <= kSaveHeaderVersion;
}

std::string saveHeaderText(std::span<const uint8_t> bytes, size_t offset, size_t size) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + offset);
    // strnlen stops at the field's end, so a field without a zero yields all of its bytes.
    return std::string(begin, strnlen(begin, size));
}

bool saveHeaderInfo(std::span<const uint8_t> bytes, SaveInfo& info) {
    if (!fullHeader(bytes)) return false;
    // The save name, checksums and lengths are not part of SaveInfo; the loader reads the name
    // separately with saveHeaderText.
    for (size_t i = 0; i < info.time.size(); ++i) info.time[i] = util::loadI32(bytes.data() + kSaveTimeOffset + 4 * i);
    info.version = util::loadU32(bytes.data());
    info.mapName = saveHeaderText(bytes, kMapNameOffset, kLongText);
    info.extraText = saveHeaderText(bytes, kExtraTextOffset, kShortText);
    info.description = saveHeaderText(bytes, kDescriptionOffset, kLongText);
    if (info.description.empty()) info.description = info.mapName;
    info.healthPercent = util::loadI32(bytes.data() + kHealthOffset);
    info.skill = util::loadI32(bytes.data() + kSkillOffset);
    return true;
}

}  // namespace tlm::ui
