// A client's user commands on the server: ordering, the movement state kept or taken again
// from the world, movement, the weapon, and the outcome written back into the world; and
// the players' places between two world frames.
#include "netgame/world_game.hpp"

#include "game/bots/nav_setup.hpp"
#include "game/combat/antilag.hpp"
#include "game/combat/fall_damage.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/view_state.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/client_triggers.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/mp/spectate.hpp"
#include "game/move/move_events.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/weapons/items.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "netgame/usercmd_move.hpp"
#include "script/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tlm::netgame {

namespace {

// Reads the variable once and caches the answer for the life of the process.
bool netTraceOn() {
    static const bool on = std::getenv("TLM_NET_TRACE") != nullptr;
    return on;
}

// Read at use, as the place and drop switches are.
bool shotTraceOn() { return std::getenv("TLM_SOAK_SHOTTRACE") != nullptr; }

// Sums the absolute per-axis differences rather than taking the straight-line distance. Callers
// test it against 0.01 to decide whether an origin moved.
float originDistance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// A missing field, or a field of another type, gives the zero vector.
std::array<float, 3> vectorField(const script::Object& object, const char* key) {
    const script::Value* value = object.find(key);
    if (value && value->is<script::Vec3>()) return value->get<script::Vec3>();
    return {};
}

// A missing field, or one that is not a string, gives an empty string.
std::string textField(const script::Object& object, const char* key) {
    const script::Value* value = object.find(key);
    return value && value->is<std::string>() ? value->get<std::string>() : std::string();
}

// Three finite numbers "x,y,z"; false for anything else.
bool readPlaceNumbers(std::string_view text, std::array<float, 3>& out) {
    const std::string copy(text);
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // sscanf ignores text after the third number, so "1,2,3x" is accepted. Parsed infinities and
    // NaN are refused on the next line.
    if (std::sscanf(copy.c_str(), "%f,%f,%f", &x, &y, &z) != 3) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    out = {x, y, z};
    return true;
}

// The entries of a semicolon-separated list.
std::vector<std::string_view> placeEntries(std::string_view list) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // Looping while start is at most the size yields one empty entry for an empty list and a final
    // empty entry after a trailing ';'. For example, "a;b" gives "a" and "b".
    while (start <= list.size()) {
        const size_t end = std::min(list.find(';', start), list.size());
        out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The 16-bit angle unit turn of a yaw turn in degrees, halves away from zero.
int32_t yawTurnUnits(float degrees) {
    // 90 degrees gives 16384 units. fmod keeps the sign, so -450 gives -16384. A NaN or infinite
    // input gives 0.
    const double units = std::round(static_cast<double>(degrees) * 65536.0 / 360.0);
    if (!std::isfinite(units)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(std::fmod(units, 65536.0)));
}

}  // namespace

// Uses find rather than operator[], so an unknown slot gives null instead of creating a Move.
NetCombat* WorldGame::combat(int32_t slot) {
    const auto it = moves.find(slot);
    return it == moves.end() ? nullptr : it->second.combat.get();
}

// Acts only for a playing player, and each variable is applied once per spawn count. placeSpawn
// and dropSpawn record the spawn already handled even when no entry matched.
void WorldGame::applyTestPlacement(game::Entity& player, Move& move, int32_t spawn) {
    script::Object& object = *player.object;
    if (textField(object, "sessionstate") != "playing") return;
    const char* places = std::getenv("TLM_MP_PLACE");
    if (places && move.placeSpawn != spawn) {
        move.placeSpawn = spawn;
        const std::string name = textField(object, "name");
        // An entry is "name=x,y,z" for one player or a bare "x,y,z" for anyone. The first entry
        // that applies and parses wins.
        for (const std::string_view entry : placeEntries(places)) {
            const size_t equals = entry.find('=');
            std::string_view numbers = entry;
            if (equals != std::string_view::npos) {
                if (entry.substr(0, equals) != name) continue;
                numbers = entry.substr(equals + 1);
            }
            std::array<float, 3> place{};
            if (!readPlaceNumbers(numbers, place)) continue;
            object.set("origin", script::Value(place));
            std::printf("TLM_MP_PLACE %s at %g %g %g\n", name.c_str(), static_cast<double>(place[0]),
                        static_cast<double>(place[1]), static_cast<double>(place[2]));
            break;
        }
    }
    const char* drops = std::getenv("TLM_MP_DROP");
    if (drops && move.dropSpawn != spawn) {
        move.dropSpawn = spawn;
        // Every valid "item@x,y,z" entry drops its item at that offset from the current origin.
        // That origin is read after any placement above, so offsets are measured from the placed
        // spot.
        for (const std::string_view entry : placeEntries(drops)) {
            const size_t at = entry.find('@');
            if (at == std::string_view::npos) continue;
            std::array<float, 3> offset{};
            if (!readPlaceNumbers(entry.substr(at + 1), offset)) continue;
            const std::array<float, 3> origin = vectorField(object, "origin");
            const game::Vec3 position{origin[0] + offset[0], origin[1] + offset[1], origin[2] + offset[2]};
            const std::string item(entry.substr(0, at));
            game::debugDropItem(*world, item, position, game::Vec3{});
            std::printf("TLM_MP_DROP %s at %g %g %g\n", item.c_str(), static_cast<double>(position[0]),
                        static_cast<double>(position[1]), static_cast<double>(position[2]));
        }
    }
}

void WorldGame::clientThink(int32_t slot, const net::UserCmd& sent) {
    if (!world) return;
    const int32_t now = serverTime();
    net::UserCmd command = sent;
    // The command time is held between 1000 ms before and 200 ms after the level time. At now
    // 5000, a sent 7000 becomes 5200 and a sent 3000 becomes 4000. The int64 bounds cannot
    // overflow before the result is narrowed.
    const int64_t clamped =
        std::clamp(static_cast<int64_t>(sent.serverTime), int64_t{now} - 1000, int64_t{now} + 200);
    command.serverTime = static_cast<int32_t>(std::clamp<int64_t>(clamped, INT32_MIN, INT32_MAX));
    if (command.serverTime != sent.serverTime && netTraceOn()) {
        log::tracef("net", "NETTRACE clamp slot=%d sent=%d level=%d\n", slot, sent.serverTime, now);
    }

    const auto client = clients.find(slot);
    if (client == clients.end()) return;
    const int32_t mp = client->second;
    // operator[] creates a default Move the first time a mapped slot is seen, even if the client
    // then has no entity.
    Move& move = moves[slot];
    game::Entity* player = game::mpClientEntity(*world, mp);
    if (!player) return;
    // Requires the Move's combat object to exist at this point.
    NetCombat& combatState = *move.combat;

    // Ordering.
    const int32_t previous = move.lastCommandTime;
    // A last time of 0 means nothing was accepted yet, so the first command always passes. A
    // command not later than the last one is dropped, but its time is still stored. For example,
    // with last 2000, a command at 1900 stores 1900, restarts the track and returns, so a
    // following 1950 is accepted.
    if (previous != 0) {
        move.lastCommandTime = command.serverTime;
        if (previous >= command.serverTime) {
            if (command.serverTime < previous) move.track.restart();
            if (shotTraceOn()) {
                log::tracef("net", "SRVT slot=%d cmd=%d sent=%d prev=%d skipped\n", slot, command.serverTime,
                            sent.serverTime, previous);
            }
            return;
        }
        if (netTraceOn() && int64_t{command.serverTime} - previous >= 100) {
            log::tracef("net", "NETTRACE step slot=%d %d ms\n", slot, command.serverTime - previous);
        }
    } else {
        move.lastCommandTime = command.serverTime;
    }

    game::MpClient& record = *game::mpClient(*world, mp);
    const int32_t spawn = record.spawnCount;
    // Placement runs before the origin is read below, so the movement state is built from the
    // placed origin.
    applyTestPlacement(*player, move, spawn);

    const std::array<float, 3> origin = vectorField(*player->object, "origin");
    const bool onTurret = game::mpClientOnTurret(*world, mp);

    // The movement state: kept, or taken again from the world.
    if (move.initialised && move.stateSpawn == spawn && (onTurret || move.onTurret)) {
        move.track.restart();
        move.movement.origin = origin;
        move.lastOrigin = origin;
    }
    // Stored only after the test above, so move.onTurret there holds the previous command's value.
    move.onTurret = onTurret;
    bool reset = true;
    // The kept state survives only for the same spawn count and an origin within 0.01 (summed per
    // axis) of the last one written. Any other origin change counts in originResets and rebuilds
    // the state at the world's origin.
    if (move.initialised && move.stateSpawn == spawn) {
        const float moved = originDistance(move.lastOrigin, origin);
        if (moved > 0.01f) {
            ++originResets;
            if (netTraceOn()) {
                std::printf("NETTRACE reset slot=%d moved %.2f %.2f %.2f level=%d cmd=%d; last other write of the "
                            "origin:\n",
                            slot, static_cast<double>(origin[0] - move.lastOrigin[0]),
                            static_cast<double>(origin[1] - move.lastOrigin[1]),
                            static_cast<double>(origin[2] - move.lastOrigin[2]), now, command.serverTime);
                script::OriginWatch::print(slot);
            }
        } else {
            reset = false;
        }
    }
    if (reset) {
        move.stateSpawn = spawn;
        // A fresh player state restarts its event sequence, so playerEventsTaken must restart with
        // it.
        move.movement = game::PlayerState{};
        move.movement.origin = origin;
        move.playerEventsTaken = 0;
        move.track.restart();
        move.initialised = true;
    }

    // Frozen controls keep only the stance buttons.
    const int32_t buttons = command.buttons;
    const bool frozen = record.controlsFrozen;
    if (frozen) {
        command.forwardMove = 0;
        command.rightMove = 0;
        command.buttons &= static_cast<int32_t>(game::kButtonProne | game::kButtonCrouch | game::kButtonStanceKey);
    }

    // Movement type.
    int32_t pmType = game::mpClientPmType(game::mpSessionStateNumber(textField(*player->object, "sessionstate")));
    // Type 0 is refined by health: a numeric health of zero or less, or NaN, makes it Dead. A
    // non-numeric health leaves the type unchanged.
    if (pmType == 0) {
        const script::Value health = player->object->get("health");
        if (health.isNumber() && !(health.asFloat() > 0.0f)) pmType = static_cast<int32_t>(game::PmType::Dead);
    }
    move.movement.pmType = static_cast<game::PmType>(pmType);

    // Angles the world set for the view.
    if (record.spawnAnglesSeq != move.viewSetCount) {
        move.viewSetCount = record.spawnAnglesSeq;
        for (size_t k = 0; k < 3; ++k) {
            move.deltaAngles[k] = viewAngleDelta(record.spawnAngles[k], move.lastCommandAngles[k]);
        }
        move.viewPitch = record.spawnAngles[0];
        move.viewYaw = record.spawnAngles[1];
    }
    // Records the raw sent angles before the delta is applied, for use at the next spawn-angle
    // change.
    for (size_t k = 0; k < 3; ++k) move.lastCommandAngles[k] = command.angles[k] & 0xFFFF;
    const int delta[3] = {move.deltaAngles[0], move.deltaAngles[1], move.deltaAngles[2]};
    command = withDeltaAngles(command, delta);

    // Movement.
    if (!onTurret) {
        // Queued knockback hits are taken from the world and applied to the player state before
        // the move runs; g_knockback defaults to 1000.
        const float knockback = world->cvarFloat("g_knockback", 1000.0f);
        for (const game::KnockbackHit& hit : game::mpTakeKnockbacks(*world, mp)) {
            game::applyKnockback(move.movement, hit, knockback);
        }
        setMantleAnims(game::mpMantleAnims(*world));
        const WeaponMove weaponMove = weaponMoveOf(combatState.weapon);
        runUsercmd(world->collision, move.movement, command, previous, &weaponMove, player->number, frozen);
    } else {
        // On a turret the player stays where the world placed them, with no velocity.
        move.movement.origin = origin;
        move.movement.velocity = {};
    }

    // The move's pending yaw turn goes into the view.
    if (move.movement.deltaYaw != 0.0f) {
        const int32_t d = yawTurnUnits(move.movement.deltaYaw);
        move.deltaAngles[1] = static_cast<int32_t>(static_cast<uint32_t>(move.deltaAngles[1] + d) & 0xFFFF);
        command.angles[1] = static_cast<int32_t>(static_cast<uint32_t>(command.angles[1] + d) & 0xFFFF);
        move.movement.deltaYaw = 0.0f;
    }

    // Movement events.
    {
        // Events sit in a ring of four indexed by sequence. At most the last four are taken, and a
        // sequence that fell below the taken count takes nothing. For example, with 3 taken and
        // sequence 9, events 5 to 8 are taken, at ring indexes 1, 2, 3 and 0.
        int64_t s = move.playerEventsTaken;
        const auto q = static_cast<int64_t>(move.movement.eventSequence);
        if (q < s - 4) s = q;
        if (q - s > 4) s = q - 4;
        for (int64_t k = s; k < q; ++k) {
            const size_t at = static_cast<size_t>(k & 3);
            const int32_t code = move.movement.events[at];
            const int32_t parm = move.movement.eventParms[at];
            if (game::playerStateEventSentToEntity(code)) {
                move.eventRing.push(code, parm & 0xFF);
                game::mpPushClientEvent(*world, mp, code, std::string());
            }
            game::otherPlayerMoveEventSound(*world, *player, code);
            game::clientFallEvent(*world, *player, code, parm);
            // The entity is looked up again after each event's handlers, and the command ends if
            // the client no longer has one.
            player = game::mpClientEntity(*world, mp);
            if (!player) return;
        }
        move.playerEventsTaken = static_cast<int32_t>(q);
    }

    // The weapon.
    const int32_t weaponIndex = command.weapon;
    // command.weapon is a 1-based index into weapons.names. 0 or an index past the end requests
    // the empty name.
    const std::string requested =
        weaponIndex >= 1 && static_cast<size_t>(weaponIndex) <= weapons.names.size()
            ? weapons.names[static_cast<size_t>(weaponIndex - 1)]
            : std::string();
    if (!combatState.weaponNumber) {
        combatState.weaponNumber = [this](const std::string& name) { return weaponNumber(weapons, name); };
    }
    // The rewind time is the command time, never more than 1000 ms back. It moves backward only
    // when the command reaches the level time. g_antilag 0 makes combat use the present instead.
    const int32_t rewind = std::max(now - 1000, command.serverTime);
    if (rewind >= move.antilagTime || command.serverTime >= now) move.antilagTime = rewind;
    combatState.antilagTime = world->cvarFloat("g_antilag", 1.0f) != 0.0f ? move.antilagTime : now;
    combatState.antilagPlaceHistory = move.subFrame;
    // On a turret the combat think is skipped, so the weapon does not advance.
    if (!onTurret) {
        combatState.think(*world, mp, command, move.movement, usercmdMsec(previous, command.serverTime), requested);
    }

    // Announcements and the combat's events.
    const std::string announced = std::move(combatState.announcedWeapon);
    combatState.announcedWeapon.clear();
    if (!announced.empty() && announced != "none" && serverCommandHook) {
        const int position = weapons.index(announced);
        if (position >= 0 && position <= 126) serverCommandHook(slot, "a " + std::to_string(position + 1));
    }
    {
        // The unseen count wraps at 256. A count of 129 or more is treated as the sequence having
        // gone back, and nothing is taken; otherwise at most the last four are taken. For example,
        // with 10 taken and sequence 16, the count is 6 and events 12 to 15 are pushed.
        const int32_t e = combatState.eventSequence;
        const int32_t n = (e - move.combatEventsTaken) & 0xFF;
        const int32_t take = n < 129 ? std::min(n, 4) : 0;
        for (int32_t k = e - take; k < e; ++k) {
            const size_t at = static_cast<size_t>(k & 3);
            move.eventRing.push(combatState.eventTypes[at], combatState.eventParms[at] & 0xFF);
        }
        move.combatEventsTaken = e;
    }
    if (shotTraceOn()) {
        log::tracef("net", "SRVT slot=%d cmd=%d sent=%d prev=%d btn=%x state=%d clip=%d tm=%.4f\n", slot,
                    command.serverTime, sent.serverTime, previous, static_cast<unsigned>(buttons),
                    static_cast<int>(combatState.weapon.state), combatState.weapon.clip,
                    static_cast<double>(combatState.weapon.stateTime));
    }

    // Write-back.
    player = game::mpClientEntity(*world, mp);
    if (!player) return;
    const game::PlayerState& state = move.movement;
    move.lastOrigin = state.origin;
    move.track.add(command.serverTime, move.lastOrigin);
    // Only this origin write is made with OriginWatch::allowed set, which sets it apart from the
    // other writes the reset trace reports.
    script::OriginWatch::allowed = true;
    player->object->set("origin", script::Value(state.origin));
    script::OriginWatch::allowed = false;
    const float clipHeight = state.stance == game::Stance::Prone      ? game::kProneBoxHeight
                             : state.stance == game::Stance::Crouching ? game::kCrouchingBoxHeight
                                                                       : game::kStandingBoxHeight;
    player->object->set("$clipheight", script::Value(clipHeight));
    game::mpLinkClient(*world, mp);
    // With tracing on, the watch is enabled and pointed at this slot's object, so a later reset
    // trace can print who else wrote its origin.
    if (netTraceOn() && slot >= 0 && slot < script::OriginWatch::kSlots) {
        script::OriginWatch::enabled = true;
        script::OriginWatch::object[static_cast<size_t>(slot)] = player->object.get();
    }
    const game::PlayerInput input = inputFromUsercmd(command);
    // A Frozen move type keeps the previous view angles, including angles set from spawn angles.
    if (state.pmType != game::PmType::Frozen) {
        move.viewPitch = input.pitch;
        move.viewYaw = input.yaw;
    }
    // A prone body faces proneYaw, otherwise the view yaw, with pitch and roll 0.
    const float bodyYaw = state.stance == game::Stance::Prone ? state.proneYaw : move.viewYaw;
    player->object->set("angles", script::Value(game::Vec3{0.0f, bodyYaw, 0.0f}));
    player->velocity = state.velocity;
    game::mpSetButtons(*world, mp, static_cast<uint32_t>(buttons));
    game::mpSetView(*world, mp, game::Vec3{move.viewPitch, move.viewYaw, 0.0f}, state.currentViewHeight);
    game::mpSetViewState(*world, mp, game::mpViewStateOf(combatState.weapon, state));
    // The weapon's time left in its state blocks turrets; a mantling player uses nothing.
    const int32_t weaponTimer =
        std::max(game::clampToInt32(static_cast<double>(combatState.weapon.stateTime) * 1000.0), 0);
    // The weapon state time in seconds goes over in milliseconds and is never negative, so 0.25 s
    // gives 250.
    game::mpSetClientGround(*world, mp, state.onGround, weaponTimer, static_cast<int32_t>(combatState.weapon.state),
                            state.mantling);
    if (game::MpAnimInput* anim = game::mpPlayerInput(*world, mp)) {
        anim->valid = true;
        anim->movement.viewHeight = state.targetViewHeight;
        // The speed counts only the horizontal velocity.
        anim->movement.speed = std::hypot(state.velocity[0], state.velocity[1]);
        anim->movement.forward = input.forward;
        anim->movement.right = input.right;
        anim->movement.walking = state.leanFraction != 0.0f;
        anim->groundEntity = state.onGround ? 1 : 0;
    }
}

// Returns -1 unless frames are external. Without a world, or once the level time changes, the
// frame is noted and this call becomes the base, so the first call of each frame returns 0. The
// result stays within 0 to frameMsec-1: with frameMsec 50, base 1000 and now 1063, it returns 49.
int32_t WorldGame::subFrameMs(int64_t now) {
    if (!externalFrames) return -1;
    int64_t base = subFrameBase;
    if (!world || world->levelTime != notedTime) {
        noteFrame();
        subFrameBase = now;
        base = now;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(now - base, 0, std::max(frameMsec - 1, 0)));
}

// Builds a place for each connected client at serverTime()+msec. Clients with a Move sample their
// position track. Other non-local clients are blended between the previous and current frame
// places. The local client keeps its world place.
void WorldGame::prepareSubFrame(int32_t msec) {
    if (!world) return;
    subFrameTime = serverTime() + msec;
    subFramePlaces.clear();
    // A frame length of at least 1 avoids dividing by zero, and frac stays within 0 to 1; msec 25
    // in a 50 ms frame gives 0.5.
    const int32_t frame = std::max(frameMsec, 1);
    const float frac = std::clamp(static_cast<float>(msec) / static_cast<float>(frame), 0.0f, 1.0f);
    // subFrameTime and the cleared place map are set even when there is no multiplayer state.
    if (!world->mpState) return;
    const std::vector<game::MpClient>& table = world->mpState->clients;
    std::vector<std::pair<int32_t, game::Vec3>> sentPlaces;
    for (size_t i = 0; i < table.size(); ++i) {
        const game::MpClient& c = table[i];
        if (c.state == 0 || !c.player) continue;
        const auto index = static_cast<int32_t>(i);
        FramePlace place;
        place.origin = vectorField(*c.player->object, "origin");
        place.yaw = vectorField(*c.player->object, "angles")[1];
        place.spawnCount = c.spawnCount;

        Move* slotMove = nullptr;
        // Searches the slot map linearly and uses the first slot mapped to this client index.
        for (const auto& [slot, mapped] : clients) {
            if (mapped != index) continue;
            const auto found = moves.find(slot);
            if (found != moves.end()) slotMove = &found->second;
            break;
        }
        if (slotMove) {
            // The track is sampled only while the world origin still equals the last one written,
            // so a world move made since takes precedence.
            if (!playerPlain && slotMove->initialised && originDistance(slotMove->lastOrigin, place.origin) <= 0.01f) {
                std::array<float, 3> sampled{};
                if (slotMove->track.sample(subFrameTime, sampled)) place.origin = sampled;
            }
        } else if (index != world->mpState->localClient) {
            const auto before = previousPlaces.find(index);
            const auto after = currentPlaces.find(index);
            // Blending needs both frame places with the current spawn count, and the current place
            // must equal the origin now. A jump of 100 units or more (squared distance 10000) is
            // shown at the current place without blending.
            if (before != previousPlaces.end() && after != currentPlaces.end() &&
                before->second.spawnCount == place.spawnCount && after->second.spawnCount == place.spawnCount &&
                after->second.origin == place.origin) {
                const FramePlace& a = before->second;
                const FramePlace& b = after->second;
                float distance = 0.0f;
                for (size_t k = 0; k < 3; ++k) distance += (b.origin[k] - a.origin[k]) * (b.origin[k] - a.origin[k]);
                if (distance < 10000.0f) {
                    for (size_t k = 0; k < 3; ++k) place.origin[k] = a.origin[k] + frac * (b.origin[k] - a.origin[k]);
                    // Yaw blends the shorter way round. From 350 to 10 the turn -340 becomes +20,
                    // so at frac 0.5 the yaw is 360.
                    float turn = std::fmod(b.yaw - a.yaw, 360.0f);
                    if (turn > 180.0f) turn -= 360.0f;
                    if (turn < -180.0f) turn += 360.0f;
                    place.yaw = a.yaw + frac * turn;
                }
            }
        }
        subFramePlaces[index] = place;
        // Only clients in state 2 are passed to mpRecordSentPlaces.
        if (c.state == 2) sentPlaces.emplace_back(index, place.origin);
    }
    game::mpRecordSentPlaces(*world, subFrameTime, std::move(sentPlaces));
}

// A slot with no client mapping is allowed. A mapped client is refused while killcamFrame holds
// for it.
bool WorldGame::subFrameAllowed(int32_t slot) {
    const auto client = clients.find(slot);
    if (client == clients.end()) return true;
    return !killcamFrame(client->second);
}

}  // namespace tlm::netgame
