/*
 * Turns the TLM_* switch values into a schedule of world events keyed to simulated frames, then
 * runs those events as the frames advance. readShotWorldSwitches captures the raw strings, and
 * parseShotWorldSchedule converts them once into frame-numbered entries at 20 frames per second.
 * Each frame step takes the ClientApp's world and returns early when there is none. Shared state
 * lives in ShotWorldStaging: the schedule, the vehicle axes of the previous ride frame, and a flag
 * so vehicles are killed once. The OneShot collects the view, the obituaries and the HUD messages.
 */
#include "client/shot/shot_world.hpp"

#include "client/menus/menu_helpers.hpp"
#include "client/play/player_frame.hpp"
#include "client/shot/one_shot.hpp"
#include "client/shot/shot_menus.hpp"
#include "client/state/client_app.hpp"
#include "game/combat/debug_commands.hpp"
#include "game/combat/offhand.hpp"
#include "game/killcam/obituaries.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/mp/spectate.hpp"
#include "game/turrets/turret_fire.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicle_turret.hpp"
#include "game/weapons/pickup.hpp"
#include "game/world/fog_command.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "util/ascii.hpp"
#include "util/text_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace tlm::client {

namespace {

// A scheduled grenade starts this many units above the thrower's origin and is thrown with this
// pitch, which goes first in the angle triple.
constexpr float kThrowRise = 60.0f;
constexpr float kThrowPitch = -25.0f;
constexpr float kRadiansToDegrees = 57.29578f;
// Dealt once to every live vehicle by TLM_KILL_VEHICLES; the smaller value below is dealt per
// scheduled multiplayer kill.
constexpr int32_t kVehicleKillDamage = 100000;
constexpr int32_t kShotKillDamage = 1000;
// The inventory report follows the debug item's spawn by this many frames, which is one second at
// 20 frames per second.
constexpr int32_t kItemReportDelay = 20;

// Escapes control bytes so that switch text and names stay on their one output line.
std::string printable(std::string_view text) { return util::escapeControlBytes(text); }

// The entries of a switch cut into their ":" fields; entries with fewer than `fields` are left out.
std::vector<std::vector<std::string>> entryFields(const std::string& value, size_t fields) {
    std::vector<std::vector<std::string>> entries;
    for (const std::string& entry : util::splitText(value, ',')) {
        std::vector<std::string> parts = util::splitText(entry, ':');
        if (parts.size() >= fields) entries.push_back(std::move(parts));
    }
    return entries;
}

// -1 when the world has no multiplayer state.
int32_t localSlot(const game::World& world) { return world.mpState ? world.mpState->localClient : -1; }

// Prints the owned weapons, both slots, and the stock and clip counts. It then counts the live
// entities whose classname starts with "weapon_" (rfind at 0 is a prefix test).
void reportInventory(game::World& world, game::Entity& player) {
    const game::Inventory& inventory = world.inventory(player);
    std::cout << "debug-item owned:";
    for (const std::string& weapon : inventory.owned) std::cout << ' ' << printable(weapon);
    std::cout << " | slots " << printable(inventory.primary) << ',' << printable(inventory.primaryb);
    for (const auto& [name, count] : inventory.stock) std::cout << " ammo[" << printable(name) << "]=" << count;
    for (const auto& [name, count] : inventory.clip) std::cout << " clip[" << printable(name) << "]=" << count;
    int32_t items = 0;
    for (const auto& entity : world.entities)
        if (!entity->object->freed && entity->classname.rfind("weapon_", 0) == 0) ++items;
    std::cout << " items-left " << items << '\n' << std::flush;
}

// The menu "-" marks a local key command, which is run at once through runClientCommands. Any
// other menu goes to the multiplayer menu handler for the local slot.
void shotMenuResponse(ClientApp& app, game::World& world, const ShotMenuResponse& entry) {
    if (entry.menu == "-") {
        app.input.keys.command(entry.response, true, "");
        runClientCommands(app);
        return;
    }
    game::mpMenuResponse(world, localSlot(world), entry.menu, entry.response);
}

// The thrower is entry.client read as a number, and the target is the local player; if either is
// missing, nothing happens. The yaw points at the target unless alongView is set and the thrower
// has vector angles. Example: thrower at (0,0) and target at (100,100) gives atan2(100,100) =
// 0.785 rad × 57.29578 = 45°.
void throwGrenade(game::World& world, const ShotThrow& entry) {
    game::Entity* thrower = game::mpClientEntity(world, util::textToInt(entry.client));
    const game::Entity* target = game::mpClientEntity(world, localSlot(world));
    if (!thrower || !target) return;
    const game::Vec3 from = game::vectorOr0(thrower->object->get("origin"));
    const game::Vec3 to = game::vectorOr0(target->object->get("origin"));
    const script::Value angles = thrower->object->get("angles");
    const float yaw = entry.alongView && angles.kind() == script::ValueKind::Vector
                          ? game::vectorOr0(angles)[1]
                          : std::atan2(to[1] - from[1], to[0] - from[0]) * kRadiansToDegrees;
    const std::string weapon = entry.weapon.empty() ? "frag_grenade_german_mp" : entry.weapon;
    game::clientThrowGrenade(world, *thrower, weapon, {from[0], from[1], from[2] + kThrowRise}, {kThrowPitch, yaw, 0.0f},
                             {}, 0);
    std::cout << "shot: client " << printable(entry.client) << " throws a grenade at yaw " << yaw << '\n' << std::flush;
}

// Direction 0 stops following. Any other value cycles the view and prints the newly followed slot,
// or -1 when the cycle did not move.
void followCycle(game::World& world, const ShotFollow& entry) {
    const int32_t slot = localSlot(world);
    if (entry.direction == 0) {
        game::mpStopFollow(world, slot);
        return;
    }
    std::cout << "shot: follow cycle " << entry.direction << " -> ";
    const bool moved = game::mpFollowCycle(world, slot, entry.direction);
    std::cout << (moved ? game::mpFollowing(world, slot) : -1) << '\n' << std::flush;
}

// Every list is scanned fully each frame, so entries that share a frame all run, in list order.
// The order is responses, then kills, throws and follows. An entry whose frame is never reached
// never runs.
void runMultiplayerEvents(ClientApp& app, game::World& world, const ShotWorldSchedule& schedule, int32_t frame) {
    for (const ShotMenuResponse& entry : schedule.responses)
        if (entry.frame == frame) shotMenuResponse(app, world, entry);
    for (const ShotKill& entry : schedule.kills)
        if (entry.frame == frame)
            game::mpDebugDamage(world, entry.victim, entry.attacker, kShotKillDamage, entry.meansOfDeath, "torso_upper");
    for (const ShotThrow& entry : schedule.throws)
        if (entry.frame == frame) throwGrenade(world, entry);
    for (const ShotFollow& entry : schedule.follows)
        if (entry.frame == frame) followCycle(world, entry);
}

// The camera is always printed. The vehicle part is printed only when tracing and a player vehicle
// exists, and speed reads 0 without vehicle state.
void printRide(game::World& world, const render::Camera& view, int32_t frame, bool trace) {
    std::cout << "ride f=" << frame << " cam " << view.origin[0] << ',' << view.origin[1] << ',' << view.origin[2]
              << " yaw " << view.yaw << " pitch " << view.pitch;
    const game::Entity* vehicle = trace ? game::playerVehicle(world) : nullptr;
    if (vehicle) {
        const game::Vec3 o = game::vectorOr0(vehicle->object->get("origin"));
        const game::Vec3 a = game::vectorOr0(vehicle->object->get("angles"));
        std::cout << " | veh " << o[0] << ',' << o[1] << ',' << o[2] << " ang " << a[0] << ',' << a[1] << ',' << a[2]
                  << " spd " << (vehicle->vehicleState ? vehicle->vehicleState->speed : 0.0f);
    }
    std::cout << '\n' << std::flush;
}

}  // namespace

