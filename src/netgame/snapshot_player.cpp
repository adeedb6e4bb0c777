// A client's snapshot: its player state with inventory, use hint, damage feedback, HUD
// elements and objectives; the entities come from snapshot_entities.cpp.
#include "net/netfield.hpp"
#include "net/server_game.hpp"
#include "netgame/hud_codec.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/weapon_ammo.hpp"
#include "netgame/world_game.hpp"

#include "game/killcam/archive_state.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"

#include <cmath>
#include <stdexcept>

namespace tlm::netgame {

namespace {

using snap::putFloat;
using snap::putVec;
using snap::putWord;

// The default player box and movement constants every player state carries.
constexpr int32_t kPsSpeed = 190;
constexpr int32_t kPsGravity = 800;
constexpr std::array<float, 3> kPsBoundsMin{-15.0f, -15.0f, 0.0f};
constexpr std::array<float, 3> kPsBoundsMax{15.0f, 15.0f, 70.0f};
constexpr int32_t kHintWeaponBase = 5;  // hint types from here on name a weapon number - 1
constexpr int32_t kMaxWeaponTimeMs = 32767;

// Seconds left of a weapon state as the player state's ms: negative as 0, rounded half away
// from zero, at most kMaxWeaponTimeMs; NaN reads as 0.
int32_t snapWeaponTimeMs(float seconds) {
    if (!(seconds > 0.0f)) return 0;
    const double ms = std::round(double(seconds) * 1000.0);
    return ms >= double(kMaxWeaponTimeMs) ? kMaxWeaponTimeMs : int32_t(ms);
}

// A float truncated to an int, NaN as 0 and the value clamped to int32 first.
int32_t snapTruncFloat(float v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(double(v));
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return int32_t(t);
}

}  // namespace

// Builds one client's snapshot. It first fills a kPlayerStateSize-byte player-state record field
// by field at the psOffsets positions. It then gathers the entity and client records through
// writeSnapshotEntities and wraps each with makeSnapshotRecord. It throws std::logic_error when no
// world is bound.
net::SnapshotView WorldGame::snapshot(int32_t client) {
    if (!world) throw std::logic_error("server game: no world bound");
    // Inside snapshotAt the sub-frame's time is used instead of the level time, for both the
    // player state and the entities.
    const int32_t time = inSubFrame ? subFrameTime : serverTime();

    // A client with no Move yet gets this default, so every field below still has a source; being
    // static, it is built once and shared.
    static const Move kDefaultMove;
    const auto moveIt = moves.find(client);
    // Only a stored Move is marked with the sub-frame flag; the shared default is never modified.
    if (moveIt != moves.end()) moveIt->second.subFrame = inSubFrame;
    const Move& move = moveIt != moves.end() ? moveIt->second : kDefaultMove;

    // Zero-filled, so any field left unwritten (no combat, no record, no player) goes out as zero.
    Record ps(size_t(net::kPlayerStateSize), 0);
    const auto clientIt = clients.find(client);
    // Maps slot to multiplayer client number; -1 for an unmapped slot turns off every per-client
    // section below.
    const int32_t mp = clientIt != clients.end() ? clientIt->second : -1;
    game::MpState* state = world->mpState.get();
    // record is null unless the world has an mp state and mp indexes its client table; all
    // record-based fields are then skipped.
    const game::MpClient* record =
        state && mp >= 0 && size_t(mp) < state->clients.size() ? &state->clients[size_t(mp)] : nullptr;

    const snap::PsOffsets& at = snap::psOffsets();
    const game::PlayerState& pm = move.movement;
    const int32_t pmType = int32_t(pm.pmType);
    const bool prone = pm.stance == game::Stance::Prone;
    const bool crouched = pm.stance == game::Stance::Crouching;

    putWord(ps, at.commandTime, move.lastCommandTime);
    putWord(ps, at.bobCycle, pm.bobCycle);
    putWord(ps, at.pmType, pmType);

    int32_t pmFlags = (prone ? kPmfProne : 0) | (crouched ? kPmfCrouched : 0);
    if (pmType == 0) pmFlags |= kPmfMoveType0;
    if (pmType == 4) pmFlags |= kPmfMoveType4;
    if (record && record->controlsFrozen) pmFlags |= kPmfFrozen;
    putWord(ps, at.pmFlags, pmFlags);

    int32_t eFlags = 0;
    // With pmType 4 the entity flags start with the spawn parity bit set whatever spawnCount is,
    // and the stance and attack bits are left out; turret use bits can still be added below.
    if (pmType == 4) {
        eFlags = kEfSpawnParity;
    } else {
        if (prone) eFlags |= kEfProne;
        if (crouched) eFlags |= kEfCrouched;
        if (record) {
            // Attack is shown only when pmType is 0 and bit 0 of the record's buttons is set.
            if (pmType == 0 && (record->buttons & 1u)) eFlags |= kEfAttack;
            // The low bit of spawnCount; the same count also goes, masked to a byte, into the
            // spawn-count stat.
            if (record->spawnCount & 1) eFlags |= kEfSpawnParity;
        }
    }
    int32_t lockEntity = kWireNone;
    int32_t lockMode = 0;
    uint32_t useBits = 0;
    // mpClientTurretUse reports through useBits and lockMode. When it returns a turret, the view
    // locks on that turret's wire number and the use bits join the entity flags; otherwise the
    // lock stays kWireNone with mode 0.
    if (game::Entity* turret = mp >= 0 ? game::mpClientTurretUse(*world, mp, useBits, lockMode) : nullptr) {
        lockEntity = wireNumber(*turret);
        eFlags |= static_cast<int32_t>(useBits);
    }
    putWord(ps, at.eFlags, eFlags);
    putWord(ps, at.viewLockEntity, lockEntity);
    putWord(ps, at.viewLockMode, lockMode);

    putVec(ps, at.origin, pm.origin);
    putVec(ps, at.velocity, pm.velocity);
    // Only pitch and yaw are written; the roll word at viewangles + 8 stays zero.
    putFloat(ps, at.viewangles, move.viewPitch);
    putFloat(ps, at.viewangles + 4, move.viewYaw);
    for (int32_t i = 0; i < 3; ++i) putWord(ps, at.deltaAngles + 4 * i, move.deltaAngles[size_t(i)]);
    // Unconnected slots report client 0.
    putWord(ps, at.clientNum, mp >= 0 ? mp : 0);
    // pm.onGround is a single flag, so only kWireWorld or kWireNone is ever sent here.
    putWord(ps, at.groundEntityNum, pm.onGround ? kWireWorld : kWireNone);

    // Without combat state, the weapon time, weapon state and event fields all stay zero.
    if (move.combat) {
        const NetCombat& combat = *move.combat;
        // For example, 0.0625 s left gives 62.5, which rounds to 63 ms.
        putWord(ps, at.weaponTime, snapWeaponTimeMs(combat.weapon.stateTime));
        // The weapon state is masked to 5 bits (33 goes out as 1) and the event sequence to 8
        // bits.
        putWord(ps, at.weaponstate, int32_t(combat.weapon.state) & 31);
        putWord(ps, at.eventSequence, combat.eventSequence & 0xFF);
        // All four event type and parameter slots are copied as they stand on every snapshot.
        for (int32_t k = 0; k < 4; ++k) {
            putWord(ps, at.events + 4 * k, combat.eventTypes[size_t(k)]);
            putWord(ps, at.eventParms + 4 * k, combat.eventParms[size_t(k)]);
        }
    }

    putWord(ps, at.targetViewHeight, pm.targetViewHeight);
    putFloat(ps, at.currentViewHeight, pm.currentViewHeight);
    putWord(ps, at.speed, kPsSpeed);
    putWord(ps, at.gravity, kPsGravity);
    putVec(ps, at.boundsMin, kPsBoundsMin);
    putVec(ps, at.boundsMax, kPsBoundsMax);
    // -1 marks no hint text; the branches below overwrite it only when a hint text is named.
    putWord(ps, at.hintStringIndex, -1);

    if (record) {
        // A named cursor-hint weapon takes precedence over the numeric cursorHint.
        if (!record->cursorHintWeapon.empty()) {
            int32_t type = 0;
            // "none" sends hint type 0, and so does a weapon index outside 0..kWeapons-1, which
            // also sends no text.
            if (record->cursorHintWeapon != "none") {
                const int32_t i = weapons.index(record->cursorHintWeapon);
                if (i >= 0 && i < kWeapons) {
                    // Weapon hints start at kHintWeaponBase, so weapon index 0 gives type 5 and
                    // index 3 gives type 8.
                    type = i + kHintWeaponBase;
                    if (!record->hintString.empty()) putWord(ps, at.hintStringIndex, hintTexts.index(record->hintString));
                }
            }
            putWord(ps, at.hintType, type);
        } else {
            // The numeric hint is sent as it is, with its text only when the hint is nonzero.
            putWord(ps, at.hintType, record->cursorHint);
            if (record->cursorHint != 0 && !record->hintString.empty()) {
                putWord(ps, at.hintStringIndex, hintTexts.index(record->hintString));
            }
        }
    }

    game::Entity* player = mp >= 0 ? game::mpClientEntity(*world, mp) : nullptr;
    // Inventory, health, weapon and view model all come from the player's script object, so
    // nothing is written without one.
    if (player && player->object) writeInventory(ps, *player);

    if (record) {
        putWord(ps, at.damageFlashTimer, record->damageTimer);
        putWord(ps, at.damageFlashDuration, record->damageTimerStart);
        // damageYaw is a float and goes out truncated, e.g. -45.9 as -45; NaN goes out as 0.
        putWord(ps, at.flinchYawAngle, snapTruncFloat(record->damageYaw));
        putWord(ps, at.damageEvent, record->damageFeedbackSeq);
        putWord(ps, at.damageYaw, record->damageFeedbackYaw);
        putWord(ps, at.damagePitch, record->damageFeedbackPitch);
        // Percent is masked to 7 bits, e.g. 130 is sent as 2; the spawn count keeps its low byte,
        // e.g. 257 as 1.
        putWord(ps, at.damageCount, record->damageFeedbackPercent & 127);
        putWord(ps, net::kPsStatsOffset + 4 * kStatSpawnCount, record->spawnCount & 0xFF);
        putWord(ps, at.shockType, record->shellShock.shock);
        putWord(ps, at.shockStartTime, int32_t(record->shellShock.start));
        putWord(ps, at.shockDuration, record->shellShock.duration);
    }

    // killcamFrame(mp) tells whether this client is watching a replay. If so, the replayed state
    // is written over the live fields above, and the same frame goes to the entity and HUD
    // writers.
    const KillcamFrame killcam = killcamFrame(mp);
    if (killcam) writeKillcamPlayerState(ps, killcam);

    // The viewer's team filters team-only HUD elements; it is empty when there is no player
    // object.
    const std::string viewerTeam =
        player && player->object ? snap::fieldText(*player->object, "sessionteam") : std::string();

    net::SnapshotView view;
    view.serverTime = time;
    EntityRecords entities;
    EntityRecords clientRecords;
    // Entity and client records are gathered into maps keyed by number and converted only after
    // the player state is complete.
    writeSnapshotEntities(entities, clientRecords, mp, time, killcam);

    // HUD elements and objectives are written into ps after the entity pass, and only for a client
    // with a player object.
    if (player && player->object) {
        writeHudElems(ps, mp, viewerTeam, killcam);
        writeObjectives(ps);
    }

    // ps is moved out here, so nothing below may write to it.
    view.playerState = std::move(ps);
    view.entities.reserve(entities.size());
    // The byte vectors are moved into makeSnapshotRecord, leaving the gathered maps holding empty
    // vectors.
    for (auto& [number, bytes] : entities) view.entities.emplace_back(number, net::makeSnapshotRecord(std::move(bytes)));
    view.clients.reserve(clientRecords.size());
    for (auto& [number, bytes] : clientRecords) {
        view.clients.emplace_back(number, net::makeSnapshotRecord(std::move(bytes)));
    }
    return view;
}

// Snapshot at serverTime() + subFrame ms, with the sum taken unsigned so that it wraps instead of
// overflowing. prepareSubFrame runs only when subFrameTime differs from that time, so several
// clients at one sub-frame share one preparation.
net::SnapshotView WorldGame::snapshotAt(int32_t client, int32_t subFrame) {
    const int32_t time = int32_t(uint32_t(serverTime()) + uint32_t(subFrame));
    if (subFrameTime != time) prepareSubFrame(subFrame);
    // inSubFrame makes snapshot() use subFrameTime. It is reset on both the normal and the
    // throwing path, so later snapshots go back to the level time.
    inSubFrame = true;
    net::SnapshotView view;
    try {
        view = snapshot(client);
    } catch (...) {
        inSubFrame = false;
        throw;
    }
    inSubFrame = false;
    return view;
}

// Writes the health stats, ammo and clip words, owned-weapon bits, weapon slot word, offhand, view
// model and current weapon from the player's script fields and the world's weapon inventory. It
// first grows a short record to full size so that every offset write lands inside it.
void WorldGame::writeInventory(std::vector<uint8_t>& ps, game::Entity& player) {
    if (ps.size() < size_t(net::kPlayerStateSize)) ps.resize(size_t(net::kPlayerStateSize), 0);
    const snap::PsOffsets& at = snap::psOffsets();
    const script::Object& object = *player.object;

    int32_t health = 0;
    // The starting values (health 0, maxhealth 100) are what is sent whenever fieldInt leaves the
    // variable unchanged.
    snap::fieldInt(object, "health", health);
    int32_t maxHealth = 100;
    snap::fieldInt(object, "maxhealth", maxHealth);
    putWord(ps, net::kPsStatsOffset + 4 * kStatHealth, health);
    putWord(ps, net::kPsStatsOffset + 4 * kStatMaxHealth, maxHealth);

    const auto inventoryIt = world->weapons.inventories.find(player.number);
    // Without an inventory for this entity number, the ammo, owned-bits, slot and offhand words
    // keep their earlier contents.
    if (inventoryIt != world->weapons.inventories.end()) {
        const game::Inventory& inventory = inventoryIt->second;
        std::array<uint32_t, 2> owned{};
        for (const std::string& weapon : inventory.owned) {
            if (weapon.empty() || weapon == "none") continue;
            const int32_t w = weaponNumber(weapons, weapon);
            // Two 32-bit words hold weapon numbers 1..63; weapon 40, for example, sets bit 8 of
            // the second word, while 0 and numbers past 63 are skipped.
            if (w < 1 || w > 63) continue;
            owned[size_t(w / 32)] |= 1u << (w % 32);
            // Slots are positions among the distinct ammo (or clip) names of all registered
            // weapons, so weapons sharing a name write the same word.
            const int32_t a = weaponAmmoSlot(*world, weapons.names, weapon, false);
            const int32_t c = weaponAmmoSlot(*world, weapons.names, weapon, true);
            const auto stock = inventory.stock.find(weaponAmmoName(*world, weapon, false));
            // An ammo name missing from the stock, or a slot outside kPsAmmoSlots, leaves the word
            // untouched.
            if (stock != inventory.stock.end() && a >= 0 && a < net::kPsAmmoSlots) {
                putWord(ps, net::kPsAmmoOffset + 4 * a, stock->second);
            }
            const auto clip = inventory.clip.find(weaponAmmoName(*world, weapon, true));
            if (clip != inventory.clip.end() && c >= 0 && c < net::kPsAmmoSlots) {
                putWord(ps, net::kPsAmmoClipOffset + 4 * c, clip->second);
            }
        }
        putWord(ps, at.ownedWeaponBits, int32_t(owned[0]));
        putWord(ps, at.ownedWeaponBits + 4, int32_t(owned[1]));
        // The primary's number goes in bits 8..15 and the second primary's from bit 16; primary 3
        // with primaryb 7 gives 3*256 + 7*65536 = 459520.
        putWord(ps, at.weaponSlotWord,
                weaponNumber(weapons, inventory.primary) * 256 + weaponNumber(weapons, inventory.primaryb) * 65536);
        putWord(ps, at.offhandWeapon, weaponNumber(weapons, inventory.offhand));
    }

    const std::string viewModel = snap::fieldString(object, "$viewmodel");
    // The view model word is written only when one is set, but the current weapon word is written
    // every time.
    if (!viewModel.empty()) putWord(ps, at.viewModel, nameNumber(models, viewModel));
    putWord(ps, at.weapon, weaponNumber(weapons, snap::fieldText(object, "$weapon")));
}

// Encodes the HUD elements this client should see into two arrays of at most kPsHudElems entries
// each, one for archived elements and one for live ones. An element counts as archived unless it
// has an archived field that is defined and false. In a killcam, archived elements are filtered by
// the replayed client's number and team instead of the viewer's.
void WorldGame::writeHudElems(std::vector<uint8_t>& ps, int32_t mp, const std::string& viewerTeam,
                              const KillcamFrame& killcam) {
    // During a killcam the archived elements are the replayed client's.
    const game::ArchivedClient* replayed =
        killcam ? &killcam.frame->clients[size_t(killcam.client)] : nullptr;
    HudStrings strings{&materials, &localizedStrings};
    int archivedCount = 0;
    int liveCount = 0;
    for (const script::ObjectPtr& elem : world->ui.hudElements) {
        if (!elem || elem->freed) continue;
        const script::Value* archivedField = elem->find("archived");
        const bool archived = !archivedField || archivedField->isUndefined() || archivedField->truthy();
        const bool asReplayed = archived && replayed;
        int32_t owner = 0;
        // An element with an $owner goes only to that client; when fieldInt finds no owner, the
        // element is not filtered by owner.
        if (snap::fieldInt(*elem, "$owner", owner) && owner != (asReplayed ? killcam.client : mp)) continue;
        if (snap::fieldIsString(*elem, "$team")) {
            const std::string team = snap::fieldString(*elem, "$team");
            // A string $team limits the element to that team, checked by team index against the
            // replayed client's archived team or by name against the viewer's team.
            if (asReplayed ? teamIndex(team) != replayed->team : team != viewerTeam) continue;
        }
        int& count = archived ? archivedCount : liveCount;
        // Elements beyond an array's capacity are dropped, while elements of the other kind can
        // still fill their own array.
        if (count >= net::kPsHudElems) continue;
        const int32_t base = archived ? net::kPsArchivedHudOffset : net::kPsHudOffset;
        // Elements are packed in the order met at base + kHudElemSize * count; any slots not
        // reached keep their earlier bytes.
        encodeHudElem(ps.data() + base + net::kHudElemSize * count, *elem, strings);
        ++count;
    }
}

// Writes up to kPsObjectives campaign objectives into consecutive rows; rows beyond the objective
// count are left as they were.
void WorldGame::writeObjectives(std::vector<uint8_t>& ps) {
    const auto& objectives = world->campaign.objectives;
    for (size_t i = 0; i < objectives.size() && i < size_t(net::kPsObjectives); ++i) {
        const game::Objective& objective = objectives[i];
        ObjectiveRecord row;
        row.state = objective.state;
        // An objective with state 0 sends only its state; its other fields keep ObjectiveRecord's
        // defaults.
        if (row.state != 0) {
            row.origin = objective.positions[0];
            // Negative entity numbers go out as kWireNone; non-negative ones are bitwise-ANDed
            // with it.
            row.entityNumber = objective.entityNumber < 0 ? kWireNone : (objective.entityNumber & kWireNone);
            row.teamIndex = teamIndex(objective.team);
            row.iconMaterial = nameNumber(materials, objective.icon);
        }
        writeObjective(ps.data() + net::kPsObjectivesOffset + int32_t(i) * net::kObjectiveSize, row);
    }
}

}  // namespace tlm::netgame
