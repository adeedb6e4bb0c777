/*
 * Builds the vehicle path graph from the map's node objects and moves vehicles along it each
 * frame. linkVehicleNodes reads each object into a VehicleNode and links next and prev by target
 * and targetname. It then fills in the speeds, look-aheads and rotate-node angles the map left
 * out, weighting them by distance along the chain, and writes the results back to the objects.
 * Each frame, vehiclePathMove updates the vehicle's speed and calls stepPath, which steers toward
 * a look point, moves, finds the new segment and blends node values. Whole steps are committed as
 * pathProgress passes 1, and the leftover fraction interpolates between the committed position and
 * the one ahead.
 */
#include "game/vehicles/vehicle_nodes.hpp"

#include "game/vehicles/vehicle_drive.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace tlm::game {

namespace {

// Path steps a vehicle may commit in one frame.
constexpr int kMaxStepsPerFrame = 1024;

// b shifted by a whole turn so that it lies within half a turn of a.
float nearTurn(float a, float b) {
    // Example: a = 170, b = -170 gives b - a = -340, so the second test makes b 190, which is
    // twenty degrees past a instead of 340 behind it.
    if (b - a > 180.0f) b -= 360.0f;
    if (b - a < -180.0f) b += 360.0f;
    return b;
}

// The result is not wrapped. From 170 to -170, a fraction of 0.5 gives 180 and a fraction of 1
// gives 190, so callers quantize it afterwards.
float lerpAngle(float a, float b, float fraction) { return a + (nearTurn(a, b) - a) * fraction; }

// Angles count as given when any one component differs from the kNodeAnglesUnset marker.
bool anglesGiven(const Vec3& a) {
    return a[0] != kNodeAnglesUnset || a[1] != kNodeAnglesUnset || a[2] != kNodeAnglesUnset;
}

// A node reached by a chain walk, with the summed segment lengths between it and the start node.
struct Found {
    int32_t node = -1;
    float distance = 0.0f;
};

// The nearest known node behind i along prev links, with the chain length to it.
template <class Known>
std::optional<Found> walkBack(const std::vector<VehicleNode>& nodes, int32_t i, Known known) {
    float sum = 0.0f;
    int32_t j = nodes[static_cast<size_t>(i)].prev;
    // The walk is capped at the node count and also stops on returning to i, so a cycle elsewhere
    // in the prev links cannot make it loop forever.
    for (size_t steps = 0; steps < nodes.size() && j >= 0 && j != i; ++steps) {
        const VehicleNode& n = nodes[static_cast<size_t>(j)];
        // Each node behind contributes its own distToNext, the segment leading toward i, so sum is
        // the path length from the found node to i.
        sum += n.distToNext;
        if (known(j)) return Found{j, sum};
        j = n.prev;
    }
    return std::nullopt;
}

// The nearest known node ahead of i along next links, with the chain length to it.
template <class Known>
std::optional<Found> walkForward(const std::vector<VehicleNode>& nodes, int32_t i, Known known) {
    float sum = 0.0f;
    int32_t j = i;
    // The walk adds i's own segment before moving on, so the first node ahead is reported at
    // distance i.distToNext. It stops at a chain end, on returning to i, or after the node count.
    for (size_t steps = 0; steps < nodes.size(); ++steps) {
        const VehicleNode& n = nodes[static_cast<size_t>(j)];
        sum += n.distToNext;
        j = n.next;
        if (j < 0 || j == i) break;
        if (known(j)) return Found{j, sum};
    }
    return std::nullopt;
}

// A value the map left out, from the nearest known values behind and ahead by distance.
template <class Known, class Value>
float fillIn(const std::vector<VehicleNode>& nodes, int32_t i, Known known, Value value) {
    // Linear interpolation by path distance. Example: behind 10 at distance 30, ahead 20 at
    // distance 10 gives 10 + 10 × 30 / 40 = 17.5. With one side known, its value is used; with
    // none, 0.
    const std::optional<Found> back = walkBack(nodes, i, known);
    const std::optional<Found> ahead = walkForward(nodes, i, known);
    if (!back) return ahead ? value(nodes[static_cast<size_t>(ahead->node)]) : 0.0f;
    const float b = value(nodes[static_cast<size_t>(back->node)]);
    if (!ahead) return b;
    const float sum = back->distance + ahead->distance;
    // The negated test also sends a NaN sum to 0.
    if (!(sum > 0.0f)) return 0.0f;
    return b + (value(nodes[static_cast<size_t>(ahead->node)]) - b) * back->distance / sum;
}

// Same weighting as fillIn, done per component. Each ahead angle is first moved to within half a
// turn of the one behind, so the blend takes the short way round. With nothing known, the result
// is the zero vector.
Vec3 fillInAngles(const std::vector<VehicleNode>& nodes, int32_t i) {
    auto known = [&nodes](int32_t j) { return anglesGiven(nodes[static_cast<size_t>(j)].angles); };
    const std::optional<Found> back = walkBack(nodes, i, known);
    const std::optional<Found> ahead = walkForward(nodes, i, known);
    if (!back) return ahead ? nodes[static_cast<size_t>(ahead->node)].angles : Vec3{};
    const Vec3& b = nodes[static_cast<size_t>(back->node)].angles;
    if (!ahead) return b;
    const float sum = back->distance + ahead->distance;
    if (!(sum > 0.0f)) return {};
    const Vec3& f = nodes[static_cast<size_t>(ahead->node)].angles;
    Vec3 out{};
    for (size_t k = 0; k < 3; ++k) out[k] = b[k] + (nearTurn(b[k], f[k]) - b[k]) * back->distance / sum;
    return out;
}

// A missing speed or look-ahead is marked -1 for resolveNode to fill in. Only a given speed is
// converted from mph; the look-ahead stays as read.
VehicleNode readNode(const script::ObjectPtr& object) {
    VehicleNode node;
    node.object = object;
    const script::Object& o = *object;
    const script::Value classname = o.get("classname");
    node.rotate = classname.is<std::string>() && classname.asString() == "info_vehicle_node_rotate";
    if (const script::Value v = o.get("targetname"); v.is<std::string>()) node.targetname = v.asString();
    if (const script::Value v = o.get("target"); v.is<std::string>()) node.target = v.asString();
    if (const script::Value v = o.get("origin"); v.is<Vec3>()) node.origin = v.asVector();
    if (const script::Value v = o.get("angles"); v.is<Vec3>()) node.angles = v.asVector();
    node.speed = numberField(o, "speed", -1.0f);
    if (node.speed >= 0.0f) node.speed *= kMphToUnitsPerSecond;
    node.lookahead = numberField(o, "lookahead", -1.0f);
    return node;
}

// next becomes the lowest-index node whose targetname is this node's target, never the node
// itself. prev becomes the lowest-index node whose target is this node's targetname. If that node
// is this node, prev becomes the second lowest. Example: node 3 targets its own name and node 5
// also targets it, so node 3's prev is 5.
void linkChains(std::vector<VehicleNode>& nodes) {
    // The lowest indices by target name, and the two lowest by target.
    std::unordered_map<std::string, int32_t> byName;
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> byTarget;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        // try_emplace keeps the first index, so a duplicated name resolves to its lowest index.
        // Empty names are stored but never looked up, because of the empty checks below.
        byName.try_emplace(nodes[i].targetname, index);
        auto [it, added] = byTarget.try_emplace(nodes[i].target, index, -1);
        // The second slot holds the next-lowest index, so a self-targeting node can still find
        // another predecessor.
        if (!added && it->second.second < 0) it->second.second = index;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        VehicleNode& n = nodes[i];
        const auto index = static_cast<int32_t>(i);
        if (!n.target.empty()) {
            const auto it = byName.find(n.target);
            if (it != byName.end() && it->second != index) n.next = it->second;
        }
        if (!n.targetname.empty()) {
            const auto it = byTarget.find(n.targetname);
            if (it != byTarget.end()) n.prev = it->second.first != index ? it->second.first : it->second.second;
        }
    }
    for (VehicleNode& n : nodes) {
        if (n.next < 0) continue;
        const Vec3 d = sub(nodes[static_cast<size_t>(n.next)].origin, n.origin);
        n.distToNext = length(d);
        n.dirToNext = normalizedOrSelf(d);
        // Rotate nodes keep their map angles. Other linked nodes face along their segment.
        if (!n.rotate) n.angles = vectorToAngles(n.dirToNext);
    }
}

