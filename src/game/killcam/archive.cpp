/*
 * Builds the multiplayer frame archive at the end of each world frame. mpKillcamEndFrame runs the
 * killcam sessions and, when archiving is on, calls mpRecordArchiveFrame. That function takes the
 * events queued by mpArchiveEvent and mpLogExplosion, records each live modelled entity and each
 * playing client, appends the frame and drops frames beyond kArchiveFrames. Both record passes
 * compare against the newest held frame, so an unchanged entity record or text is shared with it
 * rather than built again. The sent-origin functions keep, per client, the origin last sent and
 * where the player stood then, which mpSnapshotOrigin and the archive use.
 */
#include "game/killcam/archive.hpp"

#include "game/bots/bot_state.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/rockets.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/killcam/killcam_replay.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/body_anim.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/player_weapon_values.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::game {

namespace {

// The environment is read once, at the first call; setting or clearing the variable later has no
// effect on this process.
bool archiveTraceOn() {
    static const bool on = std::getenv("TLM_KILLCAM_TRACE") != nullptr;
    return on;
}

// A script number as a whole int64 toward zero; `fallback` for anything else.
int64_t archiveWholeNumber(const script::Value& v, int64_t fallback) {
    // An int32 value is returned as is, with no round trip through floating point.
    if (v.is<int32_t>()) return v.asInt();
    if (!v.isNumber()) return fallback;
    const double d = static_cast<double>(v.asFloat());
    // Only NaN fails d == d. The clamp keeps the cast inside int64 range (limit about 9.22e18), so
    // 1e20 gives 9e18; the cast truncates toward zero, so -2.7 gives -2.
    if (!(d == d)) return fallback;
    constexpr double kLimit = 9.0e18;
    return static_cast<int64_t>(std::clamp(d, -kLimit, kLimit));
}

int32_t archiveInt32(const script::Value& v, int32_t fallback) {
    const int64_t n = archiveWholeNumber(v, fallback);
    // Saturates rather than wraps: 5e9 gives INT32_MAX and -5e9 gives INT32_MIN.
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

void archiveCorpse(const script::Object& o, ArchivedEntity& record) {
    const script::Value slot = o.get("$bodyslot");
    // Only an object with a numeric $bodyslot counts as a corpse; otherwise the record keeps its
    // defaults, such as bodySlot -1.
    if (!slot.isNumber()) return;
    record.bodySlot = archiveInt32(slot, -1);
    record.bodyClient = archiveInt32(o.get("$bodyclient"), 0);
    record.deathAnim = archiveInt32(o.get("$deathanim"), -1);
    record.bodyFlip = archiveInt32(o.get("$bodyflip"), 0);
    record.bodyBorn = archiveWholeNumber(o.get("$bodyborn"), 0);
    // A missing $bodythink falls back to the birth time just read.
    record.bodyThink = archiveWholeNumber(o.get("$bodythink"), record.bodyBorn);
}

// The entity's attachments, sharing the texts of its record in the frame before.
void archiveAttachments(const Entity& e, const ArchivedEntity* before, ArchivedEntity& r) {
    r.attachments.reserve(e.attachments.size());
    for (size_t i = 0; i < e.attachments.size(); ++i) {
        // Texts are matched by index: attachment i is compared only with attachment i of the
        // previous record, so an inserted attachment makes fresh copies for every later index.
        const bool had = before && i < before->attachments.size();
        r.attachments.emplace_back(ArchiveText::reuse(had ? &before->attachments[i].first : nullptr, e.attachments[i].first),
                                   ArchiveText::reuse(had ? &before->attachments[i].second : nullptr, e.attachments[i].second));
    }
}

// A grenade's path, and its tumble while it flies or lies loose.
void archiveGrenade(const GrenadeState& g, ArchivedEntity& r) {
    const bool gravity = g.motionType == kMotionGravity;
    // Only a gravity path keeps its base and delta; any other type stores the current origin with
    // zero delta.
    r.flight = ArchivedMotion{1, g.motionType, g.motionTime, gravity ? g.motionBase : r.origin,
                              gravity ? g.motionDelta : Vec3{}};
    // Tumble is recorded only while the grenade is not stationary and not held; otherwise spin
    // stays kind 0.
    if (g.motionType != kMotionStationary && !g.held)
        r.spin = ArchivedMotion{2, kMotionStationary, g.angleTime, g.angleBase, g.angleSpeed};
}

// The held record of that entity number in `frame`, or null.
const std::shared_ptr<const ArchivedEntity>* archivedRecordOf(const ArchivedFrame& frame, int32_t number) {
    // The binary search relies on frame.entities being sorted by number, which archiveEntities
    // ensures. It returns the held pointer itself so that a caller can share the record.
    const auto it = std::lower_bound(frame.entities.begin(), frame.entities.end(), number,
                                     [](const auto& e, int32_t n) { return e->number < n; });
    return it != frame.entities.end() && (*it)->number == number ? &*it : nullptr;
}

void archiveEntities(World& world, ArchivedFrame& frame) {
    constexpr std::string_view kItemPrefix = "weapon_";
    const MpArchive& archive = world.mpState->archive;
    // The previous frame is the archive's newest, read before this frame is pushed.
    const ArchivedFrame* previous = archive.frames.empty() ? nullptr : &archive.frames.back();
    // Leaves 16 spare slots over the last frame's count; shrink_to_fit at the end returns what is
    // unused.
    frame.entities.reserve(previous ? previous->entities.size() + 16 : 64);
    for (Entity* e : world.entityIndex.live) {
        const script::Object& o = *e->object;
        // Freed objects, actors and entities with negative numbers are never archived, nor, below,
        // those without a non-empty model or a vector origin.
        if (o.freed || e->isActor || e->number < 0) continue;
        const script::Value model = o.get("model");
        if (!model.is<std::string>() || model.asString().empty()) continue;
        const script::Value origin = o.get("origin");
        if (!origin.is<Vec3>()) continue;

        const std::shared_ptr<const ArchivedEntity>* held = previous ? archivedRecordOf(*previous, e->number) : nullptr;
        const ArchivedEntity* before = held ? held->get() : nullptr;
        ArchivedEntity r;
        r.number = e->number;
        r.origin = origin.asVector();
        const script::Value angles = o.get("angles");
        if (angles.is<Vec3>()) r.angles = angles.asVector();
        r.model = ArchiveText::reuse(before ? &before->model : nullptr, model.asString());
        archiveAttachments(*e, before, r);
        if (e->animState) {
            r.animTree = e->animState->tree;
            const std::vector<AnimNodeState>& nodes = e->animState->nodes;
            // Only nodes with a weight or goal weight above 0 are kept, each with its index in the
            // tree, so idle nodes neither take space nor break the equality test below.
            const auto weighted = [](const AnimNodeState& n) { return n.weight > 0.0f || n.goalWeight > 0.0f; };
            r.animNodes.reserve(static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(), weighted)));
            for (size_t i = 0; i < nodes.size(); ++i) {
                if (weighted(nodes[i])) r.animNodes.emplace_back(static_cast<int32_t>(i), nodes[i]);
            }
        }
        r.hidden = o.get("$hidden").truthy();
        // The class name must be longer than the prefix: "weapon_x" gives "x", while "weapon_"
        // alone gives no item weapon.
        if (e->classname.size() > kItemPrefix.size() && e->classname.starts_with(kItemPrefix)) {
            r.itemWeapon = ArchiveText::reuse(before ? &before->itemWeapon : nullptr,
                                              std::string_view(e->classname).substr(kItemPrefix.size()));
        }
        if (e->isPlayer) {
            r.sessionState = ArchiveText::reuse(before ? &before->sessionState : nullptr,
                                                o.get("sessionstate").toString());
            r.weaponModel = ArchiveText::reuse(before ? &before->weaponModel : nullptr, mpPlayerWeaponModel(world, *e));
        }
        if (e->classname == "playercorpse") archiveCorpse(o, r);
        // A grenade's state takes precedence; the rocket lookup runs only when there is none.
        if (const GrenadeState* g = grenadeStateOf(world, *e)) archiveGrenade(*g, r);
        else if (const RocketState* rocket = rocketStateOf(world, *e))
            r.flight = ArchivedMotion{2, kMotionLinear, rocket->motionTime, rocket->motionBase, rocket->motionDelta};
        // An entity that did not change keeps the record of the frame before.
        if (before && *before == r) frame.entities.push_back(*held);
        else frame.entities.push_back(std::make_shared<const ArchivedEntity>(std::move(r)));
    }
    // Sorting by number lets find and archivedRecordOf binary search this frame later.
    std::sort(frame.entities.begin(), frame.entities.end(),
              [](const auto& a, const auto& b) { return a->number < b->number; });
    // A frame stays held for up to kArchiveFrames frames, so spare capacity is released.
    frame.entities.shrink_to_fit();
}

