/*
 * Implements the animation built-ins and World's animation-tree selection. Each entity built-in
 * first resolves self to an entity that holds an animation state. It then turns animation
 * arguments into node indices of that state's tree through animNode. The twelve set variants share
 * setAnimWith and differ only in the flag mask passed as a template argument. An entity needs a
 * state, such as useAnimTree creates, before those built-ins work on it. getanimlength and
 * animhasnotetrack instead read animations from the world's library by name and need no state.
 */
#include "assets/xanim.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/world/anim_args.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <memory>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr float kDefaultBlendTime = 0.2f;

// The flags of the set family: the notify name comes first, the knob and knob-all flags
// (knob-all takes the root as its next argument) and the restart flag.
constexpr uint32_t kNotifyFirst = 1;
constexpr uint32_t kKnob = 2;
constexpr uint32_t kKnobAll = 4;
constexpr uint32_t kRestart = 8;

// The entity that `self` names, which must have an animation state.
Entity& animatedSelf(const World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr || e->animState == nullptr) throw std::runtime_error("entity has no animtree");
    return *e;
}

// The animation named by an animation argument, through the library; null when missing.
const assets::XAnim* libraryAnim(World& world, const Value& v, const char* builtin) {
    if (!v.is<script::AnimRef>()) throw std::runtime_error(std::string(builtin) + " needs an animation");
    // Looks up by the reference's name only. The entity's tree is not consulted, so self need not
    // be animated.
    return world.animLibrary.anim(v.get<script::AnimRef>().name);
}

Value setAnimWith(World& world, const CallContext& c, uint32_t flags) {
    Entity& e = animatedSelf(world, c);
    // next walks the arguments in this order: the optional notify name, the node, the optional
    // knob-all root, then goal weight, blend time and rate; e.g. with kNotifyFirst | kKnob |
    // kKnobAll the animation is argument 1, the root argument 2 and the weight argument 3.
    uint64_t next = 0;
    AnimState::SetArgs args;
    args.knob = (flags & kKnob) != 0;
    args.restart = (flags & kRestart) != 0;
    if (flags & kNotifyFirst) args.notify = c.arg(next++).toString();
    const int node = animNode(e, c.arg(next++));
    if (flags & kKnobAll) args.knobAllRoot = animNode(e, c.arg(next++));
    for (float* target : {&args.goalWeight, &args.blendTime, &args.rate}) {
        const Value& v = c.arg(next++);
        // Undefined trailing arguments keep the SetArgs defaults.
        if (!v.isUndefined()) *target = v.asFloat();
    }
    e.animState->set(node, args);
    world.postSetAnimUpdate(e);
    return {};
}

template <uint32_t kFlags>
Value setAnim(World& world, CallContext& c) {
    return setAnimWith(world, c, kFlags);
}

Value clearAnim(World& world, CallContext& c) {
    Entity& e = animatedSelf(world, c);
    const int node = animNode(e, c.arg(0));
    // An undefined blend time uses kDefaultBlendTime.
    const float blendTime = c.arg(1).isUndefined() ? kDefaultBlendTime : c.arg(1).asFloat();
    e.animState->clear(node, blendTime);
    return {};
}

Value getAnimTime(World& world, CallContext& c) {
    Entity& e = animatedSelf(world, c);
    // Indexes the state's nodes with the tree node number that animNode returns.
    return Value(e.animState->nodes[static_cast<size_t>(animNode(e, c.arg(0)))].time);
}

Value getAnimLength(World& world, CallContext& c) {
    const assets::XAnim* anim = libraryAnim(world, c.arg(0), "getanimlength");
    // Missing animations, rates below 1 and animations with fewer than two frames give 0.0; e.g.
    // 31 frames at rate 30 give 1.0.
    if (anim == nullptr || anim->frameRate < 1 || anim->frameCount < 2) return Value(0.0f);
    // Frames minus one over the rate, for looping animations too.
    return Value(static_cast<float>(anim->frameCount - 1) / static_cast<float>(anim->frameRate));
}

Value animHasNotetrack(World& world, CallContext& c) {
    const assets::XAnim* anim = libraryAnim(world, c.arg(0), "animhasnotetrack");
    // Matching ignores case on both sides.
    const std::string note = script::lower(c.arg(1).toString());
    if (anim == nullptr) return Value(0);
    for (const assets::XAnimNote& n : anim->notes) {
        if (script::lower(n.name) == note) return Value(1);
    }
    return Value(0);
}

constexpr BuiltinRow kAnimRows[] = {
    {"setanim", setAnim<0>},
    {"setanimrestart", setAnim<kRestart>},
    {"setanimknob", setAnim<kKnob>},
    {"setanimknobrestart", setAnim<kKnob | kRestart>},
    {"setanimknoball", setAnim<kKnob | kKnobAll>},
    {"setanimknoballrestart", setAnim<kKnob | kKnobAll | kRestart>},
    {"setflaggedanim", setAnim<kNotifyFirst>},
    {"setflaggedanimrestart", setAnim<kNotifyFirst | kRestart>},
    {"setflaggedanimknob", setAnim<kNotifyFirst | kKnob>},
    {"setflaggedanimknobrestart", setAnim<kNotifyFirst | kKnob | kRestart>},
    {"setflaggedanimknoball", setAnim<kNotifyFirst | kKnob | kKnobAll>},
    {"setflaggedanimknoballrestart", setAnim<kNotifyFirst | kKnob | kKnobAll | kRestart>},
    {"clearanim", clearAnim},
    {"getanimtime", getAnimTime},
    {"getanimlength", getAnimLength},
    {"animhasnotetrack", animHasNotetrack},
};

}  // namespace

int animNode(const Entity& e, const Value& v) {
    if (!v.is<script::AnimRef>()) throw std::runtime_error("expected an animation, got " + v.typeName());
    const std::string& name = v.get<script::AnimRef>().name;
    // find returns a negative number when the name is not in the tree.
    const int node = e.animState->tree->find(name);
    if (node < 0) throw std::runtime_error("animation " + name + " is not in animtree " + e.animTree);
    return node;
}

void World::useAnimTree(Entity& e, const std::string& name) {
    const AnimTree* tree = animLibrary.tree(name);
    if (tree == nullptr) throw std::runtime_error("unknown animtree " + name);
    // Choosing the tree already in use, with an existing state, returns early and keeps running
    // animations. Any other call replaces the state and drops them.
    if (e.animTree == tree->name && e.animState != nullptr) return;  // running animations survive
    e.animTree = tree->name;
    e.animState = std::make_unique<AnimState>(*tree, animLibrary);
    entityIndex.gaveState(e);
}

void World::registerAnimBuiltins() { registerRows(*this, kAnimRows); }

}  // namespace tlm::game
