#include "game/killcam/killcam_replay.hpp"

namespace tlm::game {

namespace {

const ArchivedClient* replayClientRecord(const ArchivedFrame& frame, int32_t client) {
    return static_cast<size_t>(client) < frame.clients.size() ? &frame.clients[static_cast<size_t>(client)] : nullptr;
}

}  // namespace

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
