/*
 * Checks that hand-written layouts of the player state, entity, client, HUD element and objective
 * records agree field by field with the protocol's NetField tables, including the trajectory
 * words. It then tests the record helpers built on those layouts: team indices, the four-slot
 * event ring, objective rows, client names, the player-state write and read round trip, trajectory
 * evaluation and storage, and entity interpolation between two snapshots. Short or missing record
 * bytes read as zeros or defaults throughout.
 */
#include "net/netfield.hpp"
#include "netgame/records.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <span>
#include <string>

using namespace tlm::netgame;
using tlm::net::NetField;

namespace records_test {

// A field as the record layouts name it: offset and wire type ("F" float, "A" angle, "32"
// a whole word, "N" or "-N" an unsigned or signed N-bit integer).
struct PartField {
    // The name as given to fieldNamed, with array elements spelled as name[i].
    const char* name;
    int32_t offset;
    // Compared against NetField::bits by wireMatches below.
    const char* wire;
};

// Offsets skip bytes that no field covers. Every field of kPlayerStateFields must be listed,
// because expectTable also checks that the two tables have the same count.
const PartField kPlayerState[] = {
    {"commandTime", 0, "32"},
    {"pm_type", 4, "8"},
    {"bobCycle", 8, "8"},
    {"pm_flags", 12, "27"},
    {"pm_time", 16, "-16"},
    {"origin[0]", 20, "F"},
    {"origin[1]", 24, "F"},
    {"origin[2]", 28, "F"},
    {"velocity[0]", 32, "F"},
    {"velocity[1]", 36, "F"},
    {"velocity[2]", 40, "F"},
    {"weaponTime", 52, "-16"},
    {"weaponFireDelay", 56, "-16"},
    {"grenadeFuseLeft", 60, "-16"},
    {"kickRestrictTime", 64, "-16"},
    {"foliageSoundTimer", 68, "32"},
    {"gravity", 72, "16"},
    {"leanFraction", 76, "F"},
    {"speed", 80, "16"},
    {"delta_angles[0]", 84, "16"},
    {"delta_angles[1]", 88, "16"},
    {"delta_angles[2]", 92, "16"},
    {"groundEntityNum", 96, "10"},
    {"ladderNormal[0]", 100, "F"},
    {"ladderNormal[1]", 104, "F"},
    {"ladderNormal[2]", 108, "F"},
    {"jumpStartTime", 112, "32"},
    {"jumpStartHeight", 116, "F"},
    {"legsTimer", 120, "16"},
    {"legsAnim", 124, "10"},
    {"torsoTimer", 128, "16"},
    {"torsoAnim", 132, "10"},
    {"damageFlashTimer", 144, "16"},
    {"damageFlashDuration", 148, "16"},
    {"flinchYawAngle", 152, "16"},
    {"movementDir", 156, "-8"},
    {"eFlags", 160, "24"},
    {"eventSequence", 164, "8"},
    {"events[0]", 168, "8"},
    {"events[1]", 172, "8"},
    {"events[2]", 176, "8"},
    {"events[3]", 180, "8"},
    {"eventParms[0]", 184, "8"},
    {"eventParms[1]", 188, "8"},
    {"eventParms[2]", 192, "8"},
    {"eventParms[3]", 196, "8"},
    {"clientNum", 204, "8"},
    {"offhandWeapon", 208, "7"},
    {"weapon", 212, "7"},
    {"weaponstate", 216, "5"},
    {"weaponPositionFraction", 220, "F"},
    {"aimDownSightDelay", 224, "32"},
    {"viewModel", 228, "8"},
    {"viewangles[0]", 232, "A"},
    {"viewangles[1]", 236, "A"},
    {"viewangles[2]", 240, "A"},
    {"targetViewHeight", 244, "-8"},
    {"currentViewHeight", 248, "F"},
    {"viewHeightBlendTime", 252, "32"},
    {"viewHeightBlendTarget", 256, "-8"},
    {"viewHeightBlendDown", 260, "1"},
    {"viewHeightBlendAdjust", 264, "F"},
    {"viewClampCenter[0]", 268, "F"},
    {"viewClampCenter[1]", 272, "F"},
    {"viewClampRange[0]", 276, "F"},
    {"viewClampRange[1]", 280, "F"},
    {"damageEvent", 284, "8"},
    {"damageYaw", 288, "8"},
    {"damagePitch", 292, "8"},
    {"damageCount", 296, "7"},
    {"ownedWeaponBits[0]", 1348, "32"},
    {"ownedWeaponBits[1]", 1352, "32"},
    {"weaponSlotWord[0]", 1364, "32"},
    {"weaponSlotWord[4]", 1368, "32"},
    {"rechamberBits[0]", 1372, "32"},
    {"rechamberBits[1]", 1376, "32"},
    {"boundsMin[0]", 1388, "F"},
    {"boundsMin[1]", 1392, "F"},
    {"boundsMin[2]", 1396, "F"},
    {"boundsMax[0]", 1400, "F"},
    {"boundsMax[1]", 1404, "F"},
    {"boundsMax[2]", 1408, "F"},
    {"proneYaw", 1412, "F"},
    {"pronePitch", 1416, "F"},
    {"proneTorsoPitchAngle", 1420, "F"},
    {"viewLockMode", 1424, "8"},
    {"viewLockEntity", 1428, "16"},
    {"hintType", 1432, "8"},
    {"hintStringIndex", 1436, "-8"},
    {"compassFriendBits", 1444, "32"},
    {"torsoHeightOffset", 1448, "F"},
    {"torsoPitchAngle", 1452, "F"},
    {"waistPitchAngle", 1456, "F"},
    {"breathHoldScale", 1460, "F"},
    {"breathHoldTimer", 1464, "16"},
    {"mantleYaw", 1468, "F"},
    {"mantleTimer", 1472, "32"},
    {"mantleTransition", 1476, "4"},
    {"mantleFlags", 1480, "4"},
    {"weaponAnim", 1488, "10"},
    {"aimSpread", 1492, "F"},
    {"shockType", 1496, "4"},
    {"shockStartTime", 1500, "32"},
    {"shockDuration", 1504, "16"},
    {"frameDeltaTime", 1956, "32"},
};
// Offsets start at 4. pos.* fills words 12 to 44 and apos.* fills words 48 to 80, the nine words
// per trajectory tested below.
const PartField kEntity[] = {
    {"eType", 4, "8"},
    {"eFlags", 8, "24"},
    {"pos.trType", 12, "8"},
    {"pos.trTime", 16, "32"},
    {"pos.trDuration", 20, "32"},
    {"pos.trBase[0]", 24, "F"},
    {"pos.trBase[1]", 28, "F"},
    {"pos.trBase[2]", 32, "F"},
    {"pos.trDelta[0]", 36, "F"},
    {"pos.trDelta[1]", 40, "F"},
    {"pos.trDelta[2]", 44, "F"},
    {"apos.trType", 48, "8"},
    {"apos.trTime", 52, "32"},
    {"apos.trDuration", 56, "32"},
    {"apos.trBase[0]", 60, "A"},
    {"apos.trBase[1]", 64, "A"},
    {"apos.trBase[2]", 68, "A"},
    {"apos.trDelta[0]", 72, "F"},
    {"apos.trDelta[1]", 76, "F"},
    {"apos.trDelta[2]", 80, "F"},
    {"time", 84, "32"},
    {"time2", 88, "32"},
    {"origin2[0]", 92, "F"},
    {"origin2[1]", 96, "F"},
    {"origin2[2]", 100, "F"},
    {"angles2[0]", 104, "F"},
    {"angles2[1]", 108, "F"},
    {"angles2[2]", 112, "F"},
    {"otherEntityNum", 116, "10"},
    {"attackerEntity", 120, "10"},
    {"groundEntityNum", 124, "10"},
    {"constantLight", 128, "32"},
    {"loopSound", 132, "8"},
    {"surfaceType", 136, "8"},
    {"typeIndex", 140, "10"},
    {"clientNum", 144, "8"},
    {"headIconIndex", 148, "4"},
    {"headIconTeam", 152, "2"},
    {"solid", 156, "24"},
    {"eventParm", 160, "8"},
    {"eventSequence", 164, "8"},
    {"events[0]", 168, "8"},
    {"events[1]", 172, "8"},
    {"events[2]", 176, "8"},
    {"events[3]", 180, "8"},
    {"eventParms[0]", 184, "8"},
    {"eventParms[1]", 188, "8"},
    {"eventParms[2]", 192, "8"},
    {"eventParms[3]", 196, "8"},
    {"weapon", 200, "7"},
    {"legsAnim", 204, "10"},
    {"torsoAnim", 208, "10"},
    {"leanFraction", 212, "F"},
    {"scale", 216, "8"},
    {"damageFlags", 220, "32"},
    {"moveAnimClass", 224, "4"},
    {"torsoHeightOffset", 228, "F"},
    {"torsoPitchAngle", 232, "F"},
    {"waistPitchAngle", 236, "F"},
};
// The eight name words cover bytes 60 to 91, the 32-byte name that ClientNames reads and writes.
// They are listed first, but lookup is by name, so their order does not matter.
const PartField kClient[] = {
    {"nameBytes[0]", 60, "32"}, {"nameBytes[4]", 64, "32"}, {"nameBytes[8]", 68, "32"},
    {"nameBytes[12]", 72, "32"}, {"nameBytes[16]", 76, "32"}, {"nameBytes[20]", 80, "32"},
    {"nameBytes[24]", 84, "32"}, {"nameBytes[28]", 88, "32"},
    {"teamIndex", 4, "2"},
    {"modelindex", 8, "8"},
    {"attachedModel[0]", 12, "8"},
    {"attachedModel[1]", 16, "8"},
    {"attachedModel[2]", 20, "8"},
    {"attachedModel[3]", 24, "8"},
    {"attachedModel[4]", 28, "8"},
    {"attachedModel[5]", 32, "8"},
    {"attachedTag[0]", 36, "5"},
    {"attachedTag[1]", 40, "5"},
    {"attachedTag[2]", 44, "5"},
    {"attachedTag[3]", 48, "5"},
    {"attachedTag[4]", 52, "5"},
    {"attachedTag[5]", 56, "5"},
};
// HUD element layout; its floats may use either float coding that wireMatches accepts.
const PartField kHudElem[] = {
    {"type", 0, "4"},
    {"x", 4, "F"},
    {"y", 8, "F"},
    {"z", 12, "F"},
    {"fontSize", 16, "F"},
    {"font", 20, "4"},
    {"originAlign", 24, "4"},
    {"screenAlign", 28, "6"},
    {"color", 32, "32"},
    {"fadeFromColor", 36, "32"},
    {"fadeStart", 40, "32"},
    {"fadeLength", 44, "16"},
    {"label", 48, "8"},
    {"width", 52, "10"},
    {"height", 56, "10"},
    {"material", 60, "8"},
    {"scaleFromWidth", 64, "10"},
    {"scaleFromHeight", 68, "10"},
    {"scaleStart", 72, "32"},
    {"scaleLength", 76, "16"},
    {"moveFromX", 80, "F"},
    {"moveFromY", 84, "F"},
    {"moveFromOriginAlign", 88, "4"},
    {"moveFromScreenAlign", 92, "6"},
    {"moveStart", 96, "32"},
    {"moveLength", 100, "16"},
    {"time", 104, "32"},
    {"duration", 108, "32"},
    {"value", 112, "F"},
    {"textIndex", 116, "8"},
    {"sort", 120, "F"},
    {"foreground", 124, "1"},
};
// Objective layout. iconMaterial takes 12 bits; the first word, which writeObjective fills with
// the state, has no named field here.
const PartField kObjective[] = {
    {"origin[0]", 4, "F"}, {"origin[1]", 8, "F"}, {"origin[2]", 12, "F"},
    {"entityNumber", 16, "10"}, {"teamIndex", 20, "4"}, {"iconMaterial", 24, "12"},
};

// Signed fields carry negative bit counts, so "-16" must match bits == -16 exactly. Any other
// non-numeric spelling makes stoi throw.
bool wireMatches(const char* wire, int32_t bits) {
    const std::string w = wire;
    if (w == "F") return bits == 0 || bits == -99;  // plain or screen float coding
    if (w == "A") return bits == -100;
    // "32" must match 32, "8" must match 8, and so on; no width is inferred.
    return bits == std::stoi(w);
}

// Equal sizes plus a successful lookup for each listed name means the hand table and the protocol
// table name the same set of fields.
void expectTable(std::span<const PartField> part, std::span<const NetField> table, const char* what) {
    EXPECT_EQ(part.size(), table.size()) << what;
    for (const PartField& f : part) {
        SCOPED_TRACE(std::string(what) + " " + f.name);
        // A name missing from the protocol table throws out_of_range, which fails the test with
        // that trace.
        const NetField& field = tlm::net::fieldNamed(table, f.name);
        EXPECT_EQ(field.offset, f.offset);
        EXPECT_TRUE(wireMatches(f.wire, field.bits)) << "wire " << f.wire << " bits " << field.bits;
    }
}

// Builds a whole entity record with writeEntity, setting only type, origin and angles.
std::vector<uint8_t> entityAt(std::array<float, 3> origin, std::array<float, 3> angles, int type = kEtGeneral) {
    std::vector<uint8_t> record;
    RemoteEntity e;
    e.type = type;
    e.origin = origin;
    e.angles = angles;
    writeEntity(record, e);
    return record;
}

}  // namespace records_test

