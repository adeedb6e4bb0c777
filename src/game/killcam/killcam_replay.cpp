/*
 * Builds the local viewer's killcam picture from the frame archive. mpKillcamViewFor picks the
 * held frame that "archivetime" reaches and blends the followed client's record from the frame
 * before into it. mpKillcamApply overwrites the world's entities with archived origin, angles,
 * model, visibility, attachments and animation, saving the live values in killcamSaved.
 * mpKillcamRestore puts them back, and Apply always restores first, so saved values are never
 * archived ones. mpKillcamReplayEvents plays the events of frames passed since its last call,
 * tracked in killcamReplayFrame.
 */
#include "game/killcam/killcam_replay.hpp"

#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/killcam/view_state.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/rockets.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/remote_events.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

const ArchivedClient* replayClientRecord(const ArchivedFrame& frame, int32_t client) {
    // The unsigned cast makes a negative client fail the bound as well.
    return static_cast<size_t>(client) < frame.clients.size() ? &frame.clients[static_cast<size_t>(client)] : nullptr;
}

// The turn from `from` to `to` the short way, `fraction` of it.
float replayAngleLerp(float from, float to, float fraction) {
    // std::remainder brings the difference into [-180, 180]. From 350 to 10 the difference is 20,
    // not -340, so half-way is 360.
    return from + std::remainder(to - from, 360.0f) * fraction;
}

// The slot the entity's "spectatorclient" names; -1 when none.
int32_t replayFollowedSlot(const World& world, const script::Object& o) {
    const script::Value spectated = o.get("spectatorclient");
    // The number is truncated like other script numbers before the slot lookup.
    return spectated.isNumber() ? mpClientOfNumber(world, static_cast<int32_t>(killcamWholeOf(spectated, 1.0))) : -1;
}

// A new state over the archived tree holding the archived nodes the tree still has.
std::unique_ptr<AnimState> replayAnimState(World& world, const ArchivedEntity& a) {
    auto state = std::make_unique<AnimState>(*a.animTree, world.animLibrary);
    for (const auto& [index, node] : a.animNodes) {
        // Only indices the current tree still has are copied; the remaining nodes keep the fresh
        // state's values.
        if (index >= 0 && static_cast<size_t>(index) < state->nodes.size()) state->nodes[static_cast<size_t>(index)] = node;
    }
    return state;
}

// Plays one archived event again; `followed` hears his own sounds without a position.
void replayArchivedEvent(World& world, const ArchivedEvent& ev, int32_t followed) {
    // Kind 1 becomes an effect, 2 a tracer, 3 an explosion, and any other kind a sound.
    switch (ev.kind) {
    case 1: {
        FxEvent fx;
        fx.name = ev.name;
        fx.origin = ev.position;
        fx.direction = ev.direction;
        world.outbox.fxEvents.push_back(std::move(fx));
        return;
    }
    case 2:
        world.outbox.tracerEvents.push_back(TracerEvent{ev.position, ev.direction});
        return;
    case 3:
        // The flag is set only for the length of the explosion call, so code that reads it sees a
        // replay.
        world.mpState->replayingExplosion = true;
        if (ev.missile) missileExplosionEvent(world, ev.name, ev.position, ev.direction, ev.surface, false);
        else grenadeExplosionEffects(world, ev.name, ev.position, ev.direction, ev.surface);
        world.mpState->replayingExplosion = false;
        return;
    default:
        // When the followed player owns the event, the sound plays without a position, using
        // ownerName when it is set.
        if (ev.owner >= 0 && ev.owner == followed) {
            world.hooks.playSound(ev.ownerName.empty() ? ev.name : ev.ownerName, nullptr, nullptr, ev.entity);
        } else {
            const Vec3 at = ev.position;
            world.hooks.playSound(ev.name, &at, nullptr, ev.entity);
        }
        return;
    }
}

}  // namespace

