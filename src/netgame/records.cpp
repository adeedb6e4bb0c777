/*
 * Reads and writes fields of raw snapshot records (player states, entity states, client states and
 * objective rows) as 4-byte words at offsets looked up by name in the network field tables, and
 * evaluates and interpolates entity motion from them. Reads check bounds and give 0 past a
 * record's end. Writes grow a record to its full size first, or write into a row the caller has
 * sized. Offsets are looked up once, on first use, and kept in function statics.
 */
#include "netgame/records.hpp"

#include "net/netfield.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/wire_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tlm::netgame {

namespace {

using net::fieldNamed;

// Offset of a named field in the entity-state field table.
int32_t entityAt(std::string_view name) { return fieldNamed(net::kEntityStateFields, name).offset; }

struct EntityLayout {
    int32_t type = entityAt("eType");
    int32_t clientNum = entityAt("clientNum");
    int32_t pos = entityAt("pos.trType");
    int32_t apos = entityAt("apos.trType");
    int32_t origin = entityAt("pos.trBase[0]");
    int32_t angles = entityAt("apos.trBase[0]");
};

// Built on the first call and kept for every later one.
const EntityLayout& entityLayout() {
    static const EntityLayout layout;
    return layout;
}

struct ObjectiveLayout {
    int32_t origin = fieldNamed(net::kObjectiveFields, "origin[0]").offset;
    int32_t entityNumber = fieldNamed(net::kObjectiveFields, "entityNumber").offset;
    int32_t teamIndex = fieldNamed(net::kObjectiveFields, "teamIndex").offset;
    int32_t iconMaterial = fieldNamed(net::kObjectiveFields, "iconMaterial").offset;
};

int32_t clientNameOffset() {
    static const int32_t offset = fieldNamed(net::kClientStateFields, "nameBytes[0]").offset;
    return offset;
}

// Size of the name field; at most 31 characters are stored, so a zero byte always ends the name.
constexpr size_t kNameBytes = 32;

// 4-byte words of a record; words past its end, and floats that are not finite, read as 0.
int32_t readWord(const Record& record, int32_t offset) {
    int32_t v = 0;
    // All four bytes must fit, so a word crossing the record's end reads 0 too, as does any
    // negative offset.
    if (offset >= 0 && size_t(offset) + 4 <= record.size()) std::memcpy(&v, record.data() + offset, 4);
    return v;
}

float readFloat(const Record& record, int32_t offset) {
    float v = 0.0f;
    if (offset >= 0 && size_t(offset) + 4 <= record.size()) std::memcpy(&v, record.data() + offset, 4);
    return finiteOr(v, 0.0f);
}

// No bounds check: callers grow the record or size the row first.
void writeWord(uint8_t* record, int32_t offset, int32_t v) { std::memcpy(record + offset, &v, 4); }
void writeFloat(uint8_t* record, int32_t offset, float v) { std::memcpy(record + offset, &v, 4); }

// Only grows, filling new bytes with 0; a longer record keeps its size.
void growTo(Record& record, int32_t size) {
    if (record.size() < size_t(size)) record.resize(size_t(size), 0);
}

std::array<float, 3> readVec(const Record& record, int32_t offset) {
    return {readFloat(record, offset), readFloat(record, offset + 4), readFloat(record, offset + 8)};
}

}  // namespace

// Any other name, the empty one included, gives 0.
int teamIndex(std::string_view team) {
    if (team == "axis") return 1;
    if (team == "allies") return 2;
    if (team == "spectator") return 3;
    return 0;
}

void EventRing::push(int32_t event, int32_t parm) {
    // Four slots and a sequence wrapping from 255 to 0: sequence 5 writes slot 1 and becomes 6, so
    // the k-th newest event is in slot (sequence - k) & 3.
    const size_t slot = size_t(sequence & 3);
    events[slot] = event;
    parms[slot] = parm;
    sequence = (sequence + 1) & 255;
}

