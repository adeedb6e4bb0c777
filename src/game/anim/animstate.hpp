#pragma once

// The blended animation state of one entity over an animation tree: per node a weight
// with its goal and blend time, a playback position and rate, and a notify name for the
// node's notetracks. A plain value: copies share the tree and library.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::assets {
struct AnimAccum;
struct XAnim;
struct XModelParts;
struct XPose;
}

namespace tlm::game {

struct AnimTree;
class AnimLibrary;
struct AnimDelta;

// Seconds in one world frame.
inline constexpr float kFrameSeconds = 0.05f;

// Receives (notify name, note name) for every notetrack a time pass reports, in order.
using AnimNoteCallback = std::function<void(const std::string& notify, const std::string& note)>;

struct AnimNodeState {
    float weight = 0.0f;
    float goalWeight = 0.0f;
    float blendTime = 0.0f;  // seconds until weight reaches goalWeight
    float time = 0.0f;       // fraction 0..1 of the animation
    float prevTime = 0.0f;   // time at the start of the frame
    int32_t cycle = 0;       // completed loops
    int32_t prevCycle = 0;
    float rate = 1.0f;
    std::string notify;
    int32_t noteSource = 0;  // the leaf whose notes a synchronised group reports; 0 for none

    friend bool operator==(const AnimNodeState&, const AnimNodeState&) = default;
};

class AnimState {
public:
    struct SetArgs {
        float goalWeight = 1.0f;
        float blendTime = 0.2f;
        float rate = 1.0f;
        bool knob = false;
        int32_t knobAllRoot = -1;
        bool restart = false;
        std::string notify;
    };

    AnimState(const AnimTree& tree, AnimLibrary& library);

    // Starting, changing and stopping nodes.
    void set(int node, const SetArgs& args);
    void clear(int node, float blendTime);
    void clearChildren(int node, float blendTime);
    void setWeight(int node, float goal, float blendTime);
    void knobSiblings(int node, float goal, float blendTime);
    void clearNode(int node, float blendTime);
    void restart(int node);

    // Queries.
    int noteSourceOf(int node) const;
    const assets::XAnim* nodeAnim(int node) const;
    bool looping(int node) const;
    bool playedThrough(int node) const;
    std::string debugString() const;

    // The frame update: one weight pass, then any number of time passes.
    void updateWeight(int node, float inheritedTime, int inheritedCycle, float dt, bool parentVisible,
                      bool& alive, bool& moving);
    void updateTime(int node, float dt, bool notify, const AnimNoteCallback& callback);
    float syncFreq(int node) const;
    void syncTo(int node, const AnimNodeState& group, bool notify, const AnimNoteCallback& callback);
    void advanceLeaf(int node, float newTime, int newCycle, bool notify, const AnimNoteCallback& callback,
                     const assets::XAnim* anim);
    void update(float dt, const AnimNoteCallback& callback, bool notify);
    float noteFraction(float dt);
    bool updateTruncated(float dt, bool stopAtNote, const AnimNoteCallback& callback);

    // Root motion of the weighted animations; see rootmotion.hpp.
    void deltaNode(int node, float weight, bool reset, bool normalise, bool useGoal, bool absolute,
                   AnimDelta& out) const;
    // The root's movement and turn from the frame-start snapshot to the current position.
    AnimDelta delta(bool useGoal) const;
    // The root offset of the node's animations at their current position, from their start.
    void nodeDelta(int node, float& rotZ, float& rotW, Vec3& translation) const;

    // Posing: the weighted leaves at their current positions blended into a skeleton pose.
    void calc(int node, float weight, assets::AnimAccum& accum, bool direct, const assets::XModelParts& parts) const;
    assets::XPose pose(const assets::XModelParts& parts) const;

    int32_t fireNotes = 0;  // notify names given to animations with a "fire" note
    float lastStep = 0.0f;  // fraction advanced by the node last advanced in a time pass
    const AnimTree* tree = nullptr;
    AnimLibrary* library = nullptr;
    std::vector<AnimNodeState> nodes;
    float* noteLimit = nullptr;  // set only during noteFraction's dry run

private:
    bool inRange(int node) const { return node >= 0 && static_cast<size_t>(node) < nodes.size(); }
    bool isLeaf(int node) const;
    int parentOf(int node) const;
    void applyNode(int node, float goal, float blendTime, float rate, const std::string& notify);
    void resetNode(int node);
    void zeroPositions(int node);
};

// A copy of the state advanced by `fraction` of a 50 ms frame, for drawing between world
// frames; no notetrack reaches anybody.
AnimState clientAnimState(const AnimState& state, float fraction);

}  // namespace tlm::game
