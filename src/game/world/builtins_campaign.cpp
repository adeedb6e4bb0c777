/*
 * Implements the campaign built-ins: objectives, key bindings, on-screen prints and the
 * level-ending calls, registered from one row table. Objective built-ins check the index argument
 * through objectiveIndex before they touch world.campaign.objectives. State changes go through
 * setState, so an objective that newly becomes current records the level time. Messages and screen
 * effects are queued as client commands in world.outbox. changelevel, missionsuccess and cinematic
 * store their request in world.levelEnd, then call runExitFade, which acts only when a level
 * change is pending. missionfailed opens the death screen and may request a reload.
 */
#include "game/world/builtin_rows.hpp"
#include "game/world/messages.hpp"
#include "game/world/world.hpp"

#include <stdexcept>
#include <string_view>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// A word's position in this list is the numeric objective state, so stateFromWord returns 0 for
// "empty" and 3 for "done".
constexpr std::string_view kStateWords[] = {"empty", "active", "invisible", "done", "current", "failed"};
// Map and cinematic names are cut to this many characters.
constexpr size_t kMaxLevelNameLength = 63;
constexpr char kParameterSeparator = 0x1F;

size_t objectiveIndex(const Value& index) {
    const int32_t i = index.asInt();
    // Rejects anything outside 0 to kObjectiveCount - 1 before it is used as an array index.
    if (i < 0 || i >= static_cast<int32_t>(kObjectiveCount)) {
        throw std::runtime_error("index " + std::to_string(i) +
                                 " is an illegal objective index. Valid indexes are 0 to 15");
    }
    return static_cast<size_t>(i);
}

Objective& objectiveAt(World& world, const Value& index) { return world.campaign.objectives[objectiveIndex(index)]; }

int32_t stateFromWord(const Value& word) {
    // Matching ignores case, and the error lists every valid word in order.
    const std::string text = word.toString();
    const std::string lower = script::lower(text);
    for (size_t i = 0; i < std::size(kStateWords); ++i) {
        if (lower == kStateWords[i]) return static_cast<int32_t>(i);
    }
    std::string message = "Illegal objective state \"" + text + "\". Valid states are ";
    for (size_t i = 0; i < std::size(kStateWords); ++i) {
        if (i > 0) message += ", ";
        message += "\"" + std::string(kStateWords[i]) + "\"";
    }
    throw std::runtime_error(message);
}

// An objective that becomes current records when.
void setState(World& world, Objective& objective, int32_t state) {
    // changeTime updates only on the change into current. Setting current again keeps the earlier
    // time.
    if (state == kObjectiveCurrent && objective.state != kObjectiveCurrent) objective.changeTime = world.levelTime;
    objective.state = state;
}

// A text inserted into an objective text: a localized string's key or the text form,
// with the bytes that would split it written as '.'.
std::string insertedText(const Value& value) {
    if (value.is<script::LocalizedString>()) return withoutControlBytes(value.get<script::LocalizedString>().key);
    return withoutControlBytes(value.toString());
}

// The objective text: the key or text, then each further argument after a 0x1F byte.
std::string objectiveText(const CallContext& c) {
    std::string text = insertedText(c.arg(1));
    // Appends arguments from index 2 on, each after kParameterSeparator. Only argument 1 gets the
    // localized-key handling; the rest use their text form.
    for (uint64_t i = 2; i < c.argc; ++i) {
        text += kParameterSeparator;
        text += withoutControlBytes(c.arg(i).toString());
    }
    return text;
}


Value printMessage(World& world, CallContext& c, const char* command) {
    std::string warning;
    // gameMessageText fills warning when it has something to report, and the message is still
    // sent.
    std::string text = world.gameMessageText(c, &warning);
    if (!warning.empty()) world.hooks.print(warning);
    world.outbox.clientCommands.push_back({command, std::move(text)});
    return {};
}

// The fade out of the level toward a requested change.
void runExitFade(World& world) {
    if (!world.levelEnd.levelChange.pending) return;
    const int64_t now = world.levelTime;
    const int64_t exitMs = world.levelEnd.exitTime;
    // The due time is now plus the exit time plus 1000; e.g. now 5000 and exitTime 2000 give 8000,
    // and the fade command gets "1 5250 2750".
    world.levelEnd.levelChange.dueTime = now + exitMs + 1000;
    world.outbox.clientCommands.push_back({"scr_fade", "1 " + std::to_string(now + 250) + " " + std::to_string(exitMs + 750)});
    // A pending victory ramps the victoryscreen channel instead of fading all sound. Both last
    // exitTime + 1000.
    if (world.levelEnd.victoryPending) {
        world.outbox.clientCommands.push_back({"setchannelvol", "1 victoryscreen " + std::to_string(exitMs + 1000)});
    } else {
        world.outbox.clientCommands.push_back({"snd_fade", "0 " + std::to_string(exitMs + 1000)});
    }
}

