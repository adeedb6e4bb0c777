/*
 * Applies the newest server snapshot to the local game world and maps wire numbers onto the
 * world's own entities. apply() runs once per message number. From the player state it sets the
 * weapon, use hint, turret, shell shock, health, name, team, inventory (corrected by predicted
 * ammo), HUD elements and objectives. It then turns the entity records into remote models,
 * explosions and obituaries. appliedMessage, the shock values and reportedEvents carry over
 * between calls, so a repeated message is skipped, an unchanged shell shock keeps its start time
 * and each event is reported once. The other helpers answer questions about one snapshot:
 * following, stance, client info and synced dvars.
 */
#include "netgame/remote_view.hpp"

#include "game/killcam/killcam_state.hpp"
#include "game/mp/remote_events.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/objective.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/hud_codec.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/predicted_weapon.hpp"
#include "netgame/weapon_ammo.hpp"
#include "util/ascii.hpp"
#include "util/text_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace tlm::netgame {

namespace {

// Name numbers: a name's position in its range + 1; these are the configstrings of number 0.
constexpr int kRvModelBase = kCsModels - 1;
// Each base is one below its range, so a 1-based number added to it gives the configstring; number
// 1 reads the range's first entry.
constexpr int kRvShockBase = kCsShellShocks - 1;
constexpr int kRvMaterialBase = kCsMaterials - 1;

// A player state shorter than this never counts as following, whatever its flags.
constexpr int kRvFollowRecordBytes = 252;
// The solid value of a brush entity; a general entity with it draws the inline model "*N" instead
// of a model configstring.
constexpr int32_t kRvBrushSolid = 0xffffff;
// The fallback for turret angles, so a missing word fails the isfinite test and leaves the turret
// as it was.
constexpr float kRvNotFinite = std::numeric_limits<float>::quiet_NaN();

// Reads three consecutive floats at offset, offset + 4 and offset + 8.
game::Vec3 rvVec(const std::vector<uint8_t>& record, int32_t offset) {
    return {snap::readFloat(record, offset), snap::readFloat(record, offset + 4), snap::readFloat(record, offset + 8)};
}

// The configstring at base + number for a positive number; null when absent.
const std::string* rvNamed(const std::map<int, std::string>& configstrings, int base, int32_t number) {
    // Zero, negative and numbers above 0xffff give null without a lookup.
    if (number <= 0 || number > 0xffff) return nullptr;
    const auto it = configstrings.find(base + number);
    return it == configstrings.end() ? nullptr : &it->second;
}

// A model name: model numbers beyond the model range would read the sound names that follow it.
const std::string* rvModel(const std::map<int, std::string>& configstrings, int32_t number) {
    // For example, with number kModels + 1 this returns null instead of the first sound name.
    return number > kModels ? nullptr : rvNamed(configstrings, kRvModelBase, number);
}

std::string rvNamedOrEmpty(const std::map<int, std::string>& configstrings, int base, int32_t number) {
    const std::string* name = rvNamed(configstrings, base, number);
    return name ? *name : std::string();
}

// The weapon list of configstring 7 split once, numbered from 1 as weaponNameFromList does.
class RvWeaponNames {
public:
    // A missing weapon configstring leaves the list empty, so every lookup gives the empty name.
    explicit RvWeaponNames(const std::map<int, std::string>& configstrings) {
        const auto it = configstrings.find(kCsWeapons);
        if (it == configstrings.end()) return;
        names_ = util::splitText(it->second, ' ');
    }
    const std::string& operator()(int32_t number) const {
        static const std::string none;
        // Number 1 gives names_[0]. Zero, negatives and numbers past the list give one shared
        // static empty string, so the returned reference stays valid after this object is gone.
        return number >= 1 && size_t(number) <= names_.size() ? names_[size_t(number) - 1] : none;
    }

private:
    std::vector<std::string> names_;
};

// Team indices 1 to 3 have names; every other value, including 0, reads as "none".
const char* rvTeamName(int team) {
    switch (team) {
    case 1: return "axis";
    case 2: return "allies";
    case 3: return "spectator";
    default: return "none";
    }
}

// A server client number in the mirror's numbering: own and 0 change places.
int32_t rvMirrorClient(int32_t n, int ownClient) {
    // With own client 5: client 5 becomes 0, client 0 becomes 5, and client 7 stays 7.
    if (n == ownClient) return 0;
    if (n == 0) return ownClient;
    return n;
}

int32_t rvPmFlags(const RemoteView::Snapshot& snapshot) {
    return snap::readWord(snapshot.playerState, snap::psOffsets().pmFlags);
}

// Both HUD element arrays, the first at 5928, each up to its first missing or empty element.
void rvApplyHud(game::World& world, const std::vector<uint8_t>& ps, const std::map<int, std::string>& configstrings,
                long long timeOffset) {
    // Live elements come first, then archived ones. Each array stops at its first element that
    // would overrun the record or that decodeHudElem rejects, and the combined list goes to the
    // world in one call.
    std::vector<std::shared_ptr<script::Object>> elements;
    const auto make = [&world] { return world.vm.newObject("hudelem"); };
    for (const int32_t base : {net::kPsHudOffset, net::kPsArchivedHudOffset}) {
        for (int k = 0; k < net::kPsHudElems; ++k) {
            // Element k of an array starts k element sizes past that array's base.
            const size_t offset = size_t(base) + size_t(k) * size_t(net::kHudElemSize);
            if (offset + size_t(net::kHudElemSize) > ps.size()) break;
            std::shared_ptr<script::Object> elem = decodeHudElem(ps.data() + offset, make, configstrings, timeOffset);
            if (!elem) break;
            elements.push_back(std::move(elem));
        }
    }
    game::mpSetRemoteHud(world, std::move(elements));
}

void rvApplyObjectives(game::World& world, const std::vector<uint8_t>& ps,
                       const std::map<int, std::string>& configstrings) {
    // Rows of state 0 keep a default Objective, so their slot stays empty in the list passed on.
    std::array<game::Objective, game::kObjectiveCount> objectives{};
    for (size_t k = 0; k < objectives.size(); ++k) {
        // Row layout: state at 0, origin at 4 to 15, team at 20, icon material at 24. Team 1 is
        // axis, team 2 is allies, and any other value gives an empty team.
        const int32_t row = net::kPsObjectivesOffset + int32_t(k) * net::kObjectiveSize;
        const int32_t state = snap::readWord(ps, row);
        if (state == 0) continue;
        game::Objective& objective = objectives[k];
        objective.state = state;
        objective.positions[0] = rvVec(ps, row + 4);
        const int32_t team = snap::readWord(ps, row + 20);
        objective.team = team == 1 ? "axis" : team == 2 ? "allies" : "";
        objective.icon = rvNamedOrEmpty(configstrings, kRvMaterialBase, snap::readWord(ps, row + 24));
    }
    game::mpSetRemoteObjectives(world, objectives);
}

// Map entities of the mirror by wire hint (their place in the map's entity list).

// Origin and angles from the trajectories; moving ones are placed at the server time.
void rvPlace(game::RemoteModel& m, const std::vector<uint8_t>& record, int32_t serverTime) {
    // Trajectory types 0 and 1 keep the base values as they are. Any higher type is evaluated at
    // the snapshot's server time and marks the model moving. The angles are evaluated only when
    // the position moves and their own type is above 1.
    const snap::EntityOffsets& at = snap::entityOffsets();
    const Trajectory pos = readTrajectory(record, at.pos);
    const Trajectory apos = readTrajectory(record, at.apos);
    m.origin = pos.base;
    m.angles = apos.base;
    if (pos.type <= 1) return;
    m.moving = true;
    evaluateTrajectory(pos, serverTime, m.origin.data());
    if (apos.type > 1) evaluateTrajectory(apos, serverTime, m.angles.data());
}

std::vector<game::RemoteModel> rvEntities(game::World& world, const net::ClientSnapshot& snapshot,
                                          const std::map<int, std::string>& configstrings, int ownClient,
                                          const RvWeaponNames& weaponName,
                                          std::set<std::pair<int, int>>& reportedEvents) {
    // Walks the entity records in rising number. Obituaries and explosions are keyed by (number,
    // time). A key reported by the previous call is skipped, and reportedEvents is replaced by
    // this snapshot's keys at the end, so a key that leaves the snapshot is forgotten. Corpses,
    // weapon items, general entities and turrets become models; every other type is dropped.
    const snap::EntityOffsets& at = snap::entityOffsets();
    std::vector<game::RemoteModel> models;
    std::set<std::pair<int, int>> seen;
    std::unordered_map<int32_t, int32_t> byHint;
    bool byHintBuilt = false;
    // Wire 72 maps to hint 1, wire 73 to hint 2, and so on; lower numbers give -1. The hint map is
    // built on first use, so a snapshot with no general entity or turret never scans the world.
    const auto mirrorEntity = [&](int32_t wire) {
        if (wire <= kWireFirstOther - 1) return -1;
        if (!byHintBuilt) {
            byHint = mirrorEntitiesByHint(world);
            byHintBuilt = true;
        }
        const auto it = byHint.find(wire - (kWireFirstOther - 1));
        return it == byHint.end() ? -1 : it->second;
    };
    const auto clientRecord = [&](int32_t client) -> const std::vector<uint8_t>* {
        const auto it = snapshot.clients.find(client);
        return it == snapshot.clients.end() ? nullptr : &it->second;
    };

    for (const auto& [number, record] : snapshot.entities) {
        // Records under 8 bytes are skipped before any field is read.
        if (record.size() < 8) continue;
        const int32_t type = snap::readWord(record, at.eType);
        const int32_t eFlags = snap::readWord(record, at.eFlags);
        if (type == kEtObituary || type == kEtGrenadeExplosion || type == kEtMissileExplosion) {
            const std::pair<int, int> key{number, snap::readWord(record, at.time)};
            seen.insert(key);
            if (reportedEvents.count(key)) continue;
            if (type != kEtObituary) {
                game::mpRemoteExplosion(world, type == kEtMissileExplosion, weaponName(snap::readWord(record, at.weapon)),
                                        rvVec(record, at.pos + 12), rvVec(record, at.origin2),
                                        snap::readWord(record, at.surfaceType));
                continue;
            }
            // Both numbers are masked to 10 bits. An attacker above 1021 (the world or none)
            // becomes -1 and carries no name or team.
            const int32_t victim = snap::readWord(record, at.otherEntityNum) & 1023;
            const int32_t attacker = snap::readWord(record, at.attackerEntity) & 1023;
            game::MpObituary obituary;
            obituary.victim = rvMirrorClient(victim, ownClient);
            obituary.attacker = attacker > kWireWorld - 1 ? -1 : rvMirrorClient(attacker, ownClient);
            obituary.carriesNames = true;
            if (const std::vector<uint8_t>* c = clientRecord(victim)) {
                obituary.victimName = clientStateName(*c);
                obituary.victimTeam = snap::readWord(*c, snap::clientOffsets().teamIndex) & 3;
            }
            if (attacker <= kWireWorld - 1) {
                if (const std::vector<uint8_t>* c = clientRecord(attacker)) {
                    obituary.attackerName = clientStateName(*c);
                    obituary.attackerTeam = snap::readWord(*c, snap::clientOffsets().teamIndex) & 3;
                }
            }
            const int32_t parm = snap::readWord(record, at.eventParm);
            // Bit 7 of the parameter selects a means-of-death code in the low 7 bits; otherwise
            // the low 7 bits are a weapon number. For example, 0x85 means means 5, and 0x05 means
            // weapon 5 from the list.
            if (parm & 0x80) {
                obituary.byMeans = true;
                obituary.means = parm & 0x7f;
            } else {
                obituary.weapon = weaponName(parm & 0x7f);
            }
            game::mpPushRemoteObituary(world, obituary);
            continue;
        }

        game::RemoteModel m;
        m.number = number;
        switch (type) {
        case kEtCorpse: {
            // The corpse's client number is masked to 6 bits, so it always names one of 64 client
            // records.
            if (const std::vector<uint8_t>* c = clientRecord(snap::readWord(record, at.clientNum) & 63))
                clientModels(*c, configstrings, m.model, m.attachments);
            const int32_t legs = snap::readWord(record, at.legsAnim) & 1023;
            // A legs animation of 0 leaves animNode at its default.
            if (legs != 0) m.animNode = legs;
            m.animTag = eFlags & kEfSpawnParity ? 1 : 0;
            m.animDone = !(eFlags & kEfCorpseThinks);
            break;
        }
        case kEtWeaponItem: {
            const std::string& item = weaponName(snap::readWord(record, at.typeIndex));
            if (!item.empty()) m.model = game::weaponField(world, item, "worldmodel");
            break;
        }
        case kEtGeneral: {
            m.mapEntity = mirrorEntity(number);
            const int32_t index = snap::readWord(record, at.typeIndex);
            // For example, index 3 with the brush solid gives "*3"; otherwise index 3 is model
            // number 3, or no model when absent.
            if (snap::readWord(record, at.solid) == kRvBrushSolid) m.model = "*" + std::to_string(index);
            else if (const std::string* model = rvModel(configstrings, index)) m.model = *model;
            m.hidden = (eFlags & kEfHidden) != 0;
            break;
        }
        case kEtTurret: {
            // A turret outside the range of other entities, or without a mirror entity, is
            // dropped. Its angles are copied only when both words are finite and the entity has a
            // turret, and the model carries presence only, with no placement.
            if (number < kWireFirstOther || number > kWireLastEntity) continue;
            m.mapEntity = mirrorEntity(number);
            if (m.mapEntity < 0) continue;
            game::Entity* turret = world.entityByNumber(m.mapEntity);
            const float pitch = snap::readFloat(record, at.angles2, kRvNotFinite);
            const float yaw = snap::readFloat(record, at.angles2 + 4, kRvNotFinite);
            if (turret && turret->turret && std::isfinite(pitch) && std::isfinite(yaw)) {
                turret->turret->pitch = pitch;
                turret->turret->yaw = yaw;
            }
            m.presenceOnly = true;
            models.push_back(std::move(m));
            continue;
        }
        default: continue;
        }
        rvPlace(m, record, snapshot.serverTime);
        // Corpses and weapon items without a model are dropped; general entities are kept even
        // without one.
        if ((type == kEtCorpse || type == kEtWeaponItem) && m.model.empty()) continue;
        models.push_back(std::move(m));
    }
    reportedEvents = std::move(seen);
    return models;
}

}  // namespace