MpKillcamView mpKillcamViewFor(const World& world, int32_t client, float fraction) {
    MpKillcamView view;
    if (!world.mpState || client < 0 || static_cast<size_t>(client) >= world.mpState->clients.size()) return view;
    const Entity* player = world.mpState->clients[static_cast<size_t>(client)].player;
    if (!player) return view;
    const script::Object& o = *player->object;
    if (o.get("sessionstate").toString() != "spectator") return view;
    const int32_t followed = replayFollowedSlot(world, o);
    const int64_t ms = killcamWholeOf(o.get("archivetime"), 1000.0);
    const MpArchive& archive = world.mpState->archive;
    // Needs a followed slot, a positive delay and an enabled archive.
    if (followed < 0 || ms <= 0 || !archive.enabled) return view;
    const int64_t fc = archive.frameCount;
    // Same frame choice as killcamFrameFor, so the view and the session pass agree.
    const int64_t f = archive.firstHeldFrom(std::max({fc - ms / kArchiveFrameMs, fc - kArchiveFrames, int64_t{0}}));
    if (f < 0) return view;
    const ArchivedFrame& frame = *archive.frame(f);
    const ArchivedClient* c = replayClientRecord(frame, followed);
    if (!c || !c->active) return view;
    const ArchivedFrame* before = archive.frame(f - 1);
    const ArchivedClient* p = before ? replayClientRecord(*before, followed) : nullptr;
    // An inactive earlier record is not blended from; the view then shows the frame as it is.
    if (p && !p->active) p = nullptr;

    view.active = true;
    view.number = c->number;
    view.weapon = c->weapon.str();
    view.viewModel = c->viewModel.str();
    view.team = c->team;
    view.clip = c->clip;
    view.ammo = c->ammo;
    view.health = c->health;
    view.maxHealth = c->maxHealth;
    view.fireCount = c->fireCount;
    view.lastShot = c->lastShot;
    view.viewState = c->viewState;
    view.events = c->events;
    view.held = c->viewState.held;
    view.eye = c->eye;
    view.angles = c->angles;
    view.frameTime = frame.time;
    view.frameNumber = f;
    view.client = followed;
    view.fraction = fraction;
    // The age is looked up over at most 40 frames. It then grows by fraction times 50 ms, so it
    // advances between archived frames.
    view.fireAge = killcamFireAge(archive, f, followed, 40);
    if (view.fireAge >= 0) view.fireAge += static_cast<int32_t>(fraction * 50.0f);
    if (p) {
        for (size_t i = 0; i < 3; ++i) {
            view.eye[i] = p->eye[i] + (c->eye[i] - p->eye[i]) * fraction;
            view.angles[i] = replayAngleLerp(p->angles[i], c->angles[i], fraction);
        }
        view.viewState =
            lerpMpViewState(p->viewState, c->viewState, fraction, static_cast<int32_t>(frame.time - before->time));
    }
    return view;
}

MpKillcamView mpKillcamView(const World& world, float fraction) {
    if (!world.mpState) return {};
    return mpKillcamViewFor(world, world.mpState->localClient, fraction);
}

bool mpKillcamShellShock(const World& world, ShellShockState& out) {
    if (!world.mpState || !mpClientEntity(world, world.mpState->localClient)) return false;
    const int64_t f = mpKillcamFrame(world);
    const ArchivedFrame* frame = f < 0 ? nullptr : world.mpState->archive.frame(f);
    if (!frame) return false;
    out = {};
    const int32_t followed = replayFollowedSlot(world, *mpClientEntity(world, world.mpState->localClient)->object);
    const ArchivedClient* c = followed < 0 ? nullptr : replayClientRecord(*frame, followed);
    // The shock start moves by the time since the frame. At frame time 10000, level time 12000 and
    // start 9500, it becomes 11500. The function returns true even when out stays empty.
    if (c && c->shock > 0) out = {c->shock, c->shockStart + (world.levelTime - frame->time), c->shockDuration};
    return true;
}