// Entities without an object, or with a freed one, are skipped.
std::vector<game::Entity*> shotVehicles(game::World& world) {
    std::vector<game::Entity*> out;
    for (const auto& e : world.entities)
        if (e->vehicleState && e->object && !e->object->freed) out.push_back(e.get());
    return out;
}

// 20 frames per second, for example 1.5 s gives frame 30.
int32_t shotFrameAt(double seconds) { return game::clampToInt32(seconds * 20.0); }

// Lenient: text that is no number reads as 0, which gives frame 0.
int32_t shotFrameOf(std::string_view text) { return shotFrameAt(util::textToFloat(text)); }

// A leading-number length of 0 means the text does not start with a number. The message quotes the
// whole piece so the bad entry can be found.
float shotStrictFloat(std::string_view name, std::string_view piece, std::string_view text) {
    if (util::floatTextLength(text) == 0)
        throw std::runtime_error(std::string(name) + ": not a number: " + printable(piece));
    return util::textToFloat(text);
}

// Example: with count 100, frames 97 and later are true; with count 2, every frame is true because
// 0 ≥ -1.
bool shotLastFrame(int32_t frame, int32_t count) { return frame >= count - 3; }

ShotWorldSwitches readShotWorldSwitches() {
    ShotWorldSwitches s;
    s.debugItem = shotSwitchValue("TLM_DEBUG_ITEM");
    s.fireVehicles = shotSwitchValue("TLM_FIRE_VEHICLES");
    s.killVehicles = shotSwitchValue("TLM_KILL_VEHICLES");
    s.fireTurrets = shotSwitchValue("TLM_FIRE_TURRETS");
    s.responses = shotSwitchValue("TLM_SHOT_MP_RESPONSES");
    s.kills = shotSwitchValue("TLM_SHOT_MP_KILL");
    s.throws = shotSwitchValue("TLM_SHOT_MP_THROW");
    s.follows = shotSwitchValue("TLM_SHOT_MP_FOLLOW");
    s.levelCall = shotSwitchValue("TLM_SHOT_LEVEL_CALL");
    s.rideTrace = shotSwitchValue("TLM_RIDE_TRACE");
    return s;
}

