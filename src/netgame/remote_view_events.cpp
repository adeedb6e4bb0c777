// The remote view's events and moving objects: other players' weapon events, the followed
// player's shots, damage feedback, grenade bounces, turret fire, and grenades, rockets and
// items placed along their trajectories a little behind the server.
#include "netgame/remote_view.hpp"

#include "net/game_client.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/predicted_turret.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"

#include "game/combat/damage_feedback.hpp"
#include "game/mp/remote_events.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace tlm::netgame {

namespace {

// Event number the follow view treats as an ordinary shot; it and the emptied-shot number below
// both go to the follow-shot path.
constexpr int32_t kRveEventShot = 158;
constexpr int32_t kRveEventShotEmptied = 160;
constexpr int32_t kRveEventGrenadeBounce = 187;
constexpr int32_t kRveEventTurretShot = 175;
constexpr int32_t kRveEventTurretStop = 179;
constexpr int32_t kRveMovingTypes = 4;  // movement types below this are alive and playing
// Slots in each entity's event ring; slot k holds the event whose 8-bit sequence is k modulo four.
constexpr int32_t kRveRingSize = 4;
// Remote-player slot that receives the followed player's weapon, kept apart from the 0–63 client
// slots.
constexpr int32_t kRveFollowSlot = 64;
constexpr int32_t kRveMaxRemoteClient = 63;
// In damageFeedback, a message number this far or further below the last handled one is taken as a
// restart rather than an old message.
constexpr int32_t kRveMessageRestart = 1000;
constexpr int32_t kRveSwitchSearchStepMs = 5;
// The switch-point search in trajectoryAt steps by kRveSwitchSearchStepMs and never looks further
// back than this.
constexpr int32_t kRveSwitchSearchMaxMs = 1000;  // server times from the network bound the search
// Lower bound on the switch window: placeTrajectories clamps snapshot gaps up to it, so a 33 ms
// gap still searches 50 ms.
constexpr int32_t kRveMinSwitchWindowMs = 50;
constexpr int32_t kRveTrajectoryStepMs = 50;
// damageFeedback reads a four-byte word at kRveStatSpawnCountOffset (320), so the player state
// needs at least 320 + 4 bytes.
constexpr int32_t kRvePsDamageMinSize = 324;
constexpr int32_t kRveStatSpawnCountOffset = 320;

// Plays the new positions of a ring: from the stored sequence up to the record's, at most the
// last four; the stored sequence becomes the record's.
template <class Play>
void rveReplayRing(const std::vector<uint8_t>& record, int32_t sequenceOffset, int32_t eventsOffset,
                   int32_t parmsOffset, int& stored, Play play) {
    // Sequences are compared only in their low byte, so the subtraction below wraps: stored 254
    // and sequence 1 give (1 - 254) & 0xFF = 3 new events.
    const int32_t sequence = snap::readWord(record, sequenceOffset) & 0xFF;
    int32_t count = (sequence - stored) & 0xFF;
    // When more than four events arrived since the last look, the older ones are already
    // overwritten in the ring and only the newest four can be played.
    if (count > kRveRingSize) count = kRveRingSize;
    for (int32_t k = count; k > 0; --k) {
        // Plays oldest first: for stored 254 and sequence 1 the slots are 254 % 4 = 2, 255 % 4 =
        // 3, then 0.
        const int32_t slot = ((sequence - k) & 0xFF) % kRveRingSize;
        play(snap::readWord(record, eventsOffset + 4 * slot), snap::readWord(record, parmsOffset + 4 * slot));
    }
    // Stored even when nothing was played, so an equal sequence next time plays nothing.
    stored = sequence;
}

// The sound configstring of a 1-based sound number; empty for 0 and unknown ones.
std::string rveSound(const std::map<int, std::string>& configstrings, int32_t number) {
    if (number <= 0) return {};
    // Sound numbers start at 1, so number 1 is the configstring at kCsSounds itself.
    const auto it = configstrings.find(kCsSounds - 1 + number);
    return it == configstrings.end() ? std::string() : it->second;
}

// The turret weapon of the entity, when it has a turret and the weapon is known.
const game::WeaponDef* rveTurretWeapon(game::World& world, const game::Entity* e) {
    // Null for a missing or freed entity or one without a turret; the weapon look-up itself can
    // still yield null for an unknown name.
    if (!e || !e->object || e->object->freed || !e->turret) return nullptr;
    return game::weapon(world, e->turret->weaponName).get();
}

bool rveSameTrajectory(const Trajectory& a, const Trajectory& b) {
    // Only type, start time and base are compared, so two records differing only in the remaining
    // fields count as the same path.
    return a.type == b.type && a.time == b.time && a.base == b.base;
}

// The last weapon traced per client; process-wide.
std::mutex gRveTraceMutex;
// Function-local static so it exists on first use; playerEvents touches it only under
// gRveTraceMutex.
std::map<int32_t, std::string>& rveTracedWeapons() {
    static std::map<int32_t, std::string> weapons;
    return weapons;
}
bool rveTraceOn() {
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static const bool on = std::getenv("TLM_REMOTE_TRACE") != nullptr;
    return on;
}

}  // namespace

