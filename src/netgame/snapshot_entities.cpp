// The snapshot's entities: client records and the other players, world entities with their
// trajectories, corpses, looped effects and short-lived event entities; the wire numbers of
// entities that are gone are given back once per frame.
#include "net/netfield.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/world_game.hpp"

#include "game/combat/combat_state.hpp"
#include "game/combat/grenade_motion.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tlm::netgame {

namespace {

using snap::putFloat;
using snap::putVec;
using snap::putWord;

// Events older than this many milliseconds are dropped by dropOldEvents, which frees their wire
// numbers; an event stamped at 5000 stays up to time 6000 and is gone at 6001.
constexpr int32_t kEntityEventLifeMs = 1000;
constexpr int32_t kObituaryByMeans = 0x80;
constexpr int32_t kPlayerSolidBase = 0x20010F;
constexpr int32_t kBrushSolid = 0xFFFFFF;
constexpr int32_t kPlayerMoveDuration = 50;
constexpr int32_t kTrStationary = 0;
constexpr int32_t kTrLinear = 2;
constexpr int32_t kTrLinearStop = 3;
constexpr int32_t kTrGravity = 5;
constexpr int32_t kTrInterpolate = 1;

// An empty prefix always matches, and a text shorter than the prefix compares its whole self and
// fails.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The number N of a brush model "*N"; false when the text after the star is not all digits.
bool brushModelNumber(std::string_view model, int32_t& number) {
    // Ten characters at most means a star and nine digits, so the largest accepted value is
    // 999999999.
    if (model.size() < 2 || model[0] != '*' || model.size() > 10) return false;
    int64_t n = 0;
    for (char c : model.substr(1)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > INT32_MAX) return false;
    number = int32_t(n);
    return true;
}

// Every entity record starts zero-filled at the protocol's entity-state size, so any field left
// unwritten goes out as 0.
Record blankEntityRecord() { return Record(size_t(net::kEntityStateSize), 0); }

void writeSnapTrajectory(Record& record, int32_t offset, const Trajectory& t) { writeTrajectory(record, offset, t); }

}  // namespace

