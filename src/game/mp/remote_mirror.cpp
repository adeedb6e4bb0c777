/*
 * Keeps a client's mirror world in step with a remote server's snapshots. mpStartRemote turns a
 * multiplayer world into a mirror and must be called first, since every other entry point returns
 * at once without the mirror flag. Each snapshot's complete player list and model list are applied
 * against what the mirror already holds. New slots and new server entities get spawned entities,
 * while anything the list leaves out is freed or hidden. The shared state lives in the world's
 * multiplayer state: the client slots, and the map from server entity number to spawned model
 * entity.
 */
#include "game/mp/remote_mirror.hpp"

#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tlm::game {

namespace {

// The entity's attachments as model names in order equal the list.
bool mirrorAttachmentsEqual(const Entity& e, const std::vector<std::string>& names) {
    // Only model names are compared; attachment tags are ignored.
    if (e.attachments.size() != names.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (e.attachments[i].first != names[i]) return false;
    }
    return true;
}

void mirrorReplaceAttachments(World& world, Entity& e, const std::vector<std::string>& names) {
    e.attachments.clear();
    e.attachments.reserve(names.size());
    // Tags are left empty, and the entity index is told the entity changed.
    for (const std::string& name : names) e.attachments.emplace_back(name, std::string());
    world.entityIndex.gaveState(e);
}

// The entity's "model" differs from the name (or is no text).
bool mirrorModelDiffers(const Entity& e, const std::string& model) {
    const script::Value v = e.object->get("model");
    // A model value that is not a string counts as different.
    return !v.is<std::string>() || v.asString() != model;
}

void mirrorUpdateModel(World& world, Entity& e, const RemoteModel& m) {
    script::Object& o = *e.object;
    // An empty model name keeps the current model. A name is written only when it differs.
    if (!m.model.empty() && mirrorModelDiffers(e, m.model)) o.set("model", m.model);
    o.set("origin", m.origin);
    o.set("angles", m.angles);
    // The hidden and trajectory keys are set or cleared on every update, so the latest snapshot
    // decides both.
    if (m.hidden) keys::kHidden.set(o, true);
    else keys::kHidden.clear(o);
    if (m.moving) keys::kNetTraj.set(o, true);
    else keys::kNetTraj.clear(o);
    // An empty attachment list keeps the current attachments.
    if (!m.attachments.empty() && !mirrorAttachmentsEqual(e, m.attachments))
        mirrorReplaceAttachments(world, e, m.attachments);

    if (m.animNode < 0) return;
    // For node 5 with tag 2 the key is "5/2". The same key again leaves the running animation
    // alone, while tag 3 makes "5/3" and restarts node 5.
    const std::string key = std::to_string(m.animNode) + "/" + std::to_string(m.animTag);
    if (keys::kMirrorAnimKey.get(o) == key) return;
    const AnimTree* tree = mpPlayerTree(world);
    // A node outside the tree leaves the key unset, so the next snapshot tries again.
    if (!tree || static_cast<size_t>(m.animNode) >= tree->nodes.size()) return;
    e.animTree = tree->name;
    // A fresh animation state replaces any earlier one, and the index is told.
    e.animState = std::make_unique<AnimState>(*tree, world.animLibrary);
    world.entityIndex.gaveState(e);
    e.animState->set(m.animNode, AnimState::SetArgs{1.0f, 0.0f, 1.0f, true, -1, false, {}});
    // An animation marked done is advanced at once by one update of 30.
    if (m.animDone) e.animState->update(30.0f, {}, false);
    keys::kMirrorAnimKey.set(o, key);
}

}  // namespace

bool mpIsRemoteMirror(const World& world) { return world.mpState && world.mpState->remoteMirror; }

void mpStartRemote(World& world) {
    if (!world.mpState) throw std::runtime_error("mpStartRemote: not a multiplayer world");
    MpState& mp = *world.mpState;
    mp.remoteMirror = true;
    mp.gametype.clear();
    mp.clients.clear();
    // The slots are 0..64: slot 0 is the local client, and snapshot players use 1..64.
    mp.clients.resize(65);
    mp.localClient = 0;
    // The player fields below are written after prepareStart, so they override whatever the start
    // preparation set.
    world.prepareStart();
    if (Entity* player = world.player) {
        script::Object& o = *player->object;
        o.set("health", int32_t{100});
        o.set("sessionstate", std::string("playing"));
        o.set("classname", std::string("player"));
    }
    world.frameState.levelStarting = false;
}

