/*
 * Moves playing multiplayer clients back to where a shooter saw them for one shot, then puts them
 * back. Past places come either from PlaceHistory, filled by mpRecordSentPlaces with the places
 * the networked game sent, or from the snapshot archive through mpArchivedClientOrigin and
 * antilagSample. mpAntilagRewind saves each moved player with its old origin in
 * world.combat.antilagSaved, and mpAntilagRestore applies those saved origins in reverse. Both
 * call antilagRelink so that the collision clip list follows the changed origins. A rewind always
 * restores first, so rewinds never stack. mpLinkClient separately keeps one client's clip in line
 * with its origin and box height.
 */
#include "game/combat/antilag.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// The place of the client in an entry (kept sorted by slot, one per slot), or null.
const Vec3* placeOf(const PlaceHistory::Entry& entry, int32_t client) {
    const auto it = std::lower_bound(entry.places.begin(), entry.places.end(), client,
                                     [](const std::pair<int32_t, Vec3>& p, int32_t c) { return p.first < c; });
    // The lower_bound search depends on the sorting and deduplication that lastPlacePerSlot did in
    // record.
    return it != entry.places.end() && it->first == client ? &it->second : nullptr;
}

// Sorts the places by slot and keeps the last place given for each slot.
void lastPlacePerSlot(std::vector<std::pair<int32_t, Vec3>>& places) {
    // A stable sort keeps the given order within a slot, so the overwrite below leaves the last
    // place given for each slot.
    std::stable_sort(places.begin(), places.end(),
                     [](const std::pair<int32_t, Vec3>& a, const std::pair<int32_t, Vec3>& b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        if (kept > 0 && places[kept - 1].first == places[i].first) places[kept - 1] = places[i];
        else places[kept++] = places[i];
    }
    places.resize(kept);
}

// The client's archived origin in the frame an age of `age` ms reaches, and that age.
bool antilagSample(const MpArchive& archive, int32_t client, int64_t age, Vec3& out) {
    if (age < 1) return false;
    const int64_t fc = archive.frameCount;
    // The age is turned into whole frames back from the newest frame; it is limited to
    // kArchiveFrames back and never goes before frame 0.
    const int64_t k = std::max({fc - age / kArchiveFrameMs, fc - kArchiveFrames, int64_t{0}});
    const int64_t f = archive.firstHeldFrom(k);
    if (f < 0) return false;
    const ArchivedFrame& frame = *archive.frame(f);
    if (client < 0 || static_cast<size_t>(client) >= frame.clients.size()) return false;
    const ArchivedClient& record = frame.clients[static_cast<size_t>(client)];
    // Only active records count; a slot that is inactive in that frame gives no place.
    if (!record.active) return false;
    out = record.origin;
    return true;
}

Vec3 antilagLerp(const Vec3& a, const Vec3& b, float t) { return add(a, scale(sub(b, a), t)); }

}  // namespace

void PlaceHistory::record(int32_t time, std::vector<std::pair<int32_t, Vec3>> places) {
    lastPlacePerSlot(places);
    // A time earlier than the newest entry drops the whole history, since lookups assume entries
    // rise in time; an equal time replaces that entry's places.
    if (!entries_.empty() && entries_.back().time >= time) {
        if (entries_.back().time == time) {
            entries_.back().places = std::move(places);
            return;
        }
        entries_.clear();
    }
    entries_.push_back(Entry{time, std::move(places)});
    // Entries older than kSpanMs before the new time are dropped from the front.
    const int64_t oldest = static_cast<int64_t>(time) - kSpanMs;
    while (static_cast<int64_t>(entries_.front().time) < oldest) entries_.pop_front();
}

bool PlaceHistory::at(int32_t client, int32_t time, Vec3& out) const {
    const Vec3* newer = nullptr;
    int32_t newerTime = 0;
    // Walks from newest to oldest. newer holds the oldest place seen so far whose time is not
    // before the requested time.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        const Vec3* place = placeOf(*it, client);
        if (!place) {
            // A gap in the client's entries stops the walk at the last place found; that place is
            // used unchanged.
            if (newer) {
                out = *newer;
                return true;
            }
            continue;
        }
        if (it->time < time) {
            // When even the newest entry that has the client is older than the requested time,
            // that place is used unchanged.
            if (!newer) {
                out = *place;
                return true;
            }
            // With A at 100 and B at 150, time 120 gives t = 0.4: 40 percent of the way from A to
            // B.
            const double t = (static_cast<double>(time) - it->time) / (static_cast<double>(newerTime) - it->time);
            out = antilagLerp(*place, *newer, static_cast<float>(t));
            return true;
        }
        newer = place;
        newerTime = it->time;
        // When the requested time is before every entry, the oldest place is used instead of
        // extrapolating.
        if (std::next(it) == entries_.rend()) {
            out = *place;
            return true;
        }
    }
    return false;
}

void mpAntilagRewind(World& world, int32_t time) {
    // Undoing any earlier rewind first means saved origins are always the real ones.
    mpAntilagRestore(world);
    if (!world.mpState || world.cvarFloat("g_antilag", 1.0f) == 0.0f) return;
    const PlaceHistory& history = world.mpState->placeHistory;
    const bool sent = world.combat.antilagSentPlaces && !history.empty();
    // Without sent places, a lag under 51 ms is not worth rewinding.
    if (!sent && world.levelTime - time < 51) return;

    std::vector<MpClient>& clients = world.mpState->clients;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        const MpClient& c = clients[slot];
        if (c.state != 2 || !c.player) continue;
        script::Object& o = *c.player->object;
        if (o.get("sessionstate").toString() != "playing") continue;
        Vec3 place{};
        const int32_t client = static_cast<int32_t>(slot);
        // Sent places are used only when that mode is on and some have been recorded; otherwise
        // the snapshot archive answers.
        const bool found = sent ? history.at(client, time, place) : mpArchivedClientOrigin(world, client, time, place);
        if (!found) continue;
        // The old origin is saved before it is overwritten, so that restore can put it back.
        world.combat.antilagSaved.emplace_back(c.player, o.get("origin"));
        o.set("origin", place);
    }
    if (!world.combat.antilagSaved.empty()) antilagRelink(world);
}