// Write order matters because later writes to the same slot win: client records and live players
// first, then killcam players, world entities, archived entities, looped effects, event entities
// and finally replayed explosions.
void WorldGame::writeSnapshotEntities(EntityRecords& entities, EntityRecords& clientRecords, int32_t mp, int32_t time,
                                      const KillcamFrame& killcam) {
    const snap::ClientOffsets& cat = snap::clientOffsets();
    if (game::MpState* state = world->mpState.get()) {
        // Clients beyond kWireClients are never sent, and neither are clients with state 0, no
        // player or no script object.
        const size_t count = std::min<size_t>(state->clients.size(), kWireClients);
        for (size_t i = 0; i < count; ++i) {
            const game::MpClient& client = state->clients[i];
            if (client.state == 0 || !client.player || !client.player->object) continue;
            const game::Entity& player = *client.player;
            const script::Object& object = *player.object;

            Record record(size_t(net::kClientStateSize), 0);
            writeClientName(record, snap::fieldText(object, "name"));
            putWord(record, cat.teamIndex, teamIndex(snap::fieldText(object, "sessionteam")));
            const std::string model = snap::fieldString(object, "model");
            if (!model.empty()) putWord(record, cat.modelindex, nameNumber(models, model));
            // At most six attachments are sent, each in its own 4-byte word after attachedModel.
            for (size_t k = 0; k < player.attachments.size() && k < 6; ++k) {
                putWord(record, cat.attachedModel + 4 * int32_t(k), nameNumber(models, player.attachments[k].first));
            }
            clientRecords[int32_t(i)] = std::move(record);

            // Players go out under their client index as entity number; the local client `mp` and
            // everyone during killcam are skipped, as is any client whose session state is not
            // "playing".
            if (!killcam && int32_t(i) != mp && snap::fieldText(object, "sessionstate") == "playing") {
                Record entity = blankEntityRecord();
                writePlayerEntity(entity, int32_t(i), player);
                entities[int32_t(i)] = std::move(entity);
            }
        }
    }

    if (killcam) writeKillcamPlayers(entities, clientRecords, killcam);

    writeWorldEntities(entities, killcam);
    if (killcam) writeArchivedEntities(entities, killcam);

    const snap::EntityOffsets& at = snap::entityOffsets();
    const std::vector<game::LoopedFx>& looped = world->effects.loopedFx;
    for (size_t i = 0; i < looped.size(); ++i) {
        // Looped effects use negative keys so they never collide with world entity numbers: effect
        // 0 is key -1, effect 3 is key -4.
        const int32_t key = -1 - int32_t(i);
        const int32_t number = wireNumber(key, -1);
        // A negative wire number means none could be given, and the effect is left out this frame.
        if (number < 0) continue;
        // Marking the key as sent is what keeps its wire number alive in releaseWireNumbers;
        // negative keys have no other way to be kept.
        frameSentKeys.insert(key);
        Record record = blankEntityRecord();
        putWord(record, at.eType, kEtLoopedEffect);
        putVec(record, at.pos + 12, looped[i].origin);
        // The effect id goes out one higher, so fxId 0 is sent as 1.
        putWord(record, at.scale, looped[i].fxId + 1);
        // The interval is in seconds and is sent as rounded milliseconds: 0.25 becomes 250, and
        // NaN becomes 0.
        const double ms = std::round(double(looped[i].interval) * 1000.0);
        putFloat(record, at.angles2 + 4, std::isnan(ms) ? 0.0f : float(ms));
        putFloat(record, at.origin2 + 8, 1.0f);
        entities[number] = std::move(record);
    }

    // Expired events are removed first so their numbers are freed before the remaining events are
    // copied.
    dropOldEvents(time);
    for (const Event& event : events) {
        const int32_t type = snap::wordAt(event.record, at.eType);
        // During killcam, live grenade and missile explosion events are not sent.
        if (killcam && (type == kEtGrenadeExplosion || type == kEtMissileExplosion)) continue;
        // Copied rather than moved because an event stays in the list and is resent every frame
        // until it ages out.
        entities[event.number] = event.record;
    }
    // Replayed explosions are written only when there is a local client index.
    if (mp >= 0) writeReplayedExplosions(entities, mp, time, killcam);
}

