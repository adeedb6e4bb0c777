/*
 * Drops a player's weapon as a world item and runs a client's item pickups. mpDropWeapon takes the
 * weapon and its ammo out of the player's inventory and spawns an item that is thrown forward
 * along the yaw, with a random upward speed and spin. The item goes into a slot of the world's
 * dropped-weapons list, which mpDroppedSlot empties first. mpClientItems makes the client's player
 * the world's player for one pickup pass, and a scoped restorer puts the world back afterwards.
 * dropitem is the script built-in that calls mpDropWeapon.
 */
#include "game/mp/weapon_drop.hpp"

#include "game/mp/anim_context.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "game/weapons/item_ammo.hpp"
#include "game/weapons/items.hpp"
#include "game/weapons/pickup.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr uint32_t kDropPlacementMask = 0x0281C011u;
constexpr float kNoPlayerDistance = 999999995904.0f;
constexpr int64_t kOwnerHoldMs = 1000;
// This is the one control byte that dropQuotedSafe keeps, because it separates the arguments.
constexpr char kDropMessageSeparator = '\x14';

// One draw of the world generator as 0 <= u < 1.
float dropUnitDraw(World& world) { return static_cast<float>(world.combat.random.draw()) / 32768.0f; }

// The height of the player's box: the world's player by its stance, a client by the view
// height of its last command.
float dropBoxHeight(World& world, Entity& player) {
    if (&player == world.player) return world.playerBoxHeight();
    const MpAnimInput* input = mpPlayerInput(world, mpClientOf(world, &player));
    // A view height of 11 gives a box of 30 and 40 gives 50; any other height, or input that is
    // missing or invalid, gives 70.
    if (!input || !input->valid) return 70.0f;
    if (input->movement.viewHeight == 11) return 30.0f;
    if (input->movement.viewHeight == 40) return 50.0f;
    return 70.0f;
}

// A game message argument made safe inside a quoted server command: double quotes,
// backslashes and control bytes other than the argument separator go.
std::string dropQuotedSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Input of a"b\c comes out as abc, and a tab or newline is removed as well.
        if (c == '"' || c == '\\' || ((byte < 0x20 || byte == 0x7f) && c != kDropMessageSeparator)) continue;
        out.push_back(c);
    }
    return out;
}

bool playingPlayer(const MpClient& client) {
    return client.state == 2 && client.player && client.player->object->get("sessionstate").toString() == "playing";
}

Value dropItem(World& world, CallContext& c) {
    const int32_t slot = mpSelfClient(world, c.self);
    Entity& player = *mpClientEntity(world, slot);
    const std::string weapon = c.arg(0).toString();
    // The tag defaults to the right weapon tag when argument 1 is undefined. The built-in returns
    // the item's object, or undefined when nothing was dropped.
    const std::string tag = c.arg(1).isUndefined() ? std::string("tag_weapon_right") : c.arg(1).toString();
    Entity* item = mpDropWeapon(world, player, weapon, tag);
    return item ? Value(item->object) : Value();
}

constexpr BuiltinRow kDropRows[] = {
    {"dropitem", dropItem},
};

}  // namespace

float mpDropCvar(const World& world, const std::string& name, float fallback) {
    return world.cvarFloat(name, fallback);
}

size_t mpDroppedSlot(World& world) {
    // The setting is truncated and clamped to 1..kMaxDroppedWeapons: 16 gives 16, 2.7 gives 2, and
    // 0 or a negative value gives 1. Resizing keeps the leading slots.
    const float wanted = mpDropCvar(world, "g_maxDroppedWeapons", 16.0f);
    size_t count = 1;
    if (wanted > static_cast<float>(kMaxDroppedWeapons)) count = kMaxDroppedWeapons;
    else if (wanted > 1.0f) count = static_cast<size_t>(wanted);
    std::vector<script::ObjectPtr>& slots = world.weapons.droppedWeapons;
    if (slots.size() != count) slots.resize(count);

    for (size_t i = 0; i < slots.size(); ++i) {
        // The first empty or freed slot wins and is reset so that the caller can fill it.
        if (!slots[i] || slots[i]->freed) {
            slots[i].reset();
            return i;
        }
    }

    // Every slot holds a live item: the one farthest from every playing player goes.
    size_t chosen = 0;
    float farthest = -1.0f;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Vec3 at = vectorOr0(slots[i]->get("origin"));
        float nearest = kNoPlayerDistance;
        if (world.mpState) {
            for (const MpClient& client : world.mpState->clients) {
                if (!playingPlayer(client)) continue;
                const Vec3 d = sub(vectorOr0(client.player->object->get("origin")), at);
                nearest = std::min(nearest, dot(d, d));
            }
        }
        if (nearest > farthest) {
            farthest = nearest;
            chosen = i;
        }
    }
    // Items that are entities are freed through the world; any other object is freed through the
    // VM.
    if (Entity* e = world.entityOf(Value(slots[chosen]))) world.freeEntity(*e);
    else world.vm.freeObject(slots[chosen]);
    slots[chosen].reset();
    return chosen;
}

