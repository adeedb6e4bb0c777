// The other players between two snapshots, their extrapolation past the newest one, and the
// view of a followed player (spectating or a killcam).

#include "game/killcam/view_state.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/wire_time.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tlm::netgame {

namespace {

// Offsets of the entity-record fields players() reads besides those interpolateEntities gives; the
// velocity is the position trajectory's delta.
struct RpEntityLayout {
    int32_t eFlags, velocity, solid, legsAnim;
};

// The field table is searched by name once, on the first call, and the offsets are kept in a
// function-local static.
const RpEntityLayout& rpEntity() {
    static const RpEntityLayout at = [] {
        const auto f = [](std::string_view name) { return net::fieldNamed(net::kEntityStateFields, name).offset; };
        return RpEntityLayout{f("eFlags"), f("pos.trDelta[0]"), f("solid"), f("legsAnim")};
    }();
    return at;
}

// Offsets in the client record of the team, the body model and the first of the attached models.
struct RpClientLayout {
    int32_t teamIndex, modelindex, attachedModel;
};

const RpClientLayout& rpClient() {
    static const RpClientLayout at = [] {
        const auto f = [](std::string_view name) { return net::fieldNamed(net::kClientStateFields, name).offset; };
        return RpClientLayout{f("teamIndex"), f("modelindex"), f("attachedModel[0]")};
    }();
    return at;
}

// The box top used when the solid word holds no packed size, that is, when it is 0 or the brush
// value 0xFFFFFF.
constexpr float kRpDefaultBoxTop = 70.0f;
// A followed shot older than this, in world-view milliseconds, gives no fire age.
constexpr int32_t kRpFollowShotWindowMs = 2000;
constexpr int32_t kRpOwnSlotWhileFollowing = 64;

// True only when all four bytes lie inside the record; for a 252-byte record, offset 248 passes
// and 249 fails.
bool rpHas(const Record& record, int32_t offset) { return offset >= 0 && size_t(offset) + 4 <= record.size(); }

// For example, 1.3 gives 1, -0.2 gives 0 and 0.4 stays 0.4.
float rpClamp01(float f) { return f >= 1.0f ? 1.0f : f > 0.0f ? f : 0.0f; }  // NaN gives 0

// The name of model number `number` (position + 1 in the model range); empty when none.
std::string rpModelName(const RemoteView::Configstrings& configstrings, int32_t number) {
    // Zero and numbers past kModels give empty without reading the range that follows the models.
    if (number < 1 || number > kModels) return {};
    const auto found = configstrings.find(kCsModels + number - 1);
    return found == configstrings.end() ? std::string{} : found->second;
}

const char* rpTeamName(const Record& client) {
    static const char* const kNames[4] = {"none", "axis", "allies", "spectator"};
    // Records under 8 bytes read as "none". Otherwise the low two bits of the team byte index the
    // four names, so any byte value maps to one of them.
    if (client.size() < 8) return kNames[0];
    return kNames[client[size_t(rpClient().teamIndex)] & 3];
}

// Mirror slot of a remote player: the own client at 64 (seen only while following), client 0
// at the own number.
int32_t rpSlot(int32_t client, int ownClient) {
    // With own client 5: client 5 goes to 64, client 0 goes to 5, and client 7 stays 7.
    if (client == ownClient) return kRpOwnSlotWhileFollowing;
    if (client == 0) return ownClient;
    return client;
}

game::MpViewState rpViewState(const Record& ps, const RemoteView::Configstrings& configstrings) {
    const snap::PsOffsets& at = snap::psOffsets();
    game::MpViewState v;
    v.weapon = weaponNameFromList(configstrings, snap::readWord(ps, at.weapon));
    v.weaponState = snap::readWord(ps, at.weaponstate) & 31;
    const int32_t offhand = snap::readWord(ps, at.offhandWeapon);
    // Weapon states 12 to 16 with a positive offhand show the offhand as the view weapon; for
    // example, state 14 with offhand 3 shows list name 3.
    v.viewWeapon = v.weaponState >= 12 && v.weaponState <= 16 && offhand > 0
                       ? weaponNameFromList(configstrings, offhand)
                       : v.weapon;
    // The anim key is set only when its word lies in the record; a short record keeps the default
    // key.
    if (rpHas(ps, at.weaponAnim)) v.animKey = std::string(game::viewAnimKeyName(snap::readWord(ps, at.weaponAnim)));
    v.animTime = snap::readWord(ps, at.aimDownSightDelay);
    v.adsFraction = snap::readFloat(ps, at.weaponPositionFraction);
    v.held = (snap::readWord(ps, at.pmFlags) & kPmfReplayWeapon) != 0;
    // Only the low byte of the bob cycle is kept.
    v.bobCycle = snap::readWord(ps, at.bobCycle) & 0xFF;
    for (int32_t i = 0; i < 3; ++i) v.velocity[size_t(i)] = snap::readFloat(ps, at.velocity + 4 * i);
    v.targetViewHeight = snap::readWord(ps, at.targetViewHeight, v.targetViewHeight);
    v.viewHeight = snap::readFloat(ps, at.currentViewHeight, v.viewHeight);
    v.lean = snap::readFloat(ps, at.leanFraction);
    v.spread = snap::readFloat(ps, at.aimSpread, v.spread);
    return v;
}

}  // namespace

