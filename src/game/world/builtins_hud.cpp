/*
 * Script built-ins that create HUD elements and set what they show and how they change. Each
 * handler takes the element from the call's self and writes its arguments onto that object:
 * internal state goes through the key constants, and script-visible fields use plain names.
 * newHudElem gives a new object a default position, alpha, colour, alignment and sort, then
 * appends it to world.ui.hudElements; destroy frees the object and removes it from that list.
 * setShader clears the text, while setText, setValue and the timer setters clear the shader. The
 * fade, move and scale calls record the current level time, a duration in milliseconds and the
 * values the transition starts from. kHudRows binds every handler to its script name.
 */
#include "game/world/builtin_rows.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <utility>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The level time as HUD element fields hold it.
float hudNow(const World& world) { return static_cast<float>(world.levelTime); }

// A size argument as passed, or the integer 0 when absent.
Value sizeArg(const CallContext& c, uint64_t i) { return i < c.argc ? c.arg(i) : Value(int32_t{0}); }

// The end time is the current level time plus the argument in seconds times 1000, kept as a float.
// For example, a level time of 5000 and an argument of 2.5 give 7500. The up flag is only written
// when `up` is true.
Value setTimer(const World& world, CallContext& c, bool up) {
    script::Object& hud = *c.self.asObject();
    keys::kTimerEnd.set(hud, hudNow(world) + c.arg(0).asFloat() * 1000.0f);
    if (up) keys::kTimerUp.set(hud, true);
    keys::kShader.clear(hud);
    return {};
}

// The clock form rounds both times to whole milliseconds. Argument 1 is the clock's duration and
// argument 2 is its shader. The optional arguments 3 and 4 are the width and height, which default
// to the integer 0. Unlike setTimer, it writes the up flag in both directions and clears the text
// instead of the shader.
Value setClock(const World& world, CallContext& c, bool up) {
    script::Object& hud = *c.self.asObject();
    keys::kTimerEnd.set(hud, hudNow(world) + static_cast<float>(roundedMilliseconds(c.arg(0).asFloat())));
    keys::kClockDuration.set(hud, roundedMilliseconds(c.arg(1).asFloat()));
    keys::kClockUp.set(hud, up);
    keys::kShader.set(hud, c.arg(2).toString());
    keys::kWidth.set(hud, sizeArg(c, 3));
    keys::kHeight.set(hud, sizeArg(c, 4));
    keys::kText.clear(hud);
    return {};
}

// The keys of one kind of transition: its start time, duration and the two start values.
struct HudTransition {
    ObjectKey<float> start;
    ObjectKey<float> time;
    ObjectKey<Value> first;
    ObjectKey<Value> second;
};
// Each table names the four keys of one transition kind, so startTransition can serve fade, move
// and scale alike. A fade's start values are alpha and colour, a move's are x and y, and a scale's
// are width and height.
constexpr HudTransition kFadeKeys{keys::kFadeStart, keys::kFadeTime, keys::kFadeAlpha, keys::kFadeColor};
constexpr HudTransition kMoveKeys{keys::kMoveStart, keys::kMoveTime, keys::kMoveX, keys::kMoveY};
constexpr HudTransition kScaleKeys{keys::kScaleStart, keys::kScaleTime, keys::kScaleWidth, keys::kScaleHeight};

// Records the start of a transition from the two values.
Value startTransition(const World& world, CallContext& c, const HudTransition& transition, Value first,
                      Value second) {
    // Argument 0 is the duration in seconds, stored in milliseconds; 0.5 becomes 500. The start
    // time is the level time at the moment of the call.
    script::Object& hud = *c.self.asObject();
    transition.start.set(hud, hudNow(world));
    transition.time.set(hud, c.arg(0).asFloat() * 1000.0f);
    transition.first.set(hud, std::move(first));
    transition.second.set(hud, std::move(second));
    return {};
}

