/*
 * Loads and caches vehicle info read from text files under vehicles/. parseVehicleInfo checks the
 * file's magic, splits the rest on backslashes into key and value pairs, and stores each known key
 * into a VehicleInfo; speed keys are converted from mph, and numbers are read by atof and atoi
 * rules. vehicleInfo looks a lowered name up in the world's cache and reads and caches the file on
 * a miss. For a name it cannot read, it warns and caches a copy of defaultvehicle under that name,
 * throwing only when defaultvehicle itself cannot be found. vehicleIgnoresDamage decides from the
 * means of death and the damage flags which hits the vehicle ignores.
 */
#include "game/vehicles/vehicle_info.hpp"

#include "fs/vfs.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"
#include "util/text_pieces.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace tlm::game {

namespace {

constexpr std::string_view kMagic = "VEHICLEFILE";
constexpr int kArmorPiercingFlag = 2;

// Parses as much of the leading text as forms a number; text with no number gives 0.
float atofValue(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

// atoi's reading, clamped to the int32 range instead of overflowing.
int32_t atoiValue(const std::string& text) {
    // strtoll saturates at the long long limits, and the clamp then brings anything beyond int32
    // to its ends: "3000000000" gives 2147483647.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void setType(VehicleInfo& info, const std::string& value) {
    // Matched case-insensitively, and the position in this list becomes the type: "Tank" gives 1.
    // An unknown name leaves the type unchanged.
    static constexpr std::array<std::string_view, 5> types = {"4 wheel", "tank", "plane", "boat", "artillery"};
    const std::string lowered = util::asciiLower(value);
    for (size_t i = 0; i < types.size(); ++i) {
        if (lowered == types[i]) {
            info.type = static_cast<int32_t>(i);
            return;
        }
    }
}

// Stores one key's value; keys not listed are skipped.
void setField(VehicleInfo& info, const std::string& key, const std::string& value) {
    struct FloatKey {
        std::string_view key;
        float VehicleInfo::*field;
        float factor;
    };
    static constexpr std::array<FloatKey, 15> floats = {{
        {"maxspeed", &VehicleInfo::maxSpeed, kMphToUnitsPerSecond},
        {"accel", &VehicleInfo::accel, kMphToUnitsPerSecond},
        {"collisionspeed", &VehicleInfo::collisionSpeed, kMphToUnitsPerSecond},
        {"enginesndspeed", &VehicleInfo::engineSndSpeed, kMphToUnitsPerSecond},
        {"collisiondamage", &VehicleInfo::collisionDamage, 1.0f},
        {"rotrate", &VehicleInfo::rotRate, 1.0f},
        {"rotaccel", &VehicleInfo::rotAccel, 1.0f},
        {"suspensiontravel", &VehicleInfo::suspensionTravel, 1.0f},
        {"maxbodypitch", &VehicleInfo::maxBodyPitch, 1.0f},
        {"maxbodyroll", &VehicleInfo::maxBodyRoll, 1.0f},
        {"turrethorizspanleft", &VehicleInfo::turretHorizSpanLeft, 1.0f},
        {"turrethorizspanright", &VehicleInfo::turretHorizSpanRight, 1.0f},
        {"turretvertspanup", &VehicleInfo::turretVertSpanUp, 1.0f},
        {"turretvertspandown", &VehicleInfo::turretVertSpanDown, 1.0f},
        {"turretrotrate", &VehicleInfo::turretRotRate, 1.0f},
    }};
    static constexpr std::array<std::pair<std::string_view, bool VehicleInfo::*>, 6> flags = {{
        {"quadbarrel", &VehicleInfo::quadBarrel},
        {"bulletdamage", &VehicleInfo::bulletDamage},
        {"armorpiercingdamage", &VehicleInfo::armorPiercingDamage},
        {"grenadedamage", &VehicleInfo::grenadeDamage},
        {"projectiledamage", &VehicleInfo::projectileDamage},
        {"projectilesplashdamage", &VehicleInfo::projectileSplashDamage},
    }};
    static constexpr std::array<std::pair<std::string_view, std::string VehicleInfo::*>, 7> texts = {{
        {"turretweapon", &VehicleInfo::turretWeapon},
        {"turretspinsnd", &VehicleInfo::turretSpinSnd},
        {"turretstopsnd", &VehicleInfo::turretStopSnd},
        {"lowidlesnd", &VehicleInfo::lowIdleSnd},
        {"highidlesnd", &VehicleInfo::highIdleSnd},
        {"lowenginesnd", &VehicleInfo::lowEngineSnd},
        {"highenginesnd", &VehicleInfo::highEngineSnd},
    }};
    for (const FloatKey& f : floats) {
        if (key == f.key) {
            const float v = atofValue(value);
            // Only the speed keys carry an mph factor; the others are stored as read.
            info.*f.field = f.factor != 1.0f ? v * f.factor : v;
            return;
        }
    }
    for (const auto& [name, field] : flags) {
        if (key == name) {
            // Any nonzero integer sets the flag; "abc" reads as 0 and clears it.
            info.*field = atoiValue(value) != 0;
            return;
        }
    }
    for (const auto& [name, field] : texts) {
        if (key == name) {
            info.*field = value;
            return;
        }
    }
    // Spelled so in the data files.
    if (key == "texurescroll") info.textureScroll = atoiValue(value);
    else if (key == "texurescrollscale") info.textureScrollScale = atofValue(value);
    else if (key == "steerwheels") info.steerWheels = atofValue(value) != 0.0f;
    else if (key == "type") setType(info, value);
}

// A type name with a "." or ".." path component names no vehicle file.
bool dotComponent(std::string_view name) {
    // Splits on both kinds of slash, so "..\x" and "a/./b" are rejected; empty parts, as in
    // "a//b", pass.
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            const std::string_view part = name.substr(start, i - start);
            if (part == "." || part == "..") return true;
            start = i + 1;
        }
    }
    return false;
}