// Which nodes ended their path for want of a speed or a look-ahead: the stand-in values
// they get then are no values for their neighbours.
struct PathEnds {
    std::vector<bool> noSpeed;
    std::vector<bool> noLookahead;
};

void resolveNode(std::vector<VehicleNode>& nodes, int32_t i, PathEnds& ends) {
    VehicleNode& n = nodes[static_cast<size_t>(i)];
    auto at = [&nodes](int32_t j) -> const VehicleNode& { return nodes[static_cast<size_t>(j)]; };
    if (n.speed < 0.0f) {
        n.speed = fillIn(
            nodes, i, [&](int32_t j) { return at(j).speed >= 0.0f && !ends.noSpeed[static_cast<size_t>(j)]; },
            [](const VehicleNode& k) { return k.speed; });
    }
    if (n.lookahead < 0.0f) {
        n.lookahead = fillIn(
            nodes, i, [&](int32_t j) { return at(j).lookahead > 0.0f && !ends.noLookahead[static_cast<size_t>(j)]; },
            [](const VehicleNode& k) { return k.lookahead; });
    }
    if (n.rotate && !anglesGiven(n.angles)) n.angles = fillInAngles(nodes, i);
    // Every node's angles are quantized, whether they came from the map, the segment direction or
    // the fill-in.
    for (float& a : n.angles) a = quantizeAngle(a);
    if (n.speed <= 0.0f) {
        n.next = -1;
        n.speed = 1.0f;
        ends.noSpeed[static_cast<size_t>(i)] = true;
        if (n.lookahead <= 0.0f) {
            n.lookahead = 1.0f;
            ends.noLookahead[static_cast<size_t>(i)] = true;
        }
    } else if (n.lookahead <= 0.0f) {
        n.next = -1;
        n.lookahead = 1.0f;
        ends.noLookahead[static_cast<size_t>(i)] = true;
    }
}