Value requestLevelChange(World& world, CallContext& c, bool success) {
    // Ignored with no player, a dead player or an open death screen.
    if (!world.player || !world.isAlive(*world.player) || world.levelEnd.deathScreenOpen) return {};
    // missionsuccess takes at most a map and a persistence flag. For changelevel, a third argument
    // is the exit time in seconds.
    if (success && c.argc > 2) throw std::runtime_error("missionsuccess: too many parameters");
    if (!success && c.argc > 2) {
        const float seconds = c.arg(2).asFloat();
        if (seconds < 0.0f) throw std::runtime_error("exitTime cannot be negative");
        world.levelEnd.exitTime = roundedMilliseconds(seconds);
    }
    // A fresh LevelChange replaces any earlier request as a whole.
    World::LevelChange change;
    change.pending = true;
    change.map = c.arg(0).toString().substr(0, kMaxLevelNameLength);
    change.persistent = c.arg(1).truthy();
    world.levelEnd.levelChange = change;
    if (success) world.levelEnd.victoryPending = true;
    runExitFade(world);
    return {};
}

Value objectiveAdd(World& world, CallContext& c) {
    if (c.argc < 2) throw std::runtime_error("objective_add needs at least 2 parameters");
    Objective& objective = objectiveAt(world, c.arg(0));
    const int32_t state = stateFromWord(c.arg(1));
    setState(world, objective, state);
    // Optional arguments fill the text, the first position and the icon. A position argument that
    // is not a vector is skipped.
    if (c.argc > 2) objective.text = insertedText(c.arg(2));
    if (c.argc > 3 && c.arg(3).is<Vec3>()) objective.positions[0] = c.arg(3).asVector();
    if (c.argc > 4) objective.icon = c.arg(4).toString();
    world.outbox.clientCommands.push_back({"menu_show_notify", "2"});
    // With only index and state, the generic update text is announced; otherwise the objective's
    // text is.
    world.objectiveMessage(state, c.argc == 2 ? std::string("GAME_OBJECTIVESUPDATED") : objective.text);
    return {};
}

Value objectiveState(World& world, CallContext& c) {
    Objective& objective = objectiveAt(world, c.arg(0));
    const int32_t state = stateFromWord(c.arg(1));
    setState(world, objective, state);
    world.objectiveMessage(state, "GAME_OBJECTIVESUPDATED");
    return {};
}

Value objectiveString(World& world, CallContext& c) {
    std::string text = objectiveText(c);
    Objective& objective = objectiveAt(world, c.arg(0));
    objective.text = std::move(text);
    // Objectives that are done get the new text with no message.
    if (objective.state != kObjectiveDone) world.objectiveMessage(objective.state, objective.text);
    return {};
}

Value objectiveStringNoMessage(World& world, CallContext& c) {
    std::string text = objectiveText(c);
    objectiveAt(world, c.arg(0)).text = std::move(text);
    return {};
}

Value objectiveIcon(World& world, CallContext& c) {
    std::string icon = c.arg(1).toString();
    objectiveAt(world, c.arg(0)).icon = std::move(icon);
    return {};
}

Value objectivePosition(World& world, CallContext& c) {
    const Vec3 position = c.arg(1).asVector();
    objectiveAt(world, c.arg(0)).positions[0] = position;
    return {};
}

Value objectiveAdditionalPosition(World& world, CallContext& c) {
    const int32_t which = c.arg(1).asInt();
    // The slot must be from 0 to kObjectivePositions - 1. Slot 0 is the one that
    // objective_position and objective_add set.
    if (which < 0 || which >= static_cast<int32_t>(kObjectivePositions))
        throw std::runtime_error("objective_additionalposition: position index must be 0 to 7");
    const Vec3 position = c.arg(2).asVector();
    objectiveAt(world, c.arg(0)).positions[static_cast<size_t>(which)] = position;
    return {};
}

Value objectiveCurrent(World& world, CallContext& c) {
    std::array<bool, kObjectiveCount> listed{};
    // Every index is checked before any state changes, so a bad index leaves all objectives
    // untouched.
    for (uint64_t i = 0; i < c.argc; ++i)
        listed[objectiveIndex(c.arg(i))] = true;
    for (size_t i = 0; i < kObjectiveCount; ++i) {
        if (listed[i]) {
            setState(world, world.campaign.objectives[i], kObjectiveCurrent);
        } else if (world.campaign.objectives[i].state == kObjectiveCurrent) {
            // Objectives left out of the current set go back to active directly, not through
            // setState.
            world.campaign.objectives[i].state = kObjectiveActive;
        }
    }
    world.objectiveMessage(kObjectiveCurrent, "GAME_OBJECTIVESUPDATED");
    return {};
}