std::vector<game::RemotePlayer> RemoteView::players(const Snapshot& from, const Snapshot& to, float fraction,
                                                    int ownClient, const Configstrings& configstrings) const {
    // Following starts between the two: stay on the following one until both follow.
    const Snapshot& newer = RemoteView::following(from) && !RemoteView::following(to) ? from : to;
    // When from follows and to does not, both ends are from, so the players hold still until to
    // follows too.
    const bool following = RemoteView::following(newer);
    const RpEntityLayout& at = rpEntity();

    std::vector<game::RemotePlayer> out;
    out.reserve(size_t(kWireClients));
    // Every entry comes from an entity of newer, so the at() lookup below always finds its record.
    for (const RemoteEntity& e : interpolateEntities(from.entities, newer.entities, fraction)) {
        if (e.type != kEtPlayer) continue;
        // Client numbers beyond the player range would reach the mirror's slots unchecked.
        if (e.clientNum < 0 || e.clientNum >= kWireClients) continue;
        // While following, the own client's entity is shown too, in slot 64.
        if (e.clientNum == ownClient && !following) continue;  // the predicted local player
        const Record& record = newer.entities.at(e.number);

        game::RemotePlayer p;
        p.client = rpSlot(e.clientNum, ownClient);
        p.origin = e.origin;
        p.yaw = e.angles[1];
        for (int32_t i = 0; i < 3; ++i) p.velocity[size_t(i)] = snap::readFloat(record, at.velocity + 4 * i);
        const int32_t flags = snap::readWord(record, at.eFlags);
        // Prone is checked before crouched: 11 for prone, 40 for crouched, 60 for standing.
        p.viewHeight = (flags & kEfProne) ? 11 : (flags & kEfCrouched) ? 40 : 60;
        const int32_t solid = snap::readWord(record, at.solid);
        // Bits 16 to 23 of solid hold the box top plus 32; for example, 0x480000 gives 72 − 32 =
        // 40.
        p.clipHeight = solid != 0 && solid != 0xFFFFFF ? float(((solid >> 16) & 0xFF) - 32) : kRpDefaultBoxTop;
        p.dead = (flags & kEfDead) != 0;
        p.spectator = (flags & kEfHidden) != 0;
        p.legsAnimWire = snap::readWord(record, at.legsAnim) & 0x3FF;

        // A player with no client record keeps the default name, team and model.
        const auto client = newer.clients.find(e.clientNum);
        if (client != newer.clients.end()) {
            p.name = clientStateName(client->second);
            p.team = rpTeamName(client->second);
            clientModels(client->second, configstrings, p.model, p.attachments);
        }
        out.push_back(std::move(p));
    }
    return out;
}

void RemoteView::extrapolate(std::vector<game::RemotePlayer>& players, float ms) {
    // For example, a velocity of 200 units per second over 50 ms moves a living player 10 units;
    // dead players stay where they are.
    const float seconds = ms * 0.001f;
    for (game::RemotePlayer& p : players) {
        if (p.dead) continue;
        for (size_t i = 0; i < 3; ++i) p.origin[i] += p.velocity[i] * seconds;
    }
}

