#pragma once

// The fixed-layout snapshot records as both sides read and write them: wire entity numbers,
// entity types, flag bits and team indices, the event ring, and accessors of the player
// state, entity and client records. Offsets come from the field tables of the protocol.

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::netgame {

using Record = std::vector<uint8_t>;
using EntityRecords = std::map<int, Record>;  // by wire entity number

// A received float: NaN and the infinities read as `fallback`, so that no bad number from
// the wire reaches a world, a trajectory or the prediction.
inline float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Wire entity numbers (10 bits).
constexpr int kWirePlayers = 0;  // by client index
constexpr int kWireClients = 64;
constexpr int kWireCorpses = 64;  // + body slot
constexpr int kWireCorpseSlots = 8;
constexpr int kWireFirstOther = 72;
constexpr int kWireLastOther = 1007;
constexpr int kWireWorld = 1022;
constexpr int kWireLastEntity = kWireWorld - 1;  // the highest number of an entity
constexpr int kWireNone = 1023;

// Entity types (`eType`).
constexpr int kEtTriggerBrush = 0;
constexpr int kEtPlayer = 1;
constexpr int kEtCorpse = 2;
constexpr int kEtWeaponItem = 3;
constexpr int kEtGeneral = 6;
constexpr int kEtLoopedEffect = 8;
constexpr int kEtTurret = 9;
constexpr int kEtGrenadeExplosion = 198;
constexpr int kEtMissileExplosion = 199;
constexpr int kEtObituary = 208;

// `eFlags` bits of entities and the player state.
constexpr int32_t kEfDead = 0x1;  // also the whole value of a trigger brush
constexpr int32_t kEfSpawnParity = 0x2;  // in the player state also "spectator"
constexpr int32_t kEfCrouched = 0x4;
constexpr int32_t kEfProne = 0x8;
constexpr int32_t kEfHidden = 0x20;
constexpr int32_t kEfAttack = 0x40;
constexpr int32_t kEfTurret = 0x300;  // set while a player uses a turret
constexpr int32_t kEfCorpse = 0x20000;
constexpr int32_t kEfCorpseThinks = 0x80000;

// Player-state `pm_flags` bits.
constexpr int32_t kPmfProne = 0x1;
constexpr int32_t kPmfCrouched = 0x2;
constexpr int32_t kPmfReplayWeapon = 0x40;
constexpr int32_t kPmfFrozen = 0x8000;
constexpr int32_t kPmfFollow = 0x400000;
constexpr int32_t kPmfMoveType0 = 0x800000;
constexpr int32_t kPmfMoveType4 = 0x1000000;

// Player-state status words.
constexpr int kStatHealth = 0;
constexpr int kStatMaxHealth = 2;
constexpr int kStatSpawnCount = 5;  // low byte

// Team index of a team name: "axis" 1, "allies" 2, "spectator" 3, anything else 0.
int teamIndex(std::string_view team);

// Events of a player, turret or grenade: the four newest, indexed by sequence modulo 4.
struct EventRing {
    int32_t sequence = 0;  // 0..255
    std::array<int32_t, 4> events{};
    std::array<int32_t, 4> parms{};

    void push(int32_t event, int32_t parm);
};

// One row of the player state's objectives.
struct ObjectiveRecord {
    int32_t state = 0;  // 0: no objective
    std::array<float, 3> origin{};
    int32_t entityNumber = kWireNone;
    int32_t teamIndex = 0;
    int32_t iconMaterial = 0;  // material number, 0 none
};
// Writes the 28-byte row; a row of state 0 is all zero.
void writeObjective(uint8_t* row, const ObjectiveRecord& objective);

// Writes the player's name into a client record (grown to 92 zero bytes): at most 31
// characters, zero-padded.
void writeClientName(Record& client, std::string_view name);
// The name of a client record up to its first zero; empty for a short record.
std::string clientStateName(const Record& client);

// The player state the client predicts from.
struct PsFields {
    int32_t commandTime = 0;
    int32_t pm_type = 0;
    int32_t bobCycle = 0;
    int32_t clientNum = 0;
    std::array<float, 3> origin{};
    std::array<float, 3> velocity{};
    std::array<float, 3> viewangles{};
    int32_t pm_flags = 0;
    int32_t eFlags = 0;
    int32_t viewLockMode = 0;
    int32_t viewLockEntity = kWireNone;
    int32_t weaponTime = 0;
    int32_t weaponstate = 0;
    int32_t weapon = 0;
    int32_t eventSequence = 0;
    std::array<int32_t, 4> events{};
    std::array<int32_t, 3> delta_angles{};
};

// A record shorter than a full player state reads as the default.
PsFields readPs(const Record& playerState);
// Grows the record to a full zeroed player state, then writes all but `pm_flags`,
// `weapon`, `eventSequence` and `events`.
void writePs(Record& playerState, const PsFields& fields);

// A motion record as the entity record holds it.
struct Trajectory {
    int32_t type = 0;  // 0 stationary, 2 linear, 3 linear for a duration, 5 gravity
    int32_t time = 0;
    int32_t duration = 0;
    std::array<float, 3> base{};
    std::array<float, 3> delta{};
};

int32_t positionTrajectoryOffset();
int32_t angleTrajectoryOffset();
// Words past the end of the record read as 0.
Trajectory readTrajectory(const Record& entity, int32_t offset);
// Grows the record to a full zeroed entity record first.
void writeTrajectory(Record& entity, int32_t offset, const Trajectory& trajectory);
void evaluateTrajectory(const Trajectory& trajectory, int32_t timeMs, float out[3]);

// One entity as the client draws it.
struct RemoteEntity {
    int32_t number = 0;
    int32_t type = 0;
    int32_t clientNum = 0;
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
};

// Grows the record to a full zeroed entity record, then writes type, client number,
// origin and angles (not the number).
void writeEntity(Record& entity, const RemoteEntity& remote);
// One entry per entity of `to`, in rising number, between its place in `from` (or in `to`
// when `from` lacks it) and in `to`; angles turn the short way.
std::vector<RemoteEntity> interpolateEntities(const EntityRecords& from, const EntityRecords& to, float fraction);

}  // namespace tlm::netgame
