/*
 * Decides which entities count as sentients, matches an entity's script "team" field against a
 * team name, and seeds the sentient script fields.
 */
#include "game/ai/sentient.hpp"

#include "game/world/world.hpp"
#include "script/value.hpp"

namespace tlm::game {

void applySentientFieldDefaults(script::Object& object) {
    object.set("threatbias", int32_t{0});
    object.set("ignoreme", int32_t{0});
}

bool isSentient(const World& world, const Entity& e) {
    // Players are judged only by being alive, and the actor flags below are never consulted for
    // them.
    if (e.isPlayer) return world.isAlive(e);
    return e.isActor && !e.isSpawner && !e.object->freed && !e.ai.isCorpse;
}

bool teamIs(const Entity& e, std::string_view team) {
    const script::Value* v = e.object->find("team");
    // With no "team" field, only the name "undefined" matches.
    if (v == nullptr) return team == "undefined";
    if (const std::string* text = v->getIf<std::string>()) return *text == team;
    return v->toString() == team;
}

}  // namespace tlm::game