namespace {

// Only entities with a map index of 1 or more and a live, unfreed script object take part in hint
// lookups.
bool hintedMapEntity(const game::Entity& e) { return e.mapEntityIndex >= 1 && e.object && !e.object->freed; }

}  // namespace

// emplace keeps the first entity per hint in live-index order; later duplicates are ignored.
std::unordered_map<int32_t, int32_t> mirrorEntitiesByHint(const game::World& world) {
    std::unordered_map<int32_t, int32_t> out;
    for (const game::Entity* e : world.entityIndex.live) {
        if (hintedMapEntity(*e)) out.emplace(e->mapEntityIndex, e->number);
    }
    return out;
}

// Scans the live entities for each call; mirrorEntitiesByHint builds a map instead when many
// lookups follow.
game::Entity* mirrorEntityByHint(const game::World& world, int32_t hint) {
    for (game::Entity* e : world.entityIndex.live) {
        if (hintedMapEntity(*e) && e->mapEntityIndex == hint) return e;
    }
    return nullptr;
}

void clientModels(const std::vector<uint8_t>& clientRecord, const std::map<int, std::string>& configstrings,
                  std::string& body, std::vector<std::string>& attachments) {
    const snap::ClientOffsets& at = snap::clientOffsets();
    // The body model number is a single byte at modelindex. With no name found, body keeps its
    // value. Up to six attachment names are appended, and attachments is not cleared first.
    if (size_t(at.modelindex) < clientRecord.size()) {
        if (const std::string* name = rvModel(configstrings, clientRecord[size_t(at.modelindex)]))
            body = *name;
    }
    for (int32_t k = 0; k < 6; ++k) {
        const int32_t number = snap::readWord(clientRecord, at.attachedModel + 4 * k);
        if (const std::string* name = rvModel(configstrings, number)) attachments.push_back(*name);
    }
}

