// The World's entity models: skeletons cached per model path, posed models with their
// attachments, bones in the world, tags and eye points.

#include "assets/xpose.hpp"
#include "fs/vfs.hpp"
#include "game/anim/animstate.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/weapons/use_targets.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

namespace tlm::game {

namespace {

// Every bone of an entity's models by lower-case name, the first model to name it winning;
// in model space while posing, turned into the world by entityBones.
using BoneTable = std::unordered_map<std::string, World::BoneXform>;

// A view over the bytes without copying; it is valid only while the vector lives.
std::string_view asText(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A vector field of the entity's object, or nothing.
std::optional<Vec3> vectorField(const Entity& e, const char* key) {
    const script::Value v = e.object->get(key);
    if (!v.is<Vec3>()) return std::nullopt;
    return v.asVector();
}

// The model points into parts and into the cached bone boxes and collision surfaces, which must
// outlive it; either pointer stays null when the path has no cached entry.
HitBoxModel posedModel(const World& world, const std::string& path, const assets::XModelParts& parts,
                       assets::XPose pose, int32_t attachBone) {
    HitBoxModel m;
    m.parts = &parts;
    if (auto it = world.models.xmodelBoneBoxes.find(path); it != world.models.xmodelBoneBoxes.end()) m.boneBoxes = &it->second;
    if (auto it = world.models.xmodelCollSurfs.find(path); it != world.models.xmodelCollSurfs.end()) m.collSurfs = &it->second;
    m.attachBone = attachBone;
    m.positions = std::move(pose.positions);
    m.rotations = std::move(pose.rotations);
    return m;
}

// The tag, spelled as passed, of the entity with that number.
std::optional<World::BoneXform> numberedTag(World& world, int32_t number, const std::string& tag) {
    const Entity* e = world.entityByNumber(number);
    if (e == nullptr) return std::nullopt;
    const auto bones = world.entityBones(*e);
    // Bones are keyed by lower-case name, so only a tag spelled in lower case can match here.
    const auto it = bones.find(tag);
    if (it == bones.end()) return std::nullopt;
    return it->second;
}

// Degrees in 0..360 of an angle in radians.
float positiveDegrees(float radians) {
    // atan2 gives -π..π, so negatives wrap: -π/2 is -90 degrees, which becomes 270.
    const float d = radians * kRadToDeg;
    return d < 0.0f ? d + 360.0f : d;
}

}  // namespace

// Loads a model's skeleton once and caches the result, failures included.
const assets::XModelParts* World::skeleton(const std::string& path) {
    // A cached empty entry is a model known not to load; it gives null with no second try.
    if (auto it = models.skeletons.find(path); it != models.skeletons.end()) return it->second ? &*it->second : nullptr;
    // The entry is created before loading, so every early return below leaves it empty and the
    // path is never read again.
    std::optional<assets::XModelParts>& entry = models.skeletons[path];
    try {
        const std::optional<std::vector<uint8_t>> bytes = vfs.read(path);
        if (!bytes) return nullptr;
        assets::XModel model = assets::parseXModel(asText(*bytes));
        // Boxes, surfaces and bounds are stored as soon as the model parses, even if its parts
        // fail to load afterwards.
        models.xmodelBoneBoxes[path] = std::move(model.boneBoxes);
        models.xmodelCollSurfs[path] = std::move(model.collSurfs);
        models.xmodelBounds[path] = {model.mins, model.maxs};
        if (model.lods.empty()) return nullptr;
        // Only the first level of detail's parts are loaded.
        const std::optional<std::vector<uint8_t>> parts = vfs.read("xmodelparts/" + model.lods.front().name);
        if (!parts) return nullptr;
        entry = assets::parseXModelParts(asText(*parts));
    } catch (const std::exception& e) {
        // An exception from either read or parse lands here; any boxes or bounds already stored
        // remain.
        entry.reset();  // remembered as a model that does not load
        hooks.print("^3WARNING: cannot load model " + path + ": " + e.what());
    }
    return entry ? &*entry : nullptr;
}

namespace {

// The entity's posed models (see World::entityModels), filling `transforms` with their bones.
std::vector<HitBoxModel> poseModels(World& world, const Entity& e, BoneTable& transforms) {
    std::vector<HitBoxModel> models;
    const script::Value modelKey = e.object->get("model");
    // A missing or non-string model field gives no models and leaves transforms untouched.
    if (!modelKey.is<std::string>()) return models;
    const std::string& mainPath = modelKey.asString();
    const assets::XModelParts* mainParts = world.skeleton(mainPath);
    if (mainParts == nullptr) return models;

    assets::XPose pose;
    // A vehicle takes precedence over a turret; in both cases the bone controls are applied over
    // the animated pose, or over the bind pose when there is no animation state.
    if (e.vehicleState) {
        pose = e.animState != nullptr ? e.animState->pose(*mainParts) : assets::bindPose(*mainParts);
        pose = assets::applyControls(*mainParts, pose, vehicleBoneControls(*mainParts, *e.vehicleState));
    } else if (e.turret) {
        const auto controls = turretBoneControls(*mainParts, e.turret->pitch, e.turret->yaw, e.turret->dropOffset);
        pose = e.animState != nullptr ? assets::applyControls(*mainParts, e.animState->pose(*mainParts), controls)
                                      : assets::controlledPose(*mainParts, controls);
    } else {
        pose = e.animState != nullptr ? e.animState->pose(*mainParts) : assets::bindPose(*mainParts);
    }

    // The minimum guards against a pose with fewer entries than the skeleton has bones.
    const size_t mainBones = std::min(mainParts->bones.size(), pose.positions.size());
    for (size_t i = 0; i < mainBones; ++i) {
        // try_emplace keeps the first entry, so a bone name repeated in the main model keeps its
        // first transform.
        transforms.try_emplace(script::lower(mainParts->bones[i].name),
                               World::BoneXform{pose.positions[i], pose.rotations[i]});
    }
    // The main model hangs from no bone, hence -1.
    models.push_back(posedModel(world, mainPath, *mainParts, std::move(pose), -1));

    for (const auto& [path, tag] : e.attachments) {
        const assets::XModelParts* parts = world.skeleton(path);
        if (parts == nullptr) continue;
        // Attachments start from their bind pose; the entity's animation state never drives them.
        assets::XPose attached = assets::bindPose(*parts);
        const std::string tagName = script::lower(tag);
        const World::BoneXform* tagBone = nullptr;
        // An empty tag leaves tagBone null, so root bones keep their bind pose unless a shared
        // name moves them.
        if (!tagName.empty()) {
            if (auto it = transforms.find(tagName); it != transforms.end()) tagBone = &it->second;
        }
        for (size_t i = 0; i < parts->bones.size() && i < attached.positions.size(); ++i) {
            const assets::XBone& bone = parts->bones[i];
            const std::string name = script::lower(bone.name);
            const int32_t parent = assets::checkedParent(*parts, i);
            // Only untagged attachments copy bones by name from what is already in the table.
            auto shared = tagName.empty() ? transforms.find(name) : transforms.end();
            if (shared != transforms.end()) {
                // Without a tag the model follows the main model bone for bone.
                attached.positions[i] = shared->second.position;
                attached.rotations[i] = shared->second.rotation;
            } else if (parent < 0) {
                if (tagBone != nullptr) {
                    attached.positions[i] = tagBone->position;
                    attached.rotations[i] = tagBone->rotation;
                }
            } else {
                // The parent's transform must already be placed by an earlier pass of this loop,
                // so parents are expected before their children in the bone list.
                const auto p = static_cast<size_t>(parent);
                attached.rotations[i] = assets::multiply(attached.rotations[p], bone.rotation);
                attached.positions[i] =
                    assets::add(attached.positions[p], assets::rotate(attached.rotations[p], bone.offset));
            }
            // Later attachments may hang from this one's bones (tagBone stays valid: the
            // map's elements do not move).
            transforms.try_emplace(name, World::BoneXform{attached.positions[i], attached.rotations[i]});
        }
        // The index of the tag among the main model's bones, matched ignoring case; it stays -1
        // when there is no tag or the tag belongs only to an earlier attachment.
        int32_t attachBone = -1;
        for (size_t i = 0; !tagName.empty() && i < mainBones; ++i) {
            if (util::equalsIgnoreAsciiCase(mainParts->bones[i].name, tagName)) {
                attachBone = static_cast<int32_t>(i);
                break;
            }
        }
        models.push_back(posedModel(world, path, *parts, std::move(attached), attachBone));
    }
    return models;
}

}  // namespace

// Every call poses the models again from a fresh table; nothing is cached between calls.
std::vector<HitBoxModel> World::entityModels(const Entity& e) {
    BoneTable transforms;
    return poseModels(*this, e, transforms);
}

std::unordered_map<std::string, World::BoneXform> World::entityBones(const Entity& e) {
    BoneTable bones;
    const std::optional<Vec3> origin = vectorField(e, "origin");
    // An entity with no vector origin gets an empty table, and posing is skipped.
    if (!origin) return bones;
    const Vec3 angles = vectorField(e, "angles").value_or(Vec3{});
    // The angles are read as pitch, yaw, roll; a missing angles field counts as zero.
    const assets::Quat q = assets::anglesQuat(angles[0], angles[1], angles[2]);
    poseModels(*this, e, bones);
    for (auto& [name, bone] : bones) {
        // World position is the origin plus the model-space position turned by the entity's
        // rotation.
        bone.position = assets::add(*origin, assets::rotate(q, bone.position));
        bone.rotation = assets::multiply(q, bone.rotation);
    }
    return bones;
}

// Writes the tag's world origin, and its pitch, yaw and roll in degrees taken from its forward and
// left rows; returns false, leaving both outputs untouched, when the tag is absent.
bool World::scriptTagFrame(const Entity& e, const std::string& tag, Vec3& origin,
                           Vec3& angles) {
    const auto bones = entityBones(e);
    const auto it = bones.find(tag);
    if (it == bones.end()) return false;
    origin = it->second.position;
    const Vec3 f = assets::rotate(it->second.rotation, {1.0f, 0.0f, 0.0f});
    const Vec3 l = assets::rotate(it->second.rotation, {0.0f, 1.0f, 0.0f});

    float yaw = 0.0f;
    float pitch = 0.0f;
    // A forward row pointing straight up or down has no yaw: (0,0,1) gives pitch 270, (0,0,-1)
    // gives 90.
    if (f[0] == 0.0f && f[1] == 0.0f) {
        pitch = f[2] > 0.0f ? 270.0f : 90.0f;
    } else {
        yaw = positiveDegrees(std::atan2(f[1], f[0]));
        // Pitch grows as the row points down: forward (1,0,-1)/√2 gives -atan2(-0.707, 0.707) = 45
        // degrees, with yaw 0.
        pitch = positiveDegrees(-std::atan2(f[2], std::sqrt(f[0] * f[0] + f[1] * f[1])));
    }

    // Roll: the left row turned back by the yaw, then by the pitch.
    const float y = -yaw * kDegToRad;
    // Undoing yaw about z and then pitch gives the left row in the tag's own frame: b along its
    // left axis, c2 along its up axis.
    const float p = -pitch * kDegToRad;
    const float a = l[0] * std::cos(y) - l[1] * std::sin(y);
    const float b = l[0] * std::sin(y) + l[1] * std::cos(y);
    const float a2 = a * std::cos(p) + l[2] * std::sin(p);
    const float c2 = l[2] * std::cos(p) - a * std::sin(p);
    float r = 0.0f;
    // A left row with no part along the left axis or forward is vertical: up gives r = -90.
    if (b == 0.0f && a2 == 0.0f) {
        r = c2 > 0.0f ? -90.0f : 90.0f;
    } else {
        r = -std::atan2(c2, std::sqrt(b * b + a2 * a2)) * kRadToDeg;
    }
    float roll = -r;
    // A left row pointing backward after the undoing means the roll is past 90, so it is moved
    // into the other half-turn. Example: l = (0,0,1) at zero yaw and pitch gives b = 0, a2 = 0, c2
    // = 1, so r = -90 and roll = 90.
    if (b < 0.0f) roll = r >= 0.0f ? r - 180.0f : r + 180.0f;
    angles = {pitch, yaw, roll};
    return true;
}

bool World::entityTagPosition(int32_t number, const std::string& tag, Vec3& position) {
    // Vehicles answer through vehicleTagPosition; position is left unchanged when the tag is not
    // found.
    if (const Entity* e = entityByNumber(number); e != nullptr && e->vehicleState) {
        bool found = false;
        const Vec3 at = vehicleTagPosition(*this, *e, tag, found);
        if (found) position = at;
        return found;
    }
    // Any other entity, or a number with no entity, goes through the posed bones, which give
    // nothing for a missing entity.
    const std::optional<BoneXform> bone = numberedTag(*this, number, tag);
    if (!bone) return false;
    position = bone->position;
    return true;
}

bool World::entityTagOrientation(int32_t number, const std::string& tag, Vec3& position,
                                 std::array<Vec3, 3>& axis, bool& axisFilled) {
    // Cleared first, so only the bone path below sets it; vehicles give a position without axes.
    axisFilled = false;
    if (const Entity* e = entityByNumber(number); e != nullptr && e->vehicleState)
        return entityTagPosition(number, tag, position);
    const std::optional<BoneXform> bone = numberedTag(*this, number, tag);
    if (!bone) return false;
    position = bone->position;
    const assets::Quat& q = bone->rotation;
    // The three rows are the bone's forward, left and up directions in the world.
    axis = {assets::rotate(q, {1.0f, 0.0f, 0.0f}), assets::rotate(q, {0.0f, 1.0f, 0.0f}),
            assets::rotate(q, {0.0f, 0.0f, 1.0f})};
    axisFilled = true;
    return true;
}

Vec3 World::eyePosition(const Entity& e) {
    // The player's eye comes from playerEye, not from the stance heights below.
    if (&e == player) return playerEye(*this);
    Vec3 eye = vectorField(e, "origin").value_or(Vec3{});
    const script::Value pose = e.object->get("anim_pose");
    // A missing anim_pose counts as standing, and any stance other than prone or crouch also gets
    // the 60 height; a missing origin gives a base of zero.
    const std::string stance = pose.is<std::string>() ? pose.asString() : "stand";
    eye[2] += stance == "prone" ? 12.0f : stance == "crouch" ? 40.0f : 60.0f;
    return eye;
}

}  // namespace tlm::game