using namespace records_test;

TEST(RecordLayouts, EveryNamedFieldMatchesTheProtocolTables) {
    expectTable(kPlayerState, tlm::net::kPlayerStateFields, "player state");
    expectTable(kEntity, tlm::net::kEntityStateFields, "entity");
    expectTable(kClient, tlm::net::kClientStateFields, "client");
    expectTable(kObjective, tlm::net::kObjectiveFields, "objective");
    expectTable(kHudElem, tlm::net::kHudElemFields, "HUD element");
    // Lookup does not fall back to a default field; an unknown name throws.
    EXPECT_THROW(tlm::net::fieldNamed(tlm::net::kEntityStateFields, "nosuch"), std::out_of_range);
}

// Each trajectory is nine consecutive 4-byte words starting at its trType: type, time, duration,
// then three base and three delta floats.
TEST(RecordLayouts, TrajectoriesAreNineWordsFromTheirType) {
    const char* words[] = {"trType", "trTime", "trDuration", "trBase[0]", "trBase[1]", "trBase[2]",
                           "trDelta[0]", "trDelta[1]", "trDelta[2]"};
    for (const auto& [prefix, start] :
         {std::pair{"pos.", positionTrajectoryOffset()}, std::pair{"apos.", angleTrajectoryOffset()}}) {
        for (int i = 0; i < 9; ++i) {
            const std::string name = std::string(prefix) + words[i];
            EXPECT_EQ(tlm::net::fieldNamed(tlm::net::kEntityStateFields, name).offset, start + 4 * i) << name;
        }
    }
    // Pins the two starting offsets to the kEntity table above, so the helpers and the named
    // fields cannot drift apart.
    EXPECT_EQ(positionTrajectoryOffset(), 12);
    EXPECT_EQ(angleTrajectoryOffset(), 48);
}

