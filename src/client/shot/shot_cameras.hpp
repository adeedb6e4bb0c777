#pragma once

// The one-shot view's HUD state (captured messages, forced HUD pieces, health), its camera
// placements (linked player, followed client, turret, entity, vehicle orbit), the vehicle
// listing and the test effects in front of the camera.

#include "game/math.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tlm::client {

struct ClientApp;
struct OneShot;

// TLM_SHOT_HEALTH: FRACTION "," FLASH "," AGE.
struct ShotHealth {
    float fraction = 100.0f;
    float flash = -1.0f;
    float age = 0.0f;  // ms
};
ShotHealth parseShotHealth(const char* text);
// The health the fraction gives: of "maxhealth" (100 when it is no number) when at most 1,
// else the value itself; the whole part.
int32_t shotHealthValue(float fraction, std::optional<int32_t> maxHealth);

// TLM_SHOT_ENT: NUMBER "," DISTANCE "," ANGLE "," HEIGHT.
struct ShotEntCamera {
    int32_t entity = -1;
    float distance = 120.0f;
    float angle = 90.0f;
    float height = 50.0f;
};
ShotEntCamera parseShotEnt(const char* text);

// The switches of the HUD forcing, the cameras and the effect tests, read once per run.
struct ShotCameraSwitches {
    std::optional<std::string> chatField;
    std::optional<int32_t> hint;
    bool objectives = false;
    std::optional<ShotHealth> health;
    bool freeCamera = false;
    std::optional<int32_t> turret;  // TLM_FIRE_TURRETS
    std::optional<ShotEntCamera> entity;
    std::optional<std::string> fxTest;
    float fxDistance = 150.0f;
    std::optional<int32_t> fxMs;  // default 200 for the effect, 100 for tracers
    std::optional<int32_t> fxStep;
    int32_t tracers = 0;
    std::optional<float> aimSpread;
};
// The switches from a lookup of their values (null when unset).
using SwitchLookup = std::function<const char*(const char* name)>;
ShotCameraSwitches parseShotCameraSwitches(const SwitchLookup& env);
ShotCameraSwitches readShotCameraSwitches();

// The view at `center` + `offset`, its yaw pointing back at the centre.
void lookBackAt(render::Camera& view, const game::Vec3& center, const game::Vec3& offset);
// Behind a turret: 150 units out at its yaw + 100 degrees, 60 up, pitch 15.
void turretCamera(render::Camera& view, const game::Vec3& origin, float turretYaw);
// Around an entity at its yaw + the angle, looking down at atan2(height - 10, distance).
void entityCamera(render::Camera& view, const game::Vec3& origin, float entityYaw, const ShotEntCamera& at);
// The orbit of --follow-vehicle.
void vehicleOrbit(render::Camera& view, const game::Vec3& origin, float vehicleYaw, float yaw, float pitch,
                  float distance);
// Tracer i of the tracer test: from right of and below the view to 1500 units ahead.
struct TracerPath {
    game::Vec3 start{};
    game::Vec3 end{};
};
TracerPath testTracer(const render::Camera& view, int32_t i);

// After the simulated frames: captured messages and obituaries, the forced HUD pieces, the
// health, the fade clocks, then the camera placements and the vehicle listing.
void stageShotHud(ClientApp& app, OneShot& shot);
void placeShotCameras(ClientApp& app, OneShot& shot);

}  // namespace tlm::client