// Eye height and view angles of a client's player by the first source that applies.
void archiveView(const World& world, size_t slot, const MpClient& client, float& viewHeight, Vec3& angles) {
    // The local player takes its angles from local input. A bot matched to the slot takes its own
    // pitch and yaw. Any other client uses the view stored on it.
    if (client.player == world.player && world.player) {
        angles = world.localInput.inputAngles;
        viewHeight = client.viewState.viewHeight;
        return;
    }
    if (world.botSystem) {
        const MpBot* found = nullptr;
        for (const MpBot& bot : world.botSystem->bots) {
            // No break: when several bots name this slot, the last one wins.
            if (bot.client == static_cast<int32_t>(slot)) found = &bot;
        }
        if (found) {
            angles = Vec3{found->pitch, found->yaw, 0.0f};
            // A bot whose life has not been initialised gets the default eye height of 60.
            viewHeight = found->lifeInit ? found->ps.currentViewHeight : 60.0f;
            return;
        }
    }
    angles = client.viewAngles;
    viewHeight = client.viewHeight;
}

// Rounds of the weapon in the player's inventory: (clip, reserve).
void archiveAmmo(World& world, const Entity& player, const std::string& name, ArchivedClient& r) {
    const auto inv = world.weapons.inventories.find(player.number);
    // Each early return leaves clip and ammo at 0. Ownership is checked against the lower-cased
    // name.
    if (inv == world.weapons.inventories.end()) return;
    if (!inv->second.owned.contains(util::asciiLower(name))) return;
    const std::shared_ptr<const WeaponDef>& def = weapon(world, name);
    if (!def) return;
    const auto count = [](const std::map<std::string, int32_t>& table, const std::string& key) {
        const auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    };
    // The clip count is keyed by the weapon's clipname value and the reserve by its ammoname
    // value; a missing key counts as 0.
    r.clip = count(inv->second.clip, weapon_values::lookup(*def, "clipname"));
    r.ammo = count(inv->second.stock, weapon_values::lookup(*def, "ammoname"));
}