void RemoteView::playerEvents(game::World& world, const Snapshot& newest, const Configstrings& configstrings,
                              int ownClient) {
    // Handles each message once; the early return also leaves wasFollowing and the ring sequences
    // untouched.
    if (!newest.valid || !newerSnapshot(newest.messageNum, playerEventsMessage, playerEventSequences)) return;
    const bool followingNow = following(newest);
    // On entering or leaving follow mode every client's sequence is dropped, so each is re-seeded
    // below instead of replaying stale ring slots.
    if (followingNow != wasFollowing) playerEventSequences.clear();
    wasFollowing = followingNow;

    const snap::EntityOffsets& at = snap::entityOffsets();
    for (const auto& [number, record] : newest.entities) {
        (void)number;
        if (snap::readWord(record, at.eType) != kEtPlayer) continue;
        const int32_t client = snap::readWord(record, at.clientNum) & 0xFF;
        // Client numbers come from the low byte, so values 64–255 are possible and are skipped.
        if (client > kRveMaxRemoteClient) continue;
        const std::string weapon = weaponNameFromList(configstrings, snap::readWord(record, at.weapon) & 0x7F);
        // The client's own entity plays no events here; while following it only sets the weapon of
        // the follow slot, with no lean.
        if (client == ownClient) {
            if (followingNow) game::mpSetRemotePlayerWeapon(world, kRveFollowSlot, weapon, 0.0f);
            continue;
        }
        // Client 0's entity is mirrored in the ownClient slot; any other client uses its own
        // number as the slot.
        const int32_t slot = client == 0 ? ownClient : client;
        game::mpSetRemotePlayerWeapon(world, slot, weapon, snap::readFloat(record, at.leanFraction));
        if (rveTraceOn()) {
            const std::lock_guard<std::mutex> lock(gRveTraceMutex);
            std::string& traced = rveTracedWeapons()[client];
            // Logs only when a client's weapon changes, not on every snapshot.
            if (traced != weapon) {
                traced = weapon;
                log::tracef("remote", "remotetrace snap=%d client=%d weapon=%s\n", newest.serverTime, client,
                            weapon.c_str());
            }
        }

        const auto seen = playerEventSequences.find(client);
        // First sighting of a client only records its sequence, so events already in its ring
        // before it was seen are never played.
        if (seen == playerEventSequences.end()) {
            playerEventSequences[client] = snap::readWord(record, at.eventSequence) & 0xFF;
            continue;
        }
        // Read once per record and passed unchanged with every event replayed from it.
        const float pitch = snap::readFloat(record, at.apos + 12);
        rveReplayRing(record, at.eventSequence, at.events, at.eventParms, seen->second,
                      [&](int32_t event, int32_t parm) {
                          std::string name = weaponNameFromList(configstrings, parm & 0x7F);
                          // An event parm that names no weapon falls back to the weapon the record
                          // holds.
                          if (name.empty()) name = weapon;
                          game::mpRemotePlayerEvent(world, slot, event, name, pitch);
                      });
    }
}

