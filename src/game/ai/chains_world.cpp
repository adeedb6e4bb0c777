/*
 * Ties the world's path nodes and sentients to the friendly chains. At spawn, buildFriendlyChains
 * passes every path node's names, flags, type and origin to the chain build, in path node order,
 * so chain indices are node numbers. A script call or a touched trigger then sets a sentient's
 * chainNode. followFriendlyChain finds the chain node nearest the followed sentient, at most once
 * per level time. It then keeps or picks an actor goal whose chain order lies within
 * "followmin".."followmax" of that node, skipping goals held by other live non-enemy actors, and
 * claims the goal.
 */
#include "game/ai/chains_world.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/friendly_chains.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

// The field's text, or empty when it is no string.
std::string chainText(const script::Object& object, const char* name) {
    // A missing field also gives the empty string.
    const script::Value* v = object.find(name);
    return v && v->is<std::string>() ? v->asString() : std::string();
}

// A float in fixed notation with the given decimals, however long it gets.
std::string chainFixed(float value, int decimals) {
    const double v = static_cast<double>(value);
    // The first call, with no buffer, only measures. The second writes size + 1 bytes, the extra
    // one being the terminator the string already reserves. For example 3.14159 with 2 decimals
    // gives "3.14". A negative size gives an empty string.
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, v);
    std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, v);
    return out;
}

// For example (1, 2, 3) with 2 decimals and ", " gives "1.00, 2.00, 3.00".
std::string chainPoint(const Vec3& p, int decimals, const char* between) {
    return chainFixed(p[0], decimals) + between + chainFixed(p[1], decimals) + between + chainFixed(p[2], decimals);
}

// The "targetname", or the class name when it is empty; control bytes escaped.
std::string chainNameOf(const Entity& e) {
    const std::string name = chainText(*e.object, "targetname");
    return util::escapeControlBytes(name.empty() ? e.classname : name);
}

// Chain goals other live actors hold, less those of the actor's enemies.
std::vector<int32_t> chainGoalsTaken(const World& world, const Entity& actor) {
    // Self, non-actors, freed objects, actors with no goal (-1) and the actor's enemies are
    // skipped; two actors on one node give that node twice.
    std::vector<int32_t> taken;
    for (const Entity* e : world.entityIndex.live) {
        if (e == &actor || !e->isActor || e->object->freed || e->chainGoal == -1) continue;
        if (aiEnemyOf(*actor.object, *e->object)) continue;
        taken.push_back(e->chainGoal);
    }
    return taken;
}

}  // namespace

void buildFriendlyChains(World& world) {
    std::vector<ChainNodeIn> input;
    input.reserve(world.pathNodes.size());
    for (const PathNode& node : world.pathNodes) {
        const script::Object& o = *node.object;
        input.push_back({chainText(o, "targetname"), chainText(o, "target"), node.spawnflags, node.type,
                         vecField(o, "origin")});
    }
    FriendlyChains& chains = world.ai.friendlyChains;
    chains.build(std::move(input));
    for (const std::string& line : chains.errors) world.hooks.print(line);
}

void setFriendlyChain(World& world, Entity& sentient, int32_t node) {
    const FriendlyChains& chains = world.ai.friendlyChains;
    const size_t at = static_cast<size_t>(node);
    // The node counts as on a chain only when it is in range and its chainOf value is above 0.
    if (node >= 0 && at < chains.chainOf.size() && chains.chainOf[at] > 0) {
        sentient.chainNode = node;
        return;
    }
    // An out-of-range node shows its origin as 0.00, 0.00, 0.00 in the error.
    const Vec3 p = node >= 0 && at < world.pathNodes.size() ? vecField(*world.pathNodes[at].object, "origin") : Vec3{};
    throw std::runtime_error("Node " + std::to_string(node) + " (" + chainPoint(p, 2, ", ") +
                             ") is not a friendly chain node.\n");
}

void touchFriendlyChain(World& world, Entity& trigger, Entity& toucher) {
    // A "g_spawnai" of 0 turns every chain trigger off.
    if (world.cvarFloat("g_spawnai", 1.0f) == 0.0f || !isSentient(world, toucher)) return;
    const std::string name = chainText(*trigger.object, "target");
    if (name.empty()) {
        world.hooks.print("ERROR: trigger_friendlychain must target a friendly chain node");
        return;
    }
    FriendlyChains& chains = world.ai.friendlyChains;
    const int32_t current = toucher.chainNode;
    // When the toucher's node already has the targeted name, nothing changes, so a trigger touched
    // every frame repeats no lookup and no log line.
    if (current >= 0 && static_cast<size_t>(current) < chains.nodes.size() &&
        chains.nodes[static_cast<size_t>(current)].targetname == name)
        return;
    const int32_t d = chains.findByName(name);
    if (d == -1) {
        // This scan only chooses the message: the name exists but is not on a chain, or it names
        // no node at all.
        const bool named = std::any_of(world.pathNodes.begin(), world.pathNodes.end(),
                                       [&name](const PathNode& n) { return chainText(*n.object, "targetname") == name; });
        const std::string shown = util::escapeControlBytes(name);
        world.hooks.print(named ? "ERROR: Node '" + shown + "' is not part of a friendly chain"
                                : "ERROR: Friendly chain node '" + shown + "' does not exist");
        return;
    }
    // The log line needs only the environment variable to exist, and is printed only when the node
    // really changes.
    if (std::getenv("TLM_CHAIN_LOG") && d != current)
        world.hooks.print("friendlychain: trigger #" + std::to_string(trigger.number) + " sets node " +
                          util::escapeControlBytes(name) + " at " + std::to_string(world.levelTime) + " ms");
    toucher.chainNode = d;
}