void archiveClients(World& world, ArchivedFrame& frame) {
    const std::vector<MpClient>& clients = world.mpState->clients;
    const MpArchive& archive = world.mpState->archive;
    const ArchivedFrame* previous = archive.frames.empty() ? nullptr : &archive.frames.back();
    // One entry per client slot, so indexes match; skipped slots stay default with active false.
    frame.clients.resize(clients.size());
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        const MpClient& c = clients[slot];
        // Only clients in state 2 that have a player entity are recorded.
        if (c.state != 2 || !c.player) continue;
        const Entity& e = *c.player;
        const script::Object& o = *e.object;
        ArchivedClient& r = frame.clients[slot];
        r.active = true;
        r.number = e.number;
        // The shown origin may be the sent one, while the eye below is built from the live origin.
        r.origin = mpSnapshotOrigin(world, static_cast<int32_t>(slot));
        float viewHeight = 60.0f;
        Vec3 view{};
        archiveView(world, slot, c, viewHeight, view);
        r.eye = vectorOr0(o.get("origin"));
        r.eye[2] += viewHeight;
        r.angles = Vec3{view[0], view[1], 0.0f};
        const ArchivedClient* before =
            previous && slot < previous->clients.size() ? &previous->clients[slot] : nullptr;
        // $weapon is the fallback name; a non-empty weapon in the view state replaces it below.
        std::string weaponName = o.get("$weapon").toString();
        const script::Value viewModel = o.get("$viewmodel");
        if (viewModel.is<std::string>())
            r.viewModel = ArchiveText::reuse(before ? &before->viewModel : nullptr, viewModel.asString());
        r.team = mpTeamOf(world, &e);
        r.fireCount = c.fireCount;
        r.lastShot = c.fireFlag;
        const script::Value health = o.get("health");
        if (health.isNumber()) r.health = archiveInt32(health, 0);
        const script::Value maxHealth = o.get("maxhealth");
        if (maxHealth.isNumber()) r.maxHealth = archiveInt32(maxHealth, 100);
        r.shock = c.shellShock.shock;
        r.shockStart = c.shellShock.start;
        r.shockDuration = c.shellShock.duration;
        r.damageFeedback = {c.damageFeedbackSeq, c.damageFeedbackYaw, c.damageFeedbackPitch, c.damageFeedbackPercent};
        r.spawnCount = c.spawnCount;
        // The live view state is copied only while playing; otherwise the default MpViewState is
        // kept.
        if (o.get("sessionstate").toString() == "playing") r.viewState = c.viewState;
        MpViewState& v = r.viewState;
        // "none" is stored as empty, so the weapon checks below treat it as no weapon.
        if (v.weapon == "none") v.weapon.clear();
        // Quick drop, hold, cook, throw and quick raise show another weapon than the held one.
        if (v.viewWeapon.empty() || v.weaponState < 12 || v.weaponState > 16) v.viewWeapon = v.weapon;
        if (!v.weapon.empty()) weaponName = v.weapon;
        r.weapon = ArchiveText::reuse(before ? &before->weapon : nullptr, weaponName);
        r.events = c.events;
        // Ammo is looked up only for a real weapon name; otherwise clip and ammo stay 0.
        if (!weaponName.empty() && weaponName != "none") archiveAmmo(world, e, weaponName, r);
    }
}

