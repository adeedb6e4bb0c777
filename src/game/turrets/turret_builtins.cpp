/*
 * Implements the script built-ins for turrets and use hints, each a function taking the world and
 * a call context and returning a script value, gathered in kTurretRows and registered by
 * registerTurretBuiltins. Most turret calls resolve the called-on entity's turret state through
 * turretOf and read or write one field or flag of it. The actor calls work through the actor's
 * usedTurret reference, which useTurret sets and stopUseTurret empties, and through the turret's
 * owner, which must match for ownedTurret to return it. Hint strings live in a world table of
 * texts whose slot numbers go on the entity, and each change copies the table to the level object
 * so hintStringsFromLevel can refill it.
 */
#include "game/turrets/turret_builtins.hpp"

#include "game/turrets/turret_aim.hpp"
#include "game/turrets/turret_fire.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/messages.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/require_actor.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <iostream>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr const char* kNotAnActor = "not an actor";
constexpr const char* kNotATurret = "entity is not a turret";
constexpr size_t kHintStringMaxLength = 1024;

// The turretOf result is dropped; the call is made for what it does with a self that has no
// turret, before the entity is dereferenced.
Entity& turretSelf(World& world, const CallContext& c) {
    turretOf(world, c.self);
    return *world.entityOf(c.self);
}

Entity& actorSelf(World& world, const CallContext& c) { return requireActor(world, c.self, kNotAnActor); }

// Unlike turretOf, which works on the called-on entity, this checks a passed argument and throws
// distinct errors for a non-entity and for an entity without turret state.
Entity& turretArgument(World& world, const Value& v) {
    Entity* e = world.entityOf(v);
    if (e == nullptr) throw std::runtime_error(kNotAnEntity);
    if (!e->turret) throw std::runtime_error(kNotATurret);
    return *e;
}

// A null entity gives undefined.
Value objectOrUndefined(Entity* e) { return e ? Value(e->object) : Value(); }

// An empty reference and a reference whose entity no longer resolves through entityOf both give
// undefined.
Value resolvedObject(World& world, const std::shared_ptr<script::Object>& ref) {
    return ref ? objectOrUndefined(world.entityOf(Value(ref))) : Value();
}

// The turret may be used by the actor: it is free, or the actor already holds it.
bool usableBy(const Entity& actor, const Entity& turret) {
    const TurretState& t = *turret.turret;
    // Holding needs both links: the actor's reference must name this turret and the turret's owner
    // must be this actor.
    return !t.inUse || (actor.usedTurret == turret.object && t.owner == actor.object);
}

// The entity of the actor's turret reference when the actor owns that turret.
Entity* ownedTurret(World& world, const Entity& actor) {
    Entity* e = actor.usedTurret ? world.entityOf(Value(actor.usedTurret)) : nullptr;
    return e && e->turret && e->turret->owner == actor.object ? e : nullptr;
}

// The arc setters clamp negatives to zero with this before applying their sign.
float nonNegative(float v) { return v < 0.0f ? 0.0f : v; }

// Argument 1 sets the origin only when it is a vector; otherwise the origin is left as spawnEntity
// made it. Argument 2 is passed as text to initTurret.
Value spawnTurret(World& world, CallContext& c) {
    Entity* e = world.spawnEntity(c.arg(0).toString());
    if (c.arg(1).is<Vec3>()) e->object->set("origin", c.arg(1));
    initTurret(world, *e, c.arg(2).toString());
    return Value(e->object);
}

Value setMode(World& world, CallContext& c) {
    TurretState& t = turretOf(world, c.self);
    const std::string mode = c.arg(0).toString();
    static constexpr std::array<const char*, 4> kModes = {"manual", "manual_ai", "auto_nonai", "auto_ai"};
    // The mode's index in the list is the value stored in the mode bits: for example "auto_nonai"
    // clears the masked bits and ORs in 2. Matching is exact and case-sensitive; any other text
    // throws and leaves the flags unchanged.
    for (uint32_t i = 0; i < kModes.size(); ++i) {
        if (mode == kModes[i]) {
            t.flags = (t.flags & ~kTurretModeMask) | i;
            return {};
        }
    }
    throw std::runtime_error("unknown turret mode " + mode);
}

Value getTurretOwner(World& world, CallContext& c) {
    const TurretState& t = turretOf(world, c.self);
    // Undefined while the turret is not in use, even when an owner reference is still stored.
    return t.inUse ? resolvedObject(world, t.owner) : Value();
}

Value isTurretActive(World& world, CallContext& c) {
    // Takes the turret as argument 0 rather than the called-on entity, and answers 1 or 0 as an
    // integer.
    Entity* e = world.entityOf(c.arg(0));
    if (e == nullptr || !e->turret) throw std::runtime_error(kNotATurret);
    return Value(int32_t{e->turret->inUse ? 1 : 0});
}

