/*
 * Script builtins for the multiplayer HUD: obituaries, local sounds, objectives and waypoints.
 * registerMpHudBuiltins registers them through kMpHudRows. Objectives live in
 * world.campaign.objectives, and bad indices, states or teams throw runtime_error. mpHudFrame
 * keeps entity-bound objectives on their entity's origin and unbinds them when the entity is gone;
 * objective_onEntity runs it at once. mpObjectiveVisible filters objectives by the local team.
 */
#include "game/killcam/mp_hud.hpp"

#include "game/killcam/obituaries.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/objective.hpp"
#include "game/world/world.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

struct HudStateWord {
    std::string_view word;
    int32_t state;
};

constexpr HudStateWord kHudStateWords[] = {
    {"empty", kObjectiveEmpty},
    {"invisible", kObjectiveInvisible},
    {"current", kObjectiveCurrent},
};

// The only accepted team words, compared lower-case.
constexpr std::string_view kHudTeamWords[] = {"axis", "none", "allies"};

std::string hudIndexMessage(int32_t index) {
    return "index " + std::to_string(index) + " is an illegal objective index. Valid indexes are 0 to 15";
}

// Indices outside kObjectiveCount throw; objective_team adds a trailing newline to the message.
Objective& hudObjectiveAt(World& world, const Value& index, bool newline = false) {
    const int32_t i = index.asInt();
    if (i < 0 || i >= static_cast<int32_t>(kObjectiveCount))
        throw std::runtime_error(hudIndexMessage(i) + (newline ? "\n" : ""));
    return world.campaign.objectives[static_cast<size_t>(i)];
}

int32_t hudStateOfWord(const Value& word) {
    const std::string text = word.toString();
    // Matching ignores case, but the error quotes the text as given.
    const std::string lower = script::lower(text);
    for (const HudStateWord& w : kHudStateWords) {
        if (lower == w.word) return w.state;
    }
    throw std::runtime_error("Illegal objective state \"" + text +
                             "\". Valid states are \"empty\", \"invisible\", \"current\"");
}

Value hudPlayLocalSound(World& world, CallContext& c) {
    const std::string alias = c.arg(0).toString();
    // The sound is noted and queued only when an argument was passed.
    if (c.argc >= 1) world.noteSound(alias);
    const int32_t slot = mpSelfClient(world, c.self);
    // The local client's own sounds play now; another slot's are queued with that slot.
    if (slot == world.mpState->localClient) {
        world.startSound(alias, nullptr, nullptr, {}, -1);
    } else if (c.argc >= 1) {
        world.mpState->localSounds.emplace_back(slot, alias);
    }
    return {};
}

Value hudObjectiveAdd(World& world, CallContext& c) {
    if (c.argc < 2) {
        throw std::runtime_error(
            "objective_add needs at least the first two parameters out of its parameter list of: index state "
            "position iconshader");
    }
    Objective& objective = hudObjectiveAt(world, c.arg(0));
    // Resetting clears any earlier entity binding, team and icon before the new values go in.
    objective = Objective{};
    objective.state = hudStateOfWord(c.arg(1));
    if (c.argc > 2) objective.positions[0] = c.arg(2).asVector();
    if (c.argc > 3) objective.icon = c.arg(3).toString();
    return {};
}

Value hudObjectiveState(World& world, CallContext& c) {
    // The state is parsed first, so a bad state word throws before the index is checked.
    const int32_t state = hudStateOfWord(c.arg(1));
    hudObjectiveAt(world, c.arg(0)).state = state;
    return {};
}

Value hudObjectiveOnEntity(World& world, CallContext& c) {
    Objective& objective = hudObjectiveAt(world, c.arg(0));
    const Entity* e = world.entityOf(c.arg(1));
    if (!e) throw std::runtime_error("objective_onEntity: not an entity");
    objective.entityNumber = e->number;
    // Runs the HUD update at once so the position follows the entity without waiting a frame.
    mpHudFrame(world);
    return {};
}

Value hudObjectivePosition(World& world, CallContext& c) {
    Objective& objective = hudObjectiveAt(world, c.arg(0));
    // A fixed position ends any entity binding.
    objective.entityNumber = -1;
    objective.positions[0] = c.arg(1).asVector();
    return {};
}

Value hudObjectiveTeam(World& world, CallContext& c) {
    Objective& objective = hudObjectiveAt(world, c.arg(0), true);
    const std::string text = c.arg(1).toString();
    std::string lower = script::lower(text);
    for (std::string_view word : kHudTeamWords) {
        if (lower == word) {
            // Stored lower-case, which mpObjectiveVisible compares against.
            objective.team = std::move(lower);
            return {};
        }
    }
    throw std::runtime_error("Illegal team string '" + text + "'. Must be allies, axis, or none.");
}

Value hudSetWaypoint(World&, CallContext& c) {
    script::Object& self = *c.self.asObject();
    keys::kWaypoint.set(self, true);
    // Without an argument the constant is 0.
    keys::kWaypointConstant.set(self, Value(c.argc > 0 ? c.arg(0).asInt() : int32_t{0}));
    return {};
}

constexpr BuiltinRow kMpHudRows[] = {
    {"obituary", mpObituaryBuiltin},
    {"playlocalsound", hudPlayLocalSound},
    {"objective_add", hudObjectiveAdd},
    {"objective_state", hudObjectiveState},
    {"objective_onentity", hudObjectiveOnEntity},
    {"objective_position", hudObjectivePosition},
    {"objective_team", hudObjectiveTeam},
    {"setwaypoint", hudSetWaypoint},
};

}  // namespace

bool mpObjectiveVisible(const World& world, const Objective& objective) {
    if (!world.mpState) return true;
    // Without multiplayer state, or with no team or "none", every client sees the objective.
    if (objective.team.empty() || objective.team == "none") return true;
    return mpLocalTeam(world) == mpTeamNumber(objective.team);
}

void mpHudFrame(World& world) {
    for (Objective& objective : world.campaign.objectives) {
        if (objective.entityNumber < 0) continue;
        const Entity* e = world.entityByNumber(objective.entityNumber);
        // A missing or freed entity unbinds the objective, which keeps its last position.
        if (!e || e->object->freed) {
            objective.entityNumber = -1;
            continue;
        }
        // An origin that is no vector leaves the position as it was.
        const Value origin = e->object->get("origin");
        if (origin.is<Vec3>()) objective.positions[0] = origin.asVector();
    }
}

void registerMpHudBuiltins(World& world) { registerRows(world, kMpHudRows); }

}  // namespace tlm::game
