#pragma once

// A client's mirror of a remote server: the server's players and models become local
// entities that the world's own passes animate, draw and sound, while no game logic runs
// for them. The networked game decodes each snapshot into these records and hands over the
// complete lists.

#include "game/math.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlm::game {

class World;

// One player of a snapshot.
struct RemotePlayer {
    int32_t client = 0;  // slot 1..64; slot 0 is the mirror's local client
    std::string name;
    Vec3 origin{};
    Vec3 velocity{};
    float yaw = 0.0f;   // body yaw, degrees
    std::string team;   // empty leaves the entity's team alone
    int32_t viewHeight = 60;  // 11 prone, 40 crouched, 60 standing
    float clipHeight = 0.0f;
    bool dead = false;
    bool spectator = false;
    std::string model;  // empty leaves model and attachments alone
    std::vector<std::string> attachments;
    int32_t legsAnimWire = 0;
};

// One model entity of a snapshot.
struct RemoteModel {
    int32_t number = 0;      // the server's entity number
    int32_t mapEntity = -1;  // the local map entity it stands for; -1 for one made at run time
    std::string model;       // empty leaves the model alone
    Vec3 origin{};
    Vec3 angles{};
    bool hidden = false;
    int32_t animNode = -1;   // node of the tree "multiplayer"; -1 none
    int32_t animTag = 0;     // a new value restarts the same node
    bool animDone = false;   // shown at its end at once
    std::vector<std::string> attachments;
    bool presenceOnly = false;  // a map entity that is only said to be present
    bool moving = false;        // moves along a trajectory
};

// Turns a multiplayer world into a mirror: 65 fresh slots with the local client 0, the
// level's start preparation, a playing local player. Throws "mpStartRemote: not a
// multiplayer world" in a world without multiplayer state.
void mpStartRemote(World& world);
// Applies the complete player list of one snapshot (mirror only).
void mpSetRemotePlayers(World& world, const std::vector<RemotePlayer>& players);
// Applies the complete model list of one snapshot (mirror only).
void mpSetRemoteModels(World& world, const std::vector<RemoteModel>& models);
// Moves the entity of a server entity between snapshots; nothing for an unknown number.
void mpPlaceRemoteModel(World& world, int32_t number, const Vec3& origin, const std::optional<Vec3>& angles);

// True in a world with multiplayer state that mirrors a remote server.
bool mpIsRemoteMirror(const World& world);

}  // namespace tlm::game