void WorldGame::writePlayerEntity(std::vector<uint8_t>& record, int32_t client, const game::Entity& player) {
    // Callers may pass a short or empty record, which is grown and zero-filled to the full
    // entity-state size.
    if (record.size() < size_t(net::kEntityStateSize)) record.resize(size_t(net::kEntityStateSize), 0);
    const snap::EntityOffsets& at = snap::entityOffsets();
    const script::Object& object = *player.object;
    // Inside a sub-frame the trajectory time and position come from that sub-frame rather than the
    // current server time.
    const int32_t time = inSubFrame ? subFrameTime : serverTime();

    std::array<float, 3> origin = game::mpSnapshotOrigin(*world, client);
    std::array<float, 3> angles{};
    float yaw = snap::fieldVec(object, "angles", angles) ? angles[1] : 0.0f;
    if (inSubFrame) {
        // A recorded sub-frame place overrides both the snapshot origin and the yaw from the
        // script "angles" field.
        if (const auto place = subFramePlaces.find(client); place != subFramePlaces.end()) {
            origin = place->second.origin;
            yaw = place->second.yaw;
        }
    }
    writeEntity(record, RemoteEntity{client, kEtPlayer, client, origin, {0.0f, yaw, 0.0f}});

    const Move* move = nullptr;
    // The first connection slot mapped to this client that has a stored move supplies the view
    // angles, lean, event ring and ground state below.
    for (const auto& [slot, mapped] : clients) {
        if (mapped != client) continue;
        if (const auto it = moves.find(slot); it != moves.end()) {
            move = &it->second;
            break;
        }
    }
    if (move) {
        // These are the pitch and yaw words 12 and 16 bytes past the angle trajectory's type word;
        // prone players send their prone yaw instead of their view yaw.
        putFloat(record, at.apos + 12, move->viewPitch);
        putFloat(record, at.apos + 16,
                 move->movement.stance == game::Stance::Prone ? move->movement.proneYaw : move->viewYaw);
    }

    const game::MpState* state = world->mpState.get();
    const game::MpClient* mpClient =
        state && client >= 0 && size_t(client) < state->clients.size() ? &state->clients[size_t(client)] : nullptr;
    int32_t eFlags = 0;
    float health = 0.0f;
    // Written as a negated test so a NaN health also counts as dead; a missing health field sets
    // nothing.
    if (snap::fieldFloat(object, "health", health) && !(health > 0.0f)) eFlags |= kEfDead;
    if (mpClient && (mpClient->buttons & 1u)) eFlags |= kEfAttack;
    if (const game::MpAnimInput* input = game::mpPlayerInput(*world, client); input && input->valid) {
        const int32_t height = input->movement.viewHeight;
        // Stance comes from view height: 11 or lower is prone, 12 to 40 is crouched and 41 or
        // higher sets neither flag.
        if (height <= 11) {
            eFlags |= kEfProne;
        } else if (height <= 40) {
            eFlags |= kEfCrouched;
        }
    }
    if (mpClient) {
        uint32_t useBits = 0;
        int32_t mode = 0;
        // When the client is using a turret, its wire number goes in otherEntityNum and the use
        // bits returned by the lookup are OR'd into the flags.
        if (game::Entity* turret = game::mpClientTurretUse(*world, client, useBits, mode)) {
            putWord(record, at.otherEntityNum, wireNumber(*turret));
            eFlags |= static_cast<int32_t>(useBits);
        }
    }
    // The parity flag flips with each spawn, because it is set only while spawnCount is odd.
    if (mpClient && (mpClient->spawnCount & 1)) eFlags |= kEfSpawnParity;
    putWord(record, at.eFlags, eFlags);

    putWord(record, at.weapon, weaponNumber(weapons, snap::fieldText(object, "$weapon")));
    const int32_t legs = game::mpLegsAnimWire(*world, client, nullptr);
    // A legs animation outside 1..1023 is not written and stays 0.
    if (legs >= 1 && legs <= 1023) putWord(record, at.legsAnim, legs);

    if (const auto ring = playerRings.find(client); ring != playerRings.end()) {
        snap::putEvents(record, at.eventSequence, at.events, at.eventParms, ring->second.second);
    }
    // The move's event ring is written after the player ring, so when both exist the move's
    // sequence, codes and parameters are the ones sent.
    if (move) {
        snap::putEvents(record, at.eventSequence, at.events, at.eventParms, move->eventRing);
        putFloat(record, at.leanFraction, move->movement.leanFraction);
    }

    // The position trajectory is a linear-stop from `time` lasting 50 ms, with the velocity as its
    // delta and the origin written by writeEntity as its base.
    putVec(record, at.pos + 24, player.velocity);
    putWord(record, at.pos, kTrLinearStop);
    putWord(record, at.pos + 4, time);
    putWord(record, at.pos + 8, kPlayerMoveDuration);
    putWord(record, at.apos, kTrInterpolate);

    const float height = world->playerClipHeight(player);
    // Clip height is clamped to 0..255 and NaN becomes 0, then placed from bit 16 up: a height of
    // 70 gives 0x20010F + 70 * 65536 = 0x66010F.
    const int32_t boxHeight = std::isnan(height) ? 0 : int32_t(std::clamp(height, 0.0f, 255.0f));
    putWord(record, at.solid, kPlayerSolidBase + 65536 * boxHeight);
    // The ground entity is the world when no client is mapped, when no move was found, or when the
    // move is on the ground; otherwise it is none.
    putWord(record, at.groundEntityNum, clients.empty() || !move || move->movement.onGround ? kWireWorld : kWireNone);
}

