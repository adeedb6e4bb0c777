#include "assets/xanim.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/world/world.hpp"

#include <memory>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr float kDefaultBlendTime = 0.2f;

// One built-in of the set family: where the notify name and the knob-all root come from,
// and the knob and restart flags.
struct SetRow {
    const char* name;
    bool notifyFirst;
    bool knob;
    bool knobAll;
    bool restart;
};

constexpr SetRow kSetRows[] = {
    {"setanim", false, false, false, false},
    {"setanimrestart", false, false, false, true},
    {"setanimknob", false, true, false, false},
    {"setanimknobrestart", false, true, false, true},
    {"setanimknoball", false, true, true, false},
    {"setanimknoballrestart", false, true, true, true},
    {"setflaggedanim", true, false, false, false},
    {"setflaggedanimrestart", true, false, false, true},
    {"setflaggedanimknob", true, true, false, false},
    {"setflaggedanimknobrestart", true, true, false, true},
    {"setflaggedanimknoball", true, true, true, false},
    {"setflaggedanimknoballrestart", true, true, true, true},
};

// The entity that `self` names, which must have an animation state.
Entity& animatedSelf(const World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr || e->animState == nullptr) throw std::runtime_error("entity has no animtree");
    return *e;
}

// The node of the entity's tree that an animation argument names.
int animNode(const Entity& e, const Value& v) {
    if (!v.is<script::AnimRef>()) throw std::runtime_error("expected an animation, got " + v.typeName());
    const std::string& name = v.get<script::AnimRef>().name;
    const int node = e.animState->tree->find(name);
    if (node < 0) throw std::runtime_error("animation " + name + " is not in animtree " + e.animTree);
    return node;
}

// The animation named by an animation argument, through the library; null when missing.
const assets::XAnim* libraryAnim(World& world, const Value& v, const char* builtin) {
    if (!v.is<script::AnimRef>()) throw std::runtime_error(std::string(builtin) + " needs an animation");
    return world.animLibrary.anim(v.get<script::AnimRef>().name);
}

void setAnim(World& world, CallContext& c, const SetRow& row) {
    Entity& e = animatedSelf(world, c);
    uint64_t next = 0;
    AnimState::SetArgs args;
    args.knob = row.knob;
    args.restart = row.restart;
    if (row.notifyFirst) args.notify = c.arg(next++).toString();
    const int node = animNode(e, c.arg(next++));
    if (row.knobAll) args.knobAllRoot = animNode(e, c.arg(next++));
    for (float* target : {&args.goalWeight, &args.blendTime, &args.rate}) {
        const Value& v = c.arg(next++);
        if (!v.isUndefined()) *target = v.asFloat();
    }
    e.animState->set(node, args);
    world.postSetAnimUpdate(e);
}

}  // namespace

void World::useAnimTree(Entity& e, const std::string& name) {
    const AnimTree* tree = animLibrary.tree(name);
    if (tree == nullptr) throw std::runtime_error("unknown animtree " + name);
    if (e.animTree == tree->name && e.animState != nullptr) return;  // running animations survive
    e.animTree = tree->name;
    e.animState = std::make_unique<AnimState>(*tree, animLibrary);
    entityIndex.gaveState(e);
}

void World::registerAnimBuiltins() {
    for (const SetRow& row : kSetRows) {
        vm.registerBuiltin(row.name, [this, &row](CallContext& c) -> Value {
            setAnim(*this, c, row);
            return {};
        });
    }
    vm.registerBuiltin("clearanim", [this](CallContext& c) -> Value {
        Entity& e = animatedSelf(*this, c);
        const int node = animNode(e, c.arg(0));
        const float blendTime = c.arg(1).isUndefined() ? kDefaultBlendTime : c.arg(1).asFloat();
        e.animState->clear(node, blendTime);
        return {};
    });
    vm.registerBuiltin("getanimtime", [this](CallContext& c) -> Value {
        Entity& e = animatedSelf(*this, c);
        return Value(e.animState->nodes[static_cast<size_t>(animNode(e, c.arg(0)))].time);
    });
    vm.registerBuiltin("getanimlength", [this](CallContext& c) -> Value {
        const assets::XAnim* anim = libraryAnim(*this, c.arg(0), "getanimlength");
        if (anim == nullptr || anim->frameRate < 1 || anim->frameCount < 2) return Value(0.0f);
        // Frames minus one over the rate, for looping animations too.
        return Value(static_cast<float>(anim->frameCount - 1) / static_cast<float>(anim->frameRate));
    });
    vm.registerBuiltin("animhasnotetrack", [this](CallContext& c) -> Value {
        const assets::XAnim* anim = libraryAnim(*this, c.arg(0), "animhasnotetrack");
        const std::string note = script::lower(c.arg(1).toString());
        if (anim == nullptr) return Value(0);
        for (const assets::XAnimNote& n : anim->notes) {
            if (script::lower(n.name) == note) return Value(1);
        }
        return Value(0);
    });
}

}  // namespace tlm::game
