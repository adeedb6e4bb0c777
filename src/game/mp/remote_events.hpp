#pragma once

// A client's mirror of a remote server, continued: the local player's weapon and use hint,
// other players' weapons and events, the followed player's events, HUD elements,
// objectives, obituaries, explosions, grenade bounces and sounds that the server sends.
// Each turns the data into the state, sounds and effect events the world makes itself.

#include "game/math.hpp"
#include "game/world/objective.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct MpObituary;

// The number of grenade bounce directions, one per surface type.
inline constexpr int32_t kBounceDirectionCount = 23;

// The local player's weapon as the server reports it, lower-cased (in any world).
void mpSetRemoteWeapon(World& world, const std::string& weapon);
// The use hint the server reports for the local player.
void mpSetRemoteUseHint(World& world, int32_t kind, const std::string& text, const std::string& item);
// Another player's weapon and whether the player leans (walks).
void mpSetRemotePlayerWeapon(World& world, int32_t client, const std::string& weapon, float lean);
// One weapon or movement event of another player.
void mpRemotePlayerEvent(World& world, int32_t client, int32_t event, const std::string& weapon, float pitch);
// An event of the followed player, heard as the local player's own.
void mpRemoteFollowEvent(World& world, int32_t event, const std::string& weapon);
// The sound of a followed player's event; needs multiplayer state only.
void mpFollowEventSound(World& world, int32_t event, const std::string& weapon);
// Replays the followed player's shot from the local player.
void mpRemoteFollowShot(World& world, const std::string& weapon, const Vec3& start, const Vec3& direction, bool flag);
// The server's HUD elements replace the world's list (taken over).
void mpSetRemoteHud(World& world, std::vector<std::shared_ptr<script::Object>> elements);
// The server's sixteen objectives.
void mpSetRemoteObjectives(World& world, const std::array<Objective, kObjectiveCount>& objectives);
// An obituary from the server, queued for the HUD and the network.
void mpPushRemoteObituary(World& world, const MpObituary& obituary);
// The sound and effects of an explosion the server reports.
void mpRemoteExplosion(World& world, bool missile, const std::string& weapon, const Vec3& origin,
                       const Vec3& direction, int32_t value);
// A mirrored grenade bounced on the surface type: its sound and effect.
void mpRemoteGrenadeBounce(World& world, int32_t number, int32_t surface);
// The bounce direction of a surface type; zero outside 0..22.
Vec3 mpBounceDirection(int32_t index);
// A non-positional sound the server sent.
void mpRemoteLocalSound(World& world, const std::string& alias);

// The alias, or "weap_raise" when it is empty.
std::string weaponRaiseSound(const std::string& alias);
// The alias, or "weap_putaway" when it is empty.
std::string weaponPutawaySound(const std::string& alias);

}  // namespace tlm::game