void mpAntilagRestore(World& world) {
    auto& saved = world.combat.antilagSaved;
    if (saved.empty()) return;
    // Going from last to first means an entity saved twice ends at the origin saved first, which
    // was its real one.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->object->set("origin", it->second);
    // antilagRelink reads antilagSaved to find the moved entities, so the list is cleared only
    // afterwards.
    antilagRelink(world);
    saved.clear();
}

void mpRecordSentPlaces(World& world, int32_t time, std::vector<std::pair<int32_t, Vec3>> places) {
    if (world.mpState) world.mpState->placeHistory.record(time, std::move(places));
}

bool mpArchivedClientOrigin(const World& world, int32_t client, int32_t time, Vec3& out) {
    if (client < 0 || !world.mpState || !world.mpState->archive.enabled) return false;
    const MpArchive& archive = world.mpState->archive;
    // Both now and the offset are rounded down to whole archive frames (the offset rounds toward
    // zero).
    const int64_t now = world.levelTime - world.levelTime % kArchiveFrameMs;
    const int64_t off = (now - time) / kArchiveFrameMs * kArchiveFrameMs;

    Vec3 older{}, newer{};
    int64_t olderAge = 0, newerAge = 0;
    bool haveOlder = false, haveNewer = false;
    // The older sample is tried at ages from off + 100 upward, one frame further back at a time,
    // up to 10 tries.
    for (int32_t k = 0; k < 10 && !haveOlder; ++k) {
        olderAge = off + 100 + kArchiveFrameMs * k;
        haveOlder = antilagSample(archive, client, olderAge, older);
    }
    // The newer sample is tried at ages from off + 50 downward. antilagSample refuses any age
    // below 1, so the later tries can fail without looking at a frame.
    for (int32_t k = 0; k < 10 && !haveNewer; ++k) {
        newerAge = off + 50 - kArchiveFrameMs * k;
        haveNewer = antilagSample(archive, client, newerAge, newer);
    }
    if (haveOlder && haveNewer) {
        // A time on a frame boundary is the newer frame's own, not the start of the step
        // from the frame before.
        int64_t within = time % kArchiveFrameMs;
        if (within == 0) within = kArchiveFrameMs;
        const double o =
            olderAge == newerAge ? 0.0 : static_cast<double>(within) / static_cast<double>(olderAge - newerAge);
        const float f = static_cast<float>(o);
        for (size_t i = 0; i < 3; ++i) out[i] = (1.0f - f) * older[i] + f * newer[i];
        return true;
    }
    // When only one side was found, its sample is used unchanged.
    if (haveOlder || haveNewer) {
        out = haveOlder ? older : newer;
        return true;
    }
    return false;
}

void antilagRelink(World& world) {
    // The current origins by entity number; of an entity saved twice either entry will do.
    std::vector<std::pair<int32_t, Vec3>> origins;
    origins.reserve(world.combat.antilagSaved.size());
    for (const auto& [entity, kept] : world.combat.antilagSaved) {
        const script::Value origin = entity->object->get("origin");
        // Origins that are not vectors are skipped, so those clips keep their position.
        if (origin.is<Vec3>()) origins.emplace_back(entity->number, origin.asVector());
    }
    // Sorting by entity number allows the binary search per clip below.
    std::sort(origins.begin(), origins.end(),
              [](const std::pair<int32_t, Vec3>& a, const std::pair<int32_t, Vec3>& b) { return a.first < b.first; });
    std::vector<EntityClip> clips = world.collision.entityClips();
    for (EntityClip& clip : clips) {
        const auto it = std::lower_bound(origins.begin(), origins.end(), clip.entity,
                                         [](const std::pair<int32_t, Vec3>& p, int32_t n) { return p.first < n; });
        // Only clips of saved entities change; all others are copied through unchanged.
        if (it != origins.end() && it->first == clip.entity) clip.origin = it->second;
    }
    world.collision.setEntityClips(std::move(clips));
}

void mpLinkClient(World& world, int32_t client) {
    Entity* e = mpClientEntity(world, client);
    if (!e) return;
    const script::Value origin = e->object->get("origin");
    if (!origin.is<Vec3>()) return;
    const Vec3 o = origin.asVector();
    const float top = world.playerClipHeight(*e);
    const std::vector<EntityClip>& current = world.collision.entityClips();
    const auto it =
        std::find_if(current.begin(), current.end(), [&](const EntityClip& c) { return c.entity == e->number; });
    // A client with no clip, or a clip already at this origin and top, leaves the list untouched,
    // so no copy is made.
    if (it == current.end() || (it->origin == o && it->maxs[2] == top)) return;
    std::vector<EntityClip> clips = current;
    EntityClip& clip = clips[static_cast<size_t>(it - current.begin())];
    clip.origin = o;
    clip.maxs[2] = top;
    world.collision.setEntityClips(std::move(clips));
}

}  // namespace tlm::game
