#pragma once

// A network client's weapon on the server: its own weapon state machine, stepped by each
// user command, firing into the world and reporting what happened as player-state events.

#include "game/weapons/player_weapon.hpp"
#include "net/usercmd.hpp"
#include "netgame/usercmd_move.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tlm::game {
class World;
struct PlayerState;
}  // namespace tlm::game

namespace tlm::netgame {

// Player-state events the weapon simulation pushes.
constexpr int32_t kEvShot = 158;
constexpr int32_t kEvLastShot = 160;
constexpr int32_t kEvMeleeSwing = 163;
constexpr int32_t kEvMeleeBlow = 164;
constexpr int32_t kEvGrenadeHold = 165;
constexpr int32_t kEvGrenadeThrow = 166;
constexpr int32_t kEvGrenadeInHand = 197;
constexpr int32_t kEvEmptyTrigger = 146;

struct NetCombat {
    // Weapon name -> wire weapon number; every number is 0 while it is empty.
    std::function<int32_t(const std::string&)> weaponNumber;
    int32_t antilagTime = 0;  // ms of server time the shots rewind other players to
    bool antilagPlaceHistory = false;
    game::PlayerWeapon weapon;
    bool wired = false;
    int32_t wiredFor = 0;  // the world's weapon-binding count the hooks were bound for
    std::string wantedWeapon;
    std::string lastScriptWeapon;
    std::string lastRequestedWeapon;
    std::string announcedWeapon;  // taken by the command step after each think
    int32_t lastButtons = 0;
    int32_t eventSequence = 0;  // 0..255
    std::array<int32_t, 4> eventTypes{};
    std::array<int32_t, 4> eventParms{};
    int32_t shotsFired = 0;
    int32_t previousWeaponState = 0;

    // One command's weapon simulation for the player of the multiplayer client, after the
    // command moved `state`.
    void think(game::World& world, int clientSlot, const net::UserCmd& command, game::PlayerState& state, int msec,
               const std::string& requested);
    // Binds the weapon's hooks to the world, again after a new match start.
    void wire(game::World& world, int clientSlot);
    // A fresh weapon that keeps the bound hooks; no wanted or script weapon.
    void reset();
    void pushEvent(int32_t type, int32_t parm);
};

// What the weapon gives the movement code.
WeaponMove weaponMoveOf(const game::PlayerWeapon& weapon);
// Updates the weapon in slices of at most 66 ms, the reload asked only in the first; the
// shots of all slices.
int weaponStep(game::PlayerWeapon& weapon, int msec, game::PlayerWeapon::Input input);
// The key's value in the weapon's definition; empty without a definition or the key.
std::string defField(game::World& world, const std::string& weapon, const char* key);

// The weapon input of one command from its buttons, as the server and a predicting client
// build it alike (the server adds the client's disabled weapon).
game::PlayerWeapon::Input clientWeaponInput(uint32_t buttons, uint32_t previousButtons, const std::string& weapon,
                                            const game::PlayerState& state, int8_t forwardMove, int8_t rightMove);

}  // namespace tlm::netgame