TEST(Records, TeamIndices) {
    const std::pair<const char*, int> cases[] = {
        {"axis", 1}, {"allies", 2}, {"spectator", 3}, {"Axis", 0}, {"", 0}, {"none", 0}};
    // Matching is exact and case-sensitive: "Axis", an empty name and any unknown team all give 0.
    for (const auto& [team, index] : cases) EXPECT_EQ(teamIndex(team), index) << team;
}

// Each push writes into slot sequence mod 4 and then advances the sequence within a byte: 254
// gives slot 2, 255 gives slot 3, then 256 wraps to 0 for the third push, leaving 257 mod 256 = 1.
TEST(Records, EventRingKeepsFourAndWrapsItsSequence) {
    EventRing ring;
    ring.sequence = 254;
    ring.push(10, 1);
    ring.push(11, 2);
    ring.push(12, 3);
    // After three pushes from 254 the sequence has wrapped to 1.
    EXPECT_EQ(ring.sequence, 1);
    EXPECT_EQ(ring.events[2], 10);  // 254 mod 4
    EXPECT_EQ(ring.events[3], 11);
    EXPECT_EQ(ring.events[0], 12);
    // The third push's parameter shares slot 0 with its event.
    EXPECT_EQ(ring.parms[0], 3);
}

// State 0 writes every byte of the row as zero, whatever the other fields hold, overwriting the
// 0xAB fill.
TEST(Records, ObjectiveOfStateZeroIsAllZero) {
    ObjectiveRecord o;
    o.origin = {1, 2, 3};
    o.teamIndex = 2;
    o.iconMaterial = 7;
    std::array<uint8_t, tlm::net::kObjectiveSize> row;
    row.fill(0xAB);
    writeObjective(row.data(), o);
    for (uint8_t b : row) EXPECT_EQ(b, 0);

    // Word 0 holds the state and bytes 8 to 11 hold origin y. Word 4, entityNumber, was never set
    // and is written as kWireNone.
    o.state = 1;
    writeObjective(row.data(), o);
    int32_t words[7];
    std::memcpy(words, row.data(), sizeof words);
    float y;
    std::memcpy(&y, row.data() + 8, 4);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(words[4], kWireNone);
    EXPECT_EQ(words[5], 2);
    EXPECT_EQ(words[6], 7);
}

