/*
 * Converts between user commands and player movement. It builds commands from movement axes and
 * degrees, and turns angles into 16-bit units with or without the player state's delta angles. It
 * also decodes a command's buttons into PlayerInput and runs one command through playerMove.
 * usercmdMsec decides how much time a command covers. runUsercmd splits that time into slices of
 * at most 66 ms and applies the weapon or spectator settings to the movement parameters. The
 * mantle animations are held in a pointer for the whole file, which setMantleAnims fills;
 * runUsercmd passes it to movement whether it is set or still null.
 */
#include "netgame/usercmd_move.hpp"

#include "game/world/map_keys.hpp"
#include "net/netfield.hpp"
#include "netgame/records.hpp"
#include "netgame/wire_time.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::netgame {

namespace {

// Shared by every runUsercmd call; null until setMantleAnims is called.
const game::MantleAnims* gMantleAnims = nullptr;

constexpr int kMaxSlice = 66;
// Contents mask that spectator flight uses in place of the multiplayer default.
constexpr uint32_t kSpectatorContents = 0x800811;

int32_t angleUnits(float degrees) {
    // There are 65536 units per full turn: 90 degrees gives 16384, -90 gives -16384, which the
    // 16-bit mask turns into 49152, and 360 gives 0.
    const double units = std::round(static_cast<double>(degrees) * 65536.0 / 360.0);
    return static_cast<int32_t>(static_cast<uint32_t>(game::clampToInt32(units)) & 0xFFFF);
}

int8_t moveByte(float axis) {
    // Scales -1..1 to -127..127; 1.0 gives 127 and 2.0 is clamped to 127, so -128 is never
    // produced.
    return static_cast<int8_t>(std::clamp(game::clampToInt32(static_cast<double>(axis) * 127.0), -127, 127));
}

int32_t addAngle(int32_t angle, int32_t delta) {
    // The sum wraps to 16 bits, e.g. 65000 + 1000 gives 464.
    return static_cast<int32_t>((static_cast<uint32_t>(angle) + static_cast<uint32_t>(delta)) & 0xFFFF);
}

}  // namespace

int usercmdMsec(int previous, int time) {
    // The first command (previous 0) counts as 50 ms. Later ones use the wrapped difference,
    // clamped so that a time going backwards gives 0 and a gap over a second gives 1000.
    if (previous == 0) return 50;
    return std::clamp(timeDelta(time, previous), 0, 1000);
}

float usercmdStep(int previous, int time) { return static_cast<float>(usercmdMsec(previous, time)) * 0.001f; }

net::UserCmd makeUserCmd(int serverTime, unsigned buttons, float forward, float right, float pitch, float yaw,
                         int weapon) {
    net::UserCmd cmd;
    cmd.serverTime = serverTime;
    cmd.buttons = static_cast<int32_t>(buttons);
    cmd.forwardMove = moveByte(forward);
    cmd.rightMove = moveByte(right);
    // Roll is always sent as 0.
    cmd.angles = {angleUnits(pitch), angleUnits(yaw), 0};
    cmd.weapon = static_cast<uint8_t>(weapon);
    cmd.offhandWeapon = 0;
    return cmd;
}

int viewAngleDelta(float angle, int base) {
    // 182.04445 is 65536/360, the scale angleUnits uses; here the product is formed in float
    // before clampToInt32, and the difference from base is kept modulo 65536.
    const int32_t units = game::clampToInt32(static_cast<double>(angle * 182.04445f));
    return static_cast<int>((static_cast<uint32_t>(units) - static_cast<uint32_t>(base)) & 0xFFFF);
}

net::UserCmd withDeltaAngles(const net::UserCmd& cmd, const int (&delta)[3]) {
    net::UserCmd out = cmd;
    for (size_t i = 0; i < 3; ++i) out.angles[i] = addAngle(cmd.angles[i], delta[i]);
    return out;
}

net::UserCmd viewCommand(const net::UserCmd& cmd, const std::vector<uint8_t>& playerState) {
    // A record shorter than a full player state cannot be read, so the command goes back
    // unchanged.
    if (playerState.size() < size_t(net::kPlayerStateSize)) return cmd;
    return lessDeltaAngles(cmd, readPs(playerState).delta_angles);
}

net::UserCmd lessDeltaAngles(const net::UserCmd& cmd, const std::array<int32_t, 3>& deltaAngles) {
    net::UserCmd out = cmd;
    for (size_t i = 0; i < 3; ++i)
        out.angles[i] = addAngle(cmd.angles[i], static_cast<int32_t>(0u - static_cast<uint32_t>(deltaAngles[i])));
    return out;
}