void WorldGame::writeTurret(Record& record, const game::Entity& turret, bool killcam) {
    const snap::EntityOffsets& at = snap::entityOffsets();
    const game::TurretState& t = *turret.turret;
    // A turret's pitch and yaw travel in the first two angles2 words.
    putFloat(record, at.angles2, t.pitch);
    putFloat(record, at.angles2 + 4, t.yaw);
    if (!t.weaponName.empty()) {
        // Found once per weapon: the sound names only grow until the next map.
        auto loop = turretLoopSounds.find(t.weaponName);
        if (loop == turretLoopSounds.end())
            loop = turretLoopSounds
                       .emplace(t.weaponName, sounds.index(defField(*world, t.weaponName, "loopfiresound")))
                       .first;
        // A lookup result of -1 sends no loop sound; any other index is sent one higher.
        if (loop->second != -1) putWord(record, at.loopSound, loop->second + 1);
    }
    // Turret event rings are left out during killcam.
    if (const auto ring = turretRings.find(turret.number); !killcam && ring != turretRings.end())
        snap::putEvents(record, at.eventSequence, at.events, at.eventParms, ring->second.second);
}

void WorldGame::writeWorldEntities(EntityRecords& entities, const KillcamFrame& killcam) {
    const snap::EntityOffsets& at = snap::entityOffsets();
    const int32_t now = serverTime();
    // With no model bounds loaded, brush entities are never culled by position.
    const bool haveBounds = !world->modelBounds.empty();

    for (game::Entity* entity : world->entityIndex.live) {
        // Players travel as their own records; a player's model must not add a second body.
        if (!entity->object || entity->object->freed || entity->isPlayer) continue;
        const script::Object& object = *entity->object;
        const std::string& className = entity->classname;
        // During killcam, live grenades, rockets and weapon pickups are hidden.
        if (killcam && (world->combat.grenades.count(entity->number) || world->combat.rockets.count(entity->number) ||
                        startsWith(className, "weapon_"))) {
            continue;
        }

        const std::string model = snap::fieldString(object, "model");
        int32_t brush = -1;
        const bool isBrush = !model.empty() && model[0] == '*';
        if (isBrush) {
            std::array<float, 3> placed{};
            // A brush whose bounds, placed at its origin, do not overlap model 0's bounds on every
            // axis is dropped; with world x from -1000 to 1000, a brush spanning -10..10 placed at
            // x 2000 starts at 1990 and is skipped. An unreadable number, a missing origin or an
            // out-of-range index keeps the brush.
            if (brushModelNumber(model, brush) && haveBounds && snap::fieldVec(object, "origin", placed) &&
                size_t(brush) < world->modelBounds.size()) {
                const auto& [mins, maxs] = world->modelBounds[size_t(brush)];
                const auto& [worldMins, worldMaxs] = world->modelBounds[0];
                bool overlaps = true;
                for (size_t k = 0; k < 3; ++k) {
                    if (placed[k] + maxs[k] < worldMins[k] || placed[k] + mins[k] > worldMaxs[k]) overlaps = false;
                }
                if (!overlaps) continue;
            }
        } else if (!model.empty()) {
            // Non-brush models are sent unless their class starts with "trigger_"; entities
            // without a model are sent only as script_model or script_origin.
            if (startsWith(className, "trigger_")) continue;
        } else if (className != "script_model" && className != "script_origin") {
            continue;
        }

        std::array<float, 3> origin{};
        // An entity without a vector origin is never sent.
        if (!snap::fieldVec(object, "origin", origin)) continue;
        std::array<float, 3> angles{};
        snap::fieldVec(object, "angles", angles);
        const script::Value* hiddenField = object.find("$hidden");
        bool hidden = hiddenField && hiddenField->truthy();
        if (killcam) {
            // The killcam frame's archived state, when it has this entity, replaces the live
            // origin, angles and hidden flag.
            if (const game::ArchivedEntity* archived = killcam.frame->find(entity->number)) {
                origin = archived->origin;
                angles = archived->angles;
                hidden = archived->hidden;
            }
        }

        // Corpses never take a wire number; they are written straight into the corpse slots and
        // are left out entirely during killcam.
        if (className == "playercorpse") {
            if (killcam) continue;
            int32_t slot = 0;
            // A missing, non-numeric or out-of-range body slot drops the corpse.
            if (!snap::fieldInt(object, "$bodyslot", slot) || slot < 0 || slot >= kWireCorpseSlots) continue;
            int32_t bodyClient = 0;
            snap::fieldInt(object, "$bodyclient", bodyClient);
            int32_t deathAnim = -1;
            snap::fieldInt(object, "$deathanim", deathAnim);
            int32_t flip = 0;
            snap::fieldInt(object, "$bodyflip", flip);
            int32_t thinkUntil = 0;
            // A corpse counts as thinking only while the server time is before "$bodythink".
            const bool thinking = snap::fieldInt(object, "$bodythink", thinkUntil) && now < thinkUntil;

            int32_t trType = 0;
            Trajectory t;
            // Only a gravity trajectory is carried for a corpse; any other "$trtype" sends no
            // trajectory.
            const bool falls = snap::fieldInt(object, "$trtype", trType) && trType == kTrGravity;
            if (falls) {
                t.type = kTrGravity;
                snap::fieldInt(object, "$trtime", t.time);
                snap::fieldVec(object, "$trbase", t.base);
                snap::fieldVec(object, "$trdelta", t.delta);
            }
            snap::writeCorpse(entities, slot, bodyClient, origin, angles, deathAnim, flip, thinking, falls ? &t : nullptr);
            continue;
        }

        // A negative wire number means none could be given, and the entity is skipped this frame.
        const int32_t number = wireNumber(*entity);
        if (number < 0) continue;
        // Recording the entity number keeps its wire number alive through releaseWireNumbers.
        frameSentKeys.insert(entity->number);
        Record record = blankEntityRecord();
        writeEntity(record, RemoteEntity{number, kEtGeneral, 0, origin, angles});
        putWord(record, at.eFlags, hidden ? kEfHidden : 0);

        if (const auto grenade = world->combat.grenades.find(entity->number); grenade != world->combat.grenades.end()) {
            const game::GrenadeState& g = grenade->second;
            const bool flying = !g.atRest;
            Trajectory t;
            t.time = int32_t(g.motionTime);
            // A grenade falls under gravity only while it is flying and its motion type is
            // gravity; otherwise it is stationary at its current origin.
            if (g.motionType == kTrGravity && flying) {
                t.type = kTrGravity;
                t.base = g.motionBase;
                t.delta = g.motionDelta;
            } else {
                t.type = kTrStationary;
                t.base = origin;
            }
            writeSnapTrajectory(record, at.pos, t);
            // Spin is sent only while the grenade is flying with a non-stationary motion, so a
            // grenade at rest keeps the zeroed angle trajectory.
            if (g.motionType != kTrStationary && flying) {
                Trajectory spin;
                spin.type = kTrLinear;
                spin.time = int32_t(g.angleTime);
                spin.base = g.angleBase;
                spin.delta = g.angleSpeed;
                writeSnapTrajectory(record, at.apos, spin);
            }
            putWord(record, at.surfaceType, g.lastSurface);
            if (const auto ring = grenadeRings.find(entity->number); !killcam && ring != grenadeRings.end()) {
                snap::putEvents(record, at.eventSequence, at.events, at.eventParms, ring->second.second);
            }
        } else if (const auto rocket = world->combat.rockets.find(entity->number);
                   rocket != world->combat.rockets.end()) {
            // Rockets always travel as a linear trajectory from their motion base and delta.
            Trajectory t;
            t.type = kTrLinear;
            t.time = int32_t(rocket->second.motionTime);
            t.base = rocket->second.motionBase;
            t.delta = rocket->second.motionDelta;
            writeSnapTrajectory(record, at.pos, t);
        } else {
            int32_t trType = 0;
            Trajectory t;
            // Script-driven movement is sent only for linear-stop or gravity types, and only when
            // both "$trbase" and "$trdelta" are vectors.
            if (snap::fieldInt(object, "$trtype", trType) && (trType == kTrLinearStop || trType == kTrGravity) &&
                snap::fieldVec(object, "$trbase", t.base) && snap::fieldVec(object, "$trdelta", t.delta)) {
                t.type = trType;
                snap::fieldInt(object, "$trtime", t.time);
                snap::fieldInt(object, "$trduration", t.duration);
                writeSnapTrajectory(record, at.pos, t);
                Trajectory spin;
                // An angle trajectory is added only when "$arate" is a vector, which becomes its
                // delta.
                if (snap::fieldVec(object, "$arate", spin.delta)) {
                    spin.type = kTrLinear;
                    snap::fieldInt(object, "$atime", spin.time);
                    snap::fieldVec(object, "$abase", spin.base);
                    writeSnapTrajectory(record, at.apos, spin);
                }
            }
        }

        // Brushes send their model number as typeIndex (0 when it cannot be read), and brush
        // triggers also get their own type and the dead flag.
        if (isBrush) {
            if (brush < 0) brushModelNumber(model, brush);
            putWord(record, at.typeIndex, std::max(brush, 0));
            putWord(record, at.solid, kBrushSolid);
            if (startsWith(className, "trigger_")) {
                putWord(record, at.eType, kEtTriggerBrush);
                putWord(record, at.eFlags, kEfDead);
            }
        } else if (!model.empty()) {
            putWord(record, at.typeIndex, nameNumber(models, model));
        }
        // The "weapon_" prefix is seven characters; the remaining name picks the weapon number,
        // replacing any model index written above.
        if (startsWith(className, "weapon_")) {
            putWord(record, at.eType, kEtWeaponItem);
            putWord(record, at.typeIndex, weaponNumber(weapons, className.substr(7)));
        }
        const std::string weaponInfo = snap::fieldString(object, "weaponinfo");
        // Written last, so an entity with a "weaponinfo" string is always sent as a turret, even
        // when it was typed as a weapon item or a trigger above.
        if (!weaponInfo.empty()) {
            putWord(record, at.eType, kEtTurret);
            putWord(record, at.weapon, weaponNumber(weapons, weaponInfo));
            if (entity->turret) writeTurret(record, *entity, bool(killcam));
        }
        entities[number] = std::move(record);
    }
}