ShotDebugItem parseShotDebugItem(const std::string& value) {
    const size_t at = value.find('@');
    if (at == std::string::npos) return {value, 0};
    const float seconds = shotStrictFloat("TLM_DEBUG_ITEM", value, std::string_view(value).substr(at + 1));
    return {value.substr(0, at), shotFrameAt(seconds)};
}

// Format T:MENU:RESPONSE, where the response is everything after the second colon and may hold
// more colons. Example: "1.5:team:allies" gives frame 30, menu "team" and response "allies".
// Entries with fewer than two colons are skipped.
std::vector<ShotMenuResponse> parseShotResponses(const std::string& value) {
    std::vector<ShotMenuResponse> out;
    for (const std::string& entry : util::splitText(value, ',')) {
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        out.push_back({shotFrameOf(std::string_view(entry).substr(0, first)), entry.substr(first + 1, second - first - 1),
                       entry.substr(second + 1)});
    }
    return out;
}

// Format T:VICTIM:ATTACKER[:MEANS]; the means defaults to MOD_RIFLE_BULLET, and fields past the
// fourth are ignored.
std::vector<ShotKill> parseShotKills(const std::string& value) {
    std::vector<ShotKill> out;
    for (const auto& f : entryFields(value, 3))
        out.push_back({shotFrameOf(f[0]), util::textToInt(f[1]), util::textToInt(f[2]),
                       f.size() > 3 ? f[3] : "MOD_RIFLE_BULLET"});
    return out;
}

// Format T:CLIENT[:WEAPON[:view]]. An empty weapon falls back to the default grenade when thrown,
// and only the exact text "view" sets alongView.
std::vector<ShotThrow> parseShotThrows(const std::string& value) {
    std::vector<ShotThrow> out;
    for (const auto& f : entryFields(value, 2))
        out.push_back({shotFrameOf(f[0]), f[1], f.size() > 2 ? f[2] : "", f.size() > 3 && f[3] == "view"});
    return out;
}

// Format T:DIRECTION, with a lenient integer; 0 stops following.
std::vector<ShotFollow> parseShotFollows(const std::string& value) {
    std::vector<ShotFollow> out;
    for (const std::string& entry : util::splitText(value, ',')) {
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        out.push_back({shotFrameOf(std::string_view(entry).substr(0, colon)),
                       util::textToInt(std::string_view(entry).substr(colon + 1))});
    }
    return out;
}

