#pragma once

// The two facing sets of an actor (the AI's own and a script's override), the per-frame
// facing update with its turn rate, the look turn and the actor's move frame.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct ActorAi;
struct Entity;
struct SentientInfo;

// Stores q(pitch) and q(yaw) as the set's angles and q(yaw) as its ideal yaw: the script
// set with `script`, else the AI set.
void setFacing(ActorAi& ai, bool script, float pitch, float yaw);
// The same for the angles of a direction; a vertical one faces pitch 270 (up) or 90.
void setFacingDir(ActorAi& ai, bool script, const Vec3& direction);

// Root motion by anim mode, then the facing update. Nothing for anim mode 8.
void actorMoveFrame(World& world, Entity& actor);
// The orient mode's choice, the turn of the body and the look.
void actorFacing(World& world, Entity& actor);
void faceMotion(World& world, Entity& actor, bool script);
// True when a threat decided the facing (or still does).
bool faceThreat(World& world, Entity& actor, bool script);
bool mayFaceEnemyMoving(World& world, Entity& actor, const Vec3& direction);
// The node at or near the enemy from which the actor's node is visible; -1 none.
int32_t enemyPositionNode(World& world, Entity& actor, Entity& enemy, const SentientInfo* record);

void setLookAngles(World& world, Entity& actor, float pitch, float yaw);
// Moves the look toward the live set's angles, at most 40 degrees per axis.
void actorLookTurn(World& world, Entity& actor);
void initActorFacing(World& world, Entity& actor);
// The AI set takes the body's "angles"; `alsoLook` sets the look from them too.
void faceBlockToAngles(World& world, Entity& actor, bool alsoLook);
// Turns the body, both sets and the look by `delta` degrees.
void turnActorByDelta(World& world, Entity& actor, float delta);

// A difference of angles brought into [-180, 180]; ±180 keep their sign.
float angleDelta180(float degrees);

// TLM_FACING_LOG is read at the first facing update; tests read it again after this.
void resetFacingLogSwitch();

}  // namespace tlm::game