void writeObjective(uint8_t* row, const ObjectiveRecord& objective) {
    static const ObjectiveLayout layout;
    // The row needs at least kObjectiveSize bytes; state 0 leaves it all zero.
    std::memset(row, 0, net::kObjectiveSize);
    if (objective.state == 0) return;
    // The state word is at offset 0.
    writeWord(row, 0, objective.state);
    for (int i = 0; i < 3; ++i) writeFloat(row, layout.origin + 4 * i, objective.origin[size_t(i)]);
    writeWord(row, layout.entityNumber, objective.entityNumber);
    writeWord(row, layout.teamIndex, objective.teamIndex);
    writeWord(row, layout.iconMaterial, objective.iconMaterial);
}

void writeClientName(Record& client, std::string_view name) {
    growTo(client, net::kClientStateSize);
    uint8_t* bytes = client.data() + clientNameOffset();
    std::memset(bytes, 0, kNameBytes);
    // Example: a 40-character name keeps its first 31.
    std::memcpy(bytes, name.data(), std::min(name.size(), kNameBytes - 1));
}

std::string clientStateName(const Record& client) {
    // A record shorter than a client state gives an empty name; strnlen stops at 32, so a name
    // with no zero byte reads 32 bytes at most.
    if (client.size() < size_t(net::kClientStateSize)) return {};
    const char* bytes = reinterpret_cast<const char*>(client.data() + clientNameOffset());
    return std::string(bytes, strnlen(bytes, kNameBytes));
}

PsFields readPs(const Record& ps) {
    PsFields f;
    // A record shorter than a player state gives default fields.
    if (ps.size() < size_t(net::kPlayerStateSize)) return f;
    const snap::PsOffsets& at = snap::psOffsets();
    f.commandTime = readWord(ps, at.commandTime);
    f.pm_type = readWord(ps, at.pmType);
    // bobCycle is read as a single byte.
    f.bobCycle = ps[size_t(at.bobCycle)];
    f.clientNum = readWord(ps, at.clientNum);
    for (size_t i = 0; i < 3; ++i) {
        const auto step = static_cast<int32_t>(4 * i);
        f.origin[i] = readFloat(ps, at.origin + step);
        f.velocity[i] = readFloat(ps, at.velocity + step);
        f.viewangles[i] = readFloat(ps, at.viewangles + step);
        // Delta angles keep only their low 16 bits, the units angleStepDegrees works in.
        f.delta_angles[i] = readWord(ps, at.deltaAngles + step) & 0xFFFF;
    }
    f.pm_flags = readWord(ps, at.pmFlags);
    f.eFlags = readWord(ps, at.eFlags);
    f.viewLockMode = readWord(ps, at.viewLockMode);
    f.viewLockEntity = readWord(ps, at.viewLockEntity);
    f.weaponTime = readWord(ps, at.weaponTime);
    f.weaponstate = readWord(ps, at.weaponstate);
    f.weapon = readWord(ps, at.weapon);
    f.eventSequence = readWord(ps, at.eventSequence);
    for (size_t i = 0; i < 4; ++i) f.events[i] = readWord(ps, at.events + static_cast<int32_t>(4 * i));
    return f;
}

void writePs(Record& ps, const PsFields& f) {
    // Only some fields are written: pm_flags, weapon, eventSequence and events keep the record's
    // bytes, which are 0 where growTo added them.
    growTo(ps, net::kPlayerStateSize);
    const snap::PsOffsets& at = snap::psOffsets();
    uint8_t* p = ps.data();
    writeWord(p, at.commandTime, f.commandTime);
    writeWord(p, at.pmType, f.pm_type);
    writeWord(p, at.clientNum, f.clientNum);
    writeWord(p, at.bobCycle, f.bobCycle);
    for (size_t i = 0; i < 3; ++i) {
        const auto step = static_cast<int32_t>(4 * i);
        writeFloat(p, at.origin + step, f.origin[i]);
        writeFloat(p, at.velocity + step, f.velocity[i]);
        writeFloat(p, at.viewangles + step, f.viewangles[i]);
        writeWord(p, at.deltaAngles + step, f.delta_angles[i] & 0xFFFF);
    }
    writeWord(p, at.eFlags, f.eFlags);
    writeWord(p, at.viewLockMode, f.viewLockMode);
    writeWord(p, at.viewLockEntity, f.viewLockEntity);
    writeWord(p, at.weaponTime, f.weaponTime);
    writeWord(p, at.weaponstate, f.weaponstate);
}

int32_t positionTrajectoryOffset() { return entityLayout().pos; }
int32_t angleTrajectoryOffset() { return entityLayout().apos; }

