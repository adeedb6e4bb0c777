#include "game/world/world.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/bad_places.hpp"
#include "game/ai/corpses.hpp"
#include "game/ai/fire_monitor.hpp"
#include "game/ai/node_claims.hpp"
#include "game/combat/crosshair.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/rockets.hpp"
#include "game/killcam/archive.hpp"
#include "game/movers/links.hpp"
#include "game/movers/movers.hpp"
#include "game/movers/player_link.hpp"
#include "game/movers/scripted_anim.hpp"
#include "game/movers/trigger_touch.hpp"
#include "game/mp/fast_restart.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/save/save_requests.hpp"
#include "game/turrets/turret_think.hpp"
#include "game/vehicles/vehicle_sounds.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/weapons/items.hpp"
#include "game/weapons/pickup.hpp"
#include "game/world/queue_bounds.hpp"

#include <cmath>

namespace tlm::game {

namespace {

constexpr int64_t kFrameMs = 50;

// Seconds to whole milliseconds, toward zero, within the range of level times.
int64_t secondsToMs(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms == ms)) return 0;
    constexpr double kLimit = 9.0e18;
    if (ms >= kLimit) return static_cast<int64_t>(kLimit);
    if (ms <= -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(ms);
}

// Drops the state of the entities freed since the last frame, and of those given state again
// after that, and takes the freed out of the live list.
void releaseFreedEntities(World& world) {
    std::vector<Entity*>& live = world.entityIndex.live;
    size_t kept = 0;
    for (Entity* e : live) {
        if (e->object->freed) world.releaseFreedEntityState(*e);
        else live[kept++] = e;
    }
    live.resize(kept);
    for (Entity* e : world.entityIndex.freedWithState) world.releaseFreedEntityState(*e);
    world.entityIndex.freedWithState.clear();
}

// False for an entity that does not think or already ran in this frame; else marks it run.
bool stampRun(World& world, Entity& e) {
    if (e.object->freed || e.isPlayer || e.isSpawner) return false;
    const size_t index = static_cast<size_t>(e.number);
    if (world.frameState.entityRunFrame.size() < index + 1) world.frameState.entityRunFrame.resize(index + 64, -1);
    if (world.frameState.entityRunFrame[index] == static_cast<int32_t>(world.frameState.frameCount)) return false;
    world.frameState.entityRunFrame[index] = static_cast<int32_t>(world.frameState.frameCount);
    return true;
}

void thinkEntity(World& world, Entity& e) {
    const int32_t saved = world.frameState.currentEntity;
    world.frameState.currentEntity = e.number;
    followLink(world, e);
    runMover(world, e);
    if (e.classname == "script_vehicle") thinkVehicle(world, e);
    if (e.classname == "sound_blend") updateSoundBlend(world, e);
    if (e.turret && !e.object->freed) thinkTurret(world, e);
    // Projectiles: a grenade, else a rocket.
    if (grenadeStateOf(world, e) != nullptr) runGrenade(world, e);
    else if (rocketStateOf(world, e) != nullptr) runRocket(world, e);
    runItem(world, e);
    if (!e.isActor && e.scriptedAnim && !e.object->freed) updateScriptedAnim(world, e);
    if (e.isActor) thinkActor(world, e);
    world.frameState.currentEntity = saved;
}

}  // namespace

void World::frame(bool advance) {
    if (advance) levelTime += kFrameMs;

    if (player) {
        const script::Value origin = player->object->get("origin");
        if (origin.is<Vec3>()) {
            const Vec3 o = origin.asVector();
            if (frameState.prevPlayerOriginValid) {
                for (size_t k = 0; k < 3; ++k) player->velocity[k] = (o[k] - frameState.prevPlayerOrigin[k]) * 20.0f;
            }
            frameState.prevPlayerOrigin = o;
            frameState.prevPlayerOriginValid = true;
        }
    }

    ++frameState.frameCount;
    if (mpState) mpFrame(*this);
    syncEntityClips();

    // What the owner left of the last frame's queues.
    boundQueues(*this);

    for (LoopedFx& looped : effects.loopedFx) {
        if (looped.nextDue > levelTime) continue;
        FxEvent event;
        event.name = effects.fxNames.at(static_cast<size_t>(looped.fxId));
        event.origin = looped.origin;
        outbox.fxEvents.push_back(std::move(event));
        looped.nextDue = levelTime + secondsToMs(looped.interval);
    }

    frameState.frameStartTime = levelTime;

    runPlayerUse(*this);
    updatePlayerMoved();
    playerNodeClaim(*this);
    deliverActorTouches(*this);
    runTriggers();
    touchItems(*this);
    vm.drainReady();

    animateEntities();

    for (size_t i = 0; i < frameState.pendingNotifies.size();) {
        if (frameState.pendingNotifies[i].due > levelTime) {
            ++i;
            continue;
        }
        const PendingNotify due = frameState.pendingNotifies[i];
        frameState.pendingNotifies.erase(frameState.pendingNotifies.begin() + static_cast<std::ptrdiff_t>(i));
        vm.notify(due.target, due.name, {});
    }

    vm.runFrame(levelTime);
    runBadPlaces(*this);

    releaseFreedEntities(*this);

    // The vehicle the player rides moves first, so that everything else sees it where he does.
    if (player && (localInput.playerMoveFlags & kMoveFlagInVehicle) && player->vehicle >= 0)
        if (Entity* ridden = entityByNumber(player->vehicle)) runEntity(*ridden);
    runEntityPass();
    pruneMissiles(*this);
    pruneMovers(*this);

    // End of the frame.
    debugActorCounts();
    sampleFireMonitor(*this);
    updatePlayerLink(*this);
    localInput.pressedButtons = 0;
    trimCorpses(*this);
    runDeathScreen();
    processSaves(*this);

    if (mpState) mpKillcamEndFrame(*this);
    // Last of all: the restart rebuilds this world where it stands, so nothing may follow it.
    // Frames that the match runs itself leave the request to the owner's next frame.
    if (mpState && mpState->levelEndRequest == 1 && mpState->ownFrames == 0) mpFastRestart(*this);
}

void World::runEntityPass() {
    // Entities spawned by a think are appended to the list and run after the others.
    for (size_t i = 0; i < entityIndex.live.size(); ++i) runEntity(*entityIndex.live[i]);
    frameState.currentEntity = -1;
}

void World::updatePlayerMoved() {
    if (!player) return;
    const Vec3 o = vectorOr0(player->object->get("origin"));
    const float dx = o[0] - frameState.lastPlayerOrigin[0];
    const float dy = o[1] - frameState.lastPlayerOrigin[1];
    frameState.playerMoved = dx * dx + dy * dy >= 0.01f;
    frameState.lastPlayerOrigin = o;
}

void World::runEntity(Entity& e) {
    if (!stampRun(*this, e)) return;
    if (!motion.links.contains(e.number)) return thinkEntity(*this, e);
    // Parents first, each stamped before it runs so that a cycle ends; walked rather than
    // recursed, as a chain of links may be thousands long.
    std::vector<Entity*> chain{&e};
    for (Entity* child = &e;;) {
        auto link = motion.links.find(child->number);
        if (link == motion.links.end()) break;
        Entity* parent = entityByNumber(link->second.parent);
        if (!parent || !stampRun(*this, *parent)) break;
        chain.push_back(parent);
        child = parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) thinkEntity(*this, **it);
}

}  // namespace tlm::game
