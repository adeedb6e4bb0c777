#include "game/mp/mp_builtins.hpp"

#include "game/mp/chat.hpp"
#include "game/mp/player_field_hook.hpp"
#include "game/mp/spectate.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

void registerMpBuiltins(World& world) {
    world.vm.fieldWriteHook = makePlayerFieldHook(world);
    registerChatBuiltins(world);
    registerSpectateBuiltins(world);
}

}  // namespace tlm::game