bool RemoteView::followView(const Snapshot& from, const Snapshot& to, float fraction, float origin[3],
                            float angles[3]) {
    // When only one end follows, both ends read that player state, so the view holds still.
    const bool fromFollows = RemoteView::following(from), toFollows = RemoteView::following(to);
    if (!fromFollows && !toFollows) return false;
    const Record& start = fromFollows ? from.playerState : to.playerState;
    const Record& end = toFollows ? to.playerState : from.playerState;
    const float t = rpClamp01(fraction);
    const snap::PsOffsets& at = snap::psOffsets();
    for (int32_t i = 0; i < 3; ++i) {
        const float o0 = snap::readFloat(start, at.origin + 4 * i), o1 = snap::readFloat(end, at.origin + 4 * i);
        origin[i] = o0 + (o1 - o0) * t;
        const float a0 = snap::readFloat(start, at.viewangles + 4 * i), a1 = snap::readFloat(end, at.viewangles + 4 * i);
        // remainder turns the short way: from 350 to 10 the angle moves +20, not −340.
        angles[i] = a0 + std::remainder(a1 - a0, 360.0f) * t;
    }
    const float h0 = snap::readFloat(start, at.currentViewHeight), h1 = snap::readFloat(end, at.currentViewHeight);
    // The eye sits the interpolated view height above the interpolated origin.
    origin[2] += h0 + (h1 - h0) * t;
    return true;
}

game::MpKillcamView RemoteView::killcamView(const Snapshot& from, const Snapshot& to, float fraction,
                                            const Configstrings& configstrings, int64_t worldViewTime) const {
    game::MpKillcamView view;
    float eye[3], angles[3];
    // When neither snapshot follows, the view stays inactive with its defaults.
    if (!followView(from, to, fraction, eye, angles)) return view;
    // To is the source only when it holds a full player state and follows; otherwise from is.
    const bool sourceIsTo = to.playerState.size() >= size_t(net::kPlayerStateSize) && RemoteView::following(to);
    const Snapshot& source = sourceIsTo ? to : from;
    const Record& ps = source.playerState;
    const snap::PsOffsets& at = snap::psOffsets();

    view.active = true;
    for (size_t i = 0; i < 3; ++i) {
        view.eye[i] = eye[i];
        view.angles[i] = angles[i];
    }
    view.weapon = weaponNameFromList(configstrings, snap::readWord(ps, at.weapon));
    view.viewModel = rpModelName(configstrings, snap::readWord(ps, at.viewModel));
    view.frameTime = source.serverTime;
    view.client = snap::readWord(ps, at.clientNum);
    int32_t clip = INT32_MIN, stock = INT32_MIN;
    for (int32_t i = 0; i < net::kPsAmmoSlots; ++i) {
        // Clip and stock are the largest counts over all ammo slots, not those of the held weapon.
        clip = std::max(clip, snap::readWord(ps, net::kPsAmmoClipOffset + 4 * i));
        stock = std::max(stock, snap::readWord(ps, net::kPsAmmoOffset + 4 * i));
    }
    view.clip = clip;
    view.ammo = stock;
    view.health = snap::readWord(ps, net::kPsStatsOffset + 4 * kStatHealth);
    view.maxHealth = snap::readWord(ps, net::kPsStatsOffset + 4 * kStatMaxHealth);
    view.fireCount = followShots;
    view.lastShot = followShotEmptied;
    view.fireAge = -1;
    // A negative shot time means no shot. For example, a shot at 1000 seen at 2500 gives age 1500,
    // while at 3000 it gives none; an age below 0 reads as 0.
    if (followShotTime >= 0) {
        const int64_t age = worldViewTime - followShotTime;
        if (age < kRpFollowShotWindowMs) view.fireAge = int32_t(std::max<int64_t>(age, 0));
    }
    view.fraction = rpClamp01(fraction);

    view.viewState = rpViewState(ps, configstrings);
    // The view state is interpolated only when both ends follow and the time between them is
    // positive; otherwise the source's state stands alone.
    if (sourceIsTo && RemoteView::following(from)) {
        const int32_t interval = timeDelta(to.serverTime, from.serverTime);
        if (interval > 0)
            view.viewState =
                game::lerpMpViewState(rpViewState(from.playerState, configstrings), view.viewState, view.fraction,
                                      interval);
    }
    view.held = view.viewState.held;
    // The sequence keeps its low byte. Each event parameter is read as a weapon number and shown
    // by name.
    view.events.sequence = uint32_t(snap::readWord(ps, at.eventSequence)) & 0xFF;
    for (int32_t k = 0; k < 4; ++k) {
        view.events.events[size_t(k)] = snap::readWord(ps, at.events + 4 * k);
        view.events.texts[size_t(k)] = weaponNameFromList(configstrings, snap::readWord(ps, at.eventParms + 4 * k));
    }
    return view;
}

}  // namespace tlm::netgame