// The file is everything between the first and last colon, and the function is everything after
// the last colon. Text with fewer than two colons gives no call.
std::optional<ShotLevelCall> parseShotLevelCall(const std::string& value) {
    const size_t first = value.find(':');
    const size_t last = value.rfind(':');
    if (first == std::string::npos || last == first) return std::nullopt;
    return ShotLevelCall{shotFrameOf(std::string_view(value).substr(0, first)), value.substr(first + 1, last - first - 1),
                         value.substr(last + 1)};
}

// The vehicle fire, turret fire and ride trace switches act on presence alone, so any value turns
// them on, even an empty one. The kill time is read leniently.
ShotWorldSchedule parseShotWorldSchedule(const ShotWorldSwitches& s) {
    ShotWorldSchedule out;
    if (s.debugItem) out.debugItem = parseShotDebugItem(*s.debugItem);
    out.fireVehicles = s.fireVehicles.has_value();
    if (s.killVehicles) out.killVehiclesAfter = util::textToFloat(*s.killVehicles);
    out.fireTurrets = s.fireTurrets.has_value();
    if (s.responses) out.responses = parseShotResponses(*s.responses);
    if (s.kills) out.kills = parseShotKills(*s.kills);
    if (s.throws) out.throws = parseShotThrows(*s.throws);
    if (s.follows) out.follows = parseShotFollows(*s.follows);
    if (s.levelCall) out.levelCall = parseShotLevelCall(*s.levelCall);
    out.rideTrace = s.rideTrace.has_value();
    return out;
}

// At the item's frame, all stock and clip ammunition is zeroed before the lowercased item is
// spawned. The report comes 20 frames later, and the comparison is widened to 64 bits so that
// adding 20 cannot overflow a frame near the 32-bit limit.
void stageShotDebugItem(ClientApp& app, const ShotWorldStaging& staging, int32_t frame) {
    game::World* world = app.world.world.get();
    const std::optional<ShotDebugItem>& item = staging.schedule.debugItem;
    if (!world || !world->player || !item) return;
    if (frame == item->frame) {
        game::Inventory& inventory = world->inventory(*world->player);
        for (auto& [name, count] : inventory.stock) count = 0;
        for (auto& [name, count] : inventory.clip) count = 0;
        game::debugSpawnWeaponItem(*world, util::asciiLower(item->name));
        std::cout << "debug-item " << printable(item->name) << " at frame " << frame << '\n' << std::flush;
    }
    if (int64_t{frame} == int64_t{item->frame} + kItemReportDelay) reportInventory(*world, *world->player);
}

// Vehicle and turret fire repeat on each of the last three frames. The vehicle kill happens on the
// first frame whose time reaches the set seconds: 2.5 s is reached at frame 50. Multiplayer events
// run only in multiplayer worlds, and the level call starts its function with the level object.
void runShotScheduledEvents(ClientApp& app, ShotWorldStaging& staging, int32_t frame, int32_t count) {
    game::World* world = app.world.world.get();
    if (!world) return;
    const ShotWorldSchedule& schedule = staging.schedule;
    const bool last = shotLastFrame(frame, count);
    if (schedule.fireVehicles && last)
        for (game::Entity* vehicle : shotVehicles(*world)) world->vm.notify(vehicle->object, "turret_fire", {});
    if (schedule.killVehiclesAfter && !staging.vehiclesKilled &&
        static_cast<float>(frame) / 20.0f >= *schedule.killVehiclesAfter) {
        staging.vehiclesKilled = true;
        for (game::Entity* vehicle : shotVehicles(*world)) game::debugDamage(*world, *vehicle, kVehicleKillDamage);
    }
    if (schedule.fireTurrets && last) game::debugFireTurrets(*world);
    if (world->isMultiplayer()) runMultiplayerEvents(app, *world, schedule, frame);
    if (schedule.levelCall && schedule.levelCall->frame == frame)
        world->vm.start(schedule.levelCall->file, schedule.levelCall->function, {}, script::Value(world->vm.level));
}

