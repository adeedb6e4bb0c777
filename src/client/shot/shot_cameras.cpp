/*
 * Stages the one-shot frame's HUD and camera from environment switches, and runs its effect tests.
 * parseShotCameraSwitches reads named variables through a lookup function, and
 * readShotCameraSwitches binds that lookup to getenv. stageShotHud, placeShotCameras and
 * runShotEffectTests each read the switches afresh. The camera helpers write the OneShot view,
 * placing the eye at an offset from a target and turning the yaw back toward it; later placements
 * override earlier ones. Captured messages and obituaries are dated back on the HUD clock, so they
 * show as if they had appeared that long ago.
 */
#include "client/shot/shot_cameras.hpp"

#include "client/play/player_frame.hpp"
#include "client/shot/one_shot.hpp"
#include "client/shot/shot_world.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "game/hud/screen_message.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "render/fx_events.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <cstdio>
#include <ios>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace tlm::client {

namespace {

constexpr float kCameraEyeAboveOrigin = 60.0f;
constexpr int64_t kShotNsPerMs = 1000000;
// 600 seconds in ns, long enough to outlast the shot.
constexpr uint64_t kShotLongShowNs = 600ull * 1000000000ull;

// An unset variable gives no value.
std::optional<int32_t> switchInt(const char* text) {
    if (!text) return std::nullopt;
    return util::textToInt(text);
}

float cameraRadians(float degrees) { return degrees * game::kDegToRad; }

// A clock in ns moved by `ms`, held at 0.
uint64_t shotShiftedNs(uint64_t now, int64_t ms) {
    const int64_t shifted = int64_t(now) + ms * kShotNsPerMs;
    return shifted > 0 ? uint64_t(shifted) : 0;
}

// No value when the entity has no script object or the key does not hold a vector.
std::optional<game::Vec3> entityVector(const game::Entity& e, const char* key) {
    if (!e.object) return std::nullopt;
    const script::Value v = e.object->get(key);
    if (!v.is<game::Vec3>()) return std::nullopt;
    return v.asVector();
}

// A missing angles vector gives yaw 0.
float entityAnglesYaw(const game::Entity& e) {
    const std::optional<game::Vec3> angles = entityVector(e, "angles");
    return angles ? (*angles)[1] : 0.0f;
}

bool liveEntity(const game::Entity& e) { return e.object && !e.object->freed; }

// Turrets are kept in entity order and dead ones skipped, so a turret index counts live turrets
// only.
std::vector<game::Entity*> shotTurrets(game::World& world) {
    std::vector<game::Entity*> out;
    for (const auto& e : world.entities)
        if (e->turret && liveEntity(*e)) out.push_back(e.get());
    return out;
}

// Empty when the entity has no script object.
std::string printedField(const game::Entity& e, const char* key) {
    return e.object ? util::escapeControlBytes(e.object->get(key).toString()) : std::string();
}

// What the frames captured, messages then obituaries, as HUD entries dated back from now.
void showCapturedMessages(ClientApp& app, const OneShot& shot, int64_t viewTime, int64_t levelTime) {
    const uint64_t now = app.hud.ticksNs();
    for (const ShotMsg& m : shot.messages) {
        // Bold messages stay for 8 s and others for 5 s of view time; older ones are skipped.
        const int64_t keep = m.bold ? 8000 : 5000;
        if (viewTime - m.time >= keep) continue;
        game::ScreenMessage msg;
        msg.text = m.text;
        msg.expiresAt = now + kShotLongShowNs;
        msg.bold = m.bold;
        // Shown as long ago as the message's age: one sent at 3000 and staged at 5000 is dated
        // 2000 ms back.
        msg.shownAt = shotShiftedNs(now, m.time - viewTime);
        msg.hideAt = msg.shownAt + (m.bold ? game::kBoldMessageShowNs : game::kMessageShowNs);
        app.hud.messages.push_back(std::move(msg));
    }
    game::World& world = *app.world.world;
    // Obituaries younger than 5000 ms of level time are queued, each dated back by its age.
    for (const auto& [obituary, time] : shot.obituaries)
        if (levelTime - time < 5000)
            hud::queueObituaryMessage(app.hud, world, obituary, shotShiftedNs(now, time - levelTime), time);
}

void forceShotHealth(ClientApp& app, const ShotHealth& health, int64_t viewTime) {
    game::World& world = *app.world.world;
    // Without a player script object, nothing is forced.
    if (!world.player || !world.player->object) return;
    script::Object& player = *world.player->object;
    const std::optional<int32_t> max = game::numberAsInt(player.get("maxhealth"));
    player.set("health", script::Value(shotHealthValue(health.fraction, max)));
    game::HealthOverlay& overlay = app.hud.player.overlay;
    // A negative flash leaves the overlay alpha as it is.
    if (health.flash >= 0.0f) overlay.alphaFrom = overlay.alphaTo = health.flash;
    // The hurt time is set `age` ms before viewTime.
    overlay.hurtTime = viewTime - game::clampToInt32(double(health.age));
}

void listShotVehicles(ClientApp& app, OneShot& shot) {
    game::World& world = *app.world.world;
    const ClientOptions& o = app.options;
    std::cout << "player pm_flags 0x" << std::hex << world.localInput.playerMoveFlags << std::dec << '\n';
    const std::vector<game::Entity*> vehicles = shotVehicles(world);
    for (size_t i = 0; i < vehicles.size(); ++i) {
        const game::Entity& e = *vehicles[i];
        const game::VehicleState& v = *e.vehicleState;
        const game::Vec3 origin = entityVector(e, "origin").value_or(game::Vec3{});
        const game::Vec3 angles = entityVector(e, "angles").value_or(game::Vec3{});
        std::cout << "vehicle " << i << " (" << printedField(e, "targetname") << "): " << printedField(e, "model") << " at "
                  << origin[0] << "," << origin[1] << "," << origin[2] << " angles " << angles[0] << "/" << angles[1]
                  << "/" << angles[2] << " turret p/y " << v.turretPitch << "/" << v.turretYaw << " jolt "
                  << v.joltDir[0] << "/" << v.joltDir[1] << " speed " << v.speed << "/" << v.targetSpeed << " scroll "
                  << v.texScroll << " compass " << (v.onCompass ? 1 : 0) << " lookat '"
                  << util::escapeControlBytes(v.lookAtText) << "'/'" << util::escapeControlBytes(v.lookAtText2) << "'\n";
        // Only the vehicle at followVehicle with an origin moves the view. An index of -1 lists
        // the vehicles without following one.
        if (int64_t(i) == o.followVehicle && entityVector(e, "origin"))
            vehicleOrbit(shot.view, origin, angles[1], o.followYaw, o.followPitch, o.followDist);
    }
    std::cout << std::flush;
}

}  // namespace