void RemoteView::followEvents(game::World& world, const Snapshot& newest, const Configstrings& configstrings,
                              int64_t worldViewTime) {
    // newerSnapshot needs a per-entity map, but the follow view keeps none, so a throwaway one is
    // passed.
    std::map<int, int> noEntities;
    if (!newest.valid || !newerSnapshot(newest.messageNum, followEventsMessage, noEntities)) return;
    const snap::PsOffsets& at = snap::psOffsets();
    // The message is consumed before this test, so a snapshot seen while not following is not
    // looked at again; -1 makes the next follow start re-seed.
    if (!following(newest)) {
        followEventSequence = -1;
        return;
    }
    const std::vector<uint8_t>& ps = newest.playerState;
    // First snapshot of a follow only seeds the sequence and resets the shot counters; nothing is
    // played.
    if (followEventSequence == -1) {
        followEventSequence = snap::readWord(ps, at.eventSequence) & 0xFF;
        followShots = 0;
        followShotTime = -1;
        return;
    }

    float eye[3];
    float angles[3];
    // Passing the newest snapshot as both ends with fraction 1 yields its own view, without
    // interpolation.
    followView(newest, newest, 1.0f, eye, angles);
    constexpr float kRad = 3.14159265358979f / 180.0f;
    const float pitch = angles[0] * kRad;
    const float yaw = angles[1] * kRad;
    // Positive pitch points down, hence the negated z; angles (0, 90) give roughly (0, 1, 0).
    const game::Vec3 direction{std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
    const game::Vec3 origin{eye[0], eye[1], eye[2]};
    const std::string held = weaponNameFromList(configstrings, snap::readWord(ps, at.weapon) & 0x7F);
    rveReplayRing(ps, at.eventSequence, at.events, at.eventParms, followEventSequence, [&](int32_t event, int32_t parm) {
        std::string weapon = weaponNameFromList(configstrings, parm & 0x7F);
        if (weapon.empty()) weapon = held;
        if (event == kRveEventShot || event == kRveEventShotEmptied) {
            game::mpRemoteFollowShot(world, weapon, origin, direction, event == kRveEventShotEmptied);
            ++followShots;
            // Records whether the latest shot was the emptying one, along with the count and view
            // time of shots.
            followShotEmptied = event == kRveEventShotEmptied;
            followShotTime = worldViewTime;
        } else {
            game::mpRemoteFollowEvent(world, event, weapon);
        }
    });
}

void RemoteView::damageFeedback(game::World& world, const std::vector<const Snapshot*>& snapshots) {
    const snap::PsOffsets& at = snap::psOffsets();
    for (const Snapshot* snapshot : snapshots) {
        // Each snapshot in the list is checked in turn; short player states are skipped because
        // the spawn count word would lie past their end.
        if (!snapshot || !snapshot->valid || snapshot->playerState.size() < size_t(kRvePsDamageMinSize)) continue;
        const int message = snapshot->messageNum;
        const int64_t back = int64_t(damageMessage) - int64_t(message);
        // A message at or within 999 below the last handled one was already seen; e.g. last 5000,
        // message 4990 gives back 10 and is skipped.
        if (damageMessage >= 0 && back >= 0 && back < kRveMessageRestart) continue;
        // Last 5000 and message 20 give back 4980, taken as a restart: the identity is forgotten
        // so this snapshot counts as a change of identity.
        if (damageMessage >= 0 && back >= kRveMessageRestart) viewedIdentity = -1;
        damageMessage = message;

        const std::vector<uint8_t>& ps = snapshot->playerState;
        // Client number in the low byte and spawn count above it: client 3 with spawn count 2
        // gives 3 + 512 = 515, so a respawn changes the identity.
        const int identity = (snap::readWord(ps, at.clientNum) & 0xFF) + ((snap::readWord(ps, kRveStatSpawnCountOffset) & 0xFF) << 8);
        const int32_t event = snap::readWord(ps, at.damageEvent) & 0xFF;
        // Feedback is applied only while the viewed identity is unchanged; the first snapshot
        // after a switch or respawn reports the change instead.
        if (identity == viewedIdentity) {
            game::mpSetRemoteDamageFeedback(world, event, snap::readWord(ps, at.damageYaw) & 0xFF,
                                            snap::readWord(ps, at.damagePitch) & 0xFF, snap::readWord(ps, at.damageCount) & 0x7F);
        } else {
            game::mpRemoteIdentityChanged(world, event);
        }
        viewedIdentity = identity;
    }
}

void RemoteView::missileEvents(game::World& world, const std::vector<const Snapshot*>& snapshots) {
    if (snapshots.empty() || !snapshots.front() || !snapshots.front()->valid) return;
    // With two or more snapshots the second one is read, else the first; only the front one has to
    // be valid for this choice.
    const Snapshot* snapshot = snapshots.size() >= 2 ? snapshots[1] : snapshots[0];
    if (!snapshot || !snapshot->valid) return;
    if (!newerSnapshot(snapshot->messageNum, missileEventsMessage, missileEventSequences)) return;

    const snap::EntityOffsets& at = snap::entityOffsets();
    std::set<int> present;
    for (const auto& [number, record] : snapshot->entities) {
        if (snap::readWord(record, at.eType) != kEtGeneral) continue;
        present.insert(number);
        // A newly seen entity starts at sequence 0, so its first record can replay up to four
        // events at once, unlike turrets, which are seeded.
        int& stored = missileEventSequences.try_emplace(number, 0).first->second;
        const int32_t surface = snap::readWord(record, at.surfaceType) & 0x1F;
        rveReplayRing(record, at.eventSequence, at.events, at.eventParms, stored,
                      [&world, number = number, surface](int32_t event, int32_t) {
                          if (event == kRveEventGrenadeBounce) game::mpRemoteGrenadeBounce(world, number, surface);
                      });
    }
    // Dropping absent entities means a reused entity number starts again from 0.
    std::erase_if(missileEventSequences, [&present](const auto& entry) { return !present.count(entry.first); });
}

void RemoteView::placeTrajectories(game::World& world, const std::vector<const Snapshot*>& snapshots, int placeTime) {
    if (snapshots.empty() || !snapshots.front() || !snapshots.front()->valid) return;
    const snap::EntityOffsets& at = snap::entityOffsets();
    std::set<int> handled;
    // Each entity number is placed once, from the first snapshot in the list that holds it; later
    // ones serve only as its newer record.
    for (size_t i = 0; i < snapshots.size(); ++i) {
        const Snapshot* holder = snapshots[i];
        if (!holder) continue;
        for (const auto& [number, older] : holder->entities) {
            const int32_t type = snap::readWord(older, at.eType);
            if ((type != kEtGeneral && type != kEtWeaponItem) || !handled.insert(number).second) continue;
            const Trajectory olderPos = readTrajectory(older, at.pos);

            const std::vector<uint8_t>* newer = nullptr;
            int window = kRveMinSwitchWindowMs;
            // Looks for the first later record with a different path; the search ends at a null
            // snapshot, a missing entity or a changed type.
            for (size_t j = i + 1; j < snapshots.size() && snapshots[j]; ++j) {
                const auto found = snapshots[j]->entities.find(number);
                if (found == snapshots[j]->entities.end() || snap::readWord(found->second, at.eType) != type) break;
                if (rveSameTrajectory(readTrajectory(found->second, at.pos), olderPos)) continue;
                newer = &found->second;
                const int64_t gap = int64_t(snapshots[j]->serverTime) - int64_t(snapshots[j - 1]->serverTime);
                // The window is the server time gap before the snapshot with the new path, at
                // least 50 ms: a 100 ms gap gives 100, a 33 ms gap 50.
                window = int(std::clamp<int64_t>(gap, kRveMinSwitchWindowMs, INT32_MAX));
                break;
            }
            const Trajectory newerPos = newer ? readTrajectory(*newer, at.pos) : Trajectory{};
            // An entity whose path type is 0 or 1 in both records is left where it is.
            if (olderPos.type <= 1 && (!newer || newerPos.type <= 1)) continue;

            // For a record from a later snapshot whose path starts at or after placeTime, it is
            // placed at its start time instead of the earlier placeTime.
            const int time = i > 0 && olderPos.time >= placeTime ? olderPos.time : placeTime;
            float origin[3];
            trajectoryAt(older, newer, time, origin, window);

            // Angles come from the newer record once placeTime has reached its start, otherwise
            // from the older one.
            const std::vector<uint8_t>& angled = newer && placeTime >= newerPos.time ? *newer : older;
            const Trajectory spin = readTrajectory(angled, at.apos);
            std::optional<game::Vec3> angles;
            if (spin.type >= 2) {
                float a[3];
                // Evaluated no earlier than the spin's start time; spin types below 2 leave the
                // angles empty.
                evaluateTrajectory(spin, std::max(spin.time, placeTime), a);
                angles = game::Vec3{a[0], a[1], a[2]};
            }
            game::mpPlaceRemoteModel(world, number, game::Vec3{origin[0], origin[1], origin[2]}, angles);
        }
    }
}

void RemoteView::trajectoryAt(const std::vector<uint8_t>& older, const std::vector<uint8_t>* newer, int time,
                              float out[3], int windowMs) {
    const int32_t pos = snap::entityOffsets().pos;
    const Trajectory from = readTrajectory(older, pos);
    if (!newer) {
        evaluateTrajectory(from, time, out);
        return;
    }
    const Trajectory to = readTrajectory(*newer, pos);
    if (rveSameTrajectory(from, to)) {
        evaluateTrajectory(from, time, out);
        return;
    }
    // Only an older path of type above 1 is blended, and only before the new path's start time.
    if (from.type > 1 && time < to.time) {
        // The old path runs on until it passes closest to where the new one starts.
        int64_t switchTime = to.time;
        // A negative window skips the search and switches exactly at the new path's start.
        if (windowMs >= 0) {
            // With window 50 and new start 1000, the old path is sampled at 950, 955, …, 1000;
            // strict comparison keeps the earliest of equally close samples.
            const int64_t window = std::min(windowMs, kRveSwitchSearchMaxMs);
            float best = INFINITY;
            for (int64_t t = int64_t(to.time) - window; t <= to.time; t += kRveSwitchSearchStepMs) {
                float p[3];
                evaluateTrajectory(from, int32_t(t), p);
                const float dx = p[0] - to.base[0], dy = p[1] - to.base[1], dz = p[2] - to.base[2];
                const float d = dx * dx + dy * dy + dz * dz;
                if (d < best) {
                    best = d;
                    switchTime = t;
                }
            }
        }
        if (time < switchTime) {
            evaluateTrajectory(from, time, out);
        } else {
            // After the switch point the object holds at the new path's base until the new path's
            // start time.
            for (size_t i = 0; i < 3; ++i) out[i] = to.base[i];
        }
        return;
    }
    // Otherwise the new path, clamped so it is never evaluated before its start time.
    evaluateTrajectory(to, std::max(time, to.time), out);
}

int RemoteView::trajectoryDelayMs(int snapshotIntervalMs) {
    // Intervals of 1–49 ms delay by the rest of 50: an interval of 20 gives 30; 0, negative values
    // or 50 and up give no delay.
    return snapshotIntervalMs >= 1 && snapshotIntervalMs < kRveTrajectoryStepMs ? kRveTrajectoryStepMs - snapshotIntervalMs
                                                                               : 0;
}

void RemoteView::predictTurret(game::World& world, PredictedTurret& turret, int commandTime, bool attack,
                               const Snapshot* newest) {
    const game::PlayerTurretUse& use = world.turrets.player;
    game::Entity* gun = use.onTurret() && use.turretEntity ? world.entityOf(script::Value(use.turretEntity)) : nullptr;
    const game::WeaponDef* def = rveTurretWeapon(world, gun);
    // Without a known turret weapon under the player, the prediction is dropped.
    if (!def) {
        turret.clear();
        return;
    }
    const auto text = [def](const char* key) {
        const auto it = def->find(key);
        return it == def->end() ? std::string() : it->second;
    };
    // Prediction runs only with a valid newest snapshot, a movement type below kRveMovingTypes and
    // no follow view.
    const bool playing = newest && newest->valid &&
                         snap::readWord(newest->playerState, snap::psOffsets().pmType) < kRveMovingTypes &&
                         !following(*newest);
    if (!playing) {
        // Leaving play while the prediction was firing this gun plays its stop-fire sound once
        // before clearing.
        if (turret.turret == gun->number && turret.firing())
            game::mpSetRemoteTurretSound(world, *gun, {}, text("stopfiresound"));
        turret.clear();
        return;
    }
    const float fireTime = game::weaponNumber(def, "firetime");
    // Taken before command(), which can change the firing state it depends on.
    const bool wasIdle = !(turret.turret == gun->number && turret.firing());
    const int shots =
        turret.command(gun->number, commandTime, attack, game::clampToInt32(static_cast<double>(fireTime * 1000.0f)));
    for (int i = 0; i < shots; ++i) game::mpRemoteTurretFire(world, *gun);
    if (turret.firing()) game::mpSetRemoteTurretSound(world, *gun, text("loopfiresound"), {});
    else game::mpSetRemoteTurretSound(world, *gun, {}, wasIdle ? std::string() : text("stopfiresound"));
}

void RemoteView::turretEvents(game::World& world, const Snapshot& snapshot, const Configstrings& configstrings,
                              PredictedTurret* turret) {
    if (!snapshot.valid || !newerSnapshot(snapshot.messageNum, turretEventsMessage, turretEventSequences)) return;
    const snap::EntityOffsets& at = snap::entityOffsets();
    const game::PlayerTurretUse& use = world.turrets.player;
    std::unordered_map<int32_t, int32_t> byHint;
    bool byHintBuilt = false;
    std::set<int> present;
    for (const auto& [number, record] : snapshot.entities) {
        // Only turret entities in the other-entity range are handled.
        if (number < kWireFirstOther || number > kWireLastEntity || snap::readWord(record, at.eType) != kEtTurret)
            continue;
        // The hint map is built only once, and only when a turret entity appears, so snapshots
        // without turrets skip that cost.
        if (!byHintBuilt) {
            byHint = mirrorEntitiesByHint(world);
            byHintBuilt = true;
        }
        // Wire number kWireFirstOther maps to hint 1, each later number one higher.
        const auto hinted = byHint.find(number - (kWireFirstOther - 1));
        game::Entity* gun = hinted == byHint.end() ? nullptr : world.entityByNumber(hinted->second);
        if (!rveTurretWeapon(world, gun)) continue;
        present.insert(number);
        // The client's own turret counts as mine only while the prediction is for this gun and the
        // player is still on it.
        const bool mine = turret && turret->turret == gun->number && use.onTurret() && use.turretEntity == gun->object;
        const auto [seen, first] = turretEventSequences.try_emplace(number, 0);
        std::string stop;
        // A newly seen turret only seeds its sequence, so earlier shots are not replayed.
        if (first) {
            seen->second = snap::readWord(record, at.eventSequence) & 0xFF;
        } else {
            rveReplayRing(record, at.eventSequence, at.events, at.eventParms, seen->second,
                          [&](int32_t event, int32_t parm) {
                              if (event == kRveEventTurretStop) {
                                  // Several stop events in one replay leave the last one's sound.
                                  stop = rveSound(configstrings, parm);
                              } else if (event == kRveEventTurretShot) {
                                  // Each server shot first consumes one predicted shot, so the
                                  // client's own shots are not fired twice; shots beyond the
                                  // predicted ones fire here.
                                  if (mine && !turret->predictedShots.empty()) turret->predictedShots.pop_front();
                                  else game::mpRemoteTurretFire(world, *gun);
                              }
                          });
        }
        // The client's own turret sound is left to predictTurret; others get the record's loop
        // sound and any stop sound replayed above.
        if (!mine) game::mpSetRemoteTurretSound(world, *gun, rveSound(configstrings, snap::readWord(record, at.loopSound)), stop);
    }
    // Turrets missing from this snapshot lose their sequence and are re-seeded if they return.
    std::erase_if(turretEventSequences, [&present](const auto& entry) { return !present.count(entry.first); });
}

}  // namespace tlm::netgame