void traceArchivedFrame(const ArchivedFrame& frame) {
    for (size_t slot = 0; slot < frame.clients.size(); ++slot) {
        const ArchivedClient& c = frame.clients[slot];
        if (!c.active) continue;
        // "-" and -1 are printed when the client's entity has no record in this frame, for example
        // when it has no model.
        const ArchivedEntity* e = frame.find(c.number);
        log::tracef("killcam",
                    "kctrace srv t=%lld c=%zu ent=%d org=%.1f,%.1f,%.1f eye=%.1f,%.1f,%.1f ang=%.1f,%.1f fire=%d "
                    "clip=%d ss=%s hidden=%d\n",
                    static_cast<long long>(frame.time), slot, c.number, static_cast<double>(c.origin[0]),
                    static_cast<double>(c.origin[1]), static_cast<double>(c.origin[2]), static_cast<double>(c.eye[0]),
                    static_cast<double>(c.eye[1]), static_cast<double>(c.eye[2]), static_cast<double>(c.angles[0]),
                    static_cast<double>(c.angles[1]), c.fireCount, c.clip, e ? e->sessionState.str().c_str() : "-",
                    e ? static_cast<int>(e->hidden) : -1);
    }
}

script::Value setArchive(World& world, script::CallContext& call) {
    // Does nothing without multiplayer state; the builtin always returns an empty value.
    if (world.mpState) world.mpState->archive.enabled = call.arg(0).truthy();
    return {};
}