// Fields missing from "fraction,flash,age" keep their defaults, so "0.5" sets only the fraction.
ShotHealth parseShotHealth(const char* text) {
    ShotHealth h;
    if (text) std::sscanf(text, "%f,%f,%f", &h.fraction, &h.flash, &h.age);
    return h;
}

// A fraction of 1 or less is a share of maxhealth, 100 when unset; more is taken as an absolute
// value. 0.25 with max 200 gives 50, and 75 gives 75.
int32_t shotHealthValue(float fraction, std::optional<int32_t> maxHealth) {
    if (fraction <= 1.0f) return game::clampToInt32(double(fraction) * double(maxHealth.value_or(100)));
    return game::clampToInt32(double(fraction));
}

// Format "entity,distance,angle,height". The entity starts at -1, so an empty text gives -1.
ShotEntCamera parseShotEnt(const char* text) {
    ShotEntCamera c;
    float number = -1.0f;
    if (text) std::sscanf(text, "%f,%f,%f,%f", &number, &c.distance, &c.angle, &c.height);
    c.entity = game::clampToInt32(double(number));
    return c;
}

// Objectives and the free camera are on whenever their variable is set, whatever its value;
// tracers default to 0.
ShotCameraSwitches parseShotCameraSwitches(const SwitchLookup& env) {
    ShotCameraSwitches s;
    if (const char* v = env("TLM_SHOT_CHATFIELD")) s.chatField = v;
    s.hint = switchInt(env("TLM_SHOT_HINT"));
    s.objectives = env("TLM_SHOT_OBJECTIVES") != nullptr;
    if (const char* v = env("TLM_SHOT_HEALTH")) s.health = parseShotHealth(v);
    s.freeCamera = env("TLM_SHOT_FREE_CAM") != nullptr;
    s.turret = switchInt(env("TLM_FIRE_TURRETS"));
    if (const char* v = env("TLM_SHOT_ENT")) s.entity = parseShotEnt(v);
    if (const char* v = env("TLM_FX_TEST")) s.fxTest = v;
    if (const char* v = env("TLM_FX_TEST_DIST")) s.fxDistance = util::textToFloat(v);
    s.fxMs = switchInt(env("TLM_FX_MS"));
    s.fxStep = switchInt(env("TLM_FX_STEP"));
    s.tracers = switchInt(env("TLM_TRACER_TEST")).value_or(0);
    if (const char* v = env("TLM_AIM_SPREAD")) s.aimSpread = util::textToFloat(v);
    return s;
}

