// The frame update of an animation state: the weight pass, time passes with
// synchronised groups and notetracks, and the truncated pass that stops at notes.

#include "assets/xanim.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tlm::game {

namespace {

// Loops per second at rate 1; 0 for a missing or still animation.
float frequency(const assets::XAnim* anim) {
    // With N keys there are N − 1 frame intervals. Example: 31 keys at frameRate 30 give 30/30 = 1
    // loop per second; fewer than 2 keys give 0.
    if (anim == nullptr) return 0.0f;
    const int32_t keys = assets::keyLimit(*anim);
    return keys >= 2 ? static_cast<float>(anim->frameRate) / static_cast<float>(keys - 1) : 0.0f;
}

// Steps, rates and positions that are not finite count as 0.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// Summed in double so that a huge wrap count saturates at INT32_MAX instead of overflowing.
// Example: cycle INT32_MAX − 1 plus 5 wraps gives INT32_MAX.
int32_t addCycles(int32_t cycle, float wraps) {
    const double sum = static_cast<double>(cycle) + static_cast<double>(wraps);
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return sum >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(sum);
}

// A shared no-op callback for the look-ahead in noteFraction, so notes reached in the dry run are
// never reported; it is static so the returned reference stays valid.
const AnimNoteCallback& ignoreNotes() {
    static const AnimNoteCallback ignore = [](const std::string&, const std::string&) {};
    return ignore;
}

}  // namespace

// Puts a node at rest with zero weights, blend time and positions, rate 1, no note source and no
// notify name. updateWeight calls it for a node that is hidden, has a zero goal and has no live
// children.
void AnimState::resetNode(int node) {
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    n.weight = n.goalWeight = n.blendTime = 0.0f;
    n.time = n.prevTime = 0.0f;
    n.cycle = n.prevCycle = 0;
    n.noteSource = 0;
    n.rate = 1.0f;
    n.notify.clear();
}

// A recursive pass from the root that blends each node's weight toward its goal. It sets alive
// when anything in the subtree still has weight or a goal, and sets moving when a visible leaf has
// a non-zero frequency. Both flags are only ever set to true, so callers pass them in as
// accumulators.
void AnimState::updateWeight(int node, float inheritedTime, int inheritedCycle, float dt, bool parentVisible,
                             bool& alive, bool& moving) {
    dt = finiteOrZero(dt);
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    const AnimNode& t = tree->nodes[static_cast<size_t>(node)];
    // Visibility uses the weight from before this frame's blend.
    const bool visible = n.weight != 0.0f && parentVisible;

    bool selfAlive = true;
    if (node != 0) {
        // Example: weight 0, goal 1, blendTime 0.2, dt 0.05 gives weight 0.25 and 0.15 s left; the
        // next frame adds 0.75 × 0.05 / 0.15 = 0.25, so the blend is linear and reaches 1 at 0.2
        // s. A hidden parent makes the weight jump straight to its goal.
        if (!parentVisible || dt >= n.blendTime) {
            n.weight = n.goalWeight;
            n.blendTime = 0.0f;
        } else {
            n.weight += (n.goalWeight - n.weight) * dt / n.blendTime;
            // A weight under 1e-6 becomes a thousandth of the goal: 0 when fading toward 0, and a
            // small positive weight when fading toward a positive goal.
            if (n.weight < 0.000001f) n.weight = n.goalWeight * 0.001f;
            n.blendTime -= dt;
        }
        selfAlive = visible || n.goalWeight != 0.0f;
    }

    // A sync group root with children hands its own time and cycle down, so hidden or still
    // members hold the group's position; other nodes pass on what they inherited.
    const bool groupRoot = (t.syncFlags & kSyncRoot) != 0 && !t.children.empty();
    bool anyMoving = false;
    if (t.children.empty()) {
        anyMoving = frequency(nodeAnim(node)) != 0.0f;
    } else {
        bool anyAlive = false;
        for (int32_t child : t.children) {
            updateWeight(child, groupRoot ? n.time : inheritedTime, groupRoot ? n.cycle : inheritedCycle, dt,
                         visible, anyAlive, anyMoving);
        }
        selfAlive = selfAlive || anyAlive;
    }
    // A reset node does not set alive, so its parent can reset in turn when nothing else keeps it
    // alive.
    if (!selfAlive) {
        resetNode(node);
        return;
    }

    if (visible && anyMoving) {
        moving = true;
    } else if (groupRoot) {
        // Hidden or still: held at the start, or at the group's position.
        if (n.time != 0.0f || n.cycle != 0) zeroPositions(node);
    } else if (n.time != inheritedTime || n.cycle != inheritedCycle) {
        // A visible node that is not moving, or a hidden one, takes its inherited position, so it
        // rejoins in step when it starts moving.
        n.time = inheritedTime;
        n.cycle = inheritedCycle;
    }
    // The prev snapshot is the start point for this frame's updateTime, and syncTo compares
    // members against it.
    n.prevTime = n.time;
    n.prevCycle = n.cycle;
    alive = true;
}

