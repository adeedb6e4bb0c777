// The World's side of entity animation: notetracks become notifies on the entity's
// script object, with the note name as the one argument.

#include "game/anim/animstate.hpp"
#include "game/world/world.hpp"

#include <cstddef>
#include <string>

namespace tlm::game {

namespace {

// One time pass that stops at the next notetrack; true when a note was raised.
bool notetrackPass(World& world, Entity& e) {
    const script::ObjectPtr object = e.object;
    bool raised = false;
    e.animState->updateTruncated(kFrameSeconds, true, [&](const std::string& notify, const std::string& note) {
        world.vm.notify(object, notify, {script::Value(note)});
        raised = true;
    });
    return raised;
}

bool animated(const Entity& e) { return e.animState != nullptr && !e.object->freed; }

}  // namespace

void World::animateEntities() {
    for (Entity* e : entityIndex.live) {
        if (!animated(*e)) continue;
        bool alive = false;
        bool moving = false;
        e->animState->updateWeight(0, 0.0f, 0, kFrameSeconds, true, alive, moving);
    }
    // Threads woken by one entity's notes run before the next entity's pass; entities they
    // spawn had no weight pass and wait for the next frame.
    const size_t count = entityIndex.live.size();
    for (size_t i = 0; i < count; ++i) {
        Entity& e = *entityIndex.live[i];
        if (animated(e) && notetrackPass(*this, e)) vm.drainReady();
    }
}

void World::postSetAnimUpdate(Entity& e) {
    if (e.isActor && e.ai.noPhysicsAnimMode) return;
    if (e.animState != nullptr) notetrackPass(*this, e);
}

}  // namespace tlm::game
