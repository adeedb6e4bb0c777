#pragma once

// Field offsets of the snapshot records as the snapshot builder writes them, looked up once
// from the protocol's field tables, and the readers of script fields that the snapshot turns
// into record values.

#include "netgame/records.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace tlm::script {
class Value;
struct Object;
}  // namespace tlm::script

namespace tlm::netgame::snap {

struct PsOffsets {
    int32_t commandTime, pmType, bobCycle, pmFlags, origin, velocity, weaponTime, gravity, speed, deltaAngles,
        groundEntityNum, damageFlashTimer, damageFlashDuration, flinchYawAngle, eFlags, eventSequence, events,
        eventParms, clientNum, offhandWeapon, weapon, weaponstate, viewModel, viewangles, targetViewHeight,
        currentViewHeight, damageEvent, damageYaw, damagePitch, damageCount, ownedWeaponBits, weaponSlotWord,
        boundsMin, boundsMax, viewLockMode, viewLockEntity, hintType, hintStringIndex, shockType,
        shockStartTime, shockDuration, leanFraction, weaponPositionFraction, aimDownSightDelay, weaponAnim,
        aimSpread;
};
const PsOffsets& psOffsets();

struct EntityOffsets {
    int32_t eType, eFlags, pos, apos, time, origin2, angles2, otherEntityNum, attackerEntity, groundEntityNum,
        loopSound, surfaceType, typeIndex, clientNum, solid, eventParm, eventSequence, events, eventParms, weapon,
        legsAnim, torsoAnim, leanFraction, scale;
};
const EntityOffsets& entityOffsets();

struct ClientOffsets {
    int32_t teamIndex, modelindex, attachedModel;
};
const ClientOffsets& clientOffsets();

inline void putWord(Record& record, int32_t offset, int32_t v) { std::memcpy(record.data() + offset, &v, 4); }
inline void putFloat(Record& record, int32_t offset, float v) { std::memcpy(record.data() + offset, &v, 4); }
inline void putVec(Record& record, int32_t offset, const std::array<float, 3>& v) {
    for (int i = 0; i < 3; ++i) putFloat(record, offset + 4 * i, v[size_t(i)]);
}
inline int32_t wordAt(const Record& record, int32_t offset) {
    int32_t v = 0;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
}
// A received record's word or float; `missing` when the record does not hold it, or holds a
// float that is not finite.
inline int32_t readWord(const Record& record, int32_t offset, int32_t missing = 0) {
    if (offset >= 0 && size_t(offset) + 4 <= record.size()) std::memcpy(&missing, record.data() + offset, 4);
    return missing;
}
inline float readFloat(const Record& record, int32_t offset, float missing = 0.0f) {
    float v = missing;
    if (offset >= 0 && size_t(offset) + 4 <= record.size()) std::memcpy(&v, record.data() + offset, 4);
    return finiteOr(v, missing);
}

// Writes the ring's sequence, codes and parameters at the record's event fields.
void putEvents(Record& record, int32_t sequence, int32_t events, int32_t parms, const EventRing& ring);

// The corpse record of body slot `slot` (nothing outside 0..7); the trajectory, when given,
// is its position trajectory.
void writeCorpse(EntityRecords& entities, int32_t slot, int32_t bodyClient, const std::array<float, 3>& origin,
                 const std::array<float, 3>& angles, int32_t deathAnim, int32_t flip, bool thinking,
                 const Trajectory* trajectory);

// A script number as an integer: NaN reads as 0, values beyond int32 are clamped, then
// truncated. False (and `out` untouched) for a field that is not a number.
bool fieldInt(const script::Object& object, const std::string& key, int32_t& out);
bool fieldFloat(const script::Object& object, const std::string& key, float& out);
bool fieldVec(const script::Object& object, const std::string& key, std::array<float, 3>& out);
// The field's text; empty when it is undefined or absent.
std::string fieldText(const script::Object& object, const std::string& key);
// The field's string; empty for absent fields and other kinds.
std::string fieldString(const script::Object& object, const std::string& key);
bool fieldIsString(const script::Object& object, const std::string& key);

}  // namespace tlm::netgame::snap
