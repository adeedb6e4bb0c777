/*
 * Queues save requests from the save built-ins and other queueSave callers and builds them in
 * processSaves. Each built file is either appended to finishedSaves for the owner or kept as the
 * single held save. commitsave, or the next store while the player lives, moves that held save to
 * finishedSaves. autosaveQueuedThisFrame allows one autosave between processSaves runs.
 * commitSatisfied lets a store that already committed turn the next commitsave into a no-op.
 */
#include "game/save/save_requests.hpp"

#include "game/save/save_file.hpp"
#include "game/save/save_names.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr size_t kMaxPendingSaves = 3;
constexpr size_t kShortTextLength = 63;
constexpr size_t kDescriptionLength = 255;
// Kind and flag values as listed on PendingSave; the negative values are queueSave's refusals.
constexpr int32_t kAutosave = 1;
constexpr int32_t kHoldFlag = 1;
constexpr int32_t kStoreFlag = 2;
constexpr int32_t kOwnerStoreFlag = 4;
constexpr int32_t kRestartRefused = -1;
constexpr int32_t kSecondAutosave = -2;
constexpr int32_t kQueueFull = -3;

std::string cut(const std::string& text, size_t length) { return text.substr(0, length); }

// Saves wait while the death screen is open: the level is about to be reloaded.
bool restartInProgress(const World& world) { return world.levelEnd.deathScreenOpen; }

bool playerHealthAtLeastOne(const World& world) {
    if (!world.player) return false;
    const Value health = world.player->object->get("health");
    return health.isNumber() && health.asInt() >= 1;
}

void storeHeldSave(SaveState& saves) {
    saves.finishedSaves.push_back(std::move(saves.heldSave));
    saves.heldSave = SaveFile{};
    saves.heldSavePresent = false;
}

void processRequest(World& world, const PendingSave& pending) {
    SaveState& saves = world.saves;
    // Without dashes, '\' becomes '/', so "autosave\m1-auto" is written as "autosave/m1-auto". An
    // unacceptable name fails the save without throwing.
    const std::string fileName = ui::saveFileName(pending.name, false);
    if (fileName.empty()) {
        world.hooks.print("savegame: invalid name '" + pending.name + "'");
        saves.lastSaveFailed = true;
        return;
    }
    SaveRequest request;
    // Example: "save/a/b.svg" is 12 bytes, so substr(5, 3) gives "a/b".
    request.name = fileName.substr(5, fileName.size() - 9);  // without "save/" and ".svg"
    request.description = pending.description;
    request.extraText = pending.extraText;
    request.id = static_cast<uint32_t>(pending.id);
    request.notAutosave = pending.kind == 0 ? 1 : 0;
    SaveFile file;
    // A build that throws only marks the save as failed; nothing is held or stored and the frame
    // goes on.
    try {
        file.bytes = buildSaveFile(world, request);
    } catch (const std::exception& e) {
        world.hooks.print(std::string("savegame failed: ") + e.what());
        saves.lastSaveFailed = true;
        return;
    }
    saves.lastSaveFailed = false;
    file.name = request.name;
    file.notAutosave = request.notAutosave;
    // Flag 2 (script savegame) and flag 4 (the owner) both store at once. Only flag 2 marks the
    // next commitsave as satisfied when no held save was committed.
    if (pending.flags & (kStoreFlag | kOwnerStoreFlag)) {
        // Storing a new save while the player lives commits the held one first.
        if (saves.heldSavePresent && playerHealthAtLeastOne(world)) {
            storeHeldSave(saves);
            saves.commitSatisfied = true;
        }
        saves.finishedSaves.push_back(std::move(file));
        if (pending.flags & kStoreFlag) saves.commitSatisfied = true;
    } else {
        // Holding replaces any earlier held save, which is dropped without being stored.
        saves.heldSaveId = pending.id;
        saves.heldSave = std::move(file);
        saves.heldSavePresent = true;
    }
}

// The body of savegame and savegamenocommit.
int32_t scriptSave(World& world, CallContext& c, int32_t flags) {
    if (world.player && !world.isAlive(*world.player)) throw std::runtime_error("Attempting to save while dead");
    std::string name = c.argc > 0 ? c.arg(0).toString() : std::string();
    if (name.empty()) name = "auto";
    const std::string description = c.argc > 1 ? c.arg(1).toString() : std::string();
    const std::string extraText = c.argc > 2 ? c.arg(2).toString() : std::string("$default");
    // Example: on map "m1", no name gives "autosave\m1-auto", and "LevelStart" in any letter case
    // gives "autosave\m1". The result is cut to 63 bytes.
    std::string saveName = "autosave\\" + world.mapName;
    if (util::asciiLower(name) != "levelstart") saveName += "-" + name;
    // Cleared before queueing so that a mark left by an earlier store cannot turn this request's
    // commitsave into a no-op.
    world.saves.commitSatisfied = false;
    const int32_t id = queueSave(world, cut(saveName, kShortTextLength), description, extraText, kAutosave, flags);
    // A full queue is not an error here; -3 is returned to the script as it is.
    if (id == kSecondAutosave) throw std::runtime_error("Attempting to save multiple times in a single frame.");
    if (id == kRestartRefused) throw std::runtime_error("Attempting to save during a restart.");
    return id;
}

