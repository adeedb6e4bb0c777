#include "game/mp/client_triggers.hpp"

#include "game/bots/bot_state.hpp"
#include "game/combat/damage.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/weapon_drop.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/weapons/use_targets.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {
namespace {

constexpr uint32_t kClientUseButtons = 0x28u;  // activate, usereload
constexpr int64_t kClientHurtRepeatMs = 50;
constexpr int64_t kClientHurtSlowRepeatMs = 1000;
constexpr int32_t kClientHurtDefaultDamage = 5;

bool clientStepStartsWith(std::string_view text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The live entities that the step can touch, use or pick up (triggers, weapon items, turrets
// and actors) in list order, so that each client walks these rather than the whole list. Made
// again whenever the live list has grown: scripts run by the step may spawn.
struct ClientStepEntities {
    std::vector<Entity*> list;
    size_t liveCount = 0;
    bool made = false;

    void refresh(const World& world) {
        const std::vector<Entity*>& live = world.entityIndex.live;
        if (made && liveCount == live.size()) return;
        list.clear();
        for (Entity* e : live) {
            const std::string& c = e->classname;
            if (e->isActor || e->turret || clientStepStartsWith(c, "trigger_") || clientStepStartsWith(c, "weapon_"))
                list.push_back(e);
        }
        liveCount = live.size();
        made = true;
    }
};

bool clientStepPlaying(const Entity& player) {
    const script::Value state = player.object->get("sessionstate");
    return state.is<std::string>() && state.asString() == "playing";
}

// A begun slot whose player is a live, playing client other than the world's own player.
Entity* clientStepServed(World& world, const MpClient& client) {
    Entity* player = client.player;
    if (client.state != 2 || !player || player == world.player) return nullptr;
    if (!world.isAlive(*player) || !clientStepPlaying(*player)) return nullptr;
    return player;
}

// The height of the client's trigger box by the view height of its last command; a bot's
// own stance rules its box.
float clientStepBoxHeight(World& world, int32_t slot) {
    float height = 70.0f;
    const MpAnimInput* input = mpPlayerInput(world, slot);
    if (input && input->valid) {
        const auto viewHeight = input->movement.viewHeight;
        height = viewHeight < 12 ? 30.0f : viewHeight < 41 ? 50.0f : 70.0f;
    }
    if (!world.botSystem) return height;
    for (const MpBot& bot : world.botSystem->bots) {
        if (bot.client != slot || !bot.lifeInit) continue;
        height = bot.ps.stance == Stance::Prone ? 30.0f : bot.ps.stance == Stance::Crouching ? 50.0f : 70.0f;
    }
    return height;
}

// What the use search looks with: a bot's own view, and its ground and eye while it lives.
struct ClientStepView {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float eyeHeight = 0.0f;
    bool onGround = false;
    int32_t useBlockTime = 0;
};

ClientStepView clientStepView(const World& world, const MpClient& client, int32_t slot) {
    ClientStepView view{client.viewAngles[0], client.viewAngles[1], client.viewHeight, client.onGround,
                        client.useBlockTime};
    if (!world.botSystem) return view;
    for (const MpBot& bot : world.botSystem->bots) {
        if (bot.client != slot) continue;
        view.useBlockTime = 0;
        view.pitch = bot.pitch;
        view.yaw = bot.yaw;
        if (!bot.lifeInit) continue;
        view.onGround = bot.ps.onGround;
        view.eyeHeight = bot.ps.currentViewHeight;
    }
    return view;
}

// A trigger_hurt that the client's box touches: hurts the player unless this client's
// repeat time has not come yet.
void clientStepHurt(World& world, Entity& trigger, Entity& player, int32_t slot, int32_t flags, const Vec3& mins,
                    const Vec3& maxs) {
    script::Object& t = *trigger.object;
    if (keys::kHurtOff.get(t) || !world.triggerContact(trigger, mins, maxs)) return;
    const std::string key = std::string(keys::kHurtNext.name) + std::to_string(slot);
    if (const auto next = numberAsInt(t.get(key)); next && world.levelTime < *next) return;
    const int64_t repeat = (flags & 0x10) ? kClientHurtSlowRepeatMs : kClientHurtRepeatMs;
    t.set(key, clampToInt32(static_cast<double>(world.levelTime + repeat)));
    world.vm.notify(trigger.object, "trigger", {script::Value(player.object)});
    const int32_t amount = numberAsInt(t.get("dmg")).value_or(kClientHurtDefaultDamage);
    if (!player.object->freed)
        damage(world, player, &trigger, amount, Vec3{}, Vec3{}, "MOD_TRIGGER_HURT", "none", 0, nullptr);
    if (flags & 0x20) keys::kHurtOff.set(t, true);
}

// The triggers that the client's box touches or its use press aims at, in list order;
// trigger_hurt hurts here and is never listed.
std::vector<Entity*> clientStepTouches(World& world, const ClientStepEntities& step, Entity& player, int32_t slot,
                                       bool usePress, int32_t lastTarget) {
    const Vec3 o = vectorOr0(player.object->get("origin"));
    const float h = clientStepBoxHeight(world, slot);
    const Vec3 mins{o[0] - 15.0f, o[1] - 15.0f, o[2]};
    const Vec3 maxs{o[0] + 15.0f, o[1] + 15.0f, o[2] + h};

    std::vector<Entity*> touched;
    // Entities that the hurt callbacks spawn join the live list and are walked too.
    const std::vector<Entity*>& live = world.entityIndex.live;
    const size_t listed = step.list.size();
    for (size_t i = 0; i < listed || step.liveCount + (i - listed) < live.size(); ++i) {
        Entity& e = i < listed ? *step.list[i] : *live[step.liveCount + (i - listed)];
        const std::string& c = e.classname;
        if (c.size() < 8 || c[0] != 't' || !clientStepStartsWith(c, "trigger_")) continue;
        if (e.object->freed || e.isSpawner || keys::kDisabled.get(*e.object)) continue;
        if (c == "trigger_use" || c == "trigger_use_touch") {
            if (usePress && e.number == lastTarget) touched.push_back(&e);
            continue;
        }
        if (c == "trigger_damage" || c == "trigger_lookat" || c == "trigger_disk") continue;
        const std::optional<int32_t> flags = numberAsInt(e.object->get("spawnflags"));
        if (c == "trigger_hurt") {
            clientStepHurt(world, e, player, slot, flags.value_or(0), mins, maxs);
            continue;
        }
        if (flags && (*flags & 0x8)) continue;
        if (world.triggerContact(e, mins, maxs)) touched.push_back(&e);
    }
    return touched;
}

// A weapon item the client may pick up with a use press: a known weapon that is no grenade
// and that the player does not carry yet.
bool clientStepItemUsable(World& world, const Entity& player, const std::string& name) {
    if (!weapon(world, name)) return false;
    if (util::asciiLower(weaponField(world, name, "weaponType")) == "grenade") return false;
    const auto inv = world.weapons.inventories.find(player.number);
    return inv == world.weapons.inventories.end() || inv->second.owned.count(name) == 0;
}

// The use search of one client among the given entities.
void clientStepUseSearch(World& world, int32_t slot, const std::vector<Entity*>& entities) {
    MpClient* found = mpClient(world, slot);
    if (!found || !found->player || binocularsState(found->weaponState) || found->useBlockFlag) return;
    uint32_t useBits = 0;
    int32_t fireState = 0;
    if (const Entity* turret = mpClientTurretUse(world, slot, useBits, fireState)) {
        const std::string& name = turret->turret->weaponName;
        std::string drop = weaponField(world, name, "dropHintString");
        if (!drop.empty()) {
            found->cursorHintWeapon = name;
            found->hintString = std::move(drop);
        }
        return;
    }
    Entity& player = *found->player;
    const ClientStepView view = clientStepView(world, *found, slot);
    const float pitch = view.pitch * kDegToRad;
    const float yaw = view.yaw * kDegToRad;
    const float eyeHeight = view.eyeHeight;

    // The candidate scan works for the world's player: the client stands in for it.
    struct PutBackPlayer {
        World& world;
        Entity* saved;
        ~PutBackPlayer() { world.player = saved; }
    } const putBack{world, world.player};
    world.player = &player;

    const Vec3 o = vectorOr0(player.object->get("origin"));
    const Vec3 eye{o[0], o[1], o[2] + eyeHeight};
    const Vec3 forward{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch)};
    const std::vector<UseCandidate> candidates = scanUsables(world, eye, forward, entities);

    for (const UseCandidate& candidate : candidates) {
        const Entity& e = *candidate.entity;
        const std::string& c = e.classname;
        if (c == "trigger_use" || c == "trigger_use_touch") {
            MpClient& client = world.mpState->clients[static_cast<size_t>(slot)];
            client.cursorHint = numberAsInt(e.object->get("$cursorhint")).value_or(2);
            if (client.cursorHint == 0) return;
            client.useTarget = e.number;
            if (const auto index = numberAsInt(e.object->get("$hintstring")))
                client.hintString = world.weapons.hintStrings.at(*index);
            return;
        }
        if (c.size() >= 7 && clientStepStartsWith(c, "weapon_")) {
            const std::string name = util::asciiLower(std::string_view(c).substr(7));
            if (!clientStepItemUsable(world, player, name)) continue;
            MpClient& client = world.mpState->clients[static_cast<size_t>(slot)];
            client.useTarget = e.number;
            client.cursorHintWeapon = name;
            return;
        }
        if (e.turret) {
            if (!turretUsableBy(world, *candidate.entity, o, view.useBlockTime, view.onGround)) continue;
            MpClient& client = world.mpState->clients[static_cast<size_t>(slot)];
            client.useTarget = e.number;
            client.cursorHintWeapon = e.turret->weaponName;
            client.hintString = weaponField(world, e.turret->weaponName, "useHintString");
            return;
        }
        // Vehicles are not used by clients here; soldiers are looked past.
        if (c == "script_vehicle" || e.isActor) continue;
        return;
    }
}

// Takes the client's buttons for the step: true on a fresh press of a use button.
bool clientStepUsePress(MpClient& client) {
    const uint32_t before = client.triggerButtons;
    const uint32_t now = client.buttons;
    const uint32_t extra = client.pressedButtons;
    client.triggerButtons = now;
    client.pressedButtons = 0;
    return (before & kClientUseButtons) == 0 && ((now | extra) & kClientUseButtons) != 0;
}

// Runs one served client after its use target was cleared.
void clientStepServe(World& world, ClientStepEntities& step, int32_t slot, Entity& player, bool usePress,
                     int32_t lastTarget) {
    step.refresh(world);
    // The item pass needs a place; a script that spoilt the origin would throw out of the frame.
    if (player.object->get("origin").is<Vec3>())
        mpClientItems(world, player, usePress ? lastTarget : -1, step.list, step.liveCount);
    step.refresh(world);
    const script::Value playerValue(player.object);
    for (Entity* e : clientStepTouches(world, step, player, slot, usePress, lastTarget)) {
        if (e->object->freed) continue;
        world.vm.notify(e->object, "trigger", {playerValue});
        if (e->classname == "trigger_once" && !e->object->freed) world.freeEntity(*e);
    }
    if (player.object->freed || !world.isAlive(player) || !clientStepPlaying(player)) return;
    step.refresh(world);
    clientStepUseSearch(world, slot, step.list);
}

}  // namespace

void mpSetClientGround(World& world, int32_t slot, bool onGround, int32_t useBlockTime, int32_t weaponState,
                       bool useBlockFlag) {
    MpClient* client = mpClient(world, slot);
    if (!client) return;
    client->onGround = onGround;
    client->useBlockTime = useBlockTime;
    client->weaponState = weaponState;
    client->useBlockFlag = useBlockFlag;
}

void mpClientTriggers(World& world) {
    if (!world.mpState) return;
    ClientStepEntities step;
    // Scripts run by the step may connect clients: the table is indexed afresh.
    for (size_t i = 0; i < world.mpState->clients.size(); ++i) {
        const int32_t slot = static_cast<int32_t>(i);
        bool usePress = clientStepUsePress(world.mpState->clients[i]);
        const MpClient& record = world.mpState->clients[i];
        if (record.state == 2 && record.player && record.player != world.player && mpClientTurret(world, slot, usePress))
            usePress = false;

        MpClient& client = world.mpState->clients[i];
        const int32_t lastTarget = client.useTarget;
        client.useTarget = -1;
        client.cursorHint = 0;
        client.cursorHintWeapon.clear();
        client.hintString.clear();

        if (Entity* player = clientStepServed(world, client))
            clientStepServe(world, step, slot, *player, usePress, lastTarget);
    }
}

void mpClientUseSearch(World& world, int32_t slot) { clientStepUseSearch(world, slot, world.entityIndex.live); }

}  // namespace tlm::game