std::optional<VehicleInfo> readInfoFile(const World& world, const std::string& key) {
    if (dotComponent(key)) return std::nullopt;
    // The key arrives lowercased from vehicleInfo.
    const std::optional<std::vector<uint8_t>> bytes = world.vfs.read("vehicles/" + key);
    if (!bytes) return std::nullopt;
    return parseVehicleInfo({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

}  // namespace

std::optional<VehicleInfo> parseVehicleInfo(std::string_view text) {
    // Text shorter than the magic fails too, because substr shortens it. One backslash after the
    // magic is skipped, and the tokens then alternate key and value. Keys are lowered, and a
    // trailing key without a value is dropped. E.g. "VEHICLEFILE\maxspeed\10\type\tank" sets
    // maxSpeed from 10 mph and type to 1.
    if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    size_t start = kMagic.size();
    if (text.size() > start && text[start] == '\\') ++start;
    const std::vector<std::string> tokens = util::splitText(text.substr(start), '\\');
    VehicleInfo info;
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) setField(info, util::asciiLower(tokens[i]), tokens[i + 1]);
    return info;
}

const VehicleInfo* vehicleInfo(World& world, const std::string& name) {
    const std::string key = util::asciiLower(name);
    if (auto it = world.vehicles.infos.find(key); it != world.vehicles.infos.end()) return it->second.get();
    if (std::optional<VehicleInfo> info = readInfoFile(world, key)) {
        // The cached info is named by its lowercase key.
        info->name = key;
        auto stored = std::make_unique<const VehicleInfo>(std::move(*info));
        return world.vehicles.infos.emplace(key, std::move(stored)).first->second.get();
    }
    // Ends the recursion: a missing defaultvehicle throws instead of looking itself up again.
    if (key == "defaultvehicle") throw MissingVehicleInfo();
    world.hooks.print("^3WARNING: couldn't find vehicle info for '" + util::escapeControlBytes(name) +
                      "', attempting to use 'defaultvehicle'");
    // The fallback is cached under its own name, then copied under the missing name, so later
    // lookups hit the cache without another warning; the copy keeps the name defaultvehicle.
    const VehicleInfo* fallback = vehicleInfo(world, "defaultvehicle");
    auto copy = std::make_unique<const VehicleInfo>(*fallback);
    return world.vehicles.infos.emplace(key, std::move(copy)).first->second.get();
}

bool vehicleIgnoresDamage(const VehicleInfo& info, int meansOfDeath, int damageFlags) {
    // Means 1 and 2 hurt when bullet damage is on, or when the hit carries the armor-piercing flag
    // and armor-piercing damage is on. Means 3 to 6 each follow their own flag, 14 always hurts,
    // and every other means is ignored.
    switch (meansOfDeath) {
        case 1:  // pistol bullet
        case 2:  // rifle bullet
            if (info.bulletDamage) return false;
            return !((damageFlags & kArmorPiercingFlag) && info.armorPiercingDamage);
        case 3:  // grenade
        case 4:  // grenade splash
            return !info.grenadeDamage;
        case 5:
            return !info.projectileDamage;
        case 6:
            return !info.projectileSplashDamage;
        case 14:  // explosive
            return false;
        default:
            return true;
    }
}

}  // namespace tlm::game