game::PlayerInput inputFromUsercmd(const net::UserCmd& cmd) {
    game::PlayerInput in;
    in.forward = static_cast<float>(cmd.forwardMove) / 127.0f;
    in.right = static_cast<float>(cmd.rightMove) / 127.0f;
    // Yaw is read unsigned (0..360) and pitch signed (-180..180), e.g. pitch units 65000 give
    // about -2.94 degrees.
    in.yaw = static_cast<float>(static_cast<uint16_t>(cmd.angles[1])) * (360.0f / 65536.0f);
    in.pitch = static_cast<float>(static_cast<int16_t>(cmd.angles[0])) * (360.0f / 65536.0f);
    const int32_t b = cmd.buttons;
    in.jump = b & kButtonJump;
    // Prone wins when the prone and crouch bits are both set.
    in.stanceRequest = b & kButtonProne ? game::Stance::Prone : b & kButtonCrouch ? game::Stance::Crouching : game::Stance::Standing;
    in.quietStance = b & kButtonStanceKey;
    in.leanLeft = b & kButtonLeanLeft;
    in.leanRight = b & kButtonLeanRight;
    in.adsButton = b & kButtonAds;
    in.breathButton = b & kButtonHoldBreath;
    return in;
}

void runUsercmd(const game::CollisionWorld& world, game::PlayerState& state, const net::UserCmd& cmd, int previous,
                const WeaponMove* weapon, int entityNumber, bool frozen) {
    int msec = usercmdMsec(previous, cmd.serverTime);
    // A later command with no elapsed time does nothing, while the first one always runs for 50
    // ms; a Frozen player state never moves.
    if (previous != 0 && msec == 0) return;
    if (state.pmType == game::PmType::Frozen) return;

    game::MoveParams params = game::multiplayerMoveParams();
    params.passEntity = entityNumber;
    params.mantleAnims = gMantleAnims;
    game::PlayerInput in = inputFromUsercmd(cmd);
    // pmType 7 counts as dead as well as PmType::Dead.
    in.dead = state.pmType == game::PmType::Dead || static_cast<int32_t>(state.pmType) == 7;
    // Frozen controls zero both axes and clear jump, lean, ADS and breath, but keep the view
    // angles and the stance request.
    if (frozen) {
        in.frozen = true;
        in.forward = in.right = 0.0f;
        in.jump = in.leanLeft = in.leanRight = in.adsButton = in.breathButton = false;
    }
    // Spectators fly with their own contents mask and take lean straight from the buttons even
    // when frozen. ADS and breath are off, and any weapon is ignored.
    if (state.pmType == game::PmType::Spectator) {
        params.spectatorFly = true;
        params.contentsMask = kSpectatorContents;
        in.leanLeft = cmd.buttons & kButtonLeanLeft;
        in.leanRight = cmd.buttons & kButtonLeanRight;
        in.adsButton = in.breathButton = false;
    } else if (weapon) {
        in.adsAllowed = weapon->adsAllowed;
        in.adsFraction = weapon->adsFraction;
        in.weaponState = weapon->weaponState;
        in.breathAllowed = weapon->scoped;
        const game::MoveParams& w = weapon->params;
        params.speedScale = w.speedScale;
        params.hipSpreadStandMin = w.hipSpreadStandMin;
        params.hipSpreadDuckedMin = w.hipSpreadDuckedMin;
        params.hipSpreadProneMin = w.hipSpreadProneMin;
        params.hipSpreadMax = w.hipSpreadMax;
        params.hipSpreadDuckedMax = w.hipSpreadDuckedMax;
        params.hipSpreadProneMax = w.hipSpreadProneMax;
        params.hipSpreadDecayRate = w.hipSpreadDecayRate;
        params.hipSpreadFireAdd = w.hipSpreadFireAdd;
        params.hipSpreadTurnAdd = w.hipSpreadTurnAdd;
        params.hipSpreadMoveAdd = w.hipSpreadMoveAdd;
        params.hipSpreadDuckedDecay = w.hipSpreadDuckedDecay;
        params.hipSpreadProneDecay = w.hipSpreadProneDecay;
    }
    // For example, 150 ms runs as slices of 66, 66 and 18 ms, each with the same input.
    while (msec > 0) {
        const int slice = std::min(msec, kMaxSlice);
        msec -= slice;
        game::playerMove(world, state, in, static_cast<float>(slice) * 0.001f, params);
    }
}

void setMantleAnims(const game::MantleAnims* anims) { gMantleAnims = anims; }

std::string sayCommand(bool team, const std::string& text) {
    return std::string(team ? "say_team" : "say") + " \x15" + text;
}

}  // namespace tlm::netgame