Value startFiring(World& world, CallContext& c) {
    turretOf(world, c.self).flags |= kTurretScriptFire;
    return {};
}

Value stopFiring(World& world, CallContext& c) {
    turretOf(world, c.self).flags &= ~kTurretScriptFire;
    return {};
}

Value isFiringTurret(World& world, CallContext& c) {
    // Any fire state other than kTurretIdle counts as firing.
    return Value(int32_t{turretOf(world, c.self).fireState != kTurretIdle ? 1 : 0});
}

Value setTargetEntity(World& world, CallContext& c) {
    TurretState& t = turretOf(world, c.self);
    Entity* target = world.entityOf(c.arg(0));
    // A non-entity argument throws before the current script target is touched.
    if (target == nullptr) throw std::runtime_error(kNotAnEntity);
    t.scriptTarget = target->object;
    return {};
}

Value clearTargetEntity(World& world, CallContext& c) {
    turretOf(world, c.self).scriptTarget.reset();
    return {};
}

Value getTurretTarget(World& world, CallContext& c) {
    const TurretState& t = turretOf(world, c.self);
    // The aim target is reported only while kTurretHasAim is set; otherwise undefined even if
    // aimTarget still holds a reference.
    return (t.flags & kTurretHasAim) ? resolvedObject(world, t.aimTarget) : Value();
}

Value setAiSpread(World& world, CallContext& c) {
    turretOf(world, c.self).aiSpread = c.arg(0).asFloat();
    return {};
}

Value setConvergenceTime(World& world, CallContext& c) {
    TurretState& t = turretOf(world, c.self);
    // With one argument the axis is yaw; an axis other than yaw or pitch throws without changing
    // either time.
    const std::string axis = c.argc > 1 ? c.arg(1).toString() : std::string("yaw");
    if (axis == "yaw") t.yawConvergenceTime = c.arg(0).asFloat();
    else if (axis == "pitch") t.pitchConvergenceTime = c.arg(0).asFloat();
    else throw std::runtime_error("setconvergencetime: axis must be \"yaw\" or \"pitch\"");
    return {};
}

Value setSuppressionTime(World& world, CallContext& c) {
    turretOf(world, c.self).suppressionTime = c.arg(0).asFloat();
    return {};
}

Value setTurretTeam(World& world, CallContext& c) {
    TurretState& t = turretOf(world, c.self);
    const std::string team = c.arg(0).toString();
    // Only the exact lowercase names are accepted.
    if (team == "axis") t.team = kTurretTeamAxis;
    else if (team == "allies") t.team = kTurretTeamAllies;
    else throw std::runtime_error("bad team " + team);
    return {};
}

Value setTurretIgnoreGoals(World& world, CallContext& c) {
    TurretState& t = turretOf(world, c.self);
    // Any truthy argument sets the flag; a falsy one clears it.
    if (c.arg(0).truthy()) t.flags |= kTurretIgnoreGoals;
    else t.flags &= ~kTurretIgnoreGoals;
    return {};
}

Value makeTurretUsable(World& world, CallContext& c) {
    turretOf(world, c.self).flags |= kTurretUsable;
    return {};
}

Value makeTurretUnusable(World& world, CallContext& c) {
    turretOf(world, c.self).flags &= ~kTurretUsable;
    return {};
}

// Only these two classnames accept hint_inherit, and in setHintString they are the non-actor
// entities allowed a hint string.
bool isHintTrigger(const Entity* e) {
    return e != nullptr && (e->classname == "trigger_use" || e->classname == "trigger_use_touch");
}

Value setCursorHint(World& world, CallContext& c) {
    const std::string text = c.arg(0).toString();
    // Self must be an object; the hint is written as a key on it, whether or not it resolves to an
    // entity.
    if (!c.self.is<script::ObjectPtr>()) throw std::runtime_error(kNotAnEntity);
    script::Object& self = *c.self.asObject();
    // hint_inherit, matched in any case, stores -1 and is accepted only on use triggers; elsewhere
    // it falls through to the table below and throws.
    if (isHintTrigger(world.entityOf(c.self)) && util::asciiLower(text) == "hint_inherit") {
        keys::kCursorHint.set(self, -1);
        return {};
    }
    static constexpr std::array<const char*, 4> kHints = {"hint_none", "hint_activate", "hint_health",
                                                          "hint_friendly"};
    const std::string lower = util::asciiLower(text);
    // Stored hint values are the list index plus one, so hint_none is 1 and hint_friendly is 4,
    // which keeps them apart from the -1 of inherit.
    for (size_t i = 0; i < kHints.size(); ++i) {
        if (lower == kHints[i]) {
            keys::kCursorHint.set(self, static_cast<int32_t>(i + 1));
            return {};
        }
    }
    throw std::runtime_error(text + " is not a valid hint type. See above for list of valid hint types");
}

