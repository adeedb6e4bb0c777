/*
 * Implements the player link. playerlinktodelta and playerlinktoabsolute store a PlayerLink in
 * world.motion, and updatePlayerLink places the player on the parent's frame. Without a player
 * link, a plain linkto record of the player supplies the frame, but only for position. With a
 * player link, turnView either sets the view to the frame's angles or turns the input view by a
 * share of the parent's turn since the last update. The link keeps the previous orientation
 * between calls.
 */
#include "game/movers/player_link.hpp"

#include "game/movers/axis.hpp"
#include "game/movers/links.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The view turned by the parent's turn since the last update, scaled by the fraction; none
// when the scaled turn is degenerate.
std::optional<Vec3> turnedView(const Vec3& view, const assets::Quat& turn, float fraction) {
    // Blends the turn from the identity toward itself: fraction 0 gives no turn and fraction 1
    // gives the whole turn. For example, a 90° yaw turn (0, 0, 0.7071, 0.7071) at fraction 0.5
    // becomes (0, 0, 0.3536, 0.8536), which is about 45° once normalized.
    assets::Quat d{turn.x * fraction, turn.y * fraction, turn.z * fraction, (turn.w - 1.0f) * fraction + 1.0f};
    const float norm2 = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
    // norm2 is zero, for example, with fraction 0.5 and turn (0, 0, 0, -1). A NaN also fails this
    // test.
    if (!(norm2 > 0.0f)) return std::nullopt;
    const float inv = 1.0f / std::sqrt(norm2);
    d = {d.x * inv, d.y * inv, d.z * inv, d.w * inv};
    // The scaled turn is applied on the left, in world space, to the view's orientation.
    const assets::Quat turned = assets::multiply(d, axisQuat(anglesAxis(view)));
    return axisAngles(quatAxis(turned));
}

void turnView(World& world, PlayerLink& link, const Axis& axis) {
    const assets::Quat q = axisQuat(axis);
    if (link.absolute) {
        // Absolute mode sets the view to the frame's angles on every update and ignores the
        // previous orientation.
        world.outbox.viewAngleRequest = ViewAngleRequest{axisAngles(axis), true};
    } else if (link.hasPrevious) {
        // turn is the rotation from the previous update's orientation to this one.
        const assets::Quat turn = assets::multiply(q, assets::conjugate(link.previousOrientation));
        if (const auto angles = turnedView(world.localInput.inputAngles, turn, link.viewFraction)) {
            world.outbox.viewAngleRequest = ViewAngleRequest{*angles, false};
            // The input angles are overwritten too, so the next update turns from the already
            // turned view.
            world.localInput.inputAngles = *angles;
        }
    } else {
        // The first update only records the orientation, so the view does not jump by the parent's
        // whole orientation.
        link.hasPrevious = true;
    }
    // Stored in every mode, so a later relink in delta mode has a previous orientation to turn
    // from.
    link.previousOrientation = q;
}

Value linkPlayer(World& world, CallContext& c, bool absolute) {
    Entity* self = world.entityOf(c.self);
    if (!self) throw std::runtime_error(kNotAnEntity);
    if (!self->isPlayer) throw std::runtime_error("not a player entity");
    const Entity* parent = world.entityOf(c.arg(0));
    if (!parent) throw std::runtime_error(kNotAnEntity);
    PlayerLink link;
    link.parent = parent->number;
    if (c.argc >= 2 && c.arg(1).is<std::string>()) link.tag = c.arg(1).asString();
    link.absolute = absolute;
    // Delta mode defaults to fraction 0, which leaves the view unturned unless a number is passed
    // as the third argument.
    if (absolute) link.viewFraction = 1.0f;
    else if (c.argc >= 3 && c.arg(2).isNumber()) link.viewFraction = c.arg(2).asFloat();
    // A relink turns the view from the old parent's last orientation.
    const std::optional<PlayerLink>& old = world.motion.playerLink;
    if (old && old->hasPrevious) {
        link.hasPrevious = true;
        link.previousOrientation = old->previousOrientation;
    }
    world.motion.playerLink = std::move(link);
    // The player's linkto record is dropped, so the player keeps only the player link.
    world.motion.links.erase(self->number);
    return {};
}

Value linkPlayerDelta(World& world, CallContext& c) { return linkPlayer(world, c, false); }
Value linkPlayerAbsolute(World& world, CallContext& c) { return linkPlayer(world, c, true); }

constexpr BuiltinRow kPlayerLinkRows[] = {
    {"playerlinktodelta", linkPlayerDelta},
    {"playerlinktoabsolute", linkPlayerAbsolute},
};

}  // namespace

void updatePlayerLink(World& world) {
    if (!world.player) return;
    Entity& player = *world.player;
    std::optional<PlayerLink>& playerLink = world.motion.playerLink;
    Link frameOf;
    if (playerLink) {
        frameOf.parent = playerLink->parent;
        frameOf.tag = playerLink->tag;
    } else {
        // A "linkto" link of the player: its point only, and not in a vehicle.
        auto it = world.motion.links.find(player.number);
        // Without a player link, a linkto record is used only outside a vehicle. Its offsets are
        // ignored; only the parent's frame point counts.
        if (it == world.motion.links.end() || player.vehicle >= 0) return;
        frameOf.parent = it->second.parent;
        frameOf.tag = it->second.tag;
    }
    Vec3 position;
    Axis axis;
    if (!linkParentFrame(world, frameOf, position, axis)) {
        // A missing or freed parent ends the player link. A plain linkto record is left as it is.
        playerLink.reset();
        return;
    }
    if (playerLink) turnView(world, *playerLink, axis);
    // The eye rides the parent's up axis.
    const float eye = world.localInput.viewHeight;
    // With an upright axis, the two steps cancel and origin equals the frame point. If the axis is
    // tilted so up is (1, 0, 0) and the eye height is 60, origin is position + (60, 0, -60), which
    // keeps the eye on the parent's up axis.
    Vec3 origin = add(position, scale(axis[2], eye));
    origin[2] -= eye;
    player.object->set("origin", origin);
    // Velocity is zeroed on every update while the player is linked.
    player.velocity = {};
}

void registerPlayerLinkBuiltins(World& world) { registerRows(world, kPlayerLinkRows); }

}  // namespace tlm::game
