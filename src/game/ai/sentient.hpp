#pragma once

// Default script fields of sentients (players and actors).

namespace tlm::script {
struct Object;
}

namespace tlm::game {

// Sets "threatbias" and "ignoreme" to integer 0, replacing what is there.
void applySentientFieldDefaults(script::Object& object);

}  // namespace tlm::game