Entity* mpDropWeapon(World& world, Entity& player, std::string_view weaponName, std::string_view tag) {
    // Weapon names are matched in lower case. An unknown weapon, or one the player does not own,
    // returns null and changes nothing.
    const std::string name = util::asciiLower(weaponName);
    if (!weapon(world, name)) return nullptr;
    Inventory& inv = world.inventory(player);
    if (!inv.owned.contains(name)) return nullptr;
    // These are references into the inventory, keyed by the weapon's ammo and clip names. They are
    // copied to the item and then zeroed further down.
    int32_t& stock = inv.stock[weaponField(world, name, "ammoName")];
    int32_t& clip = inv.clip[weaponField(world, name, "clipName")];
    if (weaponInt(world, name, "clipOnly") != 0 && clip == 0) {
        // An emptied grenade kind is thrown away without an item.
        takeWeapon(world, inv, name);
        return nullptr;
    }
    const script::Object& po = *player.object;
    const Vec3 origin = po.get("origin").asVector();
    const float height = dropBoxHeight(world, player);
    const Value playerAngles = po.get("angles");
    // With the default settings and a yaw of 90 degrees, the velocity is about (0,10,z), where z =
    // u*5+10 lies in [10,15).
    const float yaw = playerAngles.is<Vec3>() ? playerAngles.asVector()[1] * 3.1415927f / 180.0f : 0.0f;

    const float forward = mpDropCvar(world, "g_dropForwardSpeed", 10.0f);
    Vec3 velocity{forward * std::cos(yaw), forward * std::sin(yaw), 0.0f};
    const float upBase = mpDropCvar(world, "g_dropUpSpeedBase", 10.0f);
    const float u = dropUnitDraw(world);
    const float upRandom = mpDropCvar(world, "g_dropUpSpeedRand", 5.0f);
    velocity[2] = u * upRandom + upBase;
    // The start point is half the box height above the origin, so a standing box of 70 starts 35
    // up.
    const Vec3 start{origin[0], origin[1], origin[2] + height * 0.5f};

    // The slot is taken before the item spawns, so the farthest old item is freed before the new
    // one exists.
    const size_t slot = mpDroppedSlot(world);
    Entity* item = debugDropItem(world, name, start, velocity);
    world.weapons.droppedWeapons[slot] = item->object;
    script::Object& o = *item->object;

    Vec3 tagOrigin{};
    Vec3 angles{};
    const bool found = world.scriptTagFrame(player, util::asciiLower(tag), tagOrigin, angles);
    // Without the tag the item takes the player's angles. Either way its roll is turned by 90.
    if (!found) angles = playerAngles.is<Vec3>() ? playerAngles.asVector() : Vec3{};
    angles[2] += 90.0f;
    o.set("angles", angles);
    if (found) {
        // The item starts at the tag, or where a wall stops it short of the tag.
        const TraceResult tr = world.collision.trace(start, tagOrigin, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f},
                                                     kDropPlacementMask, player.number, false, false);
        o.set("origin", tr.endPos);
        o.set("$trbase", tr.endPos);
    }
    const float spinPitch = dropUnitDraw(world);
    const float spinYaw = dropUnitDraw(world);
    const float spinRoll = dropUnitDraw(world);
    // Spin rates are random in [0,50), [0,40) and [0,60) per axis. $abase and $atime give the
    // angles and level time that the spin starts from.
    o.set("$arate", Vec3{50.0f * spinPitch, 40.0f * spinYaw, 60.0f * spinRoll});
    o.set("$abase", angles);
    o.set("$atime", static_cast<float>(world.levelTime));
    o.set("$owner", player.number);
    // For the next 1000 ms of level time the item records its dropper as the owner.
    o.set("$ownerUntil", static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(world.levelTime)) + kOwnerHoldMs));
    // A zero stock or clip is stored on the item as -1.
    o.set("$ammoStock", stock != 0 ? stock : int32_t{-1});
    o.set("$ammoClip", clip != 0 ? clip : int32_t{-1});
    // Without rounds the item can only be taken by use.
    if (stock == 0 && clip == 0) o.set("$notouch", int32_t{1});
    stock = 0;
    clip = 0;
    takeWeapon(world, inv, name);
    // The player's held weapon becomes "none" when it was the one dropped, compared in lower case.
    if (util::asciiLower(player.object->get("$weapon").toString()) == name) player.object->set("$weapon", "none");
    return item;
}

