// The lists of assets a level uses, the precache built-ins and the model fields.

#include "game/weapons/weapon_cache.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

// Adds name to kind's list once, in first-use order. The set rejects duplicates and the vector
// keeps the order. Empty names are ignored.
void World::noteAsset(const std::string& kind, const std::string& name) {
    if (name.empty()) return;
    AssetNames& list = assetLists.usedAssets[kind];
    if (list.listed.insert(name).second) list.names.push_back(name);
}

namespace general {

using script::CallContext;
using script::Value;

namespace {

// A localized string's key; any other value's text.
std::string precacheName(const Value& name) {
    return name.is<script::LocalizedString>() ? name.get<script::LocalizedString>().key : name.toString();
}

// Records the first argument under kind. A call with no arguments records nothing, and every call
// returns an empty value.
Value recordPrecache(World& world, const CallContext& c, const char* kind) {
    if (c.argc == 0) return {};
    world.noteAsset(kind, precacheName(c.arg(0)));
    return {};
}

}  // namespace

// Also records the weapon's world and projectile models, when it has a definition.
Value precacheItem(World& world, CallContext& c) {
    recordPrecache(world, c, "precacheitem");
    if (c.argc == 0) return {};
    // An empty pointer, meaning no definition, skips the model entries.
    if (const std::shared_ptr<const WeaponDef>& def = weapon(world, precacheName(c.arg(0)))) {
        for (std::string_view key : {"worldmodel", "projectilemodel"}) {
            // Each key present in the definition records its value as a precached model.
            if (auto it = def->find(key); it != def->end()) world.noteAsset("precachemodel", it->second);
        }
    }
    return {};
}

Value precacheModel(World& world, CallContext& c) { return recordPrecache(world, c, "precachemodel"); }
Value precacheShader(World& world, CallContext& c) { return recordPrecache(world, c, "precacheshader"); }
Value precacheString(World& world, CallContext& c) { return recordPrecache(world, c, "precachestring"); }
Value precacheHeadIcon(World& world, CallContext& c) { return recordPrecache(world, c, "precacheheadicon"); }

Value setViewModel(World&, CallContext& c) {
    // A self that is not an object is ignored.
    if (c.self.is<script::ObjectPtr>()) keys::kViewModel.set(*c.self.asObject(), c.arg(0));
    return {};
}

Value setModel(World& world, CallContext& c) {
    c.self.asObject()->set("model", c.arg(0));
    if (world.isMultiplayer()) {
        const std::string model = c.arg(0).toString();
        // Records the model as precached only in multiplayer and only for names that do not start
        // with '*'; e.g. "*3" is skipped.
        if (!model.empty() && model[0] != '*') world.noteAsset("precachemodel", model);
    }
    return {};
}

Value getPartName(World& world, CallContext& c) {
    if (c.argc != 2) throw std::runtime_error("Incorrect usage for getpartname()");
    const assets::XModelParts* parts = world.skeleton(c.arg(0).toString());
    if (parts == nullptr) throw std::runtime_error("bad model");
    const int32_t index = c.arg(1).asInt();
    // The index must be from 0 to bones - 1; e.g. with 20 bones, index 20 throws "index out of
    // range (0 - 19)".
    const auto count = static_cast<int64_t>(parts->bones.size());
    if (index < 0 || index >= count)
        throw std::runtime_error("index out of range (0 - " + std::to_string(count - 1) + ")");
    return parts->bones[static_cast<size_t>(index)].name;
}

}  // namespace general
}  // namespace tlm::game
