/*
 * Runs multiplayer clients' turret use on the host, and mirrors the local player's turret on a
 * remote mirror world. For a client, mpClientTurret swaps the client's player, input and turret
 * use into the world's local player fields. It runs the single-player turret code there, and
 * Restore swaps everything back when it goes out of scope. The host's own client reads its use
 * from the world rather than from its client record. The mpSetRemote functions set turret
 * ownership, firing and sounds from received state, and do nothing outside a mirror world.
 */
#include "game/turrets/mp_turret.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_fire.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <cstdio>
#include <cstdlib>

namespace tlm::game {

namespace {

Entity* usableTurret(World& world, const std::shared_ptr<script::Object>& object) {
    Entity* e = object ? world.entityOf(script::Value(object)) : nullptr;
    return e && !e->object->freed && e->turret ? e : nullptr;
}

bool mirrorWorld(const World& world) { return world.mpState && world.mpState->remoteMirror; }

// The turret use that answers for the client: the world's own for the host.
const PlayerTurretUse& clientTurretUse(const World& world, const MpClient& client) {
    // The host's own player keeps its turret use in world.turrets.player; every other client keeps
    // it in its client record.
    return client.player != nullptr && client.player == world.player ? world.turrets.player : client.turretUse;
}

bool playingSession(const Entity& player) {
    const script::Value state = player.object->get("sessionstate");
    return state.is<std::string>() && state.asString() == "playing";
}

// Drops a turret use that no longer holds: a lost turret, no use bits, no player or another
// owner.
void dropStaleUse(World& world, int32_t slot, MpClient& client) {
    PlayerTurretUse& use = client.turretUse;
    if (!use.turretEntity) return;
    Entity* turret = usableTurret(world, use.turretEntity);
    // A use survives only while the turret is usable, the client is on it and the client's player
    // owns it; anything else is reset to an empty use.
    if (turret && use.onTurret() && client.player && turret->turret->owner == client.player->object) return;
    if (turret && std::getenv("TLM_NET_TRACE") != nullptr) {
        std::printf("NETTRACE turret client=%zu stale use state cleared (bits %x, owner %s)\n", static_cast<size_t>(slot),
                    static_cast<unsigned>(use.turretFlags & kPlayerOnTurret), turret->turret->owner ? "other" : "none");
        std::fflush(stdout);
    }
    use = PlayerTurretUse{};
}

// The client's fields swapped into the world for the local player's turret code; put back
// (and the client's turret use taken out) when it goes, also when a step throws.
class Restore {
public:
    Restore(World& world, int32_t slot)
        : world_(world), slot_(slot), player_(world.player), input_(world.localInput), use_(world.turrets.player),
          useEntity_(world.weapons.useEntity), useHint_(world.weapons.useHint),
          playerReturn_(world.outbox.playerReturn) {}
    ~Restore() {
        // The client's use is copied out of the world before the world's own use is put back;
        // swapping the order would store the host's use in the client.
        if (MpClient* client = mpClient(world_, slot_)) client->turretUse = world_.turrets.player;
        world_.player = player_;
        world_.localInput = input_;
        world_.turrets.player = use_;
        world_.weapons.useEntity = useEntity_;
        world_.weapons.useHint = useHint_;
        world_.outbox.playerReturn = playerReturn_;
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    World& world_;
    int32_t slot_;
    Entity* player_;
    LocalInput input_;
    PlayerTurretUse use_;
    int32_t useEntity_;
    PlayerUseHint useHint_;
    PlayerReturn playerReturn_;
};

// Only the player, turret use, view angles, held buttons and view height come from the client;
// movement, stance, aim, lean and presses are zeroed for the turret step.
void loadClient(World& world, const MpClient& client) {
    world.player = client.player;
    world.turrets.player = client.turretUse;
    LocalInput& in = world.localInput;
    in.inputMove = {0, 0};
    in.inputAngles = client.viewAngles;
    in.inputStance = Stance::Standing;
    in.inputAdsFraction = 0.0f;
    in.heldButtons = client.buttons;
    in.pressedButtons = 0;
    in.cookedFuseMs = 0;
    in.viewHeight = client.viewHeight;
    in.lean = 0.0f;
}

}  // namespace

bool mpClientOnTurret(World& world, int32_t slot) {
    const MpClient* client = mpClient(world, slot);
    if (!client) return false;
    const PlayerTurretUse& use = clientTurretUse(world, *client);
    return use.onTurret() && usableTurret(world, use.turretEntity) != nullptr;
}

Entity* mpClientTurretUse(World& world, int32_t slot, uint32_t& useBits, int32_t& fireState) {
    useBits = 0;
    fireState = 0;
    const MpClient* client = mpClient(world, slot);
    if (!client) return nullptr;
    const PlayerTurretUse& use = clientTurretUse(world, *client);
    Entity* turret = use.onTurret() ? usableTurret(world, use.turretEntity) : nullptr;
    if (!turret) return nullptr;
    useBits = static_cast<uint32_t>(use.turretFlags & kPlayerOnTurret);
    fireState = use.turretFire;
    return turret;
}

bool mpClientTurret(World& world, int32_t slot, bool useRequested) {
    // The slot must hold a client, since the result is used without a check.
    MpClient& client = *mpClient(world, slot);
    dropStaleUse(world, slot, client);
    // An empty use with no request returns before any swap, so idle clients cost nothing.
    if (client.turretUse == PlayerTurretUse{} && !useRequested) return false;

    const Restore restore(world, slot);
    loadClient(world, client);
    const int32_t useTarget = client.useTarget;
    bool used = false;
    if (useRequested) {
        PlayerTurretUse& use = world.turrets.player;
        // A request while a use is already running sets turretUse to 2 on the turret and to 0 off
        // it, and counts as used.
        if (use.turretUse != 0) {
            use.turretUse = use.onTurret() ? 2 : 0;
            used = true;
        } else if (world.player && world.isAlive(*world.player) && playingSession(*world.player)) {
            Entity* target = useTarget >= 0 ? world.entityByNumber(useTarget) : nullptr;
            if (target && !target->object->freed && target->turret) {
                playerUseTurret(world, *target);
                used = true;
            }
        }
    }
    // The turret think runs for any client with a use, whether or not a request came this call.
    thinkPlayerTurret(world);
    return used;
}

void mpClientTurretRelease(World& world, int32_t slot) {
    MpClient* client = mpClient(world, slot);
    if (!client) return;
    Entity* turret = client->turretUse.onTurret() ? usableTurret(world, client->turretUse.turretEntity) : nullptr;
    // The client's use is emptied before the turret is freed, even when the turret is already
    // gone.
    client->turretUse = PlayerTurretUse{};
    if (!turret) return;
    TurretState& t = *turret->turret;
    t.fireSoundHoldMs = 0;
    t.userStance = -1;
    // turret_deactivate fires only when the turret was in use; turretownerchange fires on every
    // release.
    if (t.inUse) world.vm.notify(turret->object, "turret_deactivate", {});
    t.inUse = false;
    t.owner.reset();
    t.flags &= ~kTurretPlayerUsing;
    world.vm.notify(turret->object, "turretownerchange", {});
}

void mpSetRemoteTurret(World& world, Entity* turret, uint32_t useBits, int32_t fireState) {
    if (!mirrorWorld(world) || !world.player) return;
    PlayerTurretUse& use = world.turrets.player;
    Entity* current = use.turretEntity ? world.entityOf(script::Value(use.turretEntity)) : nullptr;
    const auto takeOff = [](Entity* e) {
        if (!e || !e->turret) return;
        e->turret->inUse = false;
        e->turret->owner.reset();
    };
    if (turret && !turret->object->freed && turret->turret && (useBits & kPlayerOnTurret)) {
        TurretState& t = *turret->turret;
        // On a switch, the previous turret is given up, and the new one gets its default arcs and
        // a view clamp from its angles.
        if (current != turret) {
            takeOff(current);
            t.rightArc = t.defaultRightArc;
            t.leftArc = t.defaultLeftArc;
            setTurretViewClamp(world, t, vectorOr0(turret->object->get("angles")));
        }
        t.inUse = true;
        t.owner = world.player->object;
        use.turretEntity = turret->object;
        // Only the kPlayerOnTurret bits are replaced; the other bits of turretFlags are kept.
        use.turretFlags = (use.turretFlags & ~kPlayerOnTurret) | static_cast<int32_t>(useBits & kPlayerOnTurret);
        use.turretFire = fireState;
        return;
    }
    takeOff(current);
    use.turretEntity.reset();
    use.turretFlags &= ~kPlayerOnTurret;
    use.turretFire = 0;
}

void mpRemoteTurretFire(World& world, Entity& turret) {
    if (mirrorWorld(world) && turret.turret && !turret.object->freed) shootTurret(world, turret);
}

void mpSetRemoteTurretSound(World& world, Entity& turret, const std::string& loopAlias, const std::string& stopAlias) {
    if (!mirrorWorld(world) || !turret.turret || turret.object->freed) return;
    const PlayerTurretUse& use = world.turrets.player;
    const bool local = use.onTurret() && use.turretEntity == turret.object;
    const std::string& weaponName = turret.turret->weaponName;
    const auto choose = [&](const std::string& alias, const char* worldKey, const char* playerKey) {
        // The player variant replaces an alias only when the local player is on this turret and
        // the alias equals the weapon's world sound. If loopFireSound matches and
        // loopFireSoundPlayer is set, the player sound plays instead; if the player field is
        // empty, the alias stays.
        if (!local || alias.empty() || alias != weaponField(world, weaponName, worldKey)) return alias;
        std::string player = weaponField(world, weaponName, playerKey);
        return player.empty() ? alias : player;
    };
    if (!stopAlias.empty()) {
        const Vec3 origin = vectorOr0(turret.object->get("origin"));
        world.startSound(choose(stopAlias, "stopFireSound", "stopFireSoundPlayer"), &origin, nullptr, {}, -1);
    }
    setTurretLoop(world, turret, choose(loopAlias, "loopFireSound", "loopFireSoundPlayer"));
}

}  // namespace tlm::game