Value saveGame(World& world, CallContext& c) {
    scriptSave(world, c, kStoreFlag);
    return {};
}

// Returns the id that commitsave must be given; savegame returns nothing because its file is
// stored as soon as it is built.
Value saveGameNoCommit(World& world, CallContext& c) { return Value(scriptSave(world, c, kHoldFlag)); }

Value commitSave(World& world, CallContext& c) {
    SaveState& saves = world.saves;
    // A store that already committed consumes the mark here, before the id argument is read.
    if (saves.commitSatisfied) {
        saves.commitSatisfied = false;
        return {};
    }
    const int32_t id = c.arg(0).asInt();
    if (!saves.heldSavePresent)
        throw std::runtime_error("Save Commit attempted with no valid committable save available");
    // Only the latest held save can be committed, and its id is the autosave number it was queued
    // with.
    if (saves.heldSaveId != id)
        throw std::runtime_error("Save Commit attempted on incorrect save currentsave:" +
                                 std::to_string(saves.heldSaveId) + ", commit:" + std::to_string(id));
    storeHeldSave(saves);
    return {};
}

Value isSaveSuccessful(World& world, CallContext&) { return Value(int32_t{world.saves.lastSaveFailed ? 0 : 1}); }

Value isSaveRecentlyLoaded(World& world, CallContext&) {
    return Value(int32_t{world.saves.saveRecentlyLoaded ? 1 : 0});
}

constexpr BuiltinRow kSaveRows[] = {
    {"savegame", saveGame},
    {"savegamenocommit", saveGameNoCommit},
    {"commitsave", commitSave},
    {"issavesuccessful", isSaveSuccessful},
    {"issaverecentlyloaded", isSaveRecentlyLoaded},
};

}  // namespace

int32_t queueSave(World& world, const std::string& name, const std::string& description,
                  const std::string& extraText, int32_t kind, int32_t flags) {
    SaveState& saves = world.saves;
    if (restartInProgress(world)) {
        world.hooks.print("savegame request ignored");
        return kRestartRefused;
    }
    if (kind == kAutosave) {
        // The mark is set before the queue-size check, so an autosave refused for a full queue
        // still blocks another one in that frame.
        if (saves.autosaveQueuedThisFrame) {
            world.hooks.print("^3Warning: Multiple Autosaves attempted in same frame. Save " + name + " ignored");
            return kSecondAutosave;
        }
        saves.autosaveQueuedThisFrame = true;
    }
    if (saves.pendingSaves.size() >= kMaxPendingSaves) {
        world.hooks.print("^3Warning: Pending Saves limit exceeded. Save " + name + " ignored");
        return kQueueFull;
    }
    PendingSave pending;
    pending.name = cut(name, kShortTextLength);
    pending.description = cut(description, kDescriptionLength);
    pending.extraText = cut(extraText, kShortTextLength);
    pending.kind = kind;
    pending.flags = flags;
    if (kind == kAutosave) {
        // Wraps instead of overflowing: a loaded counter may hold any value.
        saves.autosaveCounter = static_cast<int32_t>(static_cast<uint32_t>(saves.autosaveCounter) + 1u);
        pending.id = saves.autosaveCounter;
    }
    saves.pendingSaves.push_back(std::move(pending));
    return saves.pendingSaves.back().id;
}

void processSaves(World& world) {
    SaveState& saves = world.saves;
    // With no requests, only the frame's autosave mark is reset.
    if (saves.pendingSaves.empty()) {
        saves.autosaveQueuedThisFrame = false;
        return;
    }
    // During a restart the requests stay queued for a later step and the autosave mark stays set.
    if (restartInProgress(world)) {
        world.hooks.print("savegame request ignored");
        return;
    }
    // The queue is emptied and the autosave mark reset before building, so each taken request is
    // built exactly once.
    const std::vector<PendingSave> pending = std::exchange(saves.pendingSaves, {});
    saves.autosaveQueuedThisFrame = false;
    for (const PendingSave& request : pending) processRequest(world, request);
}

void registerSaveBuiltins(World& world) { registerRows(world, kSaveRows); }

}  // namespace tlm::game