// A leaf gives its own frequency. An inner node averages the non-zero frequencies of its weighted
// children, each scaled by the child's rate and weighted by its weight. Example: frequency 1 at
// rate 1 and weight 0.75 plus frequency 0.5 at rate 2 and weight 0.25 gives (0.75 + 0.25) / 1 = 1.
float AnimState::syncFreq(int node) const {
    const AnimNode& t = tree->nodes[static_cast<size_t>(node)];
    if (t.children.empty()) return frequency(nodeAnim(node));
    float sum = 0.0f;
    float weights = 0.0f;
    for (int32_t child : t.children) {
        const AnimNodeState& c = nodes[static_cast<size_t>(child)];
        if (c.weight == 0.0f) continue;
        const float f = syncFreq(child);
        if (f == 0.0f) continue;
        sum += f * c.rate * c.weight;
        weights += c.weight;
    }
    return weights != 0.0f ? sum / weights : 0.0f;
}

// Zero-weight nodes skip their whole subtree. A leaf or sync group advances by dt × frequency ×
// rate, while a plain inner node scales dt by its rate and passes it to its children, so rates
// multiply down the tree.
void AnimState::updateTime(int node, float dt, bool notify, const AnimNoteCallback& callback) {
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    if (n.weight == 0.0f) return;
    if (n.goalWeight == 0.0f) notify = false;  // fading nodes report nothing
    const AnimNode& t = tree->nodes[static_cast<size_t>(node)];

    const assets::XAnim* anim = nullptr;
    float freq = 0.0f;
    bool loops = false;
    if (t.children.empty()) {
        anim = nodeAnim(node);
        freq = frequency(anim);
        loops = anim != nullptr && anim->looping != 0;
    } else if ((t.syncFlags & (kSyncLoop | kSyncNonLoop)) != 0) {
        freq = syncFreq(node);
        loops = (t.syncFlags & kSyncNonLoop) == 0;
    } else {
        const float childDt = finiteOrZero(dt * n.rate);
        if (childDt == 0.0f) return;
        for (int32_t child : t.children) updateTime(child, childDt, notify, callback);
        return;
    }

    // The step is a fraction of the animation. Example: dt 0.05, frequency 1, rate 1 gives 0.05.
    const float step = finiteOrZero(dt * freq * n.rate);
    if (step == 0.0f) return;
    n.time = finiteOrZero(n.time);
    n.prevTime = finiteOrZero(n.prevTime);
    // advanceLeaf divides by lastStep to turn a note's distance into a fraction of this frame.
    lastStep = step;
    float position = n.prevTime + step;
    int32_t newCycle = n.prevCycle;
    if (loops) {
        // One subtraction per loop would never end for a huge step.
        if (position >= 1.0f) {
            const float wraps = std::floor(position);
            position -= wraps;
            newCycle = addCycles(newCycle, wraps);
        }
    } else {
        position = std::min(position, 1.0f);
    }
    // Example: time 0.4 and position 0.3 in the same cycle gives 0.1 > 0, so the node stays; time
    // 0.9 going to 0.1 one cycle on gives 0.8 > 1, which is false, so it moves.
    const float cyclesAhead = static_cast<float>(static_cast<int64_t>(newCycle) - n.cycle);
    if (n.time - position > cyclesAhead) return;  // never move backwards

    if (t.children.empty()) {
        advanceLeaf(node, position, newCycle, notify, callback, anim);
        return;
    }
    if (n.noteSource >= 1 && !n.notify.empty()) {
        // The group reports its note source's notes at the group's position.
        advanceLeaf(node, position, newCycle, notify, callback, nodeAnim(n.noteSource));
    }
    // advanceLeaf may already have set these for a note source; they are set again here for every
    // group.
    n.time = position;
    n.cycle = newCycle;
    for (int32_t child : t.children) syncTo(child, n, notify, callback);
}

// Each weighted member whose prev snapshot differs from the group's is reset to the group's prev
// position, so a member that drifted or just joined starts where the group started. Leaves then
// advance to the group's new position and report their own notes, while inner members copy it and
// recurse.
void AnimState::syncTo(int node, const AnimNodeState& group, bool notify, const AnimNoteCallback& callback) {
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    if (n.weight == 0.0f) return;
    if (n.prevTime != group.prevTime || n.prevCycle != group.prevCycle) {
        n.time = n.prevTime = group.prevTime;
        n.cycle = n.prevCycle = group.prevCycle;
    }
    if (n.goalWeight == 0.0f) notify = false;
    const AnimNode& t = tree->nodes[static_cast<size_t>(node)];
    if (t.children.empty()) {
        advanceLeaf(node, group.time, group.cycle, notify, callback, nullptr);
        return;
    }
    n.time = group.time;
    n.cycle = group.cycle;
    for (int32_t child : t.children) syncTo(child, group, notify, callback);
}

