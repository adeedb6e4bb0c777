// Models attached to tags of an entity's model, and the entity's animation tree.

#include "game/world/builtin_errors.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game::general {

namespace {

using script::CallContext;
using script::Value;

// A tag argument lower-cased; empty when it is undefined.
std::string tagArg(const Value& tag) { return tag.isUndefined() ? std::string() : script::lower(tag.toString()); }

// The attachment at the index argument; the index is read before self is looked at.
const std::pair<std::string, std::string>& attachmentAt(World& world, const CallContext& c, const char* builtin) {
    const int32_t index = c.arg(0).asInt();
    const Entity* e = world.entityOf(c.self);
    // A non-entity self throws the same bad-index error as an out-of-range index.
    if (!e || index < 0 || static_cast<size_t>(index) >= e->attachments.size())
        throw std::runtime_error(badIndex(builtin));
    return e->attachments[static_cast<size_t>(index)];
}

}  // namespace

Value attach(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, onNonEntity("attach"));
    // The tag is stored lower-cased, while the model name keeps its case.
    e.attachments.emplace_back(c.arg(0).toString(), tagArg(c.arg(1)));
    world.entityIndex.gaveState(e);
    return {};
}

Value detach(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, onNonEntity("detach"));
    const std::string model = c.arg(0).toString();
    const std::string lowerModel = script::lower(model);
    const std::string tag = tagArg(c.arg(1));
    // Removes only the first match. The model compares case-insensitively. An empty tag matches
    // any tag, while a given tag must equal the stored lower-cased one.
    for (auto it = e.attachments.begin(); it != e.attachments.end(); ++it) {
        if (script::lower(it->first) != lowerModel) continue;
        if (!tag.empty() && it->second != tag) continue;
        e.attachments.erase(it);
        return {};
    }
    throw std::runtime_error("detach: model " + model + " is not attached");
}

Value detachAll(World& world, CallContext& c) {
    // A non-entity self is ignored, as in getattachsize, which reports 0 for it.
    if (Entity* e = world.entityOf(c.self)) e->attachments.clear();
    return {};
}

Value getAttachSize(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.self);
    return e ? static_cast<int32_t>(e->attachments.size()) : int32_t{0};
}

Value getAttachModelName(World& world, CallContext& c) {
    return attachmentAt(world, c, "getattachmodelname").first;
}

Value getAttachTagName(World& world, CallContext& c) {
    return attachmentAt(world, c, "getattachtagname").second;
}

Value useAnimTree(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    const Value& tree = c.arg(0);
    // A non-entity self or an undefined tree does nothing. Any other value that is not an animtree
    // throws.
    if (!e || tree.isUndefined()) return {};
    if (!tree.is<script::AnimTreeRef>()) throw std::runtime_error("type " + tree.typeName() + " is not an animtree");
    world.useAnimTree(*e, tree.get<script::AnimTreeRef>().name);
    return {};
}

Value stopUseAnimTree(World& world, CallContext& c) {
    if (Entity* e = world.entityOf(c.self)) {
        // Drops the state and the tree name together, so a later useanimtree with the same tree
        // builds a fresh state.
        e->animState.reset();
        e->animTree.clear();
    }
    return {};
}

}  // namespace tlm::game::general
