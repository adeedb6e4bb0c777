/*
 * Drives per-node weights and playback positions over an AnimTree that copies of the state share.
 * set is the main entry. It knobs siblings first, then applies goal weight, rate and notify to the
 * node, can restart its group, and raises or knobs the ancestors. setWeight turns a blend time
 * into the share still left to travel. nodeAnim caches the animation pointer on the shared tree
 * node, keyed by the library that loaded it.
 */
#include "game/anim/animstate.hpp"

#include "assets/xanim.hpp"
#include "game/anim/animtree.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tlm::game {

AnimState::AnimState(const AnimTree& animTree, AnimLibrary& animLibrary)
    : tree(&animTree), library(&animLibrary), nodes(animTree.nodes.size()) {
    // The root is never reweighted, since setWeight and clearNode skip node 0, so it stays at full
    // weight.
    nodes[0].weight = 1.0f;
    nodes[0].goalWeight = 1.0f;
}

bool AnimState::isLeaf(int node) const { return tree->nodes[static_cast<size_t>(node)].children.empty(); }

int AnimState::parentOf(int node) const { return tree->nodes[static_cast<size_t>(node)].parent; }

void AnimState::setWeight(int node, float goal, float blendTime) {
    if (node == 0 || !inRange(node)) return;
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    if (blendTime == 0.0f) {
        n.weight = goal;
    } else if (n.weight == 0.0f) {
        n.weight = goal * 0.001f;  // a blend never starts from nothing
    }
    if (goal != 0.0f) {
        // Only the share of the way still to go takes time.
        n.blendTime = goal < n.weight ? blendTime * (n.weight - goal) / n.weight
                                      : blendTime * (goal - n.weight) / goal;
    } else if (n.goalWeight != 0.0f || blendTime < n.blendTime) {
        n.blendTime = blendTime;
    }
    n.goalWeight = goal;
}

// The fade lasts blendTime times the largest of this node's own change and any sibling's weight.
// With 0.2 s and a sibling at 0.5 it is 0.1 s.
void AnimState::knobSiblings(int node, float goal, float blendTime) {
    if (!inRange(node)) return;
    const int parent = parentOf(node);
    if (parent < 0) return;
    const auto& siblings = tree->nodes[static_cast<size_t>(parent)].children;
    float largest = std::fabs(goal - nodes[static_cast<size_t>(node)].weight);
    for (int32_t sibling : siblings) {
        if (sibling != node) largest = std::max(largest, nodes[static_cast<size_t>(sibling)].weight);
    }
    const float fade = blendTime * largest;
    for (int32_t sibling : siblings) {
        if (sibling != node) clearNode(sibling, fade);
    }
}

// Clearing notify stops the node's notetracks from being reported while it fades out.
void AnimState::clearNode(int node, float blendTime) {
    if (node == 0 || !inRange(node)) return;
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    if (n.goalWeight != 0.0f || blendTime < n.blendTime) n.blendTime = blendTime;
    n.goalWeight = 0.0f;
    if (blendTime == 0.0f) n.weight = 0.0f;
    n.notify.clear();
}

// Clears the node and its whole subtree with the same blend time.
void AnimState::clear(int node, float blendTime) {
    if (!inRange(node)) return;
    clearNode(node, blendTime);
    for (int32_t child : tree->nodes[static_cast<size_t>(node)].children) clear(child, blendTime);
}

void AnimState::clearChildren(int node, float blendTime) {
    if (!inRange(node)) return;
    for (int32_t child : tree->nodes[static_cast<size_t>(node)].children) clear(child, blendTime);
}

// For a synchronised group with a notify name, notes come from the leaf with the largest goal
// weight. fireNotes counts notify names given to animations that carry a "fire" note.
void AnimState::applyNode(int node, float goal, float blendTime, float rate, const std::string& notify) {
    setWeight(node, goal, blendTime);
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    n.rate = rate;
    n.notify = notify;
    n.noteSource = 0;
    const bool leaf = isLeaf(node);
    if (!notify.empty() && !leaf &&
        (tree->nodes[static_cast<size_t>(node)].syncFlags & (kSyncLoop | kSyncNonLoop)) != 0) {
        n.noteSource = noteSourceOf(node);
    }
    if (!notify.empty() && ((leaf && node != 0) || n.noteSource > 0)) {
        const assets::XAnim* anim = nodeAnim(leaf ? node : n.noteSource);
        if (anim != nullptr &&
            std::any_of(anim->notes.begin(), anim->notes.end(), [](const auto& note) { return note.name == "fire"; })) {
            ++fireNotes;
        }
    }
}