// A name longer than 31 characters is cut to 31 and followed by a terminator at byte 60 + 31,
// inside the 32-byte name region.
TEST(Records, ClientNames) {
    std::vector<uint8_t> client;
    // Writing a name into an empty vector grows it to the full client record size.
    writeClientName(client, std::string(40, 'n'));
    ASSERT_EQ(client.size(), size_t(tlm::net::kClientStateSize));
    EXPECT_EQ(clientStateName(client), std::string(31, 'n'));
    EXPECT_EQ(client[60 + 31], 0);

    writeClientName(client, "Ann");
    EXPECT_EQ(clientStateName(client), "Ann");
    std::memset(client.data() + 60, 'x', 32);  // not terminated
    // When no terminator is found, the read stops at the end of the 32-byte region.
    EXPECT_EQ(clientStateName(client), std::string(32, 'x'));
    // Cut to 91 bytes, the record no longer holds the whole name region, and the read returns an
    // empty name.
    client.resize(91);
    EXPECT_EQ(clientStateName(client), "");
}

// writePs grows a short record to full size and writes only some fields. Others keep whatever
// bytes the record already held, which the last checks show.
TEST(Records, PlayerStateFieldsRoundTrip) {
    PsFields f;
    f.commandTime = -5;
    f.pm_type = 4;
    f.bobCycle = 0x1FE;  // only its low byte reads back
    f.clientNum = 17;
    f.origin = {1.5f, -2, 3};
    f.velocity = {4, 5, -6};
    f.viewangles = {10, 350, 0};
    f.pm_flags = 0x8000;
    f.eFlags = 0x300;
    f.viewLockMode = 2;
    f.viewLockEntity = 300;
    f.weaponTime = 250;
    f.weaponstate = 5;
    f.weapon = 9;
    f.eventSequence = 3;
    f.events = {1, 2, 3, 4};
    f.delta_angles = {0x12345, 1, 0xFFFF};

    // The first 100 bytes are 0xFF; bytes added by the growth are zero.
    std::vector<uint8_t> ps(100, 0xFF);  // short: grown and zero-filled beyond
    writePs(ps, f);
    ASSERT_EQ(ps.size(), size_t(tlm::net::kPlayerStateSize));
    const PsFields back = readPs(ps);
    EXPECT_EQ(back.commandTime, -5);
    EXPECT_EQ(back.pm_type, 4);
    // bobCycle is an 8-bit field, so 0x1FE reads back as 0xFE.
    EXPECT_EQ(back.bobCycle, 0xFE);
    EXPECT_EQ(back.clientNum, 17);
    EXPECT_EQ(back.origin, f.origin);
    EXPECT_EQ(back.velocity, f.velocity);
    EXPECT_EQ(back.viewangles, f.viewangles);
    EXPECT_EQ(back.eFlags, 0x300);
    EXPECT_EQ(back.viewLockMode, 2);
    EXPECT_EQ(back.viewLockEntity, 300);
    EXPECT_EQ(back.weaponTime, 250);
    EXPECT_EQ(back.weaponstate, 5);
    // delta_angles are 16-bit fields: 0x12345 keeps its low 16 bits, 0x2345.
    EXPECT_EQ(back.delta_angles, (std::array<int32_t, 3>{0x2345, 1, 0xFFFF}));
    // Not written: what the record held (zero here, 0xFF bytes in the first 100).
    EXPECT_EQ(back.pm_flags, -1);
    EXPECT_EQ(back.weapon, 0);
    EXPECT_EQ(back.eventSequence, 0);
    EXPECT_EQ(back.events, (std::array<int32_t, 4>{}));
}

