/*
 * Rebuilds the collision world's entity clips from the live entities and decides each entity's
 * contents bits. Living or dying actors and players get an upright box at their origin, actor
 * corpses a fixed corpse box, and vehicles and vehicle corpses a collision map named by a
 * script_vehicle_collmap entity. Lookat triggers, fake-AI script models and solid script brush
 * models get their own shapes. Each call builds the full list and hands it over in one
 * setEntityClips call. Vehicle collision maps are cached both per vehicle and per model name, so
 * the entity scan runs once per model.
 */
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cstdlib>
#include <optional>

namespace tlm::game {

namespace {

constexpr uint32_t kActorContents = 0x4000;
constexpr uint32_t kPlayerContents = 0x2000000;
constexpr uint32_t kBrushModelContents = 0x1;
constexpr uint32_t kModelContents = 0x2080;
constexpr uint32_t kCollmapContents = 0x800000;
constexpr uint32_t kVehicleFlagContents = 0x200000;
constexpr uint32_t kLookatContents = 0x20000000;
constexpr uint32_t kCorpseContents = 0x4000000;

bool spawnflagBit0(const script::Object& o) {
    const std::optional<int32_t> flags = numberAsInt(o.get("spawnflags"));
    return flags && (*flags & 0x1);
}

// The number of an inline model name "*N" longer than one character; none otherwise.
std::optional<int32_t> inlineModel(const script::Value& model) {
    if (!model.is<std::string>()) return std::nullopt;
    const std::string& name = model.asString();
    if (name.size() < 2 || name[0] != '*') return std::nullopt;
    // Only the text after '*' is converted, so "*12" gives textToInt("12"), while "*" alone or a
    // non-string gives none.
    return textToInt(name.substr(1));
}

void placeFrom(const script::Object& o, EntityClip& clip) {
    const script::Value origin = o.get("origin");
    const script::Value angles = o.get("angles");
    if (origin.is<Vec3>()) clip.origin = origin.asVector();
    if (angles.is<Vec3>()) clip.angles = angles.asVector();
}

// An actor in its death state that has not become a corpse yet.
bool dying(const World& world, const Entity& e) {
    return e.isActor && !e.isSpawner && !e.object->freed && !e.ai.isCorpse && !world.isAlive(e) &&
           e.ai.currentState() == kAiDeath;
}

}  // namespace

bool World::isScriptMover(const Entity& e) {
    return e.classname == "script_model" || e.classname == "script_brushmodel" || e.classname == "script_origin";
}

std::string World::corpseCollmap(const Entity& e) {
    if (e.classname != "script_vehicle_corpse") return {};
    return keys::kCollmap.get(*e.object).value_or(std::string());
}

uint32_t World::entityContents(const Entity& e) const {
    const script::Object& o = *e.object;
    // The order of the tests decides the result: an explicit contents key beats everything, and an
    // actor or player is tested before the not-solid key, so a not-solid actor still gets
    // kActorContents.
    if (const std::optional<int32_t> contents = keys::kContents.get(o))
        return static_cast<uint32_t>(*contents);
    if (e.isActor) return kActorContents;
    if (e.isPlayer) return kPlayerContents;
    if (keys::kNotSolid.get(o)) return 0;
    if (e.classname == "script_brushmodel") return kBrushModelContents;
    if (e.classname == "script_model") return kModelContents;
    if (e.vehicleState) {
        const VehicleState& s = *e.vehicleState;
        // This only reads the cached vehicle state, so a vehicle whose collmap has not been looked
        // up yet counts as a plain model.
        const uint32_t base = s.collmapKnown && !s.collmap.empty() ? kCollmapContents : kModelContents;
        return base | (spawnflagBit0(o) ? kVehicleFlagContents : 0u);
    }
    if (e.classname == "script_vehicle_corpse") {
        // A size above 1 means "*" plus at least one more character.
        const uint32_t base = corpseCollmap(e).size() > 1 ? kCollmapContents : kModelContents;
        return base | (spawnflagBit0(o) ? kVehicleFlagContents : 0u);
    }
    return 0;
}

std::string World::vehicleCollmap(const Entity& e) {
    // Entities without a vehicle state are not cached here and go through the lookup on every
    // call.
    if (e.vehicleState && e.vehicleState->collmapKnown) return e.vehicleState->collmap;
    std::string name = lookupVehicleCollmap(e);
    if (e.vehicleState) {
        e.vehicleState->collmap = name;
        e.vehicleState->collmapKnown = true;
    }
    return name;
}

std::string World::lookupVehicleCollmap(const Entity& e) {
    const script::Value model = e.object->get("model");
    if (!model.is<std::string>()) return {};
    const std::string& modelName = model.asString();
    // Empty results are cached too, so a model with no usable collmap is scanned and warned about
    // only once.
    if (auto it = vehicles.collmaps.find(modelName); it != vehicles.collmaps.end()) return it->second;
    std::string name;
    for (const auto& candidate : entities) {
        const script::Object& o = *candidate->object;
        if (o.freed || candidate->classname != "script_vehicle_collmap") continue;
        const script::Value targetname = o.get("targetname");
        // The first collmap entity in creation order whose targetname matches the model name,
        // ignoring ASCII case, decides the result; later matches are never seen.
        if (!targetname.is<std::string>() || !util::equalsIgnoreAsciiCase(targetname.asString(), modelName)) continue;
        if (inlineModel(o.get("model"))) name = o.get("model").asString();
        else hooks.print("WARNING: Cannot use empty vehicle collmap for [" + modelName + "]");
        break;
    }
    vehicles.collmaps.emplace(modelName, name);
    return name;
}

float World::playerClipHeight(const Entity& e) const {
    const std::optional<float> height = keys::kClipHeight.get(*e.object);
    // The key is ignored for the player itself, whose height always follows its stance through
    // playerBoxHeight.
    if (height && &e != player) return *height;
    return playerBoxHeight();
}

void World::syncEntityClips() {
    std::vector<EntityClip> clips;
    for (const Entity* live : entityIndex.live) {
        const Entity& e = *live;
        const script::Object& o = *e.object;
        EntityClip clip;
        clip.entity = e.number;

        // A dying actor keeps its living box until it becomes a corpse.
        if (((e.isActor || e.isPlayer) && isAlive(e) && !e.ai.isCorpse) || dying(*this, e)) {
            const script::Value origin = o.get("origin");
            if (!origin.is<Vec3>()) continue;
            // A nonzero contents value in the actor's AI state overrides entityContents.
            const uint32_t contents =
                e.isActor && e.ai.contents != 0 ? static_cast<uint32_t>(e.ai.contents) : entityContents(e);
            // An entity with zero contents gets no clip at all.
            if (contents == 0) continue;
            clip.origin = origin.asVector();
            clip.mins = {-15.0f, -15.0f, 0.0f};
            // Actors are always 72 units tall, while players use playerClipHeight.
            clip.maxs = {15.0f, 15.0f, e.isActor ? 72.0f : playerClipHeight(e)};
            clip.contents = contents;
            if (e.isActor) {
                clip.characterClip = true;
            } else if (isMultiplayer()) {
                const script::Value model = o.get("model");
                clip.characterClip = model.is<std::string>() && !model.asString().empty();
            }
            clips.push_back(clip);
            continue;
        }
        if (e.isActor && e.ai.isCorpse && !o.freed) {
            const script::Value origin = o.get("origin");
            if (!origin.is<Vec3>()) continue;
            clip.origin = origin.asVector();
            clip.mins = {-15.0f, -15.0f, 0.0f};
            clip.maxs = {15.0f, 15.0f, 72.0f};
            clip.contents = kCorpseContents;
            clips.push_back(clip);
            continue;
        }
        // Freed entities that none of the branches above claimed end here.
        if (o.freed) continue;

        const std::string collmap = e.vehicleState ? vehicleCollmap(e) : corpseCollmap(e);
        if (collmap.size() > 1) {
            clip.model = textToInt(collmap.substr(1));
            placeFrom(o, clip);
            // With spawn flag bit 0 the value is kCollmapContents | kVehicleFlagContents (0x800000
            // | 0x200000 = 0xA00000).
            clip.contents = spawnflagBit0(o) ? 0xA00000u : kCollmapContents;
            clip.collmapClip = true;
            clips.push_back(clip);
            continue;
        }
        // A vehicle without a usable collmap gets no clip.
        if (e.vehicleState) continue;

        if (e.classname == "trigger_lookat") {
            if (const std::optional<int32_t> model = inlineModel(o.get("model"))) {
                clip.model = *model;
                placeFrom(o, clip);
                clip.contents = kLookatContents;
                clips.push_back(clip);
            }
        } else if (e.classname == "script_model") {
            const script::Value origin = o.get("origin");
            const std::optional<Vec3> mins = keys::kFakeAiMins.get(o);
            const std::optional<Vec3> maxs = keys::kFakeAiMaxs.get(o);
            // A script model needs the fake-AI key, a vector origin and both bounds; without all
            // of them it gets no clip.
            if (!keys::kFakeAi.get(o) || !origin.is<Vec3>() || !mins || !maxs) continue;
            clip.origin = origin.asVector();
            clip.mins = *mins;
            clip.maxs = *maxs;
            clip.contents = entityContents(e);
            if (clip.contents != 0) clips.push_back(clip);
        } else if (e.classname == "script_brushmodel" && !keys::kNotSolid.get(o)) {
            const std::optional<int32_t> model = inlineModel(o.get("model"));
            if (!model) continue;
            clip.model = *model;
            placeFrom(o, clip);
            // Without an explicit contents key, the brush takes the contents of its inline model
            // in the collision world.
            clip.contents = keys::kContents.get(o) ? entityContents(e) : collision.modelContents(clip.model);
            if (clip.contents != 0) clips.push_back(clip);
        }
    }
    // The new list replaces the previous one as a whole.
    collision.setEntityClips(std::move(clips));
}

}  // namespace tlm::game
