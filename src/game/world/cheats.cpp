/*
 * Toggles the god mode, demigod and notarget cheats, reports the player's movement type and places
 * the player. Each toggle goes through World::cheatToggle, which refuses unless the sv_cheats cvar
 * is set and the player is alive. On success it queues a print command with the matching message
 * key and flips the flag, and toggleMirrored then copies the new flag onto the player's script
 * object. playerPmType derives the movement type from the noclip and ufo cheats, the player's
 * health and any link. setPlayerOrigin writes origin and angles, then relinks the local
 * multiplayer client.
 */
#include "game/combat/antilag.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

namespace {

// The object field is written only after a successful toggle and only when there is a player, so
// the script sees the same value as the cheats record.
bool toggleMirrored(World& world, bool& flag, const char* onKey, const char* offKey, ObjectKey<bool> field) {
    if (!world.cheatToggle(flag, onKey, offKey)) return false;
    if (world.player) field.set(*world.player->object, flag);
    return true;
}

}  // namespace

bool World::cheatToggle(bool& flag, const std::string& onKey, const std::string& offKey) {
    const auto cheats = cvars.find(std::string_view("sv_cheats"));
    // A missing or empty sv_cheats cvar, or one reading as 0, refuses the cheat.
    if (cheats == cvars.end() || cheats->second.empty() || textToInt(cheats->second) == 0) {
        outbox.clientCommands.push_back({"print", "GAME_CHEATSNOTENABLED"});
        return false;
    }
    const script::Value health = player ? player->object->get("health") : script::Value();
    // A player whose health is not a number, or is below 1, counts as dead; a world with no player
    // is refused the same way.
    if (!health.isNumber() || health.asFloat() < 1.0f) {
        outbox.clientCommands.push_back({"print", "GAME_MUSTBEALIVECOMMAND"});
        return false;
    }
    // The key is chosen before the flip: a flag that was on prints offKey.
    outbox.clientCommands.push_back({"print", flag ? offKey : onKey});
    flag = !flag;
    return true;
}

bool World::cheatGod() { return toggleMirrored(*this, cheats.godMode, "GAME_GODMODE_ON", "GAME_GODMODE_OFF", keys::kGodMode); }

bool World::cheatDemigod() {
    return toggleMirrored(*this, cheats.demigod, "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF", keys::kDemigod);
}

bool World::cheatNotarget() {
    return toggleMirrored(*this, cheats.notarget, "GAME_NOTARGETON", "GAME_NOTARGETOFF", keys::kNotarget);
}

PmType World::playerPmType() const {
    // Health defaults to 1, so with no player, or with a health that is neither int nor float, the
    // player is taken as alive.
    int32_t health = 1;
    if (player) {
        const script::Value h = player->object->get("health");
        if (h.is<int32_t>()) health = h.asInt();
        else if (h.is<float>()) health = clampToInt32(static_cast<double>(h.asFloat()));
    }
    // The cheats are checked before health, so noclip and ufo hold even for a dead player.
    if (cheats.noclip) return PmType::Noclip;
    if (cheats.ufo) return PmType::Ufo;
    const bool linked = motion.playerLink.has_value() || (player && motion.links.contains(player->number));
    // Alive and linked gives ViewOnly, alive and free Normal; dead and linked gives Frozen, dead
    // and free Spectator.
    if (health > 0) return linked ? PmType::ViewOnly : PmType::Normal;
    return linked ? PmType::Frozen : PmType::Spectator;
}

void World::setPlayerOrigin(const Vec3& origin, const Vec3& angles) {
    if (!player) return;
    player->object->set("origin", origin);
    player->object->set("angles", angles);
    // Only on a multiplayer world that is not a remote mirror and has a local client number.
    if (mpState && !mpState->remoteMirror && mpState->localClient >= 0) mpLinkClient(*this, mpState->localClient);
}

}  // namespace tlm::game