// The point `pos` steers to: lookahead × speed ahead along the chain.
Vec3 lookPoint(const std::vector<VehicleNode>& nodes, const VehiclePathPos& pos) {
    size_t k = static_cast<size_t>(pos.node);
    float d = pos.lookahead * pos.speed + nodes[k].distToNext * pos.fraction;
    float offset = d;
    for (size_t steps = 0; steps < nodes.size(); ++steps) {
        const VehicleNode& n = nodes[k];
        if (n.next < 0 || n.distToNext == 0.0f) {
            offset = 0.0f;
            break;
        }
        if (d < n.distToNext) {
            offset = d;
            break;
        }
        d -= n.distToNext;
        k = static_cast<size_t>(n.next);
        offset = d;
    }
    return add(nodes[k].origin, scale(nodes[k].dirToNext, offset));
}

// Where the position lies after moving along u: the node of its segment and the fraction.
void findSegment(const std::vector<VehicleNode>& nodes, VehiclePathPos& pos, const Vec3& u, int32_t waitNode,
                 bool& touched) {
    // a is how far pos lies past node k along u, and b how far short of k's next node. When both
    // are non-negative, pos lies between them along u. Example: a = 30 and b = 90 give fraction
    // 0.25. The search only moves forward, and it sets touched for every node it visits, including
    // the start node.
    int32_t k = pos.node;
    float fraction = pos.fraction;
    for (size_t steps = 0;; ++steps) {
        if (k == waitNode) touched = true;
        const VehicleNode& n = nodes[static_cast<size_t>(k)];
        if (n.next < 0 || n.distToNext == 0.0f) {
            fraction = 0.0f;
            break;
        }
        const float a = dot(sub(pos.origin, n.origin), u);
        const float b = dot(sub(nodes[static_cast<size_t>(n.next)].origin, pos.origin), u);
        if (a == 0.0f && b == 0.0f) {
            fraction = 0.0f;
            break;
        }
        if (a >= 0.0f && b >= 0.0f) {
            fraction = a / (a + b);
            break;
        }
        k = n.next;
        if (steps + 1 >= nodes.size()) break;  // every node visited: stop at the next one
    }
    pos.node = k;
    pos.fraction = fraction;
}

// Values are blended linearly across the segment by fraction. rotateBlend is 1 between two rotate
// nodes, fades out when leaving one and fades in when approaching one. Example: from a plain node
// to a rotate node at f = 0.25, rotateBlend is 0.25. When only one end is a rotate node, the other
// end uses the travel heading stepOnList just put into pos.angles.
void blendAtSegment(const std::vector<VehicleNode>& nodes, VehiclePathPos& pos) {
    const VehicleNode& k = nodes[static_cast<size_t>(pos.node)];
    pos.atEnd = k.next < 0;
    if (pos.atEnd) {
        pos.speed = k.speed;
        pos.lookahead = k.lookahead;
        pos.rotateBlend = k.rotate ? 1.0f : 0.0f;
        if (k.rotate) pos.angles = k.angles;
        return;
    }
    const VehicleNode& m = nodes[static_cast<size_t>(k.next)];
    const float f = pos.fraction;
    pos.speed = k.speed + (m.speed - k.speed) * f;
    pos.lookahead = k.lookahead + (m.lookahead - k.lookahead) * f;
    pos.rotateBlend = k.rotate ? (m.rotate ? 1.0f : 1.0f - f) : (m.rotate ? f : 0.0f);
    if (!k.rotate && !m.rotate) return;
    const Vec3 from = k.rotate ? k.angles : pos.angles;
    const Vec3 to = m.rotate ? m.angles : pos.angles;
    for (size_t c = 0; c < 3; ++c) pos.angles[c] = quantizeAngle(lerpAngle(from[c], to[c], f));
}