Value objectiveAdditionalCurrent(World& world, CallContext& c) {
    // Adds to the current set without demoting others and without a message. Indexes are checked
    // one at a time, so earlier ones are already set when a later one throws.
    for (uint64_t i = 0; i < c.argc; ++i) setState(world, objectiveAt(world, c.arg(i)), kObjectiveCurrent);
    return {};
}

Value objectiveRing(World& world, CallContext& c) {
    Objective& objective = objectiveAt(world, c.arg(0));
    // Each call toggles the ring and stamps the time.
    objective.ring = !objective.ring;
    objective.changeTime = world.levelTime;
    return {};
}

Value objectiveDelete(World& world, CallContext& c) {
    objectiveAt(world, c.arg(0)) = Objective{};
    return {};
}

Value getKeyBinding(World& world, CallContext& c) {
    auto it = world.campaign.keyBindings.find(c.arg(0).toString());
    const std::vector<std::string> none;
    // An unbound command uses an empty list, giving key1 "KEY_UNBOUND", key2 empty and count 0.
    // count is capped at 2.
    const std::vector<std::string>& keys = it == world.campaign.keyBindings.end() ? none : it->second;
    script::ArrayPtr result = world.vm.newArray();
    result->set(script::ArrayKey::ofString("key1"), keys.empty() ? std::string("KEY_UNBOUND") : keys[0]);
    result->set(script::ArrayKey::ofString("key2"), keys.size() < 2 ? std::string() : keys[1]);
    result->set(script::ArrayKey::ofString("count"), static_cast<int32_t>(keys.size() < 2 ? keys.size() : 2));
    return result;
}

Value iPrintLn(World& world, CallContext& c) { return printMessage(world, c, "gm"); }

Value iPrintLnBold(World& world, CallContext& c) { return printMessage(world, c, "gmb"); }

Value cinematic(World& world, CallContext& c) {
    // Ignored while the death screen is open. An optional second argument sets the exit time in
    // seconds.
    if (world.levelEnd.deathScreenOpen) return {};
    if (c.argc > 1) {
        const float seconds = c.arg(1).asFloat();
        if (seconds < 0.0f) throw std::runtime_error("cinematic: negative timeout");
        world.levelEnd.exitTime = roundedMilliseconds(seconds);
    }
    world.levelEnd.cinematic = c.arg(0).toString().substr(0, kMaxLevelNameLength);
    // Marks a victory so runExitFade chooses the victory-screen audio. runExitFade still does
    // nothing unless a level change is already pending.
    world.levelEnd.victoryPending = true;
    runExitFade(world);
    return {};
}

Value changeLevel(World& world, CallContext& c) { return requestLevelChange(world, c, false); }

Value missionSuccess(World& world, CallContext& c) { return requestLevelChange(world, c, true); }

Value missionFailed(World& world, CallContext& c) {
    // Logs every call with a backtrace, even calls that then do nothing.
    world.hooks.print("missionfailed at " + std::to_string(world.levelTime) + " ms from" +
                      world.vm.backtrace(c.thread));
    // Needs a player whose object is not freed. The alive check that changelevel uses is not
    // applied here.
    if (!world.player || world.player->object->freed) return {};
    world.openDeathScreen();
    const LevelChange& change = world.levelEnd.levelChange;
    // A pending level change that is not a restart becomes a reload request at its scheduled due
    // time.
    if (change.pending && !change.restart) world.requestReload(change.dueTime);
    return {};
}

constexpr BuiltinRow kCampaignRows[] = {
    {"objective_add", objectiveAdd},
    {"objective_state", objectiveState},
    {"objective_string", objectiveString},
    {"objective_string_nomessage", objectiveStringNoMessage},
    {"objective_icon", objectiveIcon},
    {"objective_position", objectivePosition},
    {"objective_additionalposition", objectiveAdditionalPosition},
    {"objective_current", objectiveCurrent},
    {"objective_additionalcurrent", objectiveAdditionalCurrent},
    {"objective_ring", objectiveRing},
    {"objective_delete", objectiveDelete},
    {"getkeybinding", getKeyBinding},
    {"iprintln", iPrintLn},
    {"iprintlnbold", iPrintLnBold},
    {"cinematic", cinematic},
    {"changelevel", changeLevel},
    {"missionsuccess", missionSuccess},
    {"missionfailed", missionFailed},
};

}  // namespace

void World::registerCampaignBuiltins() { registerRows(*this, kCampaignRows); }

}  // namespace tlm::game