bool RemoteView::following(const Snapshot& snapshot) {
    return snapshot.playerState.size() >= size_t(kRvFollowRecordBytes) && (rvPmFlags(snapshot) & kPmfFollow) != 0;
}

// Prone takes precedence over crouched: prone gives 2, crouched gives 1, standing gives 0.
int RemoteView::stance(const Snapshot& snapshot) {
    const int32_t flags = rvPmFlags(snapshot);
    if (flags & kPmfProne) return 2;
    if (flags & kPmfCrouched) return 1;
    return 0;
}

bool RemoteView::clientInfo(const Snapshot& snapshot, int client, std::string& name, int& team) {
    const auto it = snapshot.clients.find(client);
    if (it == snapshot.clients.end()) return false;
    name = clientStateName(it->second);
    // Only the low two bits of the team word are kept, giving 0 to 3.
    team = snap::readWord(it->second, snap::clientOffsets().teamIndex) & 3;
    return true;
}

std::map<std::string, std::string> RemoteView::syncedDvars(const Configstrings& configstrings) {
    // With an empty test, only names in kSyncedDvars are returned.
    return syncedDvars(configstrings, {});
}

std::map<std::string, std::string> RemoteView::syncedDvars(
    const Configstrings& configstrings, const std::function<bool(const std::string&)>& clientOwns) {
    // Each slot with a non-empty name is considered. Listed names are always kept; unlisted ones
    // are kept only when clientOwns exists and returns false. A missing value reads as empty, and
    // a later slot with the same name overwrites an earlier one.
    std::map<std::string, std::string> out;
    for (int i = 0; i < kSyncedSlots; ++i) {
        const auto name = configstrings.find(kCsSyncedNames + i);
        if (name == configstrings.end() || name->second.empty()) continue;
        const bool listed = std::any_of(kSyncedDvars.begin(), kSyncedDvars.end(), [&](const SyncedDvar& d) {
            return util::equalsIgnoreAsciiCase(d.name, name->second);
        });
        // Without a test of the client's own settings every name outside the list counts as owned.
        if (!listed && (!clientOwns || clientOwns(name->second))) continue;
        const auto value = configstrings.find(kCsSyncedValues + i);
        out[name->second] = value == configstrings.end() ? std::string() : value->second;
    }
    return out;
}

