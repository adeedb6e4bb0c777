#pragma once

// The one-shot view's world staging: events that TLM_* switches schedule at chosen simulated
// frames, the level change that ends the frames, the riding view, the kept obituaries and
// the world's commands captured for the HUD.

#include "game/math.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {
struct Entity;
class World;
}  // namespace tlm::game

namespace tlm::client {

struct ClientApp;
struct OneShot;

// Entities with a live vehicle part, in world order.
std::vector<game::Entity*> shotVehicles(game::World& world);

// The simulated frame a time selects: int(seconds × 20), held in the 32-bit range; NaN gives 0.
int32_t shotFrameAt(double seconds);
// A time read leniently (a text that is no number is 0) and its frame.
int32_t shotFrameOf(std::string_view text);
// The number at the start of the text as the standard float conversion reads it; a text that
// starts with no number throws "<name>: not a number: <piece>". A number beyond the float
// range reads as infinity.
float shotStrictFloat(std::string_view name, std::string_view piece, std::string_view text);
// The last frames of a run: the three before the end, every frame of a shorter run.
bool shotLastFrame(int32_t frame, int32_t count);

struct ShotDebugItem {
    std::string name;
    int32_t frame = 0;  // the spawn; the inventory report 20 frames later
};
struct ShotMenuResponse {
    int32_t frame = 0;
    std::string menu;
    std::string response;
};
struct ShotKill {
    int32_t frame = 0;
    int32_t victim = 0;
    int32_t attacker = 0;
    std::string meansOfDeath;
};
struct ShotThrow {
    int32_t frame = 0;
    std::string client;  // as written
    std::string weapon;
    bool alongView = false;  // the thrower's own yaw instead of towards the local player
};
struct ShotFollow {
    int32_t frame = 0;
    int32_t direction = 0;
};
struct ShotLevelCall {
    int32_t frame = 0;
    std::string file;
    std::string function;
};

// The switches' values; none when a switch is not set.
struct ShotWorldSwitches {
    std::optional<std::string> debugItem;     // TLM_DEBUG_ITEM
    std::optional<std::string> fireVehicles;  // TLM_FIRE_VEHICLES
    std::optional<std::string> killVehicles;  // TLM_KILL_VEHICLES
    std::optional<std::string> fireTurrets;   // TLM_FIRE_TURRETS
    std::optional<std::string> responses;     // TLM_SHOT_MP_RESPONSES
    std::optional<std::string> kills;         // TLM_SHOT_MP_KILL
    std::optional<std::string> throws;        // TLM_SHOT_MP_THROW
    std::optional<std::string> follows;       // TLM_SHOT_MP_FOLLOW
    std::optional<std::string> levelCall;     // TLM_SHOT_LEVEL_CALL
    std::optional<std::string> rideTrace;     // TLM_RIDE_TRACE
};

ShotWorldSwitches readShotWorldSwitches();

// What the switches schedule, read once per run. Entries with too few fields are left out.
struct ShotWorldSchedule {
    std::optional<ShotDebugItem> debugItem;
    bool fireVehicles = false;
    std::optional<float> killVehiclesAfter;  // seconds
    bool fireTurrets = false;
    std::vector<ShotMenuResponse> responses;
    std::vector<ShotKill> kills;
    std::vector<ShotThrow> throws;
    std::vector<ShotFollow> follows;
    std::optional<ShotLevelCall> levelCall;
    bool rideTrace = false;
};

// NAME "@" SECONDS, or NAME alone for frame 0. Throws for SECONDS that is no number.
ShotDebugItem parseShotDebugItem(const std::string& value);
std::vector<ShotMenuResponse> parseShotResponses(const std::string& value);
std::vector<ShotKill> parseShotKills(const std::string& value);
std::vector<ShotThrow> parseShotThrows(const std::string& value);
std::vector<ShotFollow> parseShotFollows(const std::string& value);
std::optional<ShotLevelCall> parseShotLevelCall(const std::string& value);
ShotWorldSchedule parseShotWorldSchedule(const ShotWorldSwitches& switches);

// The riding view: the vehicle body's axes of the previous frame.
struct ShotRide {
    game::Axis axis{};
    bool axisSet = false;
};

struct ShotWorldStaging {
    ShotWorldSchedule schedule;
    ShotRide ride;
    bool vehiclesKilled = false;
};

// Steps of one simulated frame, in their order around the player command and the world frame.
void stageShotDebugItem(ClientApp& app, const ShotWorldStaging& staging, int32_t frame);
void runShotScheduledEvents(ClientApp& app, ShotWorldStaging& staging, int32_t frame, int32_t count);
// Takes and reports a level change that came due; true when it ends the simulated frames.
bool takeShotLevelChange(ClientApp& app);
void followShotRide(ClientApp& app, OneShot& shot, int32_t frame);
void keepShotObituaries(ClientApp& app, OneShot& shot);
void runShotWorldCommands(ClientApp& app, OneShot& shot);

}  // namespace tlm::client