// The slot of the text in the hint table, taking the first free one.
int32_t hintSlot(World& world, const std::string& text) {
    HintStringTable& table = world.weapons.hintStrings;
    // Slots fill from 0 upward without gaps, so the first empty slot means the text is not stored
    // earlier. Example: with "a" and "b" stored, "b" returns 1 and "c" is written to slot 2 and
    // returns 2. When every slot holds other text it throws.
    for (size_t i = 0; i < table.texts.size(); ++i) {
        if (table.texts[i].empty()) {
            table.texts[i] = text;
            return static_cast<int32_t>(i);
        }
        if (table.texts[i] == text) return static_cast<int32_t>(i);
    }
    throw std::runtime_error("Too many different hintstring values. Max allowed is " +
                             std::to_string(kHintStringCount) + " different strings");
}

// Keeps the table in the level object, which saves carry.
void hintStringsToLevel(World& world) {
    script::ArrayPtr array = world.vm.newArray();
    const HintStringTable& table = world.weapons.hintStrings;
    // Copies the filled prefix, stopping at the first empty slot, into a new array under integer
    // keys, replacing the previous copy on the level object.
    for (size_t i = 0; i < table.texts.size() && !table.texts[i].empty(); ++i)
        array->setInt(static_cast<int32_t>(i), Value(table.texts[i]));
    keys::kHintStrings.set(*world.vm.level, Value(array));
}

Value setHintString(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr) throw std::runtime_error(kNotAnEntity);
    if (!isHintTrigger(e) && !e->isActor)
        throw std::runtime_error("The setHintString command only works on trigger_use entities and actors.\n");
    if (c.argc == 0) throw std::runtime_error("parameter 1 does not exist");
    // An empty text as the first argument clears the hint key whatever other arguments follow, and
    // no table slot is used.
    if (c.arg(0).is<std::string>() && c.arg(0).asString().empty()) {
        keys::kHintString.clear(*e->object);
        return {};
    }
    std::vector<HintArg> parts;
    for (uint64_t i = 0; i < c.argc; ++i) {
        const Value& v = c.arg(i);
        HintArg part;
        // A localized string contributes its key with the localized flag set; every other value is
        // converted with toString.
        part.localized = v.is<script::LocalizedString>();
        part.text = part.localized ? v.get<script::LocalizedString>().key : v.toString();
        parts.push_back(std::move(part));
    }
    std::string error;
    // The loc_warnings and loc_warningsAsErrors cvars are read as nonzero flags, and the result is
    // capped at kHintStringMaxLength. A reported error is only printed to stderr; the built text
    // is still stored.
    const std::string text =
        buildHintString(parts, "Hint String", world.cvarFloat("loc_warnings", 0.0f) != 0.0f,
                        world.cvarFloat("loc_warningsAsErrors", 0.0f) != 0.0f, &error, kHintStringMaxLength);
    if (!error.empty()) std::cerr << error;
    const int32_t slot = hintSlot(world, text);
    // The level copy is refreshed on every call, even when the text was already in the table.
    hintStringsToLevel(world);
    keys::kHintString.set(*e->object, Value(slot));
    return {};
}

Value setRightArc(World& world, CallContext& c) {
    // Right and top arcs are stored as negative bounds and left and bottom as positive ones,
    // matching the ranges rightArc <= yaw <= leftArc and topArc <= pitch <= bottomArc that
    // turretObstruction checks. Example: setrightarc 45 stores -45, and setrightarc -10 stores 0.
    turretOf(world, c.self).rightArc = -nonNegative(c.arg(0).asFloat());
    return {};
}

Value setLeftArc(World& world, CallContext& c) {
    turretOf(world, c.self).leftArc = nonNegative(c.arg(0).asFloat());
    return {};
}

Value setTopArc(World& world, CallContext& c) {
    turretOf(world, c.self).topArc = -nonNegative(c.arg(0).asFloat());
    return {};
}

Value setBottomArc(World& world, CallContext& c) {
    turretOf(world, c.self).bottomArc = nonNegative(c.arg(0).asFloat());
    return {};
}

Value setDefaultDropPitch(World& world, CallContext& c) {
    // Stored as given, with no clamping or sign change, unlike the arcs.
    turretOf(world, c.self).defaultDropPitch = c.arg(0).asFloat();
    return {};
}