// Layout from offset: type, time and duration at +0, +4 and +8; base as three floats at +12 and
// delta at +24.
Trajectory readTrajectory(const Record& entity, int32_t offset) {
    Trajectory t;
    t.type = readWord(entity, offset);
    t.time = readWord(entity, offset + 4);
    t.duration = readWord(entity, offset + 8);
    t.base = readVec(entity, offset + 12);
    t.delta = readVec(entity, offset + 24);
    return t;
}

void writeTrajectory(Record& entity, int32_t offset, const Trajectory& t) {
    growTo(entity, net::kEntityStateSize);
    uint8_t* p = entity.data();
    writeWord(p, offset, t.type);
    writeWord(p, offset + 4, t.time);
    writeWord(p, offset + 8, t.duration);
    for (int i = 0; i < 3; ++i) {
        writeFloat(p, offset + 12 + 4 * i, t.base[size_t(i)]);
        writeFloat(p, offset + 24 + 4 * i, t.delta[size_t(i)]);
    }
}

void evaluateTrajectory(const Trajectory& t, int32_t timeMs, float out[3]) {
    // elapsed is the time since the trajectory's own start.
    const int32_t elapsed = timeDelta(timeMs, t.time);
    float seconds = float(elapsed) * 0.001f;
    switch (t.type) {
    // Type 3 moves linearly only within [0, duration]: duration 500 and elapsed 800 give 0.5 s; a
    // negative elapsed gives 0.
    case 3:
        if (elapsed > t.duration) seconds = float(t.duration) * 0.001f;
        seconds = std::max(seconds, 0.0f);
        [[fallthrough]];
    case 2:
        for (size_t i = 0; i < 3; ++i) out[i] = t.base[i] + t.delta[i] * seconds;
        return;
    // Type 5 adds -400·s² to z: base z 100, delta z 0 and 0.5 s give 100 - 100 = 0.
    case 5:
        out[0] = t.base[0] + t.delta[0] * seconds;
        out[1] = t.base[1] + t.delta[1] * seconds;
        out[2] = t.base[2] + t.delta[2] * seconds - 400.0f * seconds * seconds;
        return;
    // Any other type stays at base.
    default:
        for (size_t i = 0; i < 3; ++i) out[i] = t.base[i];
    }
}

void writeEntity(Record& entity, const RemoteEntity& remote) {
    // Only type, clientNum, origin and angles are written; other bytes are left as they were.
    growTo(entity, net::kEntityStateSize);
    const EntityLayout& at = entityLayout();
    uint8_t* p = entity.data();
    writeWord(p, at.type, remote.type);
    writeWord(p, at.clientNum, remote.clientNum);
    for (int i = 0; i < 3; ++i) {
        writeFloat(p, at.origin + 4 * i, remote.origin[size_t(i)]);
        writeFloat(p, at.angles + 4 * i, remote.angles[size_t(i)]);
    }
}

std::vector<RemoteEntity> interpolateEntities(const EntityRecords& from, const EntityRecords& to, float fraction) {
    const EntityLayout& at = entityLayout();
    std::vector<RemoteEntity> out;
    out.reserve(to.size());
    // Each entity of to is output; one missing from from uses its to record at both ends and does
    // not move, and entities only in from are dropped.
    for (const auto& [number, record] : to) {
        const auto old = from.find(number);
        const Record& before = old != from.end() ? old->second : record;
        RemoteEntity e;
        e.number = number;
        e.type = readWord(record, at.type);
        e.clientNum = readWord(record, at.clientNum);
        const std::array<float, 3> o0 = readVec(before, at.origin), o1 = readVec(record, at.origin);
        const std::array<float, 3> a0 = readVec(before, at.angles), a1 = readVec(record, at.angles);
        for (size_t i = 0; i < 3; ++i) {
            e.origin[i] = o0[i] + (o1[i] - o0[i]) * fraction;
            // The angle difference is reduced into [-180, 180] to take the short way: 350 to 10 at
            // fraction 0.5 gives 360, not 180, so results may leave 0..360.
            e.angles[i] = a0[i] + std::remainder(a1[i] - a0[i], 360.0f) * fraction;
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace tlm::netgame
