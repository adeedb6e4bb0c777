#pragma once

// Movement events: surface names, the sound aliases an event plays and fall damage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

// Movement event numbers, kept in the player's event ring and sent as numbers. The footstep,
// jump and landing events are a base plus the surface type 0..22.
enum PlayerEvent : int32_t {
    kEventRunStep = 1,               // running footstep, soft landing, ladder climbing step
    kEventWalkStep = 24,             // footstep while leaning or aiming; a landing of 4 to 8 units
    kEventProneStep = 47,            // prone footstep
    kEventJump = 70,                 // jump from the ground
    kEventLand = 93,                 // landing without damage; parameter the view dip
    kEventLandDamage = 116,          // damaging landing; parameter the fall damage percent
    kEventFoliage = 139,             // moving through foliage
    kEventProneRefused = 140,        // going prone refused, + 1 when crouching
    kEventStanceRefused = 141,       // a crouching player's stance refused; the prone ground checks
    kEventProneRiseRefused = 142,    // a prone player's rise refused by the ceiling
    kEventStep = 143,                // stepped up or down; parameter the height (-16..24) + 128
    kEventProneAimCancelled = 149,   // prone movement cancelled aiming
};

// The surface type of wood, which ladder steps and jumps on untyped surfaces use.
inline constexpr int32_t kSurfaceWood = 21;

// The name of a surface type; "default" outside 0..22.
std::string_view surfaceAliasName(int32_t type);
// "none" when nothing was hit, else the surface name of the flags' type.
std::string_view bulletTraceSurfaceType(float fraction, uint32_t surfaceFlags);
// The sound aliases of a movement event, in the order they play.
std::vector<std::string> playerEventSounds(int32_t event, bool footsteps, bool local);
// Damage of a fall of the given percent, in double precision; 100 percent kills.
int32_t fallDamageAmount(int32_t maxHealth, int32_t percent);
// The same in single precision, as the networked game computes it.
int32_t fallDamageAmountSingle(int32_t maxHealth, int32_t percent);
// Events that stay in the player's own state are not sent to its entity.
bool playerStateEventSentToEntity(int32_t event);

}  // namespace tlm::game