ShotCameraSwitches readShotCameraSwitches() {
    return parseShotCameraSwitches([](const char* name) -> const char* { return std::getenv(name); });
}

// Puts the eye at center + offset and turns the yaw toward the center; pitch is untouched. An
// offset of (150, 0, 60) gives yaw 180.
void lookBackAt(render::Camera& view, const game::Vec3& center, const game::Vec3& offset) {
    for (int c = 0; c < 3; ++c) view.origin[c] = center[c] + offset[c];
    view.yaw = std::atan2(center[1] - view.origin[1], center[0] - view.origin[0]) * game::kRadToDeg;
}

// The eye is 150 units out at the turret yaw plus 100 degrees and 60 units up, pitched down 15.
void turretCamera(render::Camera& view, const game::Vec3& origin, float turretYaw) {
    const float a = cameraRadians(turretYaw + 100.0f);
    lookBackAt(view, origin, {150.0f * std::cos(a), 150.0f * std::sin(a), 60.0f});
    view.pitch = 15.0f;
}

void entityCamera(render::Camera& view, const game::Vec3& origin, float entityYaw, const ShotEntCamera& at) {
    const float a = cameraRadians(entityYaw + at.angle);
    lookBackAt(view, origin, {at.distance * std::cos(a), at.distance * std::sin(a), at.height});
    // The pitch looks at a point 10 above the origin: height 110 and distance 100 give 45 degrees.
    view.pitch = std::atan2(at.height - 10.0f, at.distance) * game::kRadToDeg;
}

// The eye sits on a sphere of the given distance around the vehicle, 60 above its origin, with the
// yaw taken relative to the vehicle's.
void vehicleOrbit(render::Camera& view, const game::Vec3& origin, float vehicleYaw, float yaw, float pitch,
                  float distance) {
    const float a = cameraRadians(vehicleYaw + yaw);
    const float p = cameraRadians(pitch);
    lookBackAt(view, origin,
               {distance * std::cos(a) * std::cos(p), distance * std::sin(a) * std::cos(p),
                kCameraEyeAboveOrigin + distance * std::sin(p)});
    view.pitch = pitch;
}

// The tracer starts 30 units right and 15 down from the eye and ends 1500 units ahead; each index
// shifts the end 10 units along world y.
TracerPath testTracer(const render::Camera& view, int32_t i) {
    const game::Vec3 right = view.right();
    const game::Vec3 forward = view.forward();
    TracerPath p;
    for (int c = 0; c < 3; ++c) {
        p.start[c] = view.origin[c] + right[c] * 30.0f;
        p.end[c] = view.origin[c] + forward[c] * 1500.0f;
    }
    p.start[2] -= 15.0f;
    p.end[1] += 10.0f * float(i);
    return p;
}

void stageShotHud(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    if (!world) return;
    const ShotCameraSwitches s = readShotCameraSwitches();
    const int64_t levelTime = world->levelTime;
    // The shot uses level time as the view time.
    const int64_t viewTime = levelTime;
    showCapturedMessages(app, shot, viewTime, levelTime);
    // The bold-message switch shows a message dated 1 s back that stays for 600 s.
    if (app.hud.switches.boldMessage) {
        const uint64_t now = app.hud.ticksNs();
        game::ScreenMessage msg;
        msg.text = *app.hud.switches.boldMessage;
        msg.expiresAt = now + kShotLongShowNs;
        msg.bold = true;
        msg.shownAt = shotShiftedNs(now, -1000);
        msg.hideAt = now + kShotLongShowNs;
        app.hud.messages.push_back(std::move(msg));
    }
    if (s.chatField) app.input.chat = {true, false, *s.chatField};
    // Only a hint different from the last one restarts the fade, dated 300 ms back.
    if (s.hint && *s.hint != app.hud.view.hintFade.last.kind) {
        game::CursorHintFade& fade = app.hud.view.hintFade;
        fade.last.kind = *s.hint;
        fade.lastSeenMs = viewTime - 300;
        fade.active = true;
    }
    if (s.objectives) app.hud.objectivesShown = true;
    if (s.health) forceShotHealth(app, *s.health, viewTime);
    // Unless the HUD is to look faded, every element timer is set to now so all elements show.
    if (!app.hud.switches.hudFaded) {
        hud::HudTimers& t = app.hud.timers;
        t.compassShownAt = t.ammoShownAt = t.weaponNameShownAt = t.stanceShownAt = t.offhandShownAt =
            t.healthBarShownAt = viewTime;
    }
}

