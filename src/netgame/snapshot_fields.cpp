/*
 * Resolves, once, the byte offsets of the snapshot fields in the protocol's player, entity and
 * client field tables, and provides the helpers that read script object fields into integers,
 * floats, vectors and text. Callers fetch an offsets struct and pass its members to the put
 * functions declared in the header. Each offsets struct is a function-local static, built on the
 * first call from name lookups and read-only afterward. The event writer fixes the event-ring
 * layout at four slots of code and parameter.
 */
#include "netgame/snapshot_fields.hpp"

#include "net/netfield.hpp"
#include "script/value.hpp"

#include <cmath>

namespace tlm::netgame::snap {

namespace {

// Each helper returns only the offset of the named field in its table; the field's size and kind
// are not used here.
int32_t psField(std::string_view name) { return net::fieldNamed(net::kPlayerStateFields, name).offset; }
int32_t entField(std::string_view name) { return net::fieldNamed(net::kEntityStateFields, name).offset; }
int32_t clientField(std::string_view name) { return net::fieldNamed(net::kClientStateFields, name).offset; }

}  // namespace

// Built on the first call only and shared afterward. The names are in the same order as the
// struct's members, because aggregate initialisation fills them by position, so a reordered or
// missing name would shift every later offset.
const PsOffsets& psOffsets() {
    static const PsOffsets at{
        psField("commandTime"),         psField("pm_type"),
        psField("bobCycle"),            psField("pm_flags"),
        psField("origin[0]"),           psField("velocity[0]"),
        psField("weaponTime"),          psField("gravity"),
        psField("speed"),               psField("delta_angles[0]"),
        psField("groundEntityNum"),     psField("damageFlashTimer"),
        psField("damageFlashDuration"), psField("flinchYawAngle"),
        psField("eFlags"),              psField("eventSequence"),
        psField("events[0]"),           psField("eventParms[0]"),
        psField("clientNum"),           psField("offhandWeapon"),
        psField("weapon"),              psField("weaponstate"),
        psField("viewModel"),           psField("viewangles[0]"),
        psField("targetViewHeight"),    psField("currentViewHeight"),
        psField("damageEvent"),         psField("damageYaw"),
        psField("damagePitch"),         psField("damageCount"),
        psField("ownedWeaponBits[0]"),  psField("weaponSlotWord[0]"),
        psField("boundsMin[0]"),        psField("boundsMax[0]"),
        psField("viewLockMode"),        psField("viewLockEntity"),
        psField("hintType"),            psField("hintStringIndex"),
        psField("shockType"),           psField("shockStartTime"),
        psField("shockDuration"),       psField("leanFraction"),
        psField("weaponPositionFraction"), psField("aimDownSightDelay"),
        psField("weaponAnim"),          psField("aimSpread"),
    };
    return at;
}

const EntityOffsets& entityOffsets() {
    // The names are listed in EntityOffsets member order, so "pos.trType" fills pos, and the
    // writers add byte offsets such as +4 for time and +12 for base to reach fields past the
    // trajectory type.
    static const EntityOffsets at{
        entField("eType"),          entField("eFlags"),        entField("pos.trType"),
        entField("apos.trType"),    entField("time"),          entField("origin2[0]"),
        entField("angles2[0]"),     entField("otherEntityNum"), entField("attackerEntity"),
        entField("groundEntityNum"), entField("loopSound"),    entField("surfaceType"),
        entField("typeIndex"),      entField("clientNum"),     entField("solid"),
        entField("eventParm"),      entField("eventSequence"), entField("events[0]"),
        entField("eventParms[0]"),  entField("weapon"),        entField("legsAnim"),
        entField("torsoAnim"),      entField("leanFraction"),  entField("scale"),
    };
    return at;
}

const ClientOffsets& clientOffsets() {
    // attachedModel is the first of the consecutive 4-byte words that the client writer indexes by
    // attachment.
    static const ClientOffsets at{clientField("teamIndex"), clientField("modelindex"),
                                  clientField("attachedModel[0]")};
    return at;
}

void putEvents(Record& record, int32_t sequence, int32_t events, int32_t parms, const EventRing& ring) {
    // Only the low byte of the sequence is sent, so sequence 257 goes out as 1.
    putWord(record, sequence, ring.sequence & 0xFF);
    // All four ring slots are always written, each 4 bytes after the previous one, so unused slots
    // send whatever the ring holds there.
    for (int32_t k = 0; k < 4; ++k) {
        putWord(record, events + 4 * k, ring.events[size_t(k)]);
        putWord(record, parms + 4 * k, ring.parms[size_t(k)]);
    }
}

bool fieldInt(const script::Object& object, const std::string& key, int32_t& out) {
    const script::Value* v = object.find(key);
    if (!v || !v->isNumber()) return false;
    out = v->asInt();  // NaN 0, clamped to int32, truncated
    return true;
}

bool fieldFloat(const script::Object& object, const std::string& key, float& out) {
    const script::Value* v = object.find(key);
    if (!v || !v->isNumber()) return false;
    // Unlike fieldInt, the float is passed through unchanged, so NaN can reach callers;
    // writePlayerEntity handles that for health.
    out = v->asFloat();
    return true;
}

bool fieldVec(const script::Object& object, const std::string& key, std::array<float, 3>& out) {
    const script::Value* v = object.find(key);
    // Only a Vec3 value counts; a number or string leaves `out` untouched and returns false.
    if (!v || !v->is<script::Vec3>()) return false;
    out = v->get<script::Vec3>();
    return true;
}

std::string fieldText(const script::Object& object, const std::string& key) {
    const script::Value* v = object.find(key);
    if (!v || v->isUndefined()) return {};
    if (v->is<std::string>()) return v->get<std::string>();
    // Non-string values are converted with their own text form, so a number field still yields
    // text.
    return v->toString();
}

std::string fieldString(const script::Object& object, const std::string& key) {
    const script::Value* v = object.find(key);
    // Unlike fieldText, a non-string value such as a number yields empty text instead of being
    // converted.
    if (!v || !v->is<std::string>()) return {};
    return v->get<std::string>();
}

bool fieldIsString(const script::Object& object, const std::string& key) {
    const script::Value* v = object.find(key);
    return v && v->is<std::string>();
}

}  // namespace tlm::netgame::snap
