/*
 * Keeps looping blended sounds running across frames by storing the handle that playBlendSound
 * returns. Each later frame it first tries setBlendSound on that handle and starts a new sound
 * only when that fails. updateSoundBlend keeps its handle in the entity's script keys.
 * updateVehicleEngineSound keeps its handles in VehicleState and drives an idle pair, an engine
 * pair, a turret spin loop and a one-shot turret stop sound. Both are called once per frame;
 * sounds stop when their names are empty, or for the vehicle, when it is dead or its engine sound
 * is off.
 */
#include "game/vehicles/vehicle_sounds.hpp"

#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// Owner keys of a vehicle's two pairs, apart from every entity number.
constexpr int32_t kIdleKeyBase = 4096;
// Vehicle n uses keys 2n+4096 and 2n+4097; e.g. vehicle 3 gets 4102 and 4103, so no two vehicles
// share a key.
constexpr int32_t kEngineKeyBase = 4097;

struct BlendPair {
    // References into the VehicleInfo strings, so a BlendPair lives only for the call it is built
    // for.
    const std::string& first;
    const std::string& second;
    int32_t key;
    float blend;
};

// Keeps one pair of a vehicle playing while `on`; else stops it.
void updateBlendPair(World& world, int32_t& handle, const BlendPair& pair, bool on, const Vec3& origin) {
    // A pair with either name empty counts as off and is stopped.
    if (on && !pair.first.empty() && !pair.second.empty()) {
        // When setBlendSound rejects the handle, a fresh sound is started and its handle replaces
        // the old one, which may be 0 if that start fails as well.
        if (handle != 0 && world.hooks.setBlendSound(handle, pair.blend, origin)) return;
        handle = world.hooks.playBlendSound(pair.first, pair.second, pair.blend, origin, pair.key);
        return;
    }
    if (handle != 0) world.hooks.stopSound(handle);
    // A handle of 0 means nothing is playing.
    handle = 0;
}

}  // namespace

void updateSoundBlend(World& world, Entity& entity) {
    script::Object& o = *entity.object;
    const std::string first = keys::kSoundBlend1.get(o).value_or(std::string());
    const std::string second = keys::kSoundBlend2.get(o).value_or(std::string());
    // A missing handle key reads as 0, meaning no sound yet.
    const int32_t handle = keys::kBlendHandle.get(o).value_or(0);
    if (first.empty() || second.empty()) {
        if (handle != 0) world.hooks.stopSound(handle);
        keys::kBlendHandle.clear(o);
        return;
    }
    const float blend = keys::kSoundBlend.get(o).value_or(0.0f);
    const Vec3 origin = vectorOr0(o.get("origin"));
    if (handle != 0 && world.hooks.setBlendSound(handle, blend, origin)) {
        keys::kBlendHandle.set(o, handle);
        return;
    }
    // Here the entity number is the owner key, unlike the vehicle pairs.
    const int32_t started = world.hooks.playBlendSound(first, second, blend, origin, entity.number);
    if (started != 0) keys::kBlendHandle.set(o, started);
    else keys::kBlendHandle.clear(o);
}

void updateVehicleEngineSound(World& world, Entity& vehicle) {
    if (!vehicle.vehicleState || vehicle.vehicleState->info == nullptr) return;
    VehicleState& s = *vehicle.vehicleState;
    const VehicleInfo& info = *s.info;
    // Only a vehicle on a path gets its blends from speed; off a path the stored blends stay as
    // last set. E.g. engineSndSpeed 400 and speed -200 give r 0.5, so engine 0.5 and idle 0.5; any
    // speed past 400 caps r at 1.
    if (s.onPath && info.engineSndSpeed > 0.0f) {
        const float r = std::min(std::fabs(s.speed) / info.engineSndSpeed, 1.0f);
        s.engineBlend = r;
        s.idleBlend = 1.0f - r;
    }
    const std::optional<int32_t> health = numberAsInt(vehicle.object->get("health"));
    // No readable health counts as alive.
    const bool alive = !health || *health > 0;
    const Vec3 origin = vectorOr0(vehicle.object->get("origin"));

    // thinkVehicle sets state 2 on each frame the turret turns; the loop starts once and its
    // handle is kept until turning ends.
    if (s.turretSpinState == 2 && alive && !info.turretSpinSnd.empty()) {
        if (s.spinSoundHandle == 0) s.spinSoundHandle = world.hooks.playSound(info.turretSpinSnd, &origin, nullptr, -1);
    } else if (s.spinSoundHandle != 0) {
        world.hooks.stopSound(s.spinSoundHandle);
        s.spinSoundHandle = 0;
    }
    // thinkVehicle counts 2 down through 1 to 0, so state 1 lasts one frame and the stop sound
    // plays once per stop.
    if (s.turretSpinState == 1 && alive && !info.turretStopSnd.empty())
        world.hooks.playSound(info.turretStopSnd, &origin, nullptr, -1);

    const bool on = alive && s.engineSoundOn;
    const int32_t number = vehicle.number;
    updateBlendPair(world, s.idleSoundHandle, {info.lowIdleSnd, info.highIdleSnd, 2 * number + kIdleKeyBase, s.idleBlend},
                    on, origin);
    updateBlendPair(world, s.engineSoundHandle,
                    {info.lowEngineSnd, info.highEngineSnd, 2 * number + kEngineKeyBase, s.engineBlend}, on, origin);
}

}  // namespace tlm::game