void mpClientItems(World& world, Entity& player, int32_t useEntity) {
    mpClientItems(world, player, useEntity, {}, 0);
}

void mpClientItems(World& world, Entity& player, int32_t useEntity, const std::vector<Entity*>& entities,
                   size_t liveCount) {
    // Puts the world back on every way out: the world's player and the pickup switches,
    // and the client's game messages turned into server commands for it.
    struct Restore {
        World& world;
        Entity* savedPlayer;
        size_t savedPickupEvents;
        size_t savedClientCommands;
        int32_t client;

        ~Restore() {
            world.player = savedPlayer;
            world.weapons.remotePickup = false;
            std::vector<PickupEvent>& events = world.weapons.pickupEvents;
            if (events.size() > savedPickupEvents) events.resize(savedPickupEvents);
            std::vector<ClientCommand>& commands = world.outbox.clientCommands;
            for (size_t i = savedClientCommands; i < commands.size(); ++i) {
                if (commands[i].name != "gm" || client < 0 || !world.mpState) continue;
                world.mpState->clientCommands.emplace_back(client, "f \"" + dropQuotedSafe(commands[i].args) + "\"");
            }
            if (commands.size() > savedClientCommands) commands.resize(savedClientCommands);
        }
    };
    // The previous player is captured here, before world.player is switched to the client's
    // player.
    const Restore restore{world, world.player, world.weapons.pickupEvents.size(), world.outbox.clientCommands.size(),
                          mpClientOf(world, &player)};
    world.player = &player;
    world.weapons.remotePickup = true;

    const Vec3 at = player.object->get("origin").asVector();
    // Unlike the world's own touch pass this one ignores the automatic pickup switch.
    // Items that the pickups drop join the live list and are walked too.
    const std::vector<Entity*>& live = world.entityIndex.live;
    const size_t listed = entities.size();
    // The index walks the given entities first and then the live list from liveCount onwards.
    // live.size() is read again on every step, so items dropped during the pass are visited as
    // well. With 3 given entities, liveCount 10 and 12 live entries, i=3 reads live[10] and i=4
    // reads live[11].
    for (size_t i = 0; i < listed || liveCount + (i - listed) < live.size(); ++i) {
        Entity& e = i < listed ? *entities[i] : *live[liveCount + (i - listed)];
        if (e.classname.rfind("weapon_", 0) != 0 || e.object->freed) continue;
        if (e.object->get("$notouch").truthy()) continue;
        // The classname after the 7-character prefix must be a known weapon in lower case.
        if (!weapon(world, util::asciiLower(std::string_view(e.classname).substr(7)))) continue;
        const Value origin = e.object->get("origin");
        if (!origin.is<Vec3>()) continue;
        // An item is freed only when the player touches it and touchWeaponItem reports that it was
        // taken.
        if (playerTouchesItem(at, origin.asVector()) && touchWeaponItem(world, e)) world.freeEntity(e);
    }

    // A useEntity of -1 means no use. An explicit use does not check $notouch, which is how an
    // empty dropped item can still be taken.
    if (useEntity >= 0) {
        Entity* e = world.entityByNumber(useEntity);
        if (e && !e->object->freed && e->classname.rfind("weapon_", 0) == 0) pickUpWeaponItem(world, *e);
    }
}

void registerMpDropBuiltins(World& world) { registerRows(world, kDropRows); }

}  // namespace tlm::game