namespace snap {

void writeCorpse(EntityRecords& entities, int32_t slot, int32_t bodyClient, const std::array<float, 3>& origin,
                 const std::array<float, 3>& angles, int32_t deathAnim, int32_t flip, bool thinking,
                 const Trajectory* trajectory) {
    // Slots outside 0..kWireCorpseSlots-1 are ignored, so writeCorpse can be called with unchecked
    // slot values.
    if (slot < 0 || slot >= kWireCorpseSlots) return;
    const EntityOffsets& at = entityOffsets();
    Record record = blankEntityRecord();
    // Each slot maps to the fixed wire number kWireCorpses + slot, and a later corpse in the same
    // slot overwrites an earlier one.
    writeEntity(record, RemoteEntity{kWireCorpses + slot, kEtCorpse, bodyClient, origin, angles});
    if (trajectory) writeSnapTrajectory(record, at.pos, *trajectory);
    // The flip value is OR'd into eFlags unchanged, together with the corpse flag and, while
    // thinking, the thinking flag.
    putWord(record, at.eFlags, flip | kEfCorpse | (thinking ? kEfCorpseThinks : 0));
    // The default of -1 sends no animation; an animation in 0..1023 goes into both the legs and
    // torso words.
    if (deathAnim >= 0 && deathAnim <= 1023) {
        putWord(record, at.legsAnim, deathAnim);
        putWord(record, at.torsoAnim, deathAnim);
    }
    entities[kWireCorpses + slot] = std::move(record);
}

}  // namespace snap

