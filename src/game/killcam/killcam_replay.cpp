#include "game/killcam/killcam_replay.hpp"

#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/killcam/view_state.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

const ArchivedClient* replayClientRecord(const ArchivedFrame& frame, int32_t client) {
    return static_cast<size_t>(client) < frame.clients.size() ? &frame.clients[static_cast<size_t>(client)] : nullptr;
}

// A number of seconds (or of units, with scale 1) truncated toward zero and held within the
// 32-bit range first, so huge or odd numbers stay defined; 0 for anything but a number.
int64_t replayWholeOf(const script::Value& v, double scale) {
    if (!v.isNumber()) return 0;
    const double x = v.is<int32_t>() ? static_cast<double>(v.asInt()) * scale : static_cast<double>(v.asFloat()) * scale;
    if (!(x == x)) return 0;
    return static_cast<int64_t>(std::clamp(x, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The turn from `from` to `to` the short way, `fraction` of it.
float replayAngleLerp(float from, float to, float fraction) {
    return from + std::remainder(to - from, 360.0f) * fraction;
}

}  // namespace

MpKillcamView mpKillcamViewFor(const World& world, int32_t client, float fraction) {
    MpKillcamView view;
    if (!world.mpState || client < 0 || static_cast<size_t>(client) >= world.mpState->clients.size()) return view;
    const Entity* player = world.mpState->clients[static_cast<size_t>(client)].player;
    if (!player) return view;
    const script::Object& o = *player->object;
    if (o.get("sessionstate").toString() != "spectator") return view;
    const script::Value spectated = o.get("spectatorclient");
    const int32_t followed =
        spectated.isNumber() ? mpClientOfNumber(world, static_cast<int32_t>(replayWholeOf(spectated, 1.0))) : -1;
    const int64_t ms = replayWholeOf(o.get("archivetime"), 1000.0);
    const MpArchive& archive = world.mpState->archive;
    if (followed < 0 || ms <= 0 || !archive.enabled) return view;
    const int64_t fc = archive.frameCount;
    const int64_t f = archive.firstHeldFrom(std::max({fc - ms / kArchiveFrameMs, fc - kArchiveFrames, int64_t{0}}));
    if (f < 0) return view;
    const ArchivedFrame& frame = *archive.frame(f);
    const ArchivedClient* c = replayClientRecord(frame, followed);
    if (!c || !c->active) return view;
    const ArchivedFrame* before = archive.frame(f - 1);
    const ArchivedClient* p = before ? replayClientRecord(*before, followed) : nullptr;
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
    const script::Value spectated = mpClientEntity(world, world.mpState->localClient)->object->get("spectatorclient");
    const int32_t followed =
        spectated.isNumber() ? mpClientOfNumber(world, static_cast<int32_t>(replayWholeOf(spectated, 1.0))) : -1;
    const ArchivedClient* c = followed < 0 ? nullptr : replayClientRecord(*frame, followed);
    if (c && c->shock > 0) out = {c->shock, c->shockStart + (world.levelTime - frame->time), c->shockDuration};
    return true;
}

int32_t killcamFireAge(const MpArchive& archive, int64_t frameNumber, int32_t client, int32_t maxFrames) {
    const ArchivedFrame* watched = archive.frame(frameNumber);
    if (!watched || client < 0 || maxFrames < 1) return -1;
    for (int64_t i = frameNumber; i > frameNumber - maxFrames; --i) {
        const ArchivedFrame* now = archive.frame(i);
        const ArchivedFrame* before = archive.frame(i - 1);
        if (!now || !before) return -1;
        const ArchivedClient* a = replayClientRecord(*now, client);
        const ArchivedClient* b = replayClientRecord(*before, client);
        if (!a || !b) return -1;
        if (a->active && b->active && a->fireCount != b->fireCount)
            return static_cast<int32_t>(watched->time - now->time);
    }
    return -1;
}

}  // namespace tlm::game
