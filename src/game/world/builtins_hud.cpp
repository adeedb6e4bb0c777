#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The level time as HUD element fields hold it.
float hudNow(const World& world) { return static_cast<float>(world.levelTime); }

// A size argument as passed, or the integer 0 when absent.
Value sizeArg(const CallContext& c, uint64_t i) { return i < c.argc ? c.arg(i) : Value(int32_t{0}); }


void setTimer(const World& world, CallContext& c, bool up) {
    script::Object& hud = *c.self.asObject();
    hud.set("$timerend", hudNow(world) + c.arg(0).asFloat() * 1000.0f);
    if (up) hud.set("$timerup", int32_t{1});
    hud.set("$shader", Value());
}

void setClock(const World& world, CallContext& c, bool up) {
    script::Object& hud = *c.self.asObject();
    hud.set("$timerend", hudNow(world) + static_cast<float>(roundedMilliseconds(c.arg(0).asFloat())));
    hud.set("$clockdur", roundedMilliseconds(c.arg(1).asFloat()));
    hud.set("$clockup", int32_t{up ? 1 : 0});
    hud.set("$shader", c.arg(2).toString());
    hud.set("$width", sizeArg(c, 3));
    hud.set("$height", sizeArg(c, 4));
    hud.set("$text", Value());
}

// Records the start of a transition: its start time, duration and the start values.
void startTransition(const World& world, CallContext& c, const char* prefix, const char* first,
                     const char* second, const char* firstField, const char* secondField) {
    script::Object& hud = *c.self.asObject();
    const std::string p = prefix;
    hud.set(p + "start", hudNow(world));
    hud.set(p + "time", c.arg(0).asFloat() * 1000.0f);
    hud.set(first, hud.get(firstField));
    hud.set(second, hud.get(secondField));
}

Value newHudElem(World& world, CallContext&) {
    script::ObjectPtr hud = world.vm.newObject("hudelem");
    hud->set("x", 0.0f);
    hud->set("y", 0.0f);
    hud->set("alpha", 1.0f);
    hud->set("color", script::Vec3{1.0f, 1.0f, 1.0f});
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
    hud.set("$shader", c.arg(0).toString());
    hud.set("$width", sizeArg(c, 1));
    hud.set("$height", sizeArg(c, 2));
    hud.set("$text", Value());
    return {};
}

Value setText(World&, CallContext& c) {
    script::Object& hud = *c.self.asObject();
    hud.set("$text", c.arg(0));
    hud.set("$shader", Value());
    return {};
}

Value setValue(World&, CallContext& c) {
    script::Object& hud = *c.self.asObject();
    hud.set("$value", c.arg(0));
    hud.set("$shader", Value());
    return {};
}

Value setTimerDown(World& world, CallContext& c) {
    setTimer(world, c, false);
    return {};
}

Value setTimerUp(World& world, CallContext& c) {
    setTimer(world, c, true);
    return {};
}

Value setClockDown(World& world, CallContext& c) {
    setClock(world, c, false);
    return {};
}

Value setClockUp(World& world, CallContext& c) {
    setClock(world, c, true);
    return {};
}

Value fadeOverTime(World& world, CallContext& c) {
    startTransition(world, c, "$fade", "$fadealpha", "$fadecolor", "alpha", "color");
    return {};
}

Value moveOverTime(World& world, CallContext& c) {
    startTransition(world, c, "$move", "$movex", "$movey", "x", "y");
    return {};
}

Value scaleOverTime(World& world, CallContext& c) {
    startTransition(world, c, "$scale", "$scalew", "$scaleh", "$width", "$height");
    script::Object& hud = *c.self.asObject();
    hud.set("$width", c.arg(1));
    hud.set("$height", c.arg(2));
    return {};
}

Value destroy(World& world, CallContext& c) {
    if (!c.self.is<script::ObjectPtr>() || !c.self.asObject()) return {};
    const script::ObjectPtr hud = c.self.asObject();
    if (!hud->freed) world.vm.freeObject(hud);
    std::erase(world.ui.hudElements, hud);
    return {};
}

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