// Must run after the frame's snapshot is written, because it clears the sent keys that the writers
// fill and frees every mapping they did not touch.
void WorldGame::releaseWireNumbers() {
    if (!world) return;
    for (auto it = wireNumbers.begin(); it != wireNumbers.end();) {
        const int32_t key = it->first;
        // A key is kept when it was sent this frame, or, for non-negative keys only, while its
        // entity is still indexed with a live, unfreed object.
        bool keep = frameSentKeys.count(key) != 0;
        if (!keep && key >= 0) {
            const auto found = world->entityIndex.byNumber.find(key);
            keep = found != world->entityIndex.byNumber.end() && found->second->object && !found->second->object->freed;
        }
        if (keep) {
            ++it;
            continue;
        }
        // Only numbers in 0..kWireLastOther are tracked in usedNumbers, so only those are marked
        // free again.
        if (it->second >= 0 && it->second <= kWireLastOther) usedNumbers[size_t(it->second)] = false;
        it = wireNumbers.erase(it);
    }
    frameSentKeys.clear();
}

// Event entities draw from the same free-number pool as world entities.
int32_t WorldGame::eventNumber() { return freeNumber(); }

void WorldGame::dropOldEvents(int32_t time) {
    std::erase_if(events, [this, time](const Event& event) {
        const int64_t age = int64_t(time) - int64_t(event.time);
        // Only ages from 0 to 1000 ms survive; a negative age, where the event is stamped after
        // `time`, is dropped as well.
        if (age >= 0 && age <= kEntityEventLifeMs) return false;
        // The dropped event's wire number goes back to the pool straight away.
        if (event.number >= 0 && event.number <= kWireLastOther) usedNumbers[size_t(event.number)] = false;
        return true;
    });
}