// The normal, client and team creation names all map here, so every element gets the same defaults
// and is tracked in the same list. The object itself is returned to the script as its handle.
Value newHudElem(World& world, CallContext&) {
    script::ObjectPtr hud = world.vm.newObject("hudelem");
    hud->set("x", 0.0f);
    hud->set("y", 0.0f);
    hud->set("alpha", 1.0f);
    hud->set("color", Vec3{1.0f, 1.0f, 1.0f});
    hud->set("fontscale", 1.0f);
    hud->set("alignx", "left");
    hud->set("aligny", "top");
    hud->set("horzalign", "left");
    hud->set("vertalign", "top");
    hud->set("sort", 0.0f);
    world.ui.hudElements.push_back(hud);
    return hud;
}

Value setShader(World&, CallContext& c) {
    script::Object& hud = *c.self.asObject();
    keys::kShader.set(hud, c.arg(0).toString());
    keys::kWidth.set(hud, sizeArg(c, 1));
    keys::kHeight.set(hud, sizeArg(c, 2));
    keys::kText.clear(hud);
    return {};
}

Value setText(World&, CallContext& c) {
    script::Object& hud = *c.self.asObject();
    keys::kText.set(hud, c.arg(0));
    keys::kShader.clear(hud);
    return {};
}

Value setValue(World&, CallContext& c) {
    script::Object& hud = *c.self.asObject();
    keys::kValue.set(hud, c.arg(0));
    keys::kShader.clear(hud);
    return {};
}

Value setTimerDown(World& world, CallContext& c) { return setTimer(world, c, false); }

Value setTimerUp(World& world, CallContext& c) { return setTimer(world, c, true); }

Value setClockDown(World& world, CallContext& c) { return setClock(world, c, false); }

Value setClockUp(World& world, CallContext& c) { return setClock(world, c, true); }

Value fadeOverTime(World& world, CallContext& c) {
    const script::Object& hud = *c.self.asObject();
    // The start values are the alpha and colour the element has when the call is made.
    return startTransition(world, c, kFadeKeys, hud.get("alpha"), hud.get("color"));
}

Value moveOverTime(World& world, CallContext& c) {
    const script::Object& hud = *c.self.asObject();
    return startTransition(world, c, kMoveKeys, hud.get("x"), hud.get("y"));
}

Value scaleOverTime(World& world, CallContext& c) {
    script::Object& hud = *c.self.asObject();
    // The old width and height are captured as start values before arguments 1 and 2 overwrite
    // them. Reversing these steps would make the start values equal the targets.
    startTransition(world, c, kScaleKeys, keys::kWidth.value(hud), keys::kHeight.value(hud));
    keys::kWidth.set(hud, c.arg(1));
    keys::kHeight.set(hud, c.arg(2));
    return {};
}

Value destroy(World& world, CallContext& c) {
    // A self that is not an object, or is a null object, is ignored without error.
    if (!c.self.is<script::ObjectPtr>() || !c.self.asObject()) return {};
    const script::ObjectPtr hud = c.self.asObject();
    // The freed check keeps a second destroy from freeing the object again, while the erase still
    // runs each time.
    if (!hud->freed) world.vm.freeObject(hud);
    std::erase(world.ui.hudElements, hud);
    return {};
}

// Several script names share one handler; the tenths timers behave exactly like the whole-second
// ones.
constexpr BuiltinRow kHudRows[] = {
    {"newhudelem", newHudElem},
    {"newclienthudelem", newHudElem},
    {"newteamhudelem", newHudElem},
    {"setshader", setShader},
    {"settext", setText},
    {"setvalue", setValue},
    {"settimer", setTimerDown},
    {"settenthstimer", setTimerDown},
    {"settimerup", setTimerUp},
    {"settenthstimerup", setTimerUp},
    {"setclock", setClockDown},
    {"setclockup", setClockUp},
    {"fadeovertime", fadeOverTime},
    {"moveovertime", moveOverTime},
    {"scaleovertime", scaleOverTime},
    {"destroy", destroy},
};

}  // namespace

void World::registerHudBuiltins() { registerRows(*this, kHudRows); }

}  // namespace tlm::game
