#pragma once

// User commands as movement: the command times, building and turning commands, the input a
// command gives, and one command run as player movement, the same on server and client.

#include "game/move/buttons.hpp"
#include "game/move/player_move.hpp"
#include "net/usercmd.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::game {
struct MantleAnims;
}

namespace tlm::netgame {

// Command button bits.
using game::kButtonAttack;
using game::kButtonMelee;
using game::kButtonActivate;
using game::kButtonReload;
using game::kButtonUseReload;
using game::kButtonLeanLeft;
using game::kButtonLeanRight;
using game::kButtonProne;
using game::kButtonCrouch;
using game::kButtonJump;
using game::kButtonAds;
using game::kButtonStanceKey;
using game::kButtonBinoculars;
using game::kButtonHoldBreath;
using game::kButtonFrag;
using game::kButtonSmoke;

// What the current weapon gives a movement step.
struct WeaponMove {
    bool adsAllowed = false;
    float adsFraction = 0.0f;
    int weaponState = 0;
    bool scoped = false;
    game::MoveParams params;  // only the weapon speed scale and the hip spread are read
};

// Milliseconds a command covers: 50 for the first, else the time since the previous in 0..1000.
int usercmdMsec(int previous, int time);
float usercmdStep(int previous, int time);

net::UserCmd makeUserCmd(int serverTime, unsigned buttons, float forward, float right, float pitch, float yaw,
                         int weapon);
// The 16-bit offset that turns command angle `base` into the view angle in degrees.
int viewAngleDelta(float angle, int base);
net::UserCmd withDeltaAngles(const net::UserCmd& cmd, const int (&delta)[3]);
// The command's angles less the player state's delta angles; unchanged for a short record.
net::UserCmd viewCommand(const net::UserCmd& cmd, const std::vector<uint8_t>& playerState);
// The command's angles less the given delta angles, so that the server, which adds them back,
// sees the view.
net::UserCmd lessDeltaAngles(const net::UserCmd& cmd, const std::array<int32_t, 3>& deltaAngles);

game::PlayerInput inputFromUsercmd(const net::UserCmd& cmd);
// Moves the player by one command, in slices of at most 66 ms.
void runUsercmd(const game::CollisionWorld& world, game::PlayerState& state, const net::UserCmd& cmd, int previous,
                const WeaponMove* weapon, int entityNumber, bool frozen);
// The mantle animations that runUsercmd hands to movement; may be null.
void setMantleAnims(const game::MantleAnims* anims);

// The reliable chat command for a text.
std::string sayCommand(bool team, const std::string& text);

}  // namespace tlm::netgame
