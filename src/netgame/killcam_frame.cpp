// Snapshots of a client that watches a killcam: the replayed player's archived state, the
// players, corpses, items, grenades and rockets of the archived frame, and the explosions of
// the replayed frames sent again as event entities.
#include "netgame/killcam_frame.hpp"

#include "net/netfield.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/weapon_ammo.hpp"
#include "netgame/world_game.hpp"

#include "game/killcam/archive_state.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/killcam/view_state.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"

#include <algorithm>
#include <cstring>

namespace tlm::netgame {

namespace {

using snap::putFloat;
using snap::putVec;
using snap::putWord;

// The frame rate at which archivetime is looked up in the archive.
constexpr int32_t kKcfKillcamFps = 20;
// How long a replayed explosion stays in the snapshots after it is sent again.
constexpr int32_t kKcfReplayEventLifeMs = 1000;
// Archived entity keys are negative and start below minus this value, e.g. number 5 gives
// -16777221.
constexpr int32_t kKcfArchivedKeyBase = 16777216;
constexpr int32_t kKcfArchivedExplosion = 3;
constexpr int32_t kKcfProneHeightBelow = 12;
constexpr int32_t kKcfCrouchHeightMax = 40;

// Offsets of the player-state fields only the killcam writes.
struct KcfPsOffsets {
    int32_t leanFraction, aimSpread, weaponAnim, aimDownSightDelay, weaponPositionFraction;
};
// Looked up by name once and kept in a function static.
const KcfPsOffsets& kcfPsOffsets() {
    static const KcfPsOffsets at{
        net::fieldNamed(net::kPlayerStateFields, "leanFraction").offset,
        net::fieldNamed(net::kPlayerStateFields, "aimSpread").offset,
        net::fieldNamed(net::kPlayerStateFields, "weaponAnim").offset,
        net::fieldNamed(net::kPlayerStateFields, "aimDownSightDelay").offset,
        net::fieldNamed(net::kPlayerStateFields, "weaponPositionFraction").offset,
    };
    return at;
}

// The wire number key of an archived entity.
int32_t kcfArchivedKey(int32_t number) { return -number - kKcfArchivedKeyBase; }

// Stance bits of an archived view height: prone below 12, crouched up to 40.
bool kcfProne(int32_t viewHeight) { return viewHeight < kKcfProneHeightBelow; }
bool kcfCrouched(int32_t viewHeight) { return viewHeight >= kKcfProneHeightBelow && viewHeight <= kKcfCrouchHeightMax; }

Trajectory kcfTrajectory(const game::ArchivedMotion& motion, int32_t offset) {
    Trajectory t;
    t.type = motion.type;
    // Added as unsigned so that the sum wraps instead of overflowing a signed int.
    t.time = int32_t(uint32_t(motion.startTime) + uint32_t(offset));
    t.base = motion.base;
    t.delta = motion.delta;
    return t;
}

}  // namespace

// Gives an empty frame unless the client is a spectator following another client, has a positive
// archive time and the archived frame holds that client as active.
KillcamFrame WorldGame::killcamFrame(int32_t client) const {
    if (client < 0 || !world || !world->mpState) return {};
    const game::Entity* player = game::mpClientEntity(*world, client);
    if (!player || !player->object) return {};
    const script::Object& object = *player->object;
    if (snap::fieldText(object, "sessionstate") != "spectator") return {};

    const script::Value spectator = object.get("spectatorclient");
    // A spectatorclient that is not a number gives -1, so no client is followed.
    const int64_t number = spectator.isNumber() ? game::killcamWholeOf(spectator, 1.0) : -1;
    const int32_t followed = number >= 0 ? game::mpClientOfNumber(*world, int32_t(number)) : -1;
    // archivetime goes through killcamWholeOf with a factor of 1000 and is used as milliseconds
    // back in the archive.
    int32_t ms = int32_t(game::killcamWholeOf(object.get("archivetime"), 1000.0));
    if (followed < 0 || followed == client || ms <= 0) return {};

    const game::MpArchive& archive = world->mpState->archive;
    const int64_t index = game::archiveLookup(archive, ms, kKcfKillcamFps);
    const game::ArchivedFrame* frame = index >= 0 ? archive.frame(index) : nullptr;
    if (!frame) return {};
    // The followed client must lie within the frame's clients and have been active then.
    if (size_t(followed) >= frame->clients.size() || !frame->clients[size_t(followed)].active) return {};
    return KillcamFrame{frame, followed, index};
}

// Overwrites the watcher's player state with the followed client's archived view; a short buffer
// is first zero-extended to the full player state size.
void WorldGame::writeKillcamPlayerState(std::vector<uint8_t>& ps, const KillcamFrame& killcam) {
    if (!killcam) return;
    if (ps.size() < size_t(net::kPlayerStateSize)) ps.resize(size_t(net::kPlayerStateSize), 0);
    const snap::PsOffsets& at = snap::psOffsets();
    const KcfPsOffsets& more = kcfPsOffsets();
    const game::ArchivedClient& a = killcam.frame->clients[size_t(killcam.client)];
    const game::MpViewState& view = a.viewState;

    putWord(ps, at.pmType, 0);
    putWord(ps, at.eFlags, 0);
    putWord(ps, at.clientNum, killcam.client);
    // e.g. a target view height of 11 is prone, 40 is crouched and 60 is neither.
    const int32_t stance = kcfProne(view.targetViewHeight) ? kPmfProne
                           : kcfCrouched(view.targetViewHeight) ? kPmfCrouched
                                                                    : 0;
    // The follow flag is always set; the replay weapon flag is added when the archived view held
    // its weapon.
    putWord(ps, at.pmFlags, kPmfFollow + stance + (view.held ? kPmfReplayWeapon : 0));

    putVec(ps, at.origin, a.origin);
    putVec(ps, at.velocity, view.velocity);
    putVec(ps, at.viewangles, a.angles);
    putWord(ps, at.targetViewHeight, view.targetViewHeight);
    putFloat(ps, at.currentViewHeight, view.viewHeight);
    putWord(ps, at.bobCycle, view.bobCycle);
    putFloat(ps, more.leanFraction, view.lean);
    putFloat(ps, more.aimSpread, view.spread);

    putWord(ps, net::kPsStatsOffset + 4 * kStatHealth, a.health);
    putWord(ps, net::kPsStatsOffset + 4 * kStatMaxHealth, a.maxHealth);

    // The live inventory goes: ammunition, clips, owned weapons and the first slot word.
    std::fill(ps.begin() + net::kPsAmmoOffset, ps.begin() + net::kPsAmmoClipOffset + 4 * net::kPsAmmoSlots, 0);
    // Clearing these ranges keeps the watcher's own ammunition, clips and weapons from showing
    // through; only the archived weapon is written back below.
    std::fill(ps.begin() + at.ownedWeaponBits, ps.begin() + at.weaponSlotWord + 4, 0);

    const std::string& weapon = a.weapon.str();
    const int32_t e = weaponNumber(weapons, weapon);
    putWord(ps, at.weapon, e);
    // Only the low five bits of the weapon state are sent.
    putWord(ps, at.weaponstate, view.weaponState & 31);
    putWord(ps, more.weaponAnim, game::viewAnimKeyIndex(view.animKey));
    putWord(ps, more.aimDownSightDelay, view.animTime);
    putFloat(ps, more.weaponPositionFraction, view.adsFraction);

    int32_t offhand = 0;
    // An offhand weapon is shown only in weapon states 12 to 16, and only when the view weapon is
    // set, is not none and differs from the held weapon.
    if (view.weaponState >= 12 && view.weaponState <= 16 && !view.viewWeapon.empty() && view.viewWeapon != "none" &&
        view.viewWeapon != weapon) {
        offhand = weaponNumber(weapons, view.viewWeapon);
    }
    putWord(ps, at.offhandWeapon, offhand);

    // Only the low byte of the event sequence is sent; each of the four event parameters is the
    // weapon number of that event's text.
    putWord(ps, at.eventSequence, int32_t(a.events.sequence & 0xFFu));
    for (int32_t k = 0; k < 4; ++k) {
        putWord(ps, at.events + 4 * k, a.events.events[size_t(k)]);
        putWord(ps, at.eventParms + 4 * k, weaponNumber(weapons, a.events.texts[size_t(k)]));
    }

    putWord(ps, at.shockType, a.shock);
    if (a.shock != 0) {
        // The shock keeps its age relative to the replayed frame.
        const int64_t start = a.shockStart + (int64_t(serverTime()) - killcam.frame->time);
        // Routed through unsigned types so that the conversion wraps instead of overflowing.
        putWord(ps, at.shockStartTime, int32_t(uint32_t(uint64_t(start))));
        putWord(ps, at.shockDuration, a.shockDuration);
    } else {
        putWord(ps, at.shockStartTime, 0);
        putWord(ps, at.shockDuration, 0);
    }

    putWord(ps, at.damageEvent, a.damageFeedback[0]);
    putWord(ps, at.damageYaw, a.damageFeedback[1]);
    putWord(ps, at.damagePitch, a.damageFeedback[2]);
    // The damage count keeps its low seven bits.
    putWord(ps, at.damageCount, a.damageFeedback[3] & 127);
    putWord(ps, net::kPsStatsOffset + 4 * kStatSpawnCount, a.spawnCount & 0xFF);

    // An empty view model sends 0 instead of a model number.
    putWord(ps, at.viewModel, a.viewModel.empty() ? 0 : nameNumber(models, a.viewModel.str()));

    // Only weapon numbers 1 to 63 are written into the owned words, one bit each across two 32-bit
    // words, e.g. 40 sets bit 8 of the second word; ammo slots outside the slot range are skipped.
    if (e >= 1 && e <= 63) {
        putWord(ps, at.ownedWeaponBits + 4 * (e / 32), int32_t(1u << (e % 32)));
        putWord(ps, at.weaponSlotWord, e * 256);
        const int32_t s = weaponAmmoSlot(*world, weapons.names, weapon, false);
        const int32_t c = weaponAmmoSlot(*world, weapons.names, weapon, true);
        if (s >= 0 && s < net::kPsAmmoSlots) putWord(ps, net::kPsAmmoOffset + 4 * s, a.ammo);
        if (c >= 0 && c < net::kPsAmmoSlots) putWord(ps, net::kPsAmmoClipOffset + 4 * c, a.clip);
    }
}

// For each client that has a live record, replaces its entity with the pose it had in the archived
// frame, as long as it was then active and playing.
void WorldGame::writeKillcamPlayers(EntityRecords& entities, const EntityRecords& clientRecords,
                                    const KillcamFrame& killcam) {
    const snap::EntityOffsets& at = snap::entityOffsets();
    const game::ArchivedFrame& frame = *killcam.frame;
    for (const auto& [i, record] : clientRecords) {
        (void)record;
        // The followed client is skipped here because the watcher sees it through the player
        // state.
        if (i == killcam.client || i < 0 || size_t(i) >= frame.clients.size()) continue;
        const game::ArchivedClient& a = frame.clients[size_t(i)];
        if (!a.active) continue;
        const game::ArchivedEntity* archived = frame.find(a.number);
        if (!archived || archived->sessionState != std::string_view("playing")) continue;
        const game::Entity* player = game::mpClientEntity(*world, i);
        if (!player || !player->object) continue;

        // Built from the live player entity first, so fields the archive lacks keep their live
        // values.
        Record entity(size_t(net::kEntityStateSize), 0);
        writePlayerEntity(entity, i, *player);
        const game::MpViewState& view = a.viewState;
        putVec(entity, at.pos + 12, a.origin);
        putVec(entity, at.pos + 24, view.velocity);
        putFloat(entity, at.apos + 12, a.angles[0]);
        putFloat(entity, at.apos + 16, a.angles[1]);
        // Dead, stance and attack flags are cleared so that only the archived stance is shown.
        int32_t eFlags = snap::wordAt(entity, at.eFlags) & ~(kEfDead | kEfCrouched | kEfProne | kEfAttack);
        if (kcfProne(view.targetViewHeight)) eFlags |= kEfProne;
        else if (kcfCrouched(view.targetViewHeight)) eFlags |= kEfCrouched;
        putWord(entity, at.eFlags, eFlags);
        putWord(entity, at.weapon, weaponNumber(weapons, a.weapon.str()));
        // The legs animation is cut to ten bits.
        putWord(entity, at.legsAnim, game::mpLegsAnimWire(*world, i, &view) & 1023);
        putFloat(entity, at.leanFraction, view.lean);
        putWord(entity, at.eventSequence, int32_t(a.events.sequence & 0xFFu));
        for (int32_t k = 0; k < 4; ++k) {
            putWord(entity, at.events + 4 * k, a.events.events[size_t(k)]);
            putWord(entity, at.eventParms + 4 * k, weaponNumber(weapons, a.events.texts[size_t(k)]));
        }
        entities[i] = std::move(entity);
    }
}

// Sends the archived frame's corpses, weapon items and moving models; each trajectory is shifted
// by the current time minus the frame's time, so motion resumes from its archived point.
void WorldGame::writeArchivedEntities(EntityRecords& entities, const KillcamFrame& killcam) {
    const snap::EntityOffsets& at = snap::entityOffsets();
    const game::ArchivedFrame& frame = *killcam.frame;
    const int32_t offset = int32_t(int64_t(serverTime()) - frame.time);
    for (const auto& held : frame.entities) {
        const game::ArchivedEntity& archived = *held;
        // Only entities with a body slot are sent as corpses; the last argument reports whether
        // the frame's time is before the body's think time.
        if (archived.bodySlot >= 0) {
            snap::writeCorpse(entities, archived.bodySlot, archived.bodyClient, archived.origin, archived.angles,
                              archived.deathAnim, archived.bodyFlip, frame.time < archived.bodyThink, nullptr);
        }
        const bool item = !archived.itemWeapon.empty();
        // Only entities with a nonzero flight kind and a model are sent as moving models.
        const bool flying = archived.flight.kind != 0 && !archived.model.empty();
        if (!item && !flying) continue;

        const int32_t key = kcfArchivedKey(archived.number);
        // A negative wire number means none could be given to this key, and the entity is skipped.
        const int32_t number = wireNumber(key, -1);
        if (number < 0) continue;
        // The key is recorded as sent in this frame.
        frameSentKeys.insert(key);
        Record record(size_t(net::kEntityStateSize), 0);
        if (item) {
            writeEntity(record, RemoteEntity{number, kEtWeaponItem, 0, archived.origin, archived.angles});
            putWord(record, at.typeIndex, weaponNumber(weapons, archived.itemWeapon.str()));
        } else {
            writeEntity(record, RemoteEntity{number, kEtGeneral, 0, archived.origin, archived.angles});
            putWord(record, at.eFlags, archived.hidden ? kEfHidden : 0);
            writeTrajectory(record, at.pos, kcfTrajectory(archived.flight, offset));
            // A spin trajectory is written only when its type is nonzero.
            if (archived.spin.type != 0) writeTrajectory(record, at.apos, kcfTrajectory(archived.spin, offset));
            putWord(record, at.typeIndex, nameNumber(models, archived.model.str()));
        }
        entities[number] = std::move(record);
    }
}

void WorldGame::freeEventNumber(int32_t number) {
    // Numbers outside the range of other entities, or past the used table, are ignored.
    if (number >= 0 && number <= kWireLastOther && size_t(number) < usedNumbers.size()) {
        usedNumbers[size_t(number)] = false;
    }
}

// Per watcher: drops expired replay events and frees their numbers, adds events for explosions in
// archive frames not yet replayed, then writes every kept event into the snapshot.
void WorldGame::writeReplayedExplosions(EntityRecords& entities, int32_t mp, int32_t time,
                                        const KillcamFrame& killcam) {
    std::vector<Event>& replayed = replayEvents[mp];
    std::erase_if(replayed, [this, time, &killcam](const Event& event) {
        const int64_t age = int64_t(time) - int64_t(event.time);
        // Events are kept only while the watcher is in a killcam and aged 0 to 1000 ms; leaving
        // the killcam clears them all.
        if (killcam && age >= 0 && age <= kKcfReplayEventLifeMs) return false;
        freeEventNumber(event.number);
        return true;
    });

    // The last frame index replayed for this watcher, starting at -1.
    int64_t& last = replayFrames.try_emplace(mp, -1).first->second;
    if (killcam) {
        const auto [first, to] = game::killcamReplayRange(last, killcam.frameIndex);
        last = killcam.frameIndex;
        const game::MpArchive& archive = world->mpState->archive;
        const snap::EntityOffsets& at = snap::entityOffsets();
        const int32_t now = serverTime();
        // The start is raised to the archive's first held frame, so frames no longer held are
        // skipped.
        for (int64_t k = std::max(first, archive.firstHeld()); k <= to; ++k) {
            const game::ArchivedFrame* frame = archive.frame(k);
            if (!frame) continue;
            for (const game::ArchivedEvent& archived : frame->events) {
                if (archived.kind != kKcfArchivedExplosion) continue;
                Event event;
                event.number = freeNumber();
                // When no number is free the explosion is not replayed.
                if (event.number < 0) continue;
                // Stamped with the current time, so its age counts from the replay and not from
                // the archive.
                event.time = now;
                event.record = Record(size_t(net::kEntityStateSize), 0);
                putWord(event.record, at.eType, archived.missile ? kEtMissileExplosion : kEtGrenadeExplosion);
                putWord(event.record, at.time, now);
                putVec(event.record, at.pos + 12, archived.position);
                putVec(event.record, at.origin2, archived.direction);
                // The surface type is cut to its low byte.
                putWord(event.record, at.surfaceType, archived.surface & 255);
                putWord(event.record, at.weapon, weaponNumber(weapons, archived.name));
                replayed.push_back(std::move(event));
            }
        }
    } else {
        // Outside a killcam the next killcam starts its replay range afresh.
        last = -1;
    }
    // Kept events are written again each frame until they expire.
    for (const Event& event : replayed) entities[event.number] = event.record;
}

}  // namespace tlm::netgame