// The due change is taken from the world, so it is reported once. For a victory screen, pending
// client commands are dropped, the cursor is placed, and the "victoryscreen" menu is opened when a
// menu stack exists. Every taken change returns true, with or without the victory screen.
bool takeShotLevelChange(ClientApp& app) {
    game::World* world = app.world.world.get();
    if (!world) return false;
    const std::optional<game::LevelChange> change = world->takeDueLevelChange();
    if (!change) return false;
    std::cout << "shot: level change to " << printable(change->map) << (change->victoryScreen ? " (victory screen)" : "")
              << " at " << world->levelTime << " ms\n"
              << std::flush;
    if (change->victoryScreen) {
        world->outbox.clientCommands.clear();
        app.ui.cursorX = 320.0f;
        app.ui.cursorY = 448.0f;
        if (app.ui.stack) app.ui.stack->open("victoryscreen");
    }
    return true;
}

// Runs only with the ride option set and the player flagged as in a vehicle. On the first frame
// with body axes, the view takes the body's forward heading with zero pitch. Later frames turn the
// view by the change in body axes from the stored previous frame. The line is printed every 20th
// frame, or every frame when tracing.
void followShotRide(ClientApp& app, OneShot& shot, int32_t frame) {
    game::World* world = app.world.world.get();
    if (!app.options.rideSet || !world || !world->player ||
        (world->localInput.playerMoveFlags & game::kMoveFlagInVehicle) == 0)
        return;
    ShotRide& ride = shot.worldStaging.ride;
    game::Axis axis{};
    if (game::playerVehicleBodyAxis(*world, axis)) {
        if (!ride.axisSet) {
            shot.view.yaw = std::atan2(axis[0][1], axis[0][0]) * game::kRadToDeg;
            shot.view.pitch = 0.0f;
        } else {
            turnViewWithBody(ride.axis, axis, (world->localInput.playerMoveFlags & game::kMoveFlagDriving) != 0,
                             shot.view.pitch, shot.view.yaw);
        }
        ride.axis = axis;
        ride.axisSet = true;
    }
    // The rider's eye; without the seat tag the origin is raised by the same height.
    const game::Vec3 origin = game::vectorOr0(world->player->object->get("origin"));
    game::Vec3 seat{}, up{};
    shot.view.origin = {origin[0], origin[1], origin[2] + game::kVehicleEyeHeight};
    game::playerVehicleSeat(*world, seat, up, shot.view.origin);
    const bool trace = shot.worldStaging.schedule.rideTrace;
    if (frame % 20 == 0 || trace) printRide(*world, shot.view, frame, trace);
}

// The world's obituaries are taken, not copied, and each is stamped with the current level time.
void keepShotObituaries(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    if (!world || !world->isMultiplayer()) return;
    for (game::MpObituary& obituary : game::takeMpObituaries(*world))
        shot.obituaries.emplace_back(std::move(obituary), world->levelTime);
}

// The outbox is moved out and then cleared, because a moved-from vector is valid but unspecified;
// this leaves it known to be empty. All commands share one view time, and commands with unknown
// names are dropped. Objective updates get a fixed prefix, and the third message field is true
// only for "gmb".
void runShotWorldCommands(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    if (!world) return;
    const std::vector<game::ClientCommand> commands = std::move(world->outbox.clientCommands);
    world->outbox.clientCommands.clear();
    const int64_t viewTime = world->levelTime;
    for (const game::ClientCommand& command : commands) {
        const std::string& name = command.name;
        if (name == "popupopen" || name == "popupclose")
            handleScriptPopup(app, name, command.args);
        else if (name == "opendeadscreen")
            app.hud.deathTime = viewTime;
        else if (name == "fog")
            game::runFogCommand(world->fog.fogState, command.args, viewTime);
        else if (name == "gm" || name == "gmb")
            shot.messages.push_back({command.args, viewTime, name == "gmb"});
        else if (name == "obj_update" || name == "obj_complete")
            shot.messages.push_back({"^2\x14" + command.args, viewTime, false});
        else if (name == "h" || name == "i")
            hud::receiveChatMessage(app.hud, name, command.args);
    }
}

}  // namespace tlm::client