bool mpKillcamApply(World& world, float fraction) {
    // Restoring first makes every saved value a live one, even on repeated calls.
    mpKillcamRestore(world);
    MpState* mp = world.mpState.get();
    if (!mp) return false;
    const Entity* local = mpClientEntity(world, mp->localClient);
    if (!local) return false;
    const MpKillcamView view = mpKillcamViewFor(world, mp->localClient, fraction);
    if (!view.active) return false;
    const int64_t ms = killcamWholeOf(local->object->get("archivetime"), 1000.0);
    const MpArchive& archive = mp->archive;
    if (!archive.enabled || ms <= 0) return false;
    const int64_t fc = archive.frameCount;
    const int64_t f = archive.firstHeldFrom(std::max({fc - ms / kArchiveFrameMs, fc - kArchiveFrames, int64_t{0}}));
    if (f < 0) return false;
    const ArchivedFrame& frame = *archive.frame(f);
    const ArchivedFrame* before = archive.frame(f - 1);

    mp->killcamApplied = true;
    mp->killcamSaved.reserve(world.entities.size());
    for (const std::unique_ptr<Entity>& owned : world.entities) {
        Entity& e = *owned;
        // Actors and unnumbered entities are never touched.
        if (e.isActor || e.number < 0) continue;
        script::Object& o = *e.object;
        const ArchivedEntity* a = frame.find(e.number);
        // A freed object is revived only when the frame records it and it is not a player; its
        // freed flag is saved and cleared.
        if (o.freed && !(a && !e.isPlayer)) continue;
        const script::Value model = o.get("model");
        // Entities the frame lacks are still saved and hidden when they have a model, so they
        // vanish from the replay.
        if (!a && !(model.is<std::string>() && !model.asString().empty())) continue;

        KillcamSaved& saved = mp->killcamSaved.emplace_back();
        saved.entity = &e;
        saved.origin = o.get("origin");
        saved.angles = o.get("angles");
        saved.model = model;
        saved.hidden = o.get("$hidden");
        saved.sessionState = o.get("sessionstate");
        saved.client = mpClientOf(world, &e);
        saved.freed = o.freed;
        o.freed = false;

        // The followed player's own body is hidden, as is anything missing from the frame.
        if (!a || a->number == view.number) {
            o.set("$hidden", int32_t{1});
            continue;
        }
        const ArchivedEntity* b = before ? before->find(e.number) : nullptr;
        Vec3 origin = a->origin;
        Vec3 angles = a->angles;
        if (b) {
            for (size_t i = 0; i < 3; ++i) {
                origin[i] = b->origin[i] + (a->origin[i] - b->origin[i]) * fraction;
                angles[i] = replayAngleLerp(b->angles[i], a->angles[i], fraction);
            }
        }
        o.set("origin", origin);
        o.set("angles", angles);
        o.set("model", a->model.str());
        o.set("$hidden", a->hidden ? script::Value(int32_t{1}) : script::Value());
        // Marks that attachments, animation state and the weapon model were swapped too, so
        // Restore swaps them back.
        saved.animSaved = true;
        saved.attachments = std::move(e.attachments);
        // Cleared after the move so the list starts empty before the archived attachments go in.
        e.attachments.clear();
        e.attachments.reserve(a->attachments.size());
        for (const auto& [m, tag] : a->attachments) e.attachments.emplace_back(m.str(), tag.str());
        saved.animState = std::move(e.animState);
        if (a->animTree) e.animState = replayAnimState(world, *a);
        // A previous animation is kept only when both frames use the same tree, so blending
        // compares matching nodes.
        if (b && a->animTree && b->animTree == a->animTree) saved.prevAnim = replayAnimState(world, *b);
        if (e.isPlayer) {
            o.set("sessionstate", a->sessionState.str());
            if (MpClient* c = saved.client >= 0 ? mpClient(world, saved.client) : nullptr) {
                saved.weaponModel = c->anim.weaponModel;
                c->anim.weaponModel = a->weaponModel.str();
            }
        }
    }
    return true;
}

// Entries are undone newest first, then the list is emptied and the applied flag cleared.
void mpKillcamRestore(World& world) {
    MpState* mp = world.mpState.get();
    if (!mp) return;
    std::vector<KillcamSaved>& saved = mp->killcamSaved;
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        Entity& e = *it->entity;
        script::Object& o = *e.object;
        o.set("origin", it->origin);
        o.set("angles", it->angles);
        o.set("model", it->model);
        o.set("$hidden", it->hidden);
        o.freed = it->freed;
        if (e.isPlayer) o.set("sessionstate", it->sessionState);
        // Entries without archived data changed only origin, angles, model, visibility, freed and
        // session state.
        if (it->animSaved) {
            e.attachments = std::move(it->attachments);
            e.animState = std::move(it->animState);
            if (e.isPlayer && it->client >= 0) {
                if (MpClient* c = mpClient(world, it->client)) c->anim.weaponModel = std::move(it->weaponModel);
            }
        }
    }
    saved.clear();
    mp->killcamApplied = false;
}

