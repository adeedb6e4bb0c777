#include "game/ai/sentient.hpp"

#include "script/value.hpp"

namespace tlm::game {

void applySentientFieldDefaults(script::Object& object) {
    object.set("threatbias", int32_t{0});
    object.set("ignoreme", int32_t{0});
}

}  // namespace tlm::game