void followFriendlyChain(World& world, Entity& actor) {
    // With no "$goalent", or with one that is no sentient, the actor's chain goal is dropped.
    Entity* f = world.entityOf(actor.object->get("$goalent"));
    if (!f || !isSentient(world, *f)) {
        actor.chainGoal = -1;
        return;
    }
    const int32_t followMin = fieldInt(*actor.object, "followmin");
    const int32_t followMax = fieldInt(*actor.object, "followmax");
    if (aiEnemyOf(*actor.object, *f->object)) {
        actorLearns(world, actor, *f);
        actor.chainGoal = -1;
        return;
    }
    if (followMin > followMax) {
        actor.chainGoal = -1;
        return;
    }
    // A goal that is no longer usable is dropped only while the actor has claimed no node.
    if (actor.chainGoal != -1 && actor.claimedNode == -1 && !nodeUsable(world, actor, actor.chainGoal))
        actor.chainGoal = -1;

    FriendlyChains& chains = world.ai.friendlyChains;
    // chainNodeTime caches the search per level time, so several followers of one sentient share
    // it. When nearest gives -1, the old chainNode stays.
    if (f->chainNodeTime != world.levelTime) {
        f->chainNodeTime = world.levelTime;
        const int32_t n = chains.nearest(f->chainNode, vecField(*f->object, "origin"));
        if (n != -1) f->chainNode = n;
    }
    // This return leaves the actor's chain goal as it was.
    if (f->chainNode == -1) {
        world.hooks.print("ERROR: Sentient " + chainNameOf(actor) + " at (" +
                          chainPoint(vecField(*actor.object, "origin"), 0, " ") + ") is following the sentient " +
                          chainNameOf(*f) + " at (" + chainPoint(vecField(*f->object, "origin"), 0, " ") +
                          ") that is not on a friendly chain");
        return;
    }

    const int32_t o = f->chainNode;
    const int32_t goal = actor.chainGoal;
    bool keep = false;
    // The goal is kept when it is on the followed node's chain, its order offset lies in the
    // window, and the actor is within 64 units of it (64 squared is 4096). For example, followed
    // order 5 and goal order 7 give d = 2, inside a 1..3 window, so the goal is kept at 50 units
    // and chosen again at 70.
    if (goal != -1 && chains.chainOf[static_cast<size_t>(goal)] == chains.chainOf[static_cast<size_t>(o)]) {
        const int64_t d = int64_t(chains.orderOf[static_cast<size_t>(goal)]) - chains.orderOf[static_cast<size_t>(o)];
        const Vec3 at = vecField(*world.pathNodes[static_cast<size_t>(goal)].object, "origin");
        const Vec3 offset = sub(vecField(*actor.object, "origin"), at);
        keep = d >= followMin && d <= followMax && dot(offset, offset) <= 4096.0f;
    }
    if (!keep) {
        // choose gets the accept filter, each node's claim expiry as its stamp, and the level time
        // as the least stamp, with the current goal and the "chainfallback" flag.
        const std::vector<int32_t> taken = chainGoalsTaken(world, actor);
        ChainEnv env;
        env.accept = [&](int32_t node) {
            return nodeUsable(world, actor, node) && std::find(taken.begin(), taken.end(), node) == taken.end();
        };
        env.stamp = [&world](int32_t node) { return world.pathNodes[static_cast<size_t>(node)].claimExpiry; };
        env.minStamp = world.levelTime;
        actor.chainGoal = chains.choose(o, followMin, followMax, goal, actor.object->get("chainfallback").truthy(), env);
    }
    // The claim is made only when the actor holds none and the chosen node is usable.
    if (actor.chainGoal != -1 && actor.claimedNode == -1 && nodeUsable(world, actor, actor.chainGoal))
        claimNode(world, actor, actor.chainGoal, false);
}

// The one argument must be a path node object, matched by identity over all path nodes; when one
// object appears twice, the last index wins.
script::Value combat_builtins::setFriendlyChain(World& world, script::CallContext& call) {
    Entity* self = world.entityOf(call.self);
    if (!self || !self->isPlayer) throw std::runtime_error("Entity must be a player");
    if (call.argc != 1)
        throw std::runtime_error("sentient SetFriendlyChain <node>, where <none> is on a friendly chain.");
    int32_t node = -1;
    const script::Value& arg = call.arg(0);
    if (arg.is<script::ObjectPtr>()) {
        for (size_t i = 0; i < world.pathNodes.size(); ++i)
            if (world.pathNodes[i].object == arg.asObject()) node = static_cast<int32_t>(i);
    }
    if (node == -1) throw std::runtime_error("setfriendlychain: not a pathnode");
    game::setFriendlyChain(world, *self, node);
    return {};
}

}  // namespace tlm::game