void mpSetRemotePlayers(World& world, const std::vector<RemotePlayer>& players) {
    if (!mpIsRemoteMirror(world)) return;
    MpState& mp = *world.mpState;
    const int32_t slots = static_cast<int32_t>(mp.clients.size());
    std::vector<bool> seen(mp.clients.size(), false);
    for (const RemotePlayer& p : players) {
        // Records whose slot is 0, negative or beyond the slot count are skipped.
        if (p.client < 1 || p.client >= slots) continue;
        const size_t slot = static_cast<size_t>(p.client);
        seen[slot] = true;
        MpClient& c = mp.clients[slot];
        // A slot is rebuilt from scratch, with a new player entity, when it is unused or has no
        // entity. State 2 marks it as taken.
        if (c.state == 0 || !c.player) {
            c = MpClient{};
            Entity* e = world.spawnEntity("player");
            e->isPlayer = true;
            c.player = e;
            c.state = 2;
            script::Object& o = *e->object;
            o.set("classname", std::string("player"));
            o.set("sessionstate", std::string("playing"));
            o.set("health", int32_t{100});
            keys::kClient.set(o, p.client);
        }
        c.name = p.name;
        Entity& e = *c.player;
        script::Object& o = *e.object;
        // An empty model leaves both the model and the attachments alone. With a model given, an
        // empty attachment list clears the attachments.
        if (!p.model.empty()) {
            if (mirrorModelDiffers(e, p.model)) o.set("model", p.model);
            if (!mirrorAttachmentsEqual(e, p.attachments)) mirrorReplaceAttachments(world, e, p.attachments);
        }
        o.set("name", p.name);
        o.set("origin", p.origin);
        o.set("angles", Vec3{0.0f, p.yaw, 0.0f});
        e.velocity = p.velocity;
        if (!p.team.empty()) o.set("sessionteam", p.team);
        // Spectator wins over dead, so a record with both set reads "spectator", yet its health is
        // still 0.
        o.set("sessionstate", std::string(p.spectator ? "spectator" : p.dead ? "dead" : "playing"));
        o.set("health", int32_t{p.dead ? 0 : 100});
        keys::kClipHeight.set(o, p.clipHeight);
        MpAnimInput& input = c.animInput;
        input.valid = true;
        input.movement.viewHeight = p.viewHeight;
        // Speed is horizontal only: a velocity of (3, 4, 9) gives 5.
        input.movement.speed = std::hypot(p.velocity[0], p.velocity[1]);
        input.legsAnimWire = p.legsAnimWire;
    }
    // Slot 0 is never freed here. Any other slot in use that the list missed loses its entity and
    // its record.
    for (size_t slot = 1; slot < mp.clients.size(); ++slot) {
        MpClient& c = mp.clients[slot];
        if (c.state == 0 || seen[slot]) continue;
        if (c.player) world.freeEntity(*c.player);
        c = MpClient{};
    }
    // This runs after the clip heights of all listed players are set.
    world.syncEntityClips();
}

void mpSetRemoteModels(World& world, const std::vector<RemoteModel>& models) {
    if (!mpIsRemoteMirror(world)) return;
    MpState& mp = *world.mpState;
    std::unordered_set<int32_t> seenServer;
    std::unordered_set<int32_t> seenLocal;
    // Map entities by number, the last live one of a number winning; built on first need.
    std::unordered_map<int32_t, Entity*> mapEntities;
    bool mapEntitiesBuilt = false;

    for (const RemoteModel& m : models) {
        // Models made at run time are keyed by the server's number and spawned on first sight.
        if (m.mapEntity < 0) {
            seenServer.insert(m.number);
            Entity*& slot = mp.remoteModels[m.number];
            if (!slot) slot = world.spawnEntity("script_model");
            mirrorUpdateModel(world, *slot, m);
            continue;
        }
        // The map of live entities is built once per call, and only when a map entity first
        // appears.
        if (!mapEntitiesBuilt) {
            mapEntitiesBuilt = true;
            for (Entity* e : world.entityIndex.live) {
                if (!e->object->freed) mapEntities[e->number] = e;
            }
        }
        const auto found = mapEntities.find(m.mapEntity);
        // A map entity that is not found locally is skipped and not marked as seen.
        if (found == mapEntities.end()) continue;
        Entity& e = *found->second;
        seenLocal.insert(e.number);
        // A map entity previously marked absent becomes solid again.
        if (keys::kNetAbsent.get(*e.object)) {
            keys::kNetAbsent.clear(*e.object);
            keys::kNotSolid.clear(*e.object);
        }
        if (!m.presenceOnly) mirrorUpdateModel(world, e, m);
    }

    for (Entity* e : world.entityIndex.live) {
        script::Object& o = *e->object;
        // Only map entities that the list skipped and that carry a model are hidden. Players,
        // freed entities and entities with an index below 1 stay untouched.
        if (e->mapEntityIndex < 1 || e->isPlayer || o.freed || seenLocal.count(e->number)) continue;
        const script::Value model = o.get("model");
        if (!model.is<std::string>() || model.asString().empty()) continue;
        keys::kNetAbsent.set(o, true);
        keys::kHidden.set(o, true);
        keys::kNotSolid.set(o, true);
    }

    // Run-time models the snapshot left out are freed and dropped from the map.
    for (auto it = mp.remoteModels.begin(); it != mp.remoteModels.end();) {
        if (seenServer.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second) world.freeEntity(*it->second);
        it = mp.remoteModels.erase(it);
    }
}

void mpPlaceRemoteModel(World& world, int32_t number, const Vec3& origin, const std::optional<Vec3>& angles) {
    if (!mpIsRemoteMirror(world)) return;
    const auto it = world.mpState->remoteModels.find(number);
    // Only run-time models can be placed this way; map entities and unknown numbers are ignored.
    if (it == world.mpState->remoteModels.end() || !it->second || it->second->object->freed) return;
    script::Object& o = *it->second->object;
    o.set("origin", origin);
    if (angles) o.set("angles", *angles);
}

}  // namespace tlm::game