constexpr BuiltinRow kKillcamRows[] = {
    {"setarchive", setArchive},
};

}  // namespace

void mpKillcamEndFrame(World& world) {
    if (!world.mpState) return;
    // Sessions run before the frame is recorded, so they read only frames from earlier world
    // frames.
    mpKillcamSessions(world);
    if (world.mpState->archive.enabled) mpRecordArchiveFrame(world);
    else world.mpState->pendingEvents.clear();
}

void mpRecordArchiveFrame(World& world) {
    MpState& mp = *world.mpState;
    ArchivedFrame frame;
    frame.time = world.levelTime;
    frame.events = std::move(mp.pendingEvents);
    // A moved-from vector is in an unspecified state; clear makes it definitely empty for the next
    // frame.
    mp.pendingEvents.clear();
    // Both passes read the archive's newest frame as the previous one, so they must run before the
    // push below.
    archiveEntities(world, frame);
    archiveClients(world, frame);
    if (archiveTraceOn()) traceArchivedFrame(frame);

    MpArchive& archive = mp.archive;
    archive.frames.push_back(std::move(frame));
    ++archive.frameCount;
    while (static_cast<int64_t>(archive.frames.size()) > kArchiveFrames) archive.frames.pop_front();
    mpKillcamReplayEvents(world);
}

void mpArchiveEvent(World& world, ArchivedEvent event) {
    MpState* mp = world.mpState.get();
    // A remote mirror receives its events from the server, so nothing is queued locally.
    if (!mp || mp->remoteMirror || !mp->archive.enabled) return;
    mp->pendingEvents.push_back(std::move(event));
}

void mpLogExplosion(World& world, bool missile, const std::string& weapon, const Vec3& origin, const Vec3& direction,
                    int32_t surface) {
    MpState* mp = world.mpState.get();
    // While replayingExplosion is set, nothing is logged or archived.
    if (!mp || mp->remoteMirror || mp->replayingExplosion) return;
    mp->explosions.push_back(MpState::Explosion{missile, weapon, origin, direction, surface});
    ArchivedEvent event;
    // Kind 3 marks an explosion; direction holds the explosion's direction.
    event.kind = 3;
    event.name = weapon;
    event.position = origin;
    event.direction = direction;
    event.missile = missile;
    event.surface = surface;
    mpArchiveEvent(world, std::move(event));
}

Vec3 mpSnapshotOrigin(const World& world, int32_t client) {
    const MpClient* c = mpClient(world, client);
    if (!c || !c->player) return Vec3{};
    const Vec3 o = vectorOr0(c->player->object->get("origin"));
    // The sum of the three axis differences is the movement. With placeOrigin (100,0,0) and origin
    // (100.005,0,0.004) the sum is 0.009, so the sent origin is returned; a 0.02 move returns the
    // live origin.
    if (c->sentPlaceValid) {
        const float moved = std::fabs(o[0] - c->placeOrigin[0]) + std::fabs(o[1] - c->placeOrigin[1]) +
                            std::fabs(o[2] - c->placeOrigin[2]);
        if (moved <= 0.01f) return c->sentOrigin;
    }
    return o;
}

void mpSetSentOrigin(World& world, int32_t client, const Vec3& from, const Vec3& sent) {
    MpClient* c = mpClient(world, client);
    if (!c) return;
    // Marks the pair valid until mpClearSentOrigin.
    c->sentPlaceValid = true;
    c->placeOrigin = from;
    c->sentOrigin = sent;
}

void mpClearSentOrigin(World& world, int32_t client) {
    if (MpClient* c = mpClient(world, client)) c->sentPlaceValid = false;
}

void registerKillcamBuiltins(World& world) { registerRows(world, kKillcamRows); }

}  // namespace tlm::game