// A record even one byte short of kPlayerStateSize is not read at all; the 0x11 bytes are ignored
// and defaults come back.
TEST(Records, ShortPlayerStateReadsAsDefault) {
    std::vector<uint8_t> ps(tlm::net::kPlayerStateSize - 1, 0x11);
    const PsFields f = readPs(ps);
    EXPECT_EQ(f.commandTime, 0);
    // The default for viewLockEntity is kWireNone, not zero.
    EXPECT_EQ(f.viewLockEntity, kWireNone);
}

// Times are in milliseconds and deltas in units per second. The differences between times are
// taken with 32-bit wraparound, which the last two cases check.
TEST(Trajectories, Evaluate) {
    struct Case {
        const char* what;
        Trajectory t;
        int32_t time;
        std::array<float, 3> expected;
    };
    // Linear: base + delta·(t − time)/1000, so 500 ms at 100 units/s gives 50 and 500 ms before
    // the start gives −50. Type 3 clamps t to [time, time + duration], so 250 ms gives 25 and
    // anything past 500 ms stays at 50. Across the wrap, INT32_MIN + 100 minus (INT32_MAX − 99) is
    // 200 ms, giving 200. INT32_MAX minus INT32_MIN wraps to −1 ms, giving −0.001.
    const Case cases[] = {
        {"stationary", {0, 0, 0, {1, 2, 3}, {100, 0, 0}}, 5000, {1, 2, 3}},
        {"linear", {2, 1000, 0, {0, 0, 0}, {100, -10, 2}}, 1500, {50, -5, 1}},
        {"linear before its start", {2, 1000, 0, {0, 0, 0}, {100, 0, 0}}, 500, {-50, 0, 0}},
        {"gravity falls 400 in a second", {5, 0, 0, {0, 0, 1000}, {10, 0, 0}}, 1000, {10, 0, 600}},
        {"duration before start stays at base", {3, 1000, 500, {7, 8, 9}, {100, 100, 100}}, 900, {7, 8, 9}},
        {"duration inside", {3, 1000, 500, {0, 0, 0}, {100, 0, 0}}, 1250, {25, 0, 0}},
        {"duration past its end", {3, 1000, 500, {0, 0, 0}, {100, 0, 0}}, 9000, {50, 0, 0}},
        {"times across the wrap", {2, INT32_MAX - 99, 0, {0, 0, 0}, {1000, 0, 0}}, INT32_MIN + 100, {200, 0, 0}},
        {"far apart times", {2, INT32_MIN, 0, {0, 0, 0}, {1, 0, 0}}, INT32_MAX, {-0.001f, 0, 0}},
    };
    for (const Case& c : cases) {
        float out[3];
        // Results go into a plain float[3]; the check allows 1e-3 on each axis.
        evaluateTrajectory(c.t, c.time, out);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-3) << c.what << " axis " << i;
    }
}