// Moves a node from its current time and cycle to the target. During the dry run (noteLimit set)
// it lowers the limit to the fraction of lastStep at which the first note, or a non-looping end,
// would be reached. With notify on, it reports crossed notes in order: the rest of the old cycle,
// then the new cycle up to the target, then a looping "end", then a non-looping "end".
void AnimState::advanceLeaf(int node, float newTime, int newCycle, bool notify, const AnimNoteCallback& callback,
                            const assets::XAnim* anim) {
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    if (anim == nullptr) anim = nodeAnim(node);
    const float t0 = n.time;
    const int32_t c0 = n.cycle;
    const bool wrapped = newCycle > c0;
    const bool loops = anim != nullptr && anim->looping != 0;
    // Half-open from the current position to the target; a non-looping end is included.
    const auto ahead = [&](float tn) {
        // Example without a wrap: t0 0.2 and newTime 0.5 include a note at 0.2 but not one at 0.5.
        return wrapped ? tn < newTime : (t0 <= tn && (tn < newTime || (tn == newTime && newTime == 1.0f)));
    };

    if (noteLimit != nullptr && notify && anim != nullptr && !anim->notes.empty() && !n.notify.empty() &&
        t0 != 1.0f && lastStep > 0.0f) {
        for (const auto& note : anim->notes) {
            // A non-looping animation's end is limited separately below.
            if (!loops && note.name == "end") continue;
            const float tn = note.time;
            if (!(wrapped ? (tn >= t0 || tn < newTime) : ahead(tn))) continue;
            // Example: prevTime 0.8, lastStep 0.4, wrapping from cycle 0 to newTime 0.2 in cycle
            // 1; a note at 0.1 gives k 1 and (0.1 + 1 − 0.8) / 0.4 = 0.75 of the frame.
            const int32_t k = wrapped && tn < newTime ? 1 : 0;
            const float cycles = static_cast<float>(static_cast<int64_t>(c0) + k - n.prevCycle);
            *noteLimit = std::min(*noteLimit, (tn + cycles - n.prevTime) / lastStep);
        }
        // Example: prevTime 0.9 and step 0.2 reach the end at 0.1 / 0.2 = 0.5 of the frame.
        if (newTime >= 1.0f && !loops) *noteLimit = std::min(*noteLimit, (1.0f - n.prevTime) / lastStep);
    }

    if (notify && anim != nullptr && !n.notify.empty()) {
        if (wrapped) {
            for (const auto& note : anim->notes) {
                if (note.name != "end" && note.time >= t0) callback(n.notify, note.name);
            }
        }
        for (const auto& note : anim->notes) {
            if (note.name != "end" && ahead(note.time)) callback(n.notify, note.name);
        }
        if (loops && wrapped) {
            for (const auto& note : anim->notes) {
                if (note.name == "end") callback(n.notify, note.name);
            }
        }
        if (newTime >= 1.0f && !loops) callback(n.notify, "end");
    }
    n.time = newTime;
    n.cycle = newCycle;
}

// The weight pass runs first so that updateTime starts from this frame's weights and prev
// snapshots; the alive and moving results are not used here.
void AnimState::update(float dt, const AnimNoteCallback& callback, bool notify) {
    bool alive = false;
    bool moving = false;
    updateWeight(0, 0.0f, 0, dt, true, alive, moving);
    updateTime(0, finiteOrZero(dt), notify, callback);
}

// Returns the fraction of dt after which the first note would be reached by any node with a notify
// name, or 1 when none would be. It runs a full time pass with noteLimit pointing at a local, then
// puts back the positions and lastStep so the real pass starts from the same state.
float AnimState::noteFraction(float dt) {
    if (std::none_of(nodes.begin(), nodes.end(), [](const AnimNodeState& n) { return !n.notify.empty(); })) {
        return 1.0f;
    }
    // A dry run that only feeds the look-ahead; the positions it moves are put back.
    struct Position {
        float time, prevTime;
        int32_t cycle, prevCycle;
    };
    std::vector<Position> saved;
    saved.reserve(nodes.size());
    for (const AnimNodeState& n : nodes) saved.push_back({n.time, n.prevTime, n.cycle, n.prevCycle});
    const float savedStep = lastStep;
    float limit = 1.0f;
    noteLimit = &limit;
    updateTime(0, finiteOrZero(dt), true, ignoreNotes());
    // noteLimit must be cleared before the local goes away, or later real passes would keep
    // writing through it.
    noteLimit = nullptr;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].time = saved[i].time;
        nodes[i].prevTime = saved[i].prevTime;
        nodes[i].cycle = saved[i].cycle;
        nodes[i].prevCycle = saved[i].prevCycle;
    }
    lastStep = savedStep;
    return limit;
}

bool AnimState::updateTruncated(float dt, bool stopAtNote, const AnimNoteCallback& callback) {
    dt = finiteOrZero(dt);
    if (!stopAtNote) {
        // Without stopping at notes, nothing is reported.
        updateTime(0, dt, false, callback);
        return false;
    }
    const float f = noteFraction(dt);
    const float d = f * dt + 0.001f;  // just past the note, so the next pass starts after it
    if (f != 1.0f && d <= dt) {
        updateTime(0, d, true, callback);
        return true;
    }
    updateTime(0, dt, true, callback);
    return false;
}

}  // namespace tlm::game
