#pragma once

// The presentation records that each multiplayer client slot carries: the networked view
// state, the event ring, and the input and state of the player's body animation.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace tlm::game {

struct PaItem;

// What the player's first-person weapon view and body are doing.
struct MpViewState {
    std::string weapon;
    std::string viewWeapon;  // the weapon whose view model is shown
    int32_t weaponState = 0;
    std::string animKey;  // one of kViewAnimKeys, or empty
    int32_t animTime = 0;  // ms into the view animation
    float adsFraction = 0.0f;
    bool held = false;
    int32_t bobCycle = 0;  // only the low 8 bits count when interpolating
    Vec3 velocity{};
    int32_t targetViewHeight = 60;
    float viewHeight = 60.0f;
    float lean = 0.0f;
    float spread = 255.0f;
    int32_t verticalDir = 0;  // on a ladder: 1 up or still, -1 down; 0 off ladders
    bool recentJump = false;
    uint8_t mantling = 0;
    float mantleA = 0.0f;
    float mantleB = 0.0f;
    bool adsIn = false;  // moving into the sights

    friend bool operator==(const MpViewState&, const MpViewState&) = default;
};

// The client's last four events; event s sits in slot s mod 4.
struct MpEventRing {
    uint32_t sequence = 0;  // number of the next event, 0..255
    std::array<int32_t, 4> events{};
    std::array<std::string, 4> texts;
};

// A player's movement as the body animation reads it.
struct PaMovement {
    int32_t viewHeight = 60;  // 11 prone, 40 crouched, else standing
    float speed = 0.0f;       // horizontal, units per second
    float forward = 0.0f;
    float right = 0.0f;
    bool walking = false;
    int32_t damageTimer = 0;
    int32_t damageDuration = 0;
    int32_t stumbleTime = 500;
    float damageYaw = 0.0f;
    int32_t vertical = 0;     // ladder direction
    int32_t mantleIndex = 0;  // 1..10 while mantling
};

// What the body animation needs of the client's latest command.
struct MpAnimInput {
    bool valid = false;
    PaMovement movement;
    bool ads = false;
    int32_t groundEntity = -1;  // on the ground: -1 before the first command, then 0 or 1
    int32_t legsAnimWire = 0;
    bool fire = false;
    bool reload = false;
    bool jump = false;
    bool shellShock = false;
};

// The body animation state of a client's player.
struct MpPlayerAnim {
    const PaItem* legsItem = nullptr;  // the item last played for the legs
    std::string moveType;
    int32_t legsNode = 0;
    int64_t legsBusyUntil = 0;
    int64_t torsoBusyUntil = 0;
    bool torsoPlaying = false;
    std::string weaponModel;
    std::string deathAnim;
};

// One death for the obituary lines of the HUD and of network clients.
struct MpObituary {
    int32_t victim = -1;    // client slot
    int32_t attacker = -1;  // client slot; -1 for none
    bool byMeans = false;   // the icon follows the means of death, not the weapon
    int32_t means = 0;      // means-of-death index; 0 unless byMeans
    std::string weapon;     // lower-case; empty when byMeans
    bool carriesNames = false;  // names and teams below are the record's own (from a server)
    std::string victimName;
    std::string attackerName;
    int32_t victimTeam = 0;
    int32_t attackerTeam = 0;

    friend bool operator==(const MpObituary&, const MpObituary&) = default;
};

}  // namespace tlm::game
