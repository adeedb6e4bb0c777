#pragma once

// The anim script of an actor: the one script thread that plays what its body does, and the
// custom and negotiation states that run one script to its end.

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// Starts "animscripts/<name>.gsc" (or the "animcustom" function for "<custom>") unless the
// same name runs already; then only a new move mode is taken, raising "movemode". A script
// that does not start prints one line and is not retried under the same name.
void setActorAnimScript(World& world, Entity& e, const std::string& name, int32_t moveModeIndex,
                        int32_t defaultAnimMode);
void debugSetActorAnimScript(World& world, Entity& e, const std::string& name, int32_t moveModeIndex,
                             int32_t defaultAnimMode);
// Ends the running script ("killanimscript" runs later) and forgets its name.
void killActorAnimScript(World& world, Entity& e);
bool actorAnimScriptDone(const World& world, const Entity& e);

int32_t customThink(World& world, Entity& e);
int32_t negotiationThink(World& world, Entity& e);

}  // namespace tlm::game
