/*
 * Builds the frame's draw list from the world. Entities are drawn first, each placed between its
 * previous and current pose by frameAlpha and sent to the brush, vehicle, character, turret or
 * plain-model path; impact marks, effect models, weather and effect sprites follow. One Uploader
 * serves the whole pass and is flushed once at the end. The environment switches are read once per
 * process, except the probe switch, which is read on every build.
 */
#include "render/draw_list.hpp"

#include "assets/lightgrid.hpp"
#include "game/mp/body_anim.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/vehicles/vehicle_builtins.hpp"
#include "game/world/view_time.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "game/fx/fx_system.hpp"
#include "render/draw_list_effects.hpp"
#include "render/draw_list_pass.hpp"
#include "render/draw_list_weather.hpp"
#include "render/fx_geometry.hpp"
#include "render/scene_materials.hpp"
#include "util/clock.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tlm::render {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::game::World;

// Only the presence of the variable counts, not its value.
bool noCullSwitch() {
    static const bool set = std::getenv("TLM_NO_CULL") != nullptr;
    return set;
}

bool noProneTiltSwitch() {
    static const bool set = std::getenv("TLM_NO_PRONE_TILT") != nullptr;
    return set;
}

bool netTraceSwitch() {
    static const bool set = std::getenv("TLM_NET_TRACE") != nullptr;
    return set;
}

bool killcamTraceSwitch() {
    static const bool set = std::getenv("TLM_KILLCAM_TRACE") != nullptr;
    return set;
}

// Builds side planes from the view-projection matrix, stored column-major, so row r is m[r],
// m[4+r], m[8+r], m[12+r]: row 3 plus and minus rows 0 and 1 gives four sides, and the fifth plane
// is row 2 alone. No far plane is made.
std::array<std::array<float, 4>, 5> cullingPlanes(const Camera& camera) {
    const Mat4 m = camera.viewProj(3.6f, 4.0f, false);
    auto row = [&m](int r) { return std::array<float, 4>{m[size_t(r)], m[size_t(4 + r)], m[size_t(8 + r)], m[size_t(12 + r)]}; };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    auto combine = [](const std::array<float, 4>& a, const std::array<float, 4>& b, float sign) {
        std::array<float, 4> p{};
        for (size_t i = 0; i < 4; ++i) p[i] = a[i] + sign * b[i];
        return p;
    };
    std::array<std::array<float, 4>, 5> planes{combine(r3, r0, 1.0f), combine(r3, r0, -1.0f), combine(r3, r1, 1.0f),
                                               combine(r3, r1, -1.0f), r2};
    // Unit normals make planeDistance a distance in world units; a plane with a zero normal is
    // left as it is.
    for (auto& p : planes) {
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (len > 0.0f)
            for (float& c : p) c /= len;
    }
    return planes;
}