// writeTrajectory grows an empty vector to a full entity record and fills only the nine words at
// the given offset.
TEST(Trajectories, WriteAndReadBack) {
    const Trajectory t{5, 123, 456, {1, 2, 3}, {4, 5, 6}};
    std::vector<uint8_t> entity;
    writeTrajectory(entity, angleTrajectoryOffset(), t);
    ASSERT_EQ(entity.size(), size_t(tlm::net::kEntityStateSize));
    const Trajectory back = readTrajectory(entity, angleTrajectoryOffset());
    EXPECT_EQ(back.type, 5);
    EXPECT_EQ(back.time, 123);
    EXPECT_EQ(back.duration, 456);
    EXPECT_EQ(back.base, t.base);
    EXPECT_EQ(back.delta, t.delta);
    // The position trajectory's words were zero-filled by the growth, so its type reads as 0.
    EXPECT_EQ(readTrajectory(entity, positionTrajectoryOffset()).type, 0);
    // Past the end of a short record: zeros.
    EXPECT_EQ(readTrajectory(std::vector<uint8_t>(20, 0xFF), angleTrajectoryOffset()).base[0], 0.0f);
}

// The output holds one entry per entity present in `to`, ordered by entity number. Entities only
// in `to` take its values unchanged, and those only in `from` are dropped.
TEST(Interpolation, TurnsTheShortWayAndPlacesNewEntities) {
    EntityRecords from, to;
    from[5] = entityAt({0, 0, 0}, {350, 0, 10});
    to[5] = entityAt({10, 20, 30}, {10, 90, 350}, kEtPlayer);
    to[3] = entityAt({7, 8, 9}, {1, 2, 3});  // only in the newer snapshot
    from[9] = entityAt({1, 1, 1}, {});        // gone: not interpolated
    // Origins blend linearly at the fraction 0.5: (0,0,0) to (10,20,30) gives (5,10,15).
    const auto out = interpolateEntities(from, to, 0.5f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].number, 3);
    EXPECT_EQ(out[0].origin, (std::array<float, 3>{7, 8, 9}));
    EXPECT_EQ(out[0].angles, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(out[1].number, 5);
    EXPECT_EQ(out[1].type, kEtPlayer);
    EXPECT_EQ(out[1].origin, (std::array<float, 3>{5, 10, 15}));
    // Each angle turns the short way: 350 to 10 passes through 360 and lands at 360; 0 to 90 gives
    // 45; 10 to 350 passes back through 0 and gives 0.
    EXPECT_FLOAT_EQ(out[1].angles[0], 360.0f);
    EXPECT_FLOAT_EQ(out[1].angles[1], 45.0f);
    EXPECT_FLOAT_EQ(out[1].angles[2], 0.0f);
}

// Records too short to hold a field are read as zeros rather than rejected, on either side of the
// interpolation.
TEST(Interpolation, ShortRecordsReadAsZeros) {
    EntityRecords from, to;
    // A 3-byte record has no origin bytes, so `from` reads as origin 0. Blending to 10 at 0.25
    // gives 2.5.
    from[1] = {1, 2, 3};
    to[1] = entityAt({10, 0, 0}, {});
    to[2] = {};
    const auto out = interpolateEntities(from, to, 0.25f);
    ASSERT_EQ(out.size(), 2u);
    // Entity 2 is an empty record present only in `to`, so it appears with type 0 and a zero
    // origin.
    EXPECT_FLOAT_EQ(out[0].origin[0], 2.5f);
    EXPECT_EQ(out[1].type, 0);
    EXPECT_EQ(out[1].origin, (std::array<float, 3>{}));
}
