/*
 * Moves the world between levels and through the player's death. takeDueLevelChange hands out a
 * pending LevelChange once its due time comes. carriedPlayerState captures the player's inventory,
 * weapon and health so applyCarriedPlayer can write them onto the next level's player.
 * runDeathScreen opens the death screen once a dead player passes the due time. When the continue
 * time set by openDeathScreen is reached, it calls requestReload, which queues a reload that
 * takeDueLevelChange later returns. All of this shares state through levelEnd.
 */
#include "game/world/carried_player.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

namespace {

constexpr int32_t kDefaultDeathDelay = 3000;

}  // namespace

std::optional<World::LevelChange> World::takeDueLevelChange() {
    // Returns none until a change is pending and levelTime has reached its due time. The copy is
    // taken before pending is cleared, so each change is handed out once and the returned copy
    // still reads as pending.
    if (!levelEnd.levelChange.pending || levelTime < levelEnd.levelChange.dueTime) return std::nullopt;
    LevelChange change = levelEnd.levelChange;
    levelEnd.levelChange.pending = false;
    // Only a change that is not a save reload consumes a pending victory. With a cinematic set,
    // the flag is still cleared, but no victory screen is requested and the change is not flagged.
    if (levelEnd.victoryPending && !change.loadLastSave) {
        levelEnd.victoryPending = false;
        if (levelEnd.cinematic.empty()) {
            outbox.clientCommands.push_back({"openvictoryscreen", ""});
            hooks.print("openvictoryscreen at " + std::to_string(levelTime) + " ms, next map " + change.map);
            change.victoryScreen = true;
        }
    }
    return change;
}

// Returns none without a player. The weapon stays default when $weapon is not a string, and health
// and max health stay unset when those fields hold no number.
std::optional<World::CarriedPlayer> World::carriedPlayerState() {
    if (!player) return std::nullopt;
    CarriedPlayer carried;
    carried.inventory = inventory(*player);
    const script::Object& o = *player->object;
    if (std::optional<std::string> weapon = keys::kWeapon.get(o)) carried.weapon = std::move(*weapon);
    carried.health = numberAsInt(o.get("health"));
    carried.maxHealth = numberAsInt(o.get("maxhealth"));
    carried.deathYaw = levelEnd.deathYaw;
    return carried;
}

void World::openDeathScreen() {
    // The deathScreenOpen flag makes every later call return at once, so the client commands below
    // go out only once.
    if (levelEnd.deathScreenOpen) return;
    levelEnd.deathScreenOpen = true;
    // g_deathDelay overrides the 3000 ms default. Negative values become 0, and text without a
    // leading number reads as 0.
    int32_t delay = kDefaultDeathDelay;
    if (auto it = cvars.find(std::string_view("g_deathDelay")); it != cvars.end()) {
        delay = textToInt(it->second);
        if (delay < 0) delay = 0;
    }
    // Uses realTime when that clock is set (non-negative), otherwise levelTime. For example,
    // levelTime 12000 with the default delay gives 15000.
    levelEnd.continueTime = (levelEnd.realTime >= 0 ? levelEnd.realTime : levelTime) + delay;
    const std::string ms = std::to_string(delay);
    outbox.clientCommands.push_back({"snd_fade", "0 " + ms});
    outbox.clientCommands.push_back({"clear_blur", ""});
    outbox.clientCommands.push_back({"scr_blur", ms + " 32.000000 1 2"});
    outbox.clientCommands.push_back({"time_slow", ms + " 1.000000 0.100000"});
    // The dead screen is requested only when ui_deadquote exists; its text is the command
    // argument.
    if (auto it = cvars.find(std::string_view("ui_deadquote")); it != cvars.end())
        outbox.clientCommands.push_back({"opendeadscreen", it->second});
    hooks.print("death screen at " + std::to_string(levelTime) + " ms, loadgame_continue in " + ms + " ms");
}

void World::runDeathScreen() {
    // A negative deathScreenDue means no death screen is scheduled. Otherwise the screen opens
    // once levelTime is strictly past it while the player is dead.
    if (player && levelEnd.deathScreenDue >= 0 && !isAlive(*player) && levelTime > levelEnd.deathScreenDue) openDeathScreen();
    if (levelEnd.continueTime < 0) return;
    // Compares on the same clock openDeathScreen used to set continueTime.
    const bool reached = levelEnd.realTime >= 0 ? levelEnd.realTime >= levelEnd.continueTime : levelTime >= levelEnd.continueTime;
    if (!reached) return;
    // Cleared before the reload is requested, so each continue time triggers only one reload.
    levelEnd.continueTime = -1;
    requestReload(levelTime);
}

// Replaces any pending level change with a restart of the current map from the last save. Because
// loadLastSave is set, takeDueLevelChange leaves a pending victory in place.
void World::requestReload(int64_t dueTime) {
    LevelChange reload;
    reload.pending = true;
    reload.restart = true;
    reload.map = mapName;
    reload.dueTime = dueTime;
    reload.loadLastSave = true;
    levelEnd.levelChange = reload;
}

void applyCarriedPlayer(World& world, const CarriedPlayer& carried) {
    // Does nothing without a player or its script object. The inventory and deathYaw are always
    // replaced, while an empty weapon or unset health keeps the player's current field.
    if (!world.player || !world.player->object) return;
    world.inventory(*world.player) = carried.inventory;
    script::Object& o = *world.player->object;
    if (!carried.weapon.empty()) keys::kWeapon.set(o, carried.weapon);
    if (carried.health) o.set("health", script::Value(*carried.health));
    if (carried.maxHealth) o.set("maxhealth", script::Value(*carried.maxHealth));
    world.levelEnd.deathYaw = carried.deathYaw;
}

}  // namespace tlm::game