bool RemoteView::newerSnapshot(int message, int& last, std::map<int, int>& perEntity) {
    // Computed in 64 bits so the difference cannot overflow. With last at 500: message 400 (back
    // 100) and 500 (back 0) are rejected, and 600 is accepted. With last at 5000, message 10 (back
    // 4990) is accepted as a restart and clears perEntity. A negative last accepts anything.
    const int64_t back = int64_t(last) - int64_t(message);
    if (last >= 0 && back >= 0 && back < 1000) return false;
    if (back >= 1000) perEntity.clear();
    last = message;
    return true;
}

void RemoteView::apply(game::World& world, const Snapshot& newest, const Configstrings& configstrings, int ownClient,
                       int64_t snapshotWorldTime, PredictedAmmo* ammo) {
    // An invalid snapshot, or the same message number as the last one applied, changes nothing.
    if (!newest.valid || newest.messageNum == appliedMessage) return;
    appliedMessage = newest.messageNum;

    const std::vector<uint8_t>& ps = newest.playerState;
    const snap::PsOffsets& at = snap::psOffsets();
    const RvWeaponNames weaponName(configstrings);
    const int32_t serverTime = newest.serverTime;

    const std::string& weapon = weaponName(snap::readWord(ps, at.weapon));
    game::mpSetRemoteWeapon(world, weapon);

    const int32_t hintIndex = snap::readWord(ps, at.hintStringIndex);
    const int32_t hintType = snap::readWord(ps, at.hintType);
    std::string hintText;
    // Out-of-range hint indices leave the text empty. Hint types 5 and above carry a weapon number
    // of type − 4; for example, type 7 names weapon 3.
    if (hintIndex >= 0 && hintIndex < kHintTexts) {
        if (const auto it = configstrings.find(kCsHintTexts + hintIndex); it != configstrings.end()) hintText = it->second;
    }
    game::mpSetRemoteUseHint(world, hintType, hintText, hintType >= 5 ? weaponName(hintType - 4) : std::string());
    game::Entity* turret = nullptr;
    const int32_t eFlags = snap::readWord(ps, at.eFlags);
    const int32_t lock = snap::readWord(ps, at.viewLockEntity);
    // A turret is used only when the turret flag bits are set, the lock is an other entity and the
    // player is not following; the lock maps to hint lock − 71.
    if ((eFlags & kEfTurret) && lock >= kWireFirstOther && lock <= kWireLastEntity && !following(newest)) {
        game::Entity* e = mirrorEntityByHint(world, lock - (kWireFirstOther - 1));
        if (e && e->turret) turret = e;
    }
    // The flags and the found turret are passed together; without a turret the flags go as 0.
    game::mpSetRemoteTurret(world, turret, turret ? static_cast<uint32_t>(eFlags) : 0u,
                            snap::readWord(ps, at.viewLockMode));

    const int32_t type = snap::readWord(ps, at.shockType) & 15;
    const int32_t start = snap::readWord(ps, at.shockStartTime);
    const int32_t duration = snap::readWord(ps, at.shockDuration);
    // The client start time is recomputed only when type, start or duration changes, as world time
    // + (start − server time). For example, world 10000, server 50000 and start 49800 give 9800.
    if (type != shockType || start != shockStart || duration != shockDuration) {
        shockType = type;
        shockStart = start;
        shockDuration = duration;
        shockStartClient = snapshotWorldTime + int64_t(start) - int64_t(serverTime);
    }
    game::mpSetRemoteShellShock(world, type != 0 ? rvNamedOrEmpty(configstrings, kRvShockBase, type) : std::string(),
                                shockStartClient, shockDuration);

    if (game::Entity* player = world.player) {
        script::Object& o = *player->object;
        o.set("health", snap::readWord(ps, net::kPsStatsOffset + 4 * kStatHealth));
        if (const std::string* model = rvModel(configstrings, snap::readWord(ps, at.viewModel)))
            o.set("$viewmodel", *model);
        o.set("maxhealth", snap::readWord(ps, net::kPsStatsOffset + 4 * kStatMaxHealth));
        damageFeedback(world, {&newest});

        if (const auto own = newest.clients.find(ownClient); own != newest.clients.end()) {
            o.set("name", clientStateName(own->second));
            o.set("sessionteam", std::string(rvTeamName(snap::readWord(own->second, snap::clientOffsets().teamIndex) & 3)));
        }

        game::Inventory& inventory = world.inventory(*player);
        // The inventory is rebuilt from scratch on each application.
        inventory.owned.clear();
        inventory.clip.clear();
        inventory.stock.clear();
        const uint32_t ownedBits[2] = {uint32_t(snap::readWord(ps, at.ownedWeaponBits)),
                                       uint32_t(snap::readWord(ps, at.ownedWeaponBits + 4))};
        std::vector<std::string> listed;
        // Weapon i is bit i % 32 of word i / 32, so weapon 33 is bit 1 of the second word; bit 0
        // is never read. The weapon list is fetched once, at the first owned weapon with a name.
        for (int32_t i = 1; i < 64; ++i) {
            if (!(ownedBits[i / 32] >> (i % 32) & 1u)) continue;
            const std::string& name = weaponName(i);
            if (name.empty()) continue;
            if (listed.empty()) listed = weaponList(configstrings);
            inventory.owned.insert(name);
            const int stockSlot = weaponAmmoSlot(world, listed, name, false);
            const int clipSlot = weaponAmmoSlot(world, listed, name, true);
            // An ammo slot outside the player state's slots leaves that weapon without a count.
            if (stockSlot >= 0 && stockSlot < net::kPsAmmoSlots)
                inventory.stock[weaponAmmoName(world, name, false)] = snap::readWord(ps, net::kPsAmmoOffset + 4 * stockSlot);
            if (clipSlot >= 0 && clipSlot < net::kPsAmmoSlots)
                inventory.clip[weaponAmmoName(world, name, true)] = snap::readWord(ps, net::kPsAmmoClipOffset + 4 * clipSlot);
        }
        if (ammo) {
            // The server's counts less the client's own use it has not acknowledged yet.
            PredictedAmmo::Counters counts{std::move(inventory.clip), std::move(inventory.stock)};
            ammo->adjust(snap::readWord(ps, at.commandTime), counts);
            inventory.clip = std::move(counts.clip);
            inventory.stock = std::move(counts.stock);
        }

        // The primary weapon number is in bits 8 to 15 and the second one in bits 16 to 23.
        const int32_t slots = snap::readWord(ps, at.weaponSlotWord);
        inventory.primary = weaponName(slots >> 8 & 0xff);
        inventory.primaryb = weaponName(slots >> 16 & 0xff);

        // With no weapons the weapon key is cleared. An unowned current weapon leaves the key as
        // it was.
        if (inventory.owned.empty()) {
            game::keys::kWeapon.clear(o);
        } else if (inventory.owned.count(weapon)) {
            game::keys::kWeapon.set(o, weapon);
        }
        const std::string& offhand = weaponName(snap::readWord(ps, at.offhandWeapon));
        // The offhand is kept only when it is among the owned weapons.
        inventory.offhand = inventory.owned.count(offhand) ? offhand : std::string();
    }

    // The world-minus-server offset lets the HUD decoder turn server times into world times.
    rvApplyHud(world, ps, configstrings, snapshotWorldTime - serverTime);
    rvApplyObjectives(world, ps, configstrings);
    // The entity pass runs last and replaces reportedEvents with this snapshot's event keys.
    game::mpSetRemoteModels(world, rvEntities(world, newest, configstrings, ownClient, weaponName, reportedEvents));
}

}  // namespace tlm::netgame