const AnimState* mpKillcamPrevAnim(const World& world, int32_t number) {
    if (!world.mpState) return nullptr;
    for (const KillcamSaved& s : world.mpState->killcamSaved) {
        // Linear search over saved entries, so this answers only while a frame is applied.
        if (s.entity->number == number) return s.prevAnim.get();
    }
    return nullptr;
}

void mpKillcamReplayEvents(World& world) {
    MpState* mp = world.mpState.get();
    if (!mp) return;
    const Entity* local = mpClientEntity(world, mp->localClient);
    if (!local) return;
    const int64_t cur = mpKillcamFrame(world);
    if (cur < 0) {
        // Resetting makes the next watched frame replay alone, without the gap before it.
        mp->killcamReplayFrame = -1;
        return;
    }
    // As in killcamReplayRange, -1 or a frame behind cur starts at cur; last 10 and cur 13 replay
    // frames 11 to 13.
    const int64_t first = static_cast<uint64_t>(mp->killcamReplayFrame) > static_cast<uint64_t>(cur)
                              ? cur
                              : mp->killcamReplayFrame + 1;
    mp->killcamReplayFrame = cur;
    const int32_t followed = replayFollowedSlot(world, *local->object);
    for (int64_t i = first; i <= cur; ++i) {
        const ArchivedFrame* frame = mp->archive.frame(i);
        if (!frame) continue;
        const ArchivedFrame* before = mp->archive.frame(i - 1);
        // Ring events are compared only when both this frame and the one before exist.
        const ArchivedClient* now = before && followed >= 0 ? replayClientRecord(*frame, followed) : nullptr;
        const ArchivedClient* then = now ? replayClientRecord(*before, followed) : nullptr;
        if (now && then) {
            // The 8-bit sequence wraps: from 254 to 2 the count is (2 - 254) & 0xFF = 4.
            uint32_t count = (now->events.sequence - then->events.sequence) & 0xFFu;
            uint32_t seq = then->events.sequence;
            // The ring keeps only four events, so older ones are skipped and only the newest four
            // play.
            if (count > 4) {
                seq += count - 4;
                count = 4;
            }
            for (uint32_t k = 0; k < count; ++k, ++seq) {
                const size_t slot = seq & 3u;
                const int32_t event = now->events.events[slot];
                // Events 158 and 160 are skipped without a sound.
                if (event == 158 || event == 160) continue;
                mpFollowEventSound(world, event, now->events.texts[slot]);
            }
        }
        // The frame may go while its events play (a sound hook that runs the world); copy them.
        const std::vector<ArchivedEvent> events = frame->events;
        for (const ArchivedEvent& ev : events) replayArchivedEvent(world, ev, followed);
    }
}

int32_t killcamFireAge(const MpArchive& archive, int64_t frameNumber, int32_t client, int32_t maxFrames) {
    const ArchivedFrame* watched = archive.frame(frameNumber);
    if (!watched || client < 0 || maxFrames < 1) return -1;
    // Walks back from frameNumber, comparing each frame with the one before. maxFrames 40 checks
    // frames f down to f-39.
    for (int64_t i = frameNumber; i > frameNumber - maxFrames; --i) {
        const ArchivedFrame* now = archive.frame(i);
        const ArchivedFrame* before = archive.frame(i - 1);
        if (!now || !before) return -1;
        const ArchivedClient* a = replayClientRecord(*now, client);
        const ArchivedClient* b = replayClientRecord(*before, client);
        if (!a || !b) return -1;
        // Both records must be active, so a client appearing or leaving does not count as a shot.
        if (a->active && b->active && a->fireCount != b->fireCount)
            return static_cast<int32_t>(watched->time - now->time);
    }
    return -1;
}

}  // namespace tlm::game