Value restoreDropPitch(World& world, CallContext& c) {
    restoreDefaultDropPitch(world, turretSelf(world, c));
    return {};
}

Value shootTurretBuiltin(World& world, CallContext& c) {
    shootTurret(world, turretSelf(world, c));
    return {};
}

Value canUseTurret(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    // Self must be an actor and argument 0 a turret; the answer is 1 when the turret is free or
    // already held by this actor.
    return Value(int32_t{usableBy(actor, turretArgument(world, c.arg(0))) ? 1 : 0});
}

Value useTurret(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    Entity& turret = turretArgument(world, c.arg(0));
    // A refused request also empties any earlier turret reference the actor had.
    if (!usableBy(actor, turret)) {
        actor.usedTurret.reset();
        return Value(int32_t{0});
    }
    // Only the actor's reference is set here; the turret's inUse and owner are not changed by this
    // call.
    actor.usedTurret = turret.object;
    return Value(int32_t{1});
}

Value stopUseTurret(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    // The turret is released only when this actor owns it; the reference is emptied either way.
    if (Entity* turret = ownedTurret(world, actor)) releaseTurret(world, *turret);
    actor.usedTurret.reset();
    return {};
}

// Undefined unless the actor's referenced turret names this actor as its owner.
Value getTurret(World& world, CallContext& c) { return objectOrUndefined(ownedTurret(world, actorSelf(world, c))); }

Value setTurretAnim(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    const Value& v = c.arg(0);
    if (!v.is<script::AnimRef>()) throw std::runtime_error("expected an animation, got " + v.typeName());
    const std::string& name = v.get<script::AnimRef>().name;
    // An actor without anim state gives -1, and so the same not-in-animtree error as an unknown
    // name.
    const int node = actor.animState ? actor.animState->tree->find(name) : -1;
    if (node < 0) throw std::runtime_error("animation " + name + " is not in animtree " + actor.animTree);
    // The node and the set flag are written only after the lookup succeeds.
    actor.turretAnimNode = node;
    actor.turretAnimSet = true;
    return {};
}

// Each row pairs a lowercase script name with its handler; registerTurretBuiltins registers the
// whole list.
constexpr BuiltinRow kTurretRows[] = {
    {"spawnturret", spawnTurret},
    {"setmode", setMode},
    {"getturretowner", getTurretOwner},
    {"isturretactive", isTurretActive},
    {"startfiring", startFiring},
    {"stopfiring", stopFiring},
    {"isfiringturret", isFiringTurret},
    {"settargetentity", setTargetEntity},
    {"cleartargetentity", clearTargetEntity},
    {"getturrettarget", getTurretTarget},
    {"setaispread", setAiSpread},
    {"setconvergencetime", setConvergenceTime},
    {"setsuppressiontime", setSuppressionTime},
    {"setturretteam", setTurretTeam},
    {"setturretignoregoals", setTurretIgnoreGoals},
    {"maketurretusable", makeTurretUsable},
    {"setcursorhint", setCursorHint},
    {"sethintstring", setHintString},
    {"maketurretunusable", makeTurretUnusable},
    {"setrightarc", setRightArc},
    {"setleftarc", setLeftArc},
    {"settoparc", setTopArc},
    {"setbottomarc", setBottomArc},
    {"setdefaultdroppitch", setDefaultDropPitch},
    {"restoredefaultdroppitch", restoreDropPitch},
    {"shootturret", shootTurretBuiltin},
    {"canuseturret", canUseTurret},
    {"useturret", useTurret},
    {"stopuseturret", stopUseTurret},
    {"getturret", getTurret},
    {"setturretanim", setTurretAnim},
};
// Fails the build when a row is added or removed without updating this count.
static_assert(std::size(kTurretRows) == 31);

}  // namespace

void registerTurretBuiltins(World& world) { registerRows(world, kTurretRows); }

void hintStringsFromLevel(World& world) {
    HintStringTable& table = world.weapons.hintStrings;
    // The table is cleared first, so a level object without a stored array leaves every slot
    // empty. Entries are read from key 0 up and stop at the first missing or non-text one, keeping
    // the slots gap-free as hintSlot expects.
    table = HintStringTable{};
    const Value stored = keys::kHintStrings.value(*world.vm.level);
    if (!stored.is<script::ArrayPtr>()) return;
    const script::Array& array = *stored.get<script::ArrayPtr>();
    for (size_t i = 0; i < table.texts.size(); ++i) {
        const Value* text = array.get(script::ArrayKey::ofInt(static_cast<int32_t>(i)));
        if (text == nullptr || !text->is<std::string>()) break;
        table.texts[i] = text->asString();
    }
}

}  // namespace tlm::game