void WorldGame::pushObituary(const game::MpObituary& obituary) {
    const int32_t number = freeNumber();
    // With no free number, the obituary is not sent at all.
    if (number < 0) return;
    const snap::EntityOffsets& at = snap::entityOffsets();
    Event event;
    event.number = number;
    event.time = serverTime();
    event.record = blankEntityRecord();
    putWord(event.record, at.eType, kEtObituary);
    putWord(event.record, at.time, event.time);
    // Players travel under their client index, which is what the obituary names.
    putWord(event.record, at.otherEntityNum, obituary.victim);
    // A negative attacker is sent as the world.
    putWord(event.record, at.attackerEntity, obituary.attacker < 0 ? kWireWorld : obituary.attacker);
    // Means-based deaths set 0x80 over the means, so means 3 sends 131; otherwise the weapon
    // number is sent.
    putWord(event.record, at.eventParm,
            obituary.byMeans ? (kObituaryByMeans | obituary.means) : weaponNumber(weapons, obituary.weapon));
    pushEvent(std::move(event));
}

void WorldGame::pushExplosion(const game::MpState::Explosion& explosion) {
    Event event =
        explosionEvent(explosion.missile, explosion.weapon, explosion.origin, explosion.direction, explosion.surface);
    // An explosion that got no free number is not sent.
    if (event.number >= 0) pushEvent(std::move(event));
}

void WorldGame::pushEvent(Event event) {
    // Any older event under the same wire number is removed first, so each number appears at most
    // once in the list.
    std::erase_if(events, [&event](const Event& e) { return e.number == event.number; });
    events.push_back(std::move(event));
}

WorldGame::Event WorldGame::explosionEvent(bool missile, const std::string& weapon, const std::array<float, 3>& origin,
                                           const std::array<float, 3>& direction, int32_t surface) {
    Event event;
    event.number = freeNumber();
    // On failure the number is -1 and the record is left empty; callers must check the number
    // before using the event.
    if (event.number < 0) {
        event.number = -1;
        return event;
    }
    const snap::EntityOffsets& at = snap::entityOffsets();
    event.time = serverTime();
    event.record = blankEntityRecord();
    putWord(event.record, at.eType, missile ? kEtMissileExplosion : kEtGrenadeExplosion);
    putWord(event.record, at.time, event.time);
    putVec(event.record, at.pos + 12, origin);
    putVec(event.record, at.origin2, direction);
    // Only the low 8 bits of the surface are kept, so 300 is sent as 44.
    putWord(event.record, at.surfaceType, surface & 255);
    putWord(event.record, at.weapon, weaponNumber(weapons, weapon));
    return event;
}

}  // namespace tlm::netgame
