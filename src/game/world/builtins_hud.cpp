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

}  // namespace

void World::registerHudBuiltins() {
    const auto create = [this](CallContext&) -> Value {
        script::ObjectPtr hud = vm.newObject("hudelem");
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
        ui.hudElements.push_back(hud);
        return hud;
    };
    vm.registerBuiltin("newhudelem", create);
    vm.registerBuiltin("newclienthudelem", create);
    vm.registerBuiltin("newteamhudelem", create);
    vm.registerBuiltin("setshader", [](CallContext& c) -> Value {
        script::Object& hud = *c.self.asObject();
        hud.set("$shader", c.arg(0).toString());
        hud.set("$width", sizeArg(c, 1));
        hud.set("$height", sizeArg(c, 2));
        hud.set("$text", Value());
        return {};
    });
    vm.registerBuiltin("settext", [](CallContext& c) -> Value {
        script::Object& hud = *c.self.asObject();
        hud.set("$text", c.arg(0));
        hud.set("$shader", Value());
        return {};
    });
    vm.registerBuiltin("setvalue", [](CallContext& c) -> Value {
        script::Object& hud = *c.self.asObject();
        hud.set("$value", c.arg(0));
        hud.set("$shader", Value());
        return {};
    });
    const auto timer = [this](CallContext& c) -> Value {
        setTimer(*this, c, false);
        return {};
    };
    const auto timerUp = [this](CallContext& c) -> Value {
        setTimer(*this, c, true);
        return {};
    };
    vm.registerBuiltin("settimer", timer);
    vm.registerBuiltin("settenthstimer", timer);
    vm.registerBuiltin("settimerup", timerUp);
    vm.registerBuiltin("settenthstimerup", timerUp);
    vm.registerBuiltin("setclock", [this](CallContext& c) -> Value {
        setClock(*this, c, false);
        return {};
    });
    vm.registerBuiltin("setclockup", [this](CallContext& c) -> Value {
        setClock(*this, c, true);
        return {};
    });
    vm.registerBuiltin("fadeovertime", [this](CallContext& c) -> Value {
        startTransition(*this, c, "$fade", "$fadealpha", "$fadecolor", "alpha", "color");
        return {};
    });
    vm.registerBuiltin("moveovertime", [this](CallContext& c) -> Value {
        startTransition(*this, c, "$move", "$movex", "$movey", "x", "y");
        return {};
    });
    vm.registerBuiltin("scaleovertime", [this](CallContext& c) -> Value {
        startTransition(*this, c, "$scale", "$scalew", "$scaleh", "$width", "$height");
        script::Object& hud = *c.self.asObject();
        hud.set("$width", c.arg(1));
        hud.set("$height", c.arg(2));
        return {};
    });
    vm.registerBuiltin("destroy", [this](CallContext& c) -> Value {
        if (!c.self.is<script::ObjectPtr>() || !c.self.asObject()) return {};
        const script::ObjectPtr hud = c.self.asObject();
        if (!hud->freed) vm.freeObject(hud);
        std::erase(ui.hudElements, hud);
        return {};
    });
}

}  // namespace tlm::game
