#pragma once

// The client's hooks into every world and the small callbacks it hands to engine parts.
// Each refers to state that lives for the whole run; those that need the world act on the
// running one and answer "nothing" while none runs.

#include "game/collision/collision_world.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/world/world.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::net {
class Server;
}

namespace tlm::client {

struct ClientApp;

// With TLM_START_TRACE: "[start-trace] real <ms> ms, level <ms> ms: <text>".
void startTrace(const ClientApp& app, const std::string& text, int64_t levelTimeMs);

// The six host hooks of a world; `world` is filled once the world exists.
game::Hooks worldHooks(ClientApp& app, std::shared_ptr<game::World*> world);

// Frames of a material's texture atlas: bytes 14 and 15 of "materials/<name>" when the file
// has at least 17 bytes, else (1, 1); each name is read once.
std::pair<int, int> materialAtlasSize(ClientApp& app, const std::string& material);
// The world geometry alone (contents 1): a hit writes the fraction and the normal.
bool traceFxSegment(const game::World* world, const game::Vec3& start, const game::Vec3& end, const game::Vec3& mins,
                    const game::Vec3& maxs, float& fraction, game::Vec3& normal);
// The camera's hull trace: contents 0x811, passing the player; a clear trace without a world.
game::TraceResult traceCameraHull(const game::World* world, const game::Vec3& start, const game::Vec3& end,
                                  const game::Vec3& mins, const game::Vec3& maxs);

// Seconds of the view animation "xanim/<lower-case name>", read once: 0 for an empty name,
// a file that does not read, a looping animation or a rate below 1.
float viewAnimLength(ClientApp& app, const std::string& name);

// The local player weapon's hooks: view animation lengths, and the running world's
// definitions, offhand, binoculars and player's ammunition (game::bindLocalWeapon).
void installWeaponHooks(ClientApp& app, game::PlayerWeapon& weapon);

// The heartbeat is held and started once (0); another alias plays and gives its length in ms.
int32_t playBreathSound(ClientApp& app, const std::string& alias);
// Stops every voice and forgets the client's held voices.
void stopAllSounds(ClientApp& app);

// The listen server's hooks.
void sendListenServerCommand(net::Server& server, int32_t slot, const std::string& text);
int32_t listenClientPing(const net::Server& server, int32_t slot);
void flagMapRestart(net::Server& server);
// Empty to admit; the running world's g_password (created empty) decides.
std::string checkGamePassword(game::World* world, const std::string& userinfo);

// Milliseconds of the clock.
int64_t clockMs();
// A game file as text; none when absent.
std::optional<std::string> readGameFile(const ClientApp& app, const std::string& name);
const std::string* findLocalizedString(const ClientApp& app, const std::string& key);

}  // namespace tlm::client
