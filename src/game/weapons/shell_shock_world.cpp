/*
 * Keeps the world's precached shocks as two parallel lists, names and parsed records, whose
 * 1-based position is the id stored in a ShellShockState. The script built-ins set or clear the
 * calling player's state: the world's state in single player, the player's client's state in
 * multiplayer. shellShockRecord maps the local view's id back to a record. A shock must be
 * precached before the shellshock built-in names it, or that call throws.
 */
#include "game/weapons/shell_shock_world.hpp"

#include "fs/vfs.hpp"
#include "game/killcam/killcam_replay.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/weapon_def.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cstdio>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The longest duration the shellshock built-in accepts: 60 s.
constexpr int32_t kMaxShockMs = 60000;

// 1-based position of the name in the list in any letter case; 0 when absent.
int32_t findShock(const World& world, const std::string& name) {
    // A linear search in which the first match wins, so a name added twice keeps its lower
    // position.
    const std::string lower = util::asciiLower(name);
    const auto& names = world.weapons.shockNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (util::asciiLower(names[i]) == lower) return static_cast<int32_t>(i + 1);
    return 0;
}

std::shared_ptr<const ShockRecord> readShock(const World& world, const std::string& name) {
    // A name that may not go into a path gets no file read and so ends up with the default record.
    if (!isPlainFileName(name)) return nullptr;
    try {
        const std::optional<std::vector<uint8_t>> bytes = world.vfs.read("shock/" + name + ".shock");
        if (!bytes) return nullptr;
        return std::make_shared<const ShockRecord>(
            parseShockFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    } catch (const std::runtime_error&) {
        return nullptr;  // unreadable: as missing
    }
}

// The state that a player's shock goes into: the world's in single player, its client's in
// multiplayer; null for an entity that is no client.
ShellShockState* shockStateOf(World& world, const Entity& player) {
    // In single player the player argument does not matter; every player shares the one state.
    if (!world.isMultiplayer()) return &world.weapons.shellShock;
    MpClient* client = mpClient(world, mpClientOf(world, &player));
    return client ? &client->shellShock : nullptr;
}

// Self as a player entity, or null.
Entity* shockedPlayer(World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    return e != nullptr && e->isPlayer ? e : nullptr;
}

// A health that is neither an int nor a float counts as not above zero.
bool healthAboveZero(const Entity& e) {
    const Value health = e.object->get("health");
    if (const auto* i = health.getIf<int32_t>()) return *i > 0;
    if (const auto* f = health.getIf<float>()) return *f > 0.0f;
    return false;
}

Value precacheShellShockBuiltin(World& world, CallContext& c) {
    precacheShellShock(world, c.arg(0).toString());
    return {};
}

Value shellShockBuiltin(World& world, CallContext& c) {
    Entity* player = shockedPlayer(world, c);
    if (player == nullptr) return {};
    const std::string name = c.arg(0).toString();
    const int32_t position = findShock(world, name);
    // Checked as a float first, so that NaN and huge durations meet the range error too.
    const float seconds = c.arg(1).asFloat();
    // The float bounds also reject NaN, since every comparison with it is false; the millisecond
    // check then applies the exact limit. 60.0004 s rounds to 60000 and passes; 60.0006 s rounds
    // to 60001 and fails.
    const bool inRange = seconds > -1.0f && seconds < 61.0f && shockMs(seconds) >= 0 && shockMs(seconds) <= kMaxShockMs;
    // The missing-precache error comes before the range error, so a call wrong in both ways
    // reports the name.
    if (position == 0) throw std::runtime_error("shellshock '" + name + "' was not precached");
    if (!inRange) {
        char text[64];
        std::snprintf(text, sizeof text, "duration %g should be >= 0 and <= 60", static_cast<double>(seconds));
        throw std::runtime_error(text);
    }
    ShellShockState* state = shockStateOf(world, *player);
    if (state == nullptr) return {};
    *state = {position, world.levelTime, shockMs(seconds)};
    // Only a living player in multiplayer gets the animation flag.
    if (world.isMultiplayer() && healthAboveZero(*player))
        mpClient(world, mpClientOf(world, player))->animInput.shellShock = true;
    return {};
}

Value stopShellShockBuiltin(World& world, CallContext& c) {
    Entity* player = shockedPlayer(world, c);
    if (player == nullptr) return {};
    if (ShellShockState* state = shockStateOf(world, *player)) *state = {};
    return {};
}

}  // namespace

// An existing name returns its position without reloading. A full list of kMaxShellShocks returns
// 0 and adds nothing. Otherwise the new name's position equals the new list size.
int32_t precacheShellShock(World& world, const std::string& name) {
    if (const int32_t position = findShock(world, name)) return position;
    if (world.weapons.shockNames.size() >= kMaxShellShocks) return 0;
    addShellShock(world, name);
    return static_cast<int32_t>(world.weapons.shockNames.size());
}

// Checks neither for duplicates nor for the size limit; precacheShellShock does both. The two
// lists grow together, which keeps every position a valid index into the records.
std::shared_ptr<const ShockRecord> addShellShock(World& world, const std::string& name) {
    std::shared_ptr<const ShockRecord> record = readShock(world, name);
    if (!record) record = std::make_shared<const ShockRecord>();
    world.weapons.shockNames.push_back(name);
    world.weapons.shockRecords.push_back(record);
    return record;
}

ShellShockState shellShock(const World& world) {
    if (!world.isMultiplayer()) return world.weapons.shellShock;
    // A killcam replay's own shock comes with the replay.
    if (ShellShockState replayed; mpKillcamShellShock(world, replayed)) return replayed;
    const MpClient* client = mpClient(world, world.mpState->localClient);
    return client ? client->shellShock : ShellShockState{};
}

std::shared_ptr<const ShockRecord> shellShockRecord(const World& world) {
    const int32_t position = shellShock(world).shock;
    const auto& records = world.weapons.shockRecords;
    // Position 0 means no shock and yields null, as does any position beyond the records.
    if (position < 1 || static_cast<size_t>(position) > records.size()) return nullptr;
    return records[static_cast<size_t>(position - 1)];
}

void mpSetRemoteShellShock(World& world, const std::string& name, int64_t start, int32_t duration) {
    if (!world.isMultiplayer()) return;
    MpClient* client = mpClient(world, world.mpState->localClient);
    if (client == nullptr) return;
    // An empty name, or a new name when the list is full, clears the local shock; a name not yet
    // known is precached here, which loads its file.
    const int32_t position = name.empty() ? 0 : precacheShellShock(world, name);
    client->shellShock = position != 0 ? ShellShockState{position, start, duration} : ShellShockState{};
}

void registerShellShockBuiltins(World& world) {
    static constexpr BuiltinRow kRows[] = {
        {"precacheshellshock", precacheShellShockBuiltin},
        {"shellshock", shellShockBuiltin},
        {"stopshellshock", stopShellShockBuiltin},
    };
    registerRows(world, kRows);
}

}  // namespace tlm::game