void placeShotCameras(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    if (!world) return;
    const ShotCameraSwitches s = readShotCameraSwitches();
    render::Camera& view = shot.view;
    // Placements in order: the linked player's eye, a followed multiplayer client, a turret, an
    // entity; a later one overrides an earlier one.
    if (playerLinked(*world) && !s.freeCamera)
        if (const std::optional<game::Vec3> origin = playerEntityOrigin(*world))
            view.origin = {(*origin)[0], (*origin)[1], (*origin)[2] + kCameraEyeAboveOrigin};
    if (world->isMultiplayer()) {
        const int32_t slot = world->mpState->localClient;
        const int32_t followed = slot >= 0 ? game::mpFollowing(*world, slot) : -1;
        game::Vec3 origin{}, angles{};
        if (followed >= 0 && game::mpClientView(*world, followed, origin, angles)) {
            view.origin = origin;
            view.pitch = angles[0];
            view.yaw = angles[1];
        }
    }
    if (s.turret && *s.turret >= 0) {
        const std::vector<game::Entity*> turrets = shotTurrets(*world);
        if (size_t(*s.turret) < turrets.size())
            if (const std::optional<game::Vec3> origin = entityVector(*turrets[size_t(*s.turret)], "origin"))
                turretCamera(view, *origin, turrets[size_t(*s.turret)]->turret->yaw);
    }
    if (s.entity) {
        const game::Entity* e = world->entityByNumber(s.entity->entity);
        if (e)
            if (const std::optional<game::Vec3> origin = entityVector(*e, "origin"))
                entityCamera(view, *origin, entityAnglesYaw(*e), *s.entity);
    }
    const ClientOptions& o = app.options;
    // Forced turret angles and jolt apply to every entity with a vehicle state.
    if (o.forceTurretSet || o.forceJoltSet)
        for (const auto& e : world->entities) {
            if (!e->vehicleState) continue;
            if (o.forceTurretSet) {
                e->vehicleState->turretPitch = o.forceTurret[0];
                e->vehicleState->turretYaw = o.forceTurret[1];
            }
            if (o.forceJoltSet) e->vehicleState->joltDir = o.forceJolt;
        }
    if (o.followVehicle >= -1) listShotVehicles(app, shot);
}

void runShotEffectTests(ClientApp& app, OneShot& shot) {
    const ShotCameraSwitches s = readShotCameraSwitches();
    // The aim spread switch applies even without a world.
    if (s.aimSpread) app.player.state.aimSpread = *s.aimSpread;
    game::World* world = app.world.world.get();
    if (!world) return;
    fillDrawContext(app);
    game::FxSystem& fx = app.frame.fx;
    const int64_t levelTime = world->levelTime;
    const int64_t viewTime = levelTime;
    if (s.fxTest) {
        const game::Vec3 forward = shot.view.forward();
        game::Vec3 at{};
        for (int c = 0; c < 3; ++c) at[c] = shot.view.origin[c] + forward[c] * s.fxDistance;
        // The effect starts fxMs before level time, 200 by default.
        const int64_t start = levelTime - s.fxMs.value_or(200);
        fx.play(render::loadUserEffect(app.frame.effectCache, *s.fxTest), at, {0.0f, 0.0f, 1.0f}, start);
        // Sprites are stepped from the start up to, but not including, viewTime; a start 200 ms
        // back with step 50 gives 4 calls.
        if (s.fxStep && *s.fxStep >= 1)
            for (int64_t t = start; t < viewTime; t += *s.fxStep) fx.sprites(t);
    }
    for (int32_t i = 0; i < s.tracers; ++i) {
        const TracerPath p = testTracer(shot.view, i);
        // Each test tracer starts fxMs back, 100 by default.
        fx.addTracer(p.start, p.end, levelTime - s.fxMs.value_or(100), 0);
    }
}

}  // namespace tlm::client
