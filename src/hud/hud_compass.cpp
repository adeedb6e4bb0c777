/*
 * Draws the compass from the items of the HUD compass menu whose ownerDraw is 84 to 88: 84 is a
 * face turned by the smoothed heading, 85 an unturned background, 86 objective markers, 87
 * friendly markers plus enemy firing pings, and 88 vehicle markers. Every marker is placed by
 * CompassLayout, which maps horizontal distance to a radius and the bearing against a reference
 * yaw to a point around the item's centre. In single player the compass alpha fades out after
 * ctx.timers.compassShownAt, which wakeOnObjective restamps while an objective has changed
 * recently. Settings are read from the world settings on every draw.
 */
#include "hud/hud_compass.hpp"

#include "game/combat/crosshair.hpp"
#include "game/world/objective.hpp"
#include "game/world/world.hpp"
#include "hud/hud_status.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::hud {

namespace {

// Defaults for each compass setting; ranges are world distances, and size scales both the radius
// and the icons.
struct CompassSettings {
    float size = 1.0f;
    float maxRange = 1500.0f;
    float minRange = 0.0f;
    float minRadius = 0.0f;
    float pingFade = 2.0f;  // seconds
    float objectiveMaxRange = 2048.0f;
    float objectiveMinAlpha = 1.0f;
};

CompassSettings compassSettings(const HudContext& ctx) {
    CompassSettings c;
    c.size = worldSettingOrDefault(ctx, "cg_hudCompassSize", c.size);
    c.maxRange = worldSettingOrDefault(ctx, "cg_hudCompassMaxRange", c.maxRange);
    c.minRange = worldSettingOrDefault(ctx, "cg_hudCompassMinRange", c.minRange);
    c.minRadius = worldSettingOrDefault(ctx, "cg_hudCompassMinRadius", c.minRadius);
    c.pingFade = worldSettingOrDefault(ctx, "cg_hudCompassSoundPingFadeTime", c.pingFade);
    c.objectiveMaxRange = worldSettingOrDefault(ctx, "cg_hudObjectiveMaxRange", c.objectiveMaxRange);
    c.objectiveMinAlpha = worldSettingOrDefault(ctx, "cg_hudObjectiveMinAlpha", c.objectiveMinAlpha);
    return c;
}

// A zero position marks an unused objective slot; such slots are never drawn.
bool isZero(const game::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// While a current objective changed less than 10000 ms ago, this restamps compassShownAt on every
// frame, so the display fade counts from the last frame inside that window. A negative changeTime
// never wakes the compass, and neither does an objective whose first position is zero.
void wakeOnObjective(HudContext& ctx, int64_t now) {
    for (const game::Objective& o : ctx.world->campaign.objectives) {
        if (o.state != game::kObjectiveCurrent || isZero(o.positions[0])) continue;
        if (o.changeTime >= 0 && o.changeTime <= now && now < o.changeTime + 10000) {
            ctx.timers.compassShownAt = now;
            return;
        }
    }
}

// One item's placement and the compass's shared values.
struct CompassLayout {
    // References: a layout must not outlive the settings and camera it was built from.
    const CompassSettings& settings;
    const render::Camera& camera;
    float s = 1.0f;
    float cx = 0.0f;  // centre, pixels
    float cy = 0.0f;
    Rgba rgb{};      // the item's colour with the compass alpha
    float c = 0.0f;  // the compass alpha 0..1

    // The radius of a world distance; with equal ranges the distance term is 1 at or
    // beyond the max range and 0 nearer.
    float radius(float d) const {
        const CompassSettings& k = settings;
        const float span = k.maxRange - k.minRange;
        // Maps minRange to minRadius and maxRange to the full radius; with the defaults (0, 1500,
        // minRadius 0, size 1, s 1) a distance of 750 gives term 0.5 and a radius of 21.875.
        // Callers clamp d so the term stays within 0..1.
        const float term = span != 0.0f ? (d - k.minRange) / span : (d >= k.maxRange ? 1.0f : 0.0f);
        return (term * (1.0f - k.minRadius) + k.minRadius) * k.size * 43.75f * s;
    }

    // The centre of a marker at the world point, seen against the reference yaw.
    std::array<float, 2> point(float px, float py, float ref, float r) const {
        // The angle from the camera to the point, minus ref; a point straight along ref gives b =
        // 0 and lands at (cx, cy - r), straight up, and a bearing of 90 lands to the left.
        const float bearing = game::wrap360(
            std::atan2(py - camera.origin[1], px - camera.origin[0]) * game::kRadToDeg - ref);
        const float b = bearing * game::kDegToRad;
        return {cx - std::sin(b) * r, cy - std::cos(b) * r};
    }

    // Horizontal distance only; height differences are ignored.
    float distance(float px, float py) const {
        return std::hypot(px - camera.origin[0], py - camera.origin[1]);
    }
};

render::Quad2D square(const std::array<float, 2>& centre, float side, const Rgba& color, int32_t texture) {
    render::Quad2D q;
    q.left = centre[0] - side / 2.0f;
    q.top = centre[1] - side / 2.0f;
    q.right = q.left + side;
    q.bottom = q.top + side;
    q.color = color;
    q.texture = texture;
    return q;
}

// Alpha is clamped to 0..1 before conversion, so a negative fade gives a transparent quad.
Rgba withAlpha(Rgba color, float alpha) {
    color[3] = unitByte(std::clamp(alpha, 0.0f, 1.0f));
    return color;
}

// The objective fade factor: 1 up to the compass range, the minimum alpha from the
// objective range on; 1 when the two ranges are equal.
float objectiveFactor(const CompassSettings& k, float d) {
    // With maxRange 1500, objectiveMaxRange 2048 and minimum alpha 0.5, a distance of 1774 gives 1
    // - 0.5 * 274 / 548 = 0.75; the default minimum alpha of 1 keeps every objective fully
    // visible.
    const float span = k.objectiveMaxRange - k.maxRange;
    if (span == 0.0f) return 1.0f;
    return 1.0f + (k.objectiveMinAlpha - 1.0f) * (std::max(std::min(d, k.objectiveMaxRange), k.maxRange) - k.maxRange) /
                      span;
}

void drawObjectives(HudContext& ctx, HudFrame& frame, const CompassLayout& at) {
    const CompassSettings& k = at.settings;
    const float icon = 16.0f * k.size * at.s;
    const float ref = at.camera.yaw;
    for (const game::Objective& o : ctx.world->campaign.objectives) {
        if (o.state != game::kObjectiveCurrent) continue;
        for (const game::Vec3& pos : o.positions) {
            if (isZero(pos)) continue;
            const float d = at.distance(pos[0], pos[1]);
            const float factor = objectiveFactor(k, d);
            // Clamping with min and max of the two ranges keeps the radius inside the ring even
            // when the ranges are set in reverse.
            const float r = at.radius(std::clamp(d, std::min(k.minRange, k.maxRange), std::max(k.minRange, k.maxRange)));
            const auto centre = at.point(pos[0], pos[1], ref, r);
            frame.out.push_back(square(centre, icon, withAlpha(at.rgb, std::min(factor, at.c)),
                                       hudMaterial(ctx, o.icon.empty() ? "objective" : o.icon)));
            // The ring pulses for 10 s after a change: in the first second it grows to the full 64
            // units, then each later second repeats at half size. At p = 2300, p becomes 300, f =
            // 0.3, the side is 9.6 units times size and s, and the alpha is min(c, 0.6). The alpha
            // rises to 1 at half a second and falls back to 0 at each full second.
            int64_t p = frame.viewTime - o.changeTime;
            if (p < 0 || p > 9999) continue;
            float h = 1.0f;
            if (p >= 1001) {
                while (p > 1000) p -= 1000;
                h = 0.5f;
            }
            const float f = static_cast<float>(p) / 1000.0f;
            const float ringAlpha = std::min(at.c, f > 0.5f ? 1.0f - 2.0f * (f - 0.5f) : 2.0f * f);
            frame.out.push_back(square(centre, 64.0f * f * h * k.size * at.s, withAlpha(at.rgb, ringAlpha),
                                       hudMaterial(ctx, o.icon.empty() ? "objective_ring" : o.icon)));
        }
    }
}

// The firing fade of a time stamp: -1 once faded, 1 up to the stamp, then falling to 0.
float pingFade(int64_t t, float fadeMs, int64_t now) {
    // With t = 1000 and a fade of 2000 ms, now 500 gives 1, now 2000 gives 0.5, now 3000 gives 0
    // and now 3001 gives -1.
    if (static_cast<double>(t) + fadeMs < static_cast<double>(now)) return -1.0f;
    if (now <= t) return 1.0f;
    return 1.0f - static_cast<float>(now - t) / fadeMs;
}

void drawMarkers(HudContext& ctx, HudFrame& frame, const CompassLayout& at, const ui::Item& item, bool friendlies) {
    const CompassSettings& k = at.settings;
    // When springy pointers are on, each call advances markerSpring toward the camera yaw, and the
    // smoothed value becomes the reference for every marker's bearing.
    const float ref = settingNumber(ctx, "cg_hudCompassSpringyPointers", 0.0f) != 0.0f
                          ? ctx.player.markerSpring.update(static_cast<int32_t>(frame.viewTime), at.camera.yaw)
                          : at.camera.yaw;
    const float icon = (friendlies ? 10.0f : 16.0f) * k.size * at.s;
    const float fadeMs = k.pingFade * 1000.0f;
    const int32_t texture = hudMaterial(ctx, item.background);
    const auto records = friendlies ? game::compassFriendlies(*ctx.world) : game::compassVehicles(*ctx.world);
    for (const game::CompassMarker& m : records) {
        const float d = at.distance(m.origin[0], m.origin[1]);
        const auto centre = at.point(m.origin[0], m.origin[1], ref, at.radius(std::min(d, k.maxRange)));
        // Turns each marker by its own yaw relative to the view.
        const float angle = game::wrap360(at.camera.yaw - m.yaw);
        // Vehicles never ping, so for them only the base marker is drawn.
        const float p = friendlies ? pingFade(m.pingUntil, fadeMs, frame.viewTime) : -1.0f;
        const float pa = std::min(at.c, p);
        // The base marker is left out only while the ping icon is fully opaque, since the ping
        // then covers it; otherwise the ping is drawn over it.
        if (!(p >= 0.0f && pa == 1.0f)) {
            render::Quad2D q = square(centre, icon, at.rgb, texture);
            q.angle = angle;
            frame.out.push_back(q);
        }
        if (p >= 0.0f) {
            render::Quad2D q =
                square(centre, icon, withAlpha(at.rgb, pa), hudMaterial(ctx, "compassping_friendlyfiring"));
            q.angle = angle;
            frame.out.push_back(q);
        }
    }
    if (!friendlies) return;
    const float side = 10.0f * k.size * at.s;
    // Enemy firing pings appear only with the friendlies item, as 10-unit squares fading by
    // pingFade.
    for (const auto& ping : ctx.world->weapons.compassPings.activeEnemyPings(frame.viewTime, k.pingFade)) {
        const float d = at.distance(ping.position[0], ping.position[1]);
        const auto centre = at.point(ping.position[0], ping.position[1], ref, at.radius(std::min(d, k.maxRange)));
        const float p = pingFade(ping.until, fadeMs, frame.viewTime);
        frame.out.push_back(square(centre, side, withAlpha(at.rgb, std::min(at.c, p)),
                                   hudMaterial(ctx, "compassping_enemyfiring")));
    }
}

}  // namespace

void drawCompass(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    if (!ctx.world) return;
    wakeOnObjective(ctx, frame.viewTime);
    const bool on = hudSwitchOn(ctx);
    // Single player uses an 8000 ms fade from compassShownAt; multiplayer shows at full alpha
    // whenever the HUD switch is on.
    const float c = !frame.multiplayer && on ? showFade(ctx.timers.compassShownAt, 8000, frame.viewTime)
                                             : (on ? 1.0f : 0.0f);
    const ui::Menu* menu = ctx.hudMenus.compass;
    if (c <= 0.0f || !menu) return;
    const CompassSettings settings = compassSettings(ctx);
    const float size = settings.size;
    // An unparsable northYaw reads as 0.
    const float north = static_cast<float>(std::atof(ctx.world->northYaw.c_str()));
    const float heading = game::wrap360(camera.yaw - north);
    const float s = frame.s;
    for (const auto& owned : menu->items) {
        const ui::Item& item = *owned;
        if (item.ownerDraw < 84 || item.ownerDraw > 88) continue;
        const float x = (menu->rect.x + item.rect.x) * s;
        // The item grows with size while its bottom edge stays put: at size 1.5 with a height of
        // 80, the top moves up 40 units. y is offset from the screen bottom, and x is not shifted,
        // so the item grows to the right.
        const float y = frame.height + (menu->rect.y + item.rect.y - (size - 1.0f) * item.rect.h) * s;
        const float w = size * item.rect.w * s;
        const float h = size * item.rect.h * s;
        CompassLayout at{settings, camera, s, x + w / 2.0f, y + h / 2.0f, colorWithAlpha(item.foreColor, c), c};
        switch (item.ownerDraw) {
        case 84:
        case 85: {
            if (item.background.empty()) break;
            render::Quad2D q;
            q.left = x;
            q.top = y;
            q.right = x + w;
            q.bottom = y + h;
            q.color = at.rgb;
            q.texture = hudMaterial(ctx, item.background);
            // Only item 84 turns, and only by the heading against north as smoothed by faceSpring;
            // item 85 stays fixed.
            if (item.ownerDraw == 84) q.angle = ctx.player.faceSpring.update(static_cast<int32_t>(frame.viewTime), heading);
            frame.out.push_back(q);
            break;
        }
        case 86: drawObjectives(ctx, frame, at); break;
        default:
            // 87 draws friendlies and enemy pings, 88 vehicles; neither is drawn without a
            // background material.
            if (!item.background.empty()) drawMarkers(ctx, frame, at, item, item.ownerDraw == 87);
            break;
        }
    }
}

}  // namespace tlm::hud
