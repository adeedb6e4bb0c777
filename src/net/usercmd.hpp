#pragma once

// One input frame of a client and its key-masked delta coding against the frame before.

#include <array>
#include <cstdint>

namespace tlm::net {

struct Msg;

struct UserCmd {
    int32_t serverTime = 0;
    int32_t buttons = 0;        // 19 bits travel
    uint8_t weapon = 0;         // 7 bits travel
    uint8_t offhandWeapon = 0;  // 7 bits travel
    std::array<int32_t, 3> angles{};  // 65536 units a turn; the low 16 bits travel
    int8_t forwardMove = 0;
    int8_t rightMove = 0;

    bool operator==(const UserCmd&) const = default;
};

// Movement travels as a 4-bit class: 1 forward, 2 back, 4 right, 8 left (beyond 10).
int moveClass(int forwardMove, int rightMove);
void moveFromClass(int moveClass, int8_t& forwardMove, int8_t& rightMove);

void writeDeltaUsercmd(Msg& msg, uint32_t key, const UserCmd& from, const UserCmd& to);
// Decodes `to` from the message; a message that runs out leaves `overflowed` set.
void readDeltaUsercmd(Msg& msg, uint32_t key, const UserCmd& from, UserCmd& to);

// The command implied by a player-state record (9896 bytes): the previous command of the
// first command of a message once the client has a snapshot.
UserCmd usercmdBase(const uint8_t* playerState);

}  // namespace tlm::net
