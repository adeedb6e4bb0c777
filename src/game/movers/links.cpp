/*
 * Places linked child entities on their parent's frame and removes links, working on the Link
 * records in world.motion.links, keyed by child number. linkParentFrame turns a parent into a
 * point and an axis, using a tag bone from the parent's posed models when one matches. followLink
 * uses that frame for full-frame links and a yaw-only rotation of the offset otherwise.
 * unlinkEntity drops the record and halts the child's mover channels.
 */
#include "game/movers/links.hpp"

#include "game/movers/axis.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>

namespace tlm::game {

namespace {

constexpr float kPiDegrees = 3.1415927f / 180.0f;

// The live parent of a link, or null.
const Entity* liveParent(const World& world, const Link& link) {
    // A parent that still resolves by number but whose script object was freed counts as gone.
    const Entity* parent = world.entityByNumber(link.parent);
    return parent && !parent->object->freed ? parent : nullptr;
}

// The tag's bone among the parent's posed models.
const World::BoneXform* findTag(const std::unordered_map<std::string, World::BoneXform>& bones,
                                const std::string& tag) {
    // The lookup uses the lowercased tag, so a match needs lowercase keys in the bone map.
    auto it = bones.find(util::asciiLower(tag));
    return it == bones.end() ? nullptr : &it->second;
}

}  // namespace

bool linkParentFrame(World& world, const Link& link, Vec3& position, Axis& axis) {
    const Entity* parent = liveParent(world, link);
    if (!parent) return false;
    position = vectorOr0(parent->object->get("origin"));
    axis = anglesAxis(vectorOr0(parent->object->get("angles")));
    if (link.tag.empty()) return true;
    const auto bones = world.entityBones(*parent);
    // When no posed model has the tag, the parent's own origin and angles remain the frame.
    if (const World::BoneXform* bone = findTag(bones, link.tag)) {
        position = bone->position;
        axis = quatAxis(bone->rotation);
    }
    return true;
}

void followLink(World& world, Entity& e) {
    auto it = world.motion.links.find(e.number);
    if (it == world.motion.links.end() || e.object->freed) return;
    const Link& link = it->second;
    const Entity* parent = liveParent(world, link);
    if (!parent) return;
    script::Object& o = *e.object;
    if (link.fullFrame) {
        Vec3 position;
        Axis axis;
        if (!linkParentFrame(world, link, position, axis)) return;
        // The origin offset is measured along the parent's forward, left and up rows. The angles
        // offset is composed in the parent's frame before being turned back into angles.
        o.set("origin", axisApply(position, axis, link.originOffset));
        o.set("angles", axisAngles(axisMul(anglesAxis(link.anglesOffset), axis)));
        return;
    }
    // The parent's yaw only.
    Vec3 position = vectorOr0(parent->object->get("origin"));
    const Vec3 angles = vectorOr0(parent->object->get("angles"));
    if (!link.tag.empty()) {
        const auto bones = world.entityBones(*parent);
        if (const World::BoneXform* bone = findTag(bones, link.tag)) position = bone->position;
    }
    // Only the parent's yaw turns the offset, about z. With yaw 90, offset (10, 0, 4) lands at
    // position + (0, 10, 4); the parent's pitch and roll leave the offset alone.
    const float yaw = angles[1] * kPiDegrees;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const Vec3& off = link.originOffset;
    o.set("origin", Vec3{position[0] + off[0] * c - off[1] * s, position[1] + off[0] * s + off[1] * c,
                         position[2] + off[2]});
    // Angles are summed component by component and are not wrapped.
    o.set("angles", add(angles, link.anglesOffset));
}

int32_t unlinkEntity(World& world, const Entity& e) {
    // An entity with no link record is left untouched, including any mover channels it has
    // running.
    if (world.motion.links.erase(e.number) == 0) return 0;
    auto mover = world.motion.movers.find(e.number);
    if (mover != world.motion.movers.end()) {
        // Both channels go inactive, so runMover skips them and sends no movedone or rotatedone.
        // The fields keep the last values written to them.
        for (MoverChannel* channel : {&mover->second.originChannel, &mover->second.anglesChannel}) {
            channel->active = false;
            channel->trajectory.type = Trajectory::kStationary;
        }
    }
    return 1;
}

}  // namespace tlm::game
