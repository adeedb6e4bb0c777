#include "game/world/world.hpp"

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

}  // namespace

void World::frame(bool advance) {
    if (advance) levelTime += kFrameMs;

    if (player) {
        const script::Value origin = player->object->get("origin");
        if (origin.is<script::Vec3>()) {
            const script::Vec3 o = origin.asVector();
            if (prevPlayerOriginValid) {
                for (size_t k = 0; k < 3; ++k) player->velocity[k] = (o[k] - prevPlayerOrigin[k]) * 20.0f;
            }
            prevPlayerOrigin = o;
            prevPlayerOriginValid = true;
        }
    }

    ++frameCount;
    syncEntityClips();

    if (fxEvents.size() > kMaxFxEvents)
        fxEvents.erase(fxEvents.begin(), fxEvents.end() - static_cast<std::ptrdiff_t>(kMaxFxEvents));
    if (knockbackHits.size() > kMaxKnockbackHits) knockbackHits.clear();

    for (LoopedFx& looped : loopedFx) {
        if (looped.nextDue > levelTime) continue;
        FxEvent event;
        event.name = fxNames.at(static_cast<size_t>(looped.fxId));
        event.origin = looped.origin;
        fxEvents.push_back(std::move(event));
        looped.nextDue = levelTime + secondsToMs(looped.interval);
    }

    frameStartTime = levelTime;

    updatePlayerMoved();
    runTriggers();
    vm.drainReady();

    animateEntities();

    for (size_t i = 0; i < pendingNotifies.size();) {
        if (pendingNotifies[i].due > levelTime) {
            ++i;
            continue;
        }
        const PendingNotify due = pendingNotifies[i];
        pendingNotifies.erase(pendingNotifies.begin() + static_cast<std::ptrdiff_t>(i));
        vm.notify(due.target, due.name, {});
    }

    vm.runFrame(levelTime);

    for (size_t i = 0; i < entities.size(); ++i) {
        if (entities[i]->object->freed) releaseFreedEntityState(*entities[i]);
    }

    runEntityPass();

    // End of the frame.
    pressedButtons = 0;
    runDeathScreen();
}

void World::runEntityPass() {
    for (size_t i = 0; i < entities.size(); ++i) runEntity(*entities[i]);
    currentEntity = -1;
}

void World::updatePlayerMoved() {
    if (!player) return;
    const script::Vec3 o = vectorOr0(player->object->get("origin"));
    const float dx = o[0] - lastPlayerOrigin[0];
    const float dy = o[1] - lastPlayerOrigin[1];
    playerMoved = dx * dx + dy * dy >= 0.01f;
    lastPlayerOrigin = o;
}

void World::runEntity(Entity& e) {
    if (e.object->freed || e.isPlayer || e.isSpawner) return;
    const size_t index = static_cast<size_t>(e.number);
    if (entityRunFrame.size() < index + 1) entityRunFrame.resize(index + 64, -1);
    if (entityRunFrame[index] == static_cast<int32_t>(frameCount)) return;
    entityRunFrame[index] = static_cast<int32_t>(frameCount);

    const int32_t saved = currentEntity;
    currentEntity = e.number;
    // The think of each kind of entity (links, movers, vehicles, turrets, missiles, items,
    // actors) is called here by the subsystems that own them.
    currentEntity = saved;
}

}  // namespace tlm::game