float planeDistance(const std::array<float, 4>& plane, const Vec3& p) {
    // Positive on the inside; here plane[3] is added, while selectDlights subtracts its fourth
    // value.
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// The axis vectors become the first three columns of the column-major matrix and the origin the
// fourth.
Mat4 entityTransform(const Vec3& origin, const Vec3& angles) {
    const tlm::game::Axis axis = tlm::game::anglesAxis(angles);
    Mat4 m = kIdentity;
    for (size_t c = 0; c < 3; ++c) {
        for (size_t r = 0; r < 3; ++r) m[c * 4 + r] = axis[c][r];
        m[c * 4 + 3] = 0.0f;
    }
    m[12] = origin[0];
    m[13] = origin[1];
    m[14] = origin[2];
    m[15] = 1.0f;
    return m;
}

Vec3 lerpOrigin(const Vec3& prev, const Vec3& current, float fraction) {
    Vec3 out{};
    for (size_t a = 0; a < 3; ++a) out[a] = prev[a] + fraction * (current[a] - prev[a]);
    return out;
}

Vec3 lerpAngles(const Vec3& prev, const Vec3& current, float fraction) {
    Vec3 out{};
    // remainder takes the shorter way round: from 350 to 10 the step is +20, so halfway gives 360,
    // not 180; results may lie outside 0..360.
    for (size_t a = 0; a < 3; ++a) out[a] = prev[a] + fraction * std::remainder(current[a] - prev[a], 360.0f);
    return out;
}

float lerpAim(float prev, float current, float fraction) {
    // A non-finite difference snaps to the current value. Otherwise the difference is wrapped into
    // -180..180: from 170 to -170, d = -340 becomes 20, so halfway gives 180.
    float d = current - prev;
    if (!std::isfinite(d))
        return current;
    d = std::fmod(d, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    if (d < -180.0f)
        d += 360.0f;
    return prev + d * fraction;
}

std::pair<float, float> drawnAim(const SceneDrawContext& context, int32_t entity, float pitch, float yaw) {
    const auto prev = context.prevAims.find(entity);
    // An entity with no earlier aim is drawn at its current aim.
    if (prev == context.prevAims.end())
        return {pitch, yaw};
    return {lerpAim(prev->second.first, pitch, context.frameAlpha), lerpAim(prev->second.second, yaw, context.frameAlpha)};
}

bool probeSwitch() { return std::getenv("TLM_NO_PROBE") == nullptr; }

// Mid grey stays when there is no light grid or the sample fails. On success the three groups of
// eight coefficients are copied flat, the ambient is the grid evaluated straight up with `visible`
// as alpha, and only then is the probe flag set.
void sampleLight(const Scene& scene, const Vec3& point, bool useProbe, DrawItem& item) {
    item.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    if (!scene.lightGrid)
        return;
    assets::LightGridCoeffs coeffs{};
    float visible = 1.0f;
    if (!scene.lightGrid->sample(point, coeffs, visible))
        return;
    for (size_t g = 0; g < 3; ++g)
        for (size_t k = 0; k < 8; ++k) item.probe[g * 8 + k] = coeffs[g][k];
    const std::array<float, 3> rgb = assets::LightGrid::evaluate(coeffs, {0.0f, 0.0f, 1.0f});
    item.ambient = {rgb[0], rgb[1], rgb[2], visible};
    item.useProbe = useProbe;
}

namespace {

// The entity's origin and angles between their values before the world frame and now.
EntityPose placement(const SceneDrawContext& context, int32_t number, const Vec3& origin, const Vec3& angles) {
    const auto prev = context.prevPoses.find(number);
    if (prev == context.prevPoses.end())
        return {origin, angles};
    return {lerpOrigin(prev->second.origin, origin, context.frameAlpha),
            lerpAngles(prev->second.angles, angles, context.frameAlpha)};
}

Vec3 anglesOf(const script::Object& o) {
    const script::Value angles = o.get("angles");
    return angles.is<Vec3>() ? angles.asVector() : Vec3{0.0f, 0.0f, 0.0f};
}

void light(const DrawPass& pass, const Vec3& origin, DrawItem& item) {
    // Sampled 4 units above the origin.
    sampleLight(*pass.context.scene, {origin[0], origin[1], origin[2] + 4.0f}, pass.useProbe, item);
}

float scrollOf(const DrawPass& pass, const Entity& e) {
    // The scroll is the fraction of a second of the view time. A vehicle uses its tread time
    // instead, eased from the stored earlier value: 1000 to 1200 ms at alpha 0.25 gives 1050 ms,
    // so 0.05. A negative earlier value keeps the view time.
    double seconds = double(pass.viewTime) / 1000.0;
    if (e.vehicleState) {
        const int32_t tread = e.vehicleState->texScroll;
        const auto stored = pass.context.prevTreadTimes.find(e.number);
        const int64_t prev = stored == pass.context.prevTreadTimes.end() ? tread : stored->second;
        if (prev >= 0)
            seconds = double(prev + int64_t(double(int64_t(tread) - prev) * double(pass.context.frameAlpha))) / 1000.0;
    }
    return float(seconds - std::floor(seconds));
}

void netTrace(const DrawPass& pass, const Entity& e, const EntityPose& at) {
    const SceneDrawContext& c = pass.context;
    const script::Value client = e.object->get("$client");
    // A client number if one is set, else -1 for a player, else -2 - entity number (entity 5 gives
    // -7), so the three kinds never share a value.
    const int32_t number = client.is<int32_t>() ? client.asInt() : e.isPlayer ? -1 : -2 - e.number;
    const int64_t t = c.gameClient ? c.clientClock : pass.viewTime;
    tlm::log::tracef("net", "nettrace rt=%lld t=%lld client=%d org=%.2f,%.2f,%.2f ang=%.1f,%.1f,%.1f ent=%d us=%llu\n",
                     static_cast<long long>(util::ticksMs()), static_cast<long long>(t), number, double(at.origin[0]),
                     double(at.origin[1]), double(at.origin[2]), double(at.angles[0]), double(at.angles[1]),
                     double(at.angles[2]), e.number, static_cast<unsigned long long>(c.frameMicros));
}

// Whether the submodel's box lies wholly behind the camera or beyond the cull distance.
bool brushCulled(const DrawPass& pass, const Mat4& transform, const std::array<Vec3, 2>& bounds, const Camera& camera) {
    // Transforms the box corner-free: each axis starts at the translation and adds the smaller and
    // larger products of each matrix entry with the box limits.
    Vec3 lo{}, hi{};
    for (size_t i = 0; i < 3; ++i) {
        lo[i] = hi[i] = transform[12 + i];
        for (size_t j = 0; j < 3; ++j) {
            const float c = transform[j * 4 + i];
            lo[i] += std::min(c * bounds[0][j], c * bounds[1][j]);
            hi[i] += std::max(c * bounds[0][j], c * bounds[1][j]);
        }
    }
    const Vec3 f = camera.forward();
    Vec3 far{}, near{};
    for (size_t i = 0; i < 3; ++i) {
        // The corner farthest along the view direction and the nearest one, chosen per axis by the
        // sign of forward.
        far[i] = f[i] > 0.0f ? hi[i] : lo[i];
        near[i] = f[i] > 0.0f ? lo[i] : hi[i];
    }
    const float eye = tlm::game::dot(f, camera.origin);
    // Culled when even the farthest corner is less than 0.1 in front of the eye plane.
    if (0.1f - eye + tlm::game::dot(f, far) <= 0.0f)
        return true;
    // The limit is the larger of the world's cull distance and the end of linear fog; fog that is
    // off or exponential counts as 0, and a limit of 0 culls nothing by distance.
    const float fogEnd = pass.fog.on && !pass.fog.exponential ? pass.fog.end : 0.0f;
    const float limit = std::max(pass.world.fog.cullDistance, fogEnd);
    if (limit == 0.0f)
        return false;
    // E.g. limit 2000 with the nearest corner 2500 ahead: culled.
    return limit - (tlm::game::dot(f, near) - eye) <= 0.0f;
}

void drawBrush(DrawPass& pass, const Entity& e, int number, const Camera& camera) {
    const Scene& scene = *pass.context.scene;
    const auto batches = scene.brushBatches.find(number);
    if (batches == scene.brushBatches.end())
        return;
    const script::Value origin = e.object->get("origin");
    if (!origin.is<Vec3>())
        return;
    const EntityPose at = placement(pass.context, e.number, origin.asVector(), anglesOf(*e.object));
    DrawItem item;
    item.brush = &batches->second;
    item.transform = entityTransform(at.origin, at.angles);
    // Brushes get plain grey ambient; the light grid is not sampled for them.
    item.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    item.ownTransform = {};
    // A submodel with no stored bounds is never culled.
    if (!noCullSwitch()) {
        const auto bounds = scene.brushBounds.find(number);
        if (bounds != scene.brushBounds.end() && brushCulled(pass, item.transform, bounds->second, camera))
            return;
    }
    pass.items.push_back(item);
}

// A turret's aim as its record holds it; the world's player on it aims it with the view.
TurretInput turretInput(const World& world, const Entity& e) {
    const tlm::game::TurretState& t = *e.turret;
    TurretInput in;
    in.pitch = t.pitch;
    in.yaw = t.yaw;
    in.pitchOffset = t.dropOffset;
    // True only when the world's player is on a turret and this turret's non-null owner is that
    // player's object.
    in.usedByLocalPlayer = world.turrets.player.onTurret() && world.player && t.owner && t.owner == world.player->object;
    in.controls = tlm::game::turretBoneControls;
    return in;
}

void drawEntity(DrawPass& pass, const Entity& e, const Camera& camera) {
    if (!e.object || e.object->freed || e.isSpawner)
        return;
    if (e.isPlayer && !tlm::game::mpPlayerDrawn(pass.world, e))
        return;
    const script::Object& o = *e.object;
    if (o.get("$hidden").truthy())
        return;
    const script::Value modelValue = o.get("model");
    if (!modelValue.is<std::string>())
        return;
    const std::string& model = modelValue.asString();
    // "*12" selects brush submodel 12; only script_brushmodel entities take this path.
    if (e.classname == "script_brushmodel" && model.size() >= 2 && model[0] == '*') {
        drawBrush(pass, e, std::atoi(model.c_str() + 1), camera);
        return;
    }
    if (!model.starts_with("xmodel/"))
        return;
    const script::Value origin = o.get("origin");
    if (!origin.is<Vec3>())
        return;
    const EntityPose at = placement(pass.context, e.number, origin.asVector(), anglesOf(o));
    if (netTraceSwitch() && (e.isPlayer || model.starts_with("xmodel/projectile_")))
        netTrace(pass, e, at);

    EntityDraw draw{e, model, at.origin, at.angles, {}};
    draw.item.transform = entityTransform(at.origin, at.angles);
    draw.item.ownTransform = {};
    light(pass, at.origin, draw.item);
    draw.item.scroll = scrollOf(pass, e);

    // The order decides the path: a vehicle with info, then a wreck, an actor, a turret, anything
    // animated or with attachments, and last a plain model. An entity with vehicle state but no
    // info falls through to the wreck test.
    if (e.vehicleState && e.vehicleState->info) {
        const tlm::game::VehicleState& v = *e.vehicleState;
        drawVehicle(pass, draw, {v.turretPitch, v.turretYaw, v.joltPitch, v.joltRoll, v.steer, v.info->suspensionTravel});
        return;
    }
    if (const std::optional<tlm::game::VehicleCorpsePose> wreck = tlm::game::corpseVehicle(e)) {
        drawVehicle(pass, draw, {wreck->turretPitch, wreck->turretYaw, wreck->bodyPitch, wreck->bodyRoll, wreck->steer,
                                 wreck->travel});
        return;
    }
    if (e.isActor) {
        drawCharacter(pass, draw);
        return;
    }
    if (e.turret) {
        drawTurret(pass, draw, turretInput(pass.world, e));
        return;
    }
    if (e.animState || !e.attachments.empty()) {
        drawCharacter(pass, draw);
        return;
    }
    SceneDrawContext& c = pass.context;
    // A model that the cache cannot give is not drawn.
    if (const GpuModel* m = c.models.model(*c.scene, *c.device, *c.vfs, model)) {
        draw.item.model = m;
        pass.items.push_back(draw.item);
    }
}

}  // namespace

std::vector<DrawItem> buildSceneDrawList(SceneDrawContext& context, const Camera& camera) {
    std::vector<DrawItem> items;
    if (!context.world)
        return items;
    World& world = *context.world;
    const int64_t viewTime = tlm::game::viewTime(world.levelTime, context.frameAlpha);
    Uploader uploader(*context.device);
    DrawPass pass{context, world, cullingPlanes(camera), world.fog.fogState.current(viewTime), viewTime, uploader, items};
    pass.useProbe = probeSwitch();
    // Counted once per build that has a world.
    ++context.passCounter;
    for (const auto& e : world.entities)
        if (e)
            drawEntity(pass, *e, camera);
    // Runs after every entity is placed and before the effect system is read.
    if (context.effectEvents)
        context.effectEvents();
    if (context.effects) {
        // Set before sprites() is called, since that call uses them.
        context.effects->cameraRight = context.viewRight;
        context.effects->cameraUp = context.viewUp;
    }
    addImpactMarks(context, uploader, viewTime, items);
    std::vector<tlm::game::FxSprite> sprites;
    if (context.effects) {
        // spriteTime, when set, replaces the view time for sprites only.
        sprites = context.effects->sprites(context.spriteTime.value_or(viewTime));
        if (!sprites.empty() && std::getenv("TLM_FX_DEBUG") != nullptr)
            std::fputs(fxSpriteTrace(sprites).c_str(), stderr);
        // Copied into combat on every build that has effects.
        world.combat.fxSightBlockers = context.effects->sightBlockers;
        addFxModelItems(context.effects->modelInsts, [&](const std::string& name) {
            return context.models.model(*context.scene, *context.device, *context.vfs, name);
        }, items);
    }
    // Weather gets the sprite list before the sprite geometry is built from it.
    addWeatherItems(context, uploader, sprites, items);
    if (!sprites.empty()) {
        const FxGeometry geometry = fxSpriteGeometry(sprites, context.viewRight, context.viewUp, [&](const std::string& name) {
            return sceneMaterial(*context.scene, *context.device, uploader, *context.vfs, name);
        });
        addFxSpriteItem(*context.scene, uploader, geometry, items);
    }
    // One flush, after every step that queued uploads, before the items are returned.
    uploader.flush();
    return items;
}

}  // namespace tlm::render