void AnimState::set(int node, const SetArgs& args) {
    if (!inRange(node)) return;
    // Goals below 0.001 count as zero, matching the 0.001 seed setWeight uses when a blend starts
    // from nothing.
    const float goal = args.goalWeight < 0.001f ? 0.0f : args.goalWeight;
    if (args.knob || args.knobAllRoot >= 0) knobSiblings(node, goal, args.blendTime);
    applyNode(node, goal, args.blendTime, args.rate, args.notify);
    if (args.restart) restart(node);

    static const std::string kNoNotify;
    if (args.knobAllRoot < 0) {
        // Idle ancestors rise to full weight; running ones are left alone.
        for (int a = parentOf(node); a > 0; a = parentOf(a)) {
            if (nodes[static_cast<size_t>(a)].goalWeight == 0.0f) applyNode(a, 1.0f, args.blendTime, 1.0f, kNoNotify);
        }
        return;
    }
    // Walks up to, but not including, knobAllRoot. Each ancestor's siblings are knobbed so only
    // this path stays weighted; if knobAllRoot is not an ancestor the walk reaches the root.
    for (int a = parentOf(node); a >= 0 && a != args.knobAllRoot; a = parentOf(a)) {
        knobSiblings(a, 1.0f, args.blendTime);
        applyNode(a, 1.0f, args.blendTime, 1.0f, kNoNotify);
        if (args.restart) restart(a);
    }
}

void AnimState::zeroPositions(int node) {
    AnimNodeState& n = nodes[static_cast<size_t>(node)];
    n.time = n.prevTime = 0.0f;
    n.cycle = n.prevCycle = 0;
    for (int32_t child : tree->nodes[static_cast<size_t>(node)].children) zeroPositions(child);
}

// Synchronised nodes share one position, so the nearest sync root at or above the node resets its
// whole group. Without one, only a leaf is reset.
void AnimState::restart(int node) {
    if (!inRange(node)) return;
    for (int a = node; a > 0; a = parentOf(a)) {
        const AnimNode& t = tree->nodes[static_cast<size_t>(a)];
        if (t.children.empty() || (t.syncFlags & kSyncRoot) == 0) continue;
        const AnimNodeState& g = nodes[static_cast<size_t>(a)];
        if (g.time != 0.0f || g.cycle != 0) zeroPositions(a);
        return;
    }
    if (isLeaf(node)) {
        AnimNodeState& n = nodes[static_cast<size_t>(node)];
        n.time = n.prevTime = 0.0f;
        n.cycle = n.prevCycle = 0;
    }
}

// Picks the child with the largest goal weight that resolves to a leaf; ties keep the earlier
// child.
int AnimState::noteSourceOf(int node) const {
    if (!inRange(node)) return 0;
    if (isLeaf(node)) return node;
    float best = 0.0f;
    int source = 0;
    for (int32_t child : tree->nodes[static_cast<size_t>(node)].children) {
        const float goal = nodes[static_cast<size_t>(child)].goalWeight;
        if (goal > best) {
            const int childSource = noteSourceOf(child);
            if (childSource != 0) {
                source = childSource;
                best = goal;
            }
        }
    }
    return source;
}

// The tree is shared, so the cached pointer is kept only while the same library asks; another
// library looks it up again.
const assets::XAnim* AnimState::nodeAnim(int node) const {
    if (!inRange(node) || !isLeaf(node)) return nullptr;
    const AnimNode& t = tree->nodes[static_cast<size_t>(node)];
    if (t.animOwner != library) {
        t.anim = library->anim(t.name);
        t.animOwner = library;
    }
    return t.anim;
}

bool AnimState::looping(int node) const {
    if (!inRange(node) || !isLeaf(node)) return false;
    const assets::XAnim* anim = nodeAnim(node);
    return anim != nullptr && anim->looping != 0;
}

// Counts as done for the root or a bad index, an inactive node, a wrap or a stop at 1, or a
// completed loop.
bool AnimState::playedThrough(int node) const {
    if (node <= 0 || !inRange(node)) return true;
    const AnimNodeState& n = nodes[static_cast<size_t>(node)];
    if (n.weight == 0.0f && n.goalWeight == 0.0f) return true;
    if (n.time < n.prevTime || n.time == 1.0f) return true;
    return n.cycle > n.prevCycle;
}

// Lists only nodes with positive weight or goal. The anim column asks the library, which may load
// the file.
std::string AnimState::debugString() const {
    std::string out;
    for (size_t i = 1; i < nodes.size(); ++i) {
        const AnimNodeState& n = nodes[i];
        if (!(n.weight > 0.0f) && !(n.goalWeight > 0.0f)) continue;
        const AnimNode& t = tree->nodes[i];
        char line[256];
        std::snprintf(line, sizeof line,
                      "  #%zu %s(p%d,f%d) w=%.2f goal=%.2f t=%.2f rate=%.2f notify=%s leaf=%d anim=%d\n", i,
                      t.name.c_str(), static_cast<int>(t.parent), static_cast<int>(t.syncFlags),
                      static_cast<double>(n.weight), static_cast<double>(n.goalWeight), static_cast<double>(n.time),
                      static_cast<double>(n.rate), n.notify.c_str(), t.children.empty() ? 1 : 0,
                      library->anim(t.name) != nullptr ? 1 : 0);
        out.append(line, std::strlen(line));
    }
    return out;
}

}  // namespace tlm::game
