#pragma once

// Sentients (living players and actors) and their default script fields.

#include <string_view>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct Entity;

// Sets "threatbias" and "ignoreme" to integer 0, replacing what is there.
void applySentientFieldDefaults(script::Object& object);

// A living player, or an actor that is no spawner, not freed and not a corpse (its health
// is not looked at).
bool isSentient(const World& world, const Entity& e);

// Whether the entity's "team" field, as text, is `team`; copies no text.
bool teamIs(const Entity& e, std::string_view team);

}  // namespace tlm::game