bool stepOnList(const std::vector<VehicleNode>& nodes, VehiclePathPos& pos, int32_t waitNode) {
    // The move is straight toward the look point, not along the chain; findSegment then places the
    // new origin on the chain again. The heading is written before blendAtSegment, which blends
    // from it.
    const Vec3 v = sub(lookPoint(nodes, pos), pos.origin);
    pos.lookPoint = add(v, pos.origin);
    const float len = length(v);
    // A look point on the origin means there is no direction, so the position stops here as an
    // end.
    if (len == 0.0f) {
        pos.atEnd = true;
        return false;
    }
    const Vec3 u = scale(v, 1.0f / len);
    const Vec3 dir = vectorToAngles(u);
    pos.angles = {quantizeAngle(dir[0]), quantizeAngle(dir[1]), 0.0f};
    pos.origin = add(pos.origin, scale(u, pos.speed * kFrameSeconds));
    bool touched = false;
    findSegment(nodes, pos, u, waitNode, touched);
    blendAtSegment(nodes, pos);
    return touched;
}

// Angle interpolation and the smoothed turn of one frame.
float turnTowards(float old, float target, float rate) {
    // The difference is wrapped into [-180, 180] and a rate × kFrameSeconds share of it is turned
    // each frame. Example: from 10 toward 30 with a share of 0.2, the result is 14. A difference
    // of 0.001 or less is closed at once, and a non-finite one turns nothing.
    float delta = std::fmod(target - old, 360.0f);
    if (!std::isfinite(delta)) delta = 0.0f;
    if (delta > 180.0f) delta -= 360.0f;
    if (delta < -180.0f) delta += 360.0f;
    const float turned = std::fabs(delta) > 0.001f ? old + delta * rate * kFrameSeconds : old + delta;
    return quantizeAngle(turned);
}

// Moves by at most step and never past target.
float approach(float from, float target, float step) {
    if (target > from) return std::min(from + step, target);
    return std::max(from - step, target);
}

// The part of a path progress after the whole steps: in (0, 1], or 0 when not finite.
float progressFraction(float progress) {
    if (!std::isfinite(progress)) return 0.0f;
    const float fraction = progress - std::floor(progress);
    // A whole number maps to 1, not 0. Example: 2.0 gives 1, while 2.25 gives 0.25.
    return fraction > 0.0f ? fraction : 1.0f;
}

}  // namespace

// 182.04445 is 65536/360, so the angle becomes whole units, truncated toward zero. The units are
// wrapped into [0, 65536) in double, turned back into degrees, and anything above 180 is shifted
// down a turn. Example: 270 becomes 49152 units, about 270 degrees again, then about -90.
float quantizeAngle(float degrees) {
    const float units = std::trunc(degrees * 182.04445f);
    if (!std::isfinite(units)) return 0.0f;
    double low = std::fmod(static_cast<double>(units), 65536.0);
    if (low < 0.0) low += 65536.0;
    const float q = static_cast<float>(low) * 0.005493164f;
    return q > 180.0f ? q - 360.0f : q;
}

float numberField(const script::Object& object, const std::string& key, float fallback) {
    const script::Value v = object.get(key);
    return v.isNumber() ? v.asFloat() : fallback;
}

// The list is rebuilt from scratch. The order of vehicleNodeObjects fixes each index, and with it
// the link ties and the fill order. nodeIndex is keyed by object pointer for vehicleNodeIndex.
void linkVehicleNodes(World& world) {
    std::vector<VehicleNode>& nodes = world.vehicles.nodes;
    nodes.clear();
    world.vehicles.nodeIndex.clear();
    for (const script::ObjectPtr& object : world.vehicleNodeObjects) {
        world.vehicles.nodeIndex[object.get()] = static_cast<int32_t>(nodes.size());
        nodes.push_back(readNode(object));
    }
    linkChains(nodes);
    PathEnds ends{std::vector<bool>(nodes.size()), std::vector<bool>(nodes.size())};
    for (size_t i = 0; i < nodes.size(); ++i) resolveNode(nodes, static_cast<int32_t>(i), ends);
    for (const VehicleNode& n : nodes) {
        // Scripts then read the resolved values: speed in units per second, and 1 for path ends.
        n.object->set("speed", n.speed);
        n.object->set("lookahead", n.lookahead);
        n.object->set("angles", n.angles);
    }
}

int32_t vehicleNodeIndex(const World& world, const script::Value& value) {
    if (value.is<script::ObjectPtr>()) {
        const auto it = world.vehicles.nodeIndex.find(value.asObject().get());
        if (it != world.vehicles.nodeIndex.end()) return it->second;
    }
    throw std::runtime_error("Not a vehicle node");
}

bool stepPath(std::vector<VehicleNode>& nodes, VehiclePathPos& pos, int32_t waitNode) {
    // An ended or out-of-range position does not move and reports no wait node.
    if (pos.atEnd || pos.node < 0 || static_cast<size_t>(pos.node) >= nodes.size()) return false;
    // The pending switch stands in for its listed node during this step only.
    std::optional<std::pair<size_t, VehicleNode>> listed;
    // Only the first node with the switch's targetname is swapped out. It is put back after the
    // step, which is why nodes is taken by non-const reference.
    if (pos.switchActive && !pos.switchNode.targetname.empty()) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].targetname != pos.switchNode.targetname) continue;
            listed.emplace(i, nodes[i]);
            nodes[i] = pos.switchNode;
            break;
        }
    }
    const bool touched = stepOnList(nodes, pos, waitNode);
    if (listed) nodes[listed->first] = std::move(listed->second);
    return touched;
}

void vehiclePathMove(World& world, Entity& vehicle, const Vec3& oldOrigin, const Vec3& oldAngles) {
    VehicleState& s = *vehicle.vehicleState;
    VehiclePathPos& p = s.pathPos;
    if (p.node < 0) return;

    const float oldSpeed = s.speed;
    // Mode 0 follows the path speed, mode 1 approaches targetSpeed, and any other mode approaches
    // the path speed and then drops back to mode 0 once it reaches it.
    if (s.speedMode == 0) {
        s.speed = p.speed;
    } else if (s.speedMode == 1) {
        s.speed = approach(oldSpeed, s.targetSpeed, s.accel * kFrameSeconds);
    } else {
        s.speed = approach(oldSpeed, p.speed, s.accel * kFrameSeconds);
        if (s.speed == p.speed) s.speedMode = 0;
    }
    // Each stepPath moves at the path speed, so progress grows by the ratio of vehicle speed to
    // path speed. At half the path speed, a step is committed every second frame.
    if (p.speed > 0.0f) s.pathProgress += s.speed / p.speed;

    std::vector<VehicleNode>& nodes = world.vehicles.nodes;
    VehiclePathPos ahead = p;
    stepPath(nodes, ahead, s.waitNode);
    bool touchedWait = false;
    // Whole steps are committed; once the step ahead stands at the end, more would not
    // move, and a frame commits a bounded number however small the path's speed.
    for (int steps = 0; s.pathProgress > 1.0f; ++steps) {
        p = ahead;
        s.pathProgress -= 1.0f;
        if (p.atEnd || steps + 1 >= kMaxStepsPerFrame) {
            s.pathProgress = progressFraction(s.pathProgress);
            break;
        }
        if (stepPath(nodes, ahead, s.waitNode)) touchedWait = true;
    }
    if (p.atEnd) s.speed = 0.0f;

    const float t = s.pathProgress;
    Vec3 position = add(p.origin, scale(sub(ahead.origin, p.origin), t));
    Vec3 angles{};
    for (size_t k = 0; k < 3; ++k) {
        const float target = lerpAngle(p.angles[k], ahead.angles[k], t);
        // The interpolated facing is not taken at once; each component turns toward it from last
        // frame's angles at its own rate.
        angles[k] = turnTowards(oldAngles[k], target, k == 1 ? 4.0f : 6.0f);
    }
    alignVehicleToGround(world, vehicle, position, angles, oldOrigin[2], oldAngles, true);

    // Displacement over one 50 ms frame times 20 gives units per second.
    s.velocity = scale(sub(position, oldOrigin), 20.0f);
    vehicle.object->set("origin", position);
    vehicle.object->set("angles", angles);

    if (touchedWait && s.waitNode >= 0) world.vm.notify(vehicle.object, "reached_wait_node", {});
    if (p.atEnd) world.vm.notify(vehicle.object, "reached_end_node", {});
    // Fires when the wait speed lies between last frame's speed and this frame's, inclusive, so
    // reaching or crossing it counts. A negative wait speed never fires.
    if (s.waitSpeed >= 0.0f && s.waitSpeed >= std::min(oldSpeed, s.speed) && s.waitSpeed <= std::max(oldSpeed, s.speed))
        world.vm.notify(vehicle.object, "reached_wait_speed", {});
}

}  // namespace tlm::game
