/*
 * Decides what each bot pursues and which weapon it answers in a menu, and gives the scripts their
 * bot goal controls. A goal set by a script wins over everything else. Without one, mpBotObjective
 * gives the bot a rank among the same-team bots with lower client numbers, turns that rank into a
 * role, and hands off to the sd, hq or ctf chooser; these read script state from game and level
 * and the entities found by targetname. The setters change every bot of a client, and setting or
 * clearing a goal also drops each bot's path.
 */
#include "game/bots/bot_goals.hpp"

#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/bots/weapon_classes.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <functional>
#include <stdexcept>
#include <vector>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// Used when botsetgoal gets no numeric radius, and restored when a goal is cleared.
constexpr float kDefaultGoalRadius = 64.0f;
// Radius of a radio whose "radius" is not a number.
constexpr float kDefaultRadioRadius = 120.0f;


// Calls `change` for every bot of the client.
void forBotsOf(World& world, int32_t client, const std::function<void(MpBot&)>& change) {
    // Without a bot system there are no bots, so every setter built on this does nothing.
    if (!world.botSystem) return;
    for (MpBot& bot : world.botSystem->bots) {
        if (bot.client == client) change(bot);
    }
}

// An entity number of -1 marks an origin goal, since mpBotObjective tests goalEntity < 0. Clearing
// the path keeps a bot from following a route planned for the old goal.
void setGoal(World& world, int32_t client, bool set, const Vec3& origin, int32_t entity, float radius, bool use) {
    forBotsOf(world, client, [&](MpBot& bot) {
        bot.goalSet = set;
        bot.goalOrigin = origin;
        bot.goalEntity = entity;
        bot.goalRadius = radius;
        bot.goalUse = use;
        bot.path.clear();
    });
}

// A linear scan in entityIndex.live order that skips freed objects. The callers take element 0, so
// that order decides which flag or trigger is used.
std::vector<Entity*> entitiesNamed(const World& world, std::string_view targetname) {
    std::vector<Entity*> found;
    for (Entity* e : world.entityIndex.live) {
        if (!e->object->freed && e->object->get("targetname").toString() == targetname) found.push_back(e);
    }
    return found;
}

// The fields follow BotObjective's declaration order: valid, origin, radius, hold, trigger, label.
// The result is always valid.
BotObjective objective(std::string label, const Vec3& origin, float radius, bool hold = false,
                       Entity* trigger = nullptr) {
    return {true, origin, radius, hold, trigger, std::move(label)};
}

// Counts only bots, not human players, that have a lower client number and a player on the same
// team. For example, allied bots at clients 2, 5 and 7 get 0, 1 and 2. A bot without a player
// entity is not counted.
int32_t teammateIndex(const World& world, const MpBot& self, const std::string& team) {
    int32_t index = 0;
    for (const MpBot& other : world.botSystem->bots) {
        if (&other == &self || other.client >= self.client) continue;
        const Entity* player = mpClientEntity(world, other.client);
        if (player && player->object->get("sessionteam").toString() == team) ++index;
    }
    return index;
}

// The team attacks when the game's "attackers" equals it. Once the bomb is planted and a
// bombtrigger exists, attackers guard within 300 and defenders hold use on the trigger itself
// (radius 0). If the bomb is planted but no trigger exists, the code falls through to the zone
// choice.
BotObjective sdObjective(World& world, const std::string& team, const std::string& role, int32_t mate) {
    const bool attacking = world.vm.game->get("attackers").toString() == team;
    const bool planted = world.vm.level->get("bombplanted").truthy();
    const std::vector<Entity*> zones = entitiesNamed(world, "bombzone");
    const std::vector<Entity*> triggers = entitiesNamed(world, "bombtrigger");
    if (planted && !triggers.empty()) {
        const Vec3 at = mpEntityCenter(world, *triggers[0]);
        return attacking ? objective("guard bomb", at, 300.0f) : objective("defuse", at, 0.0f, true, triggers[0]);
    }
    if (zones.empty()) return {};
    // mate is never negative, so the modulo spreads teammates over the zones. With two zones,
    // mates 0, 1 and 2 go to zones 0, 1 and 0.
    Entity* zone = zones[static_cast<size_t>(mate) % zones.size()];
    const Vec3 at = mpEntityCenter(world, *zone);
    if (!attacking) return objective("guard zone", at, 400.0f);
    // Only attackers with role "attack" plant. Other attackers, such as defend-role ones, push to
    // within 600 of the zone.
    return role == "attack" ? objective("plant", at, 0.0f, true, zone) : objective("push zone", at, 600.0f);
}

// Only the first radio entry that is an object and not hidden counts, because the loop returns on
// it. Defenders of their own radio keep a wide radius of 2r. Every other case gets 0.6r; with r =
// 120 that is 240 against 72.
BotObjective hqObjective(World& world, const std::string& team, const std::string& role) {
    const Value radios = world.vm.level->get("radio");
    if (!radios.is<script::ArrayPtr>()) return {};
    for (const auto& [key, value] : radios.get<script::ArrayPtr>()->entries) {
        if (!value.is<script::ObjectPtr>()) continue;
        const script::Object& radio = *value.asObject();
        if (radio.get("hidden").truthy()) continue;
        const Value radiusValue = radio.get("radius");
        const float r = radiusValue.isNumber() ? radiusValue.asFloat() : kDefaultRadioRadius;
        const bool ours = radio.get("team").toString() == team;
        const float radius = role == "defend" && ours ? 2.0f * r : 0.6f * r;
        return objective(ours ? "hold radio" : "take radio", vectorOr0(radio.get("origin")), radius);
    }
    return {};
}

// The player of the first slot in use that carries the flag.
const Entity* flagCarrier(const World& world, const Entity& flag) {
    const Value flagValue(flag.object);
    for (const MpClient& client : world.mpState->clients) {
        if (client.state != 0 && client.player && client.player->object->get("flag") == flagValue) {
            return client.player;
        }
    }
    return nullptr;
}

// A player whose "flag" is defined goes to its own flag's home to capture. Attackers otherwise
// escort whoever carries the enemy flag, or go to take that flag. Defenders guard their flag while
// it is at base, chase its carrier, or go to the dropped flag to return it.
BotObjective ctfObjective(World& world, const Entity& player, const std::string& team, const std::string& role) {
    const std::vector<Entity*> own = entitiesNamed(world, team == "allies" ? "allied_flag" : "axis_flag");
    const std::vector<Entity*> enemy = entitiesNamed(world, team == "allies" ? "axis_flag" : "allied_flag");
    if (own.empty() || enemy.empty()) return {};
    const script::Object& ownFlag = *own[0]->object;
    if (!player.object->get("flag").isUndefined()) {
        return objective("capture", vectorOr0(ownFlag.get("home_origin")), 8.0f);
    }
    if (role == "attack") {
        if (const Entity* carrier = flagCarrier(world, *enemy[0])) {
            return objective("escort", vectorOr0(carrier->object->get("origin")), 200.0f);
        }
        return objective("take flag", vectorOr0(enemy[0]->object->get("origin")), 8.0f);
    }
    if (ownFlag.get("atbase").truthy()) return objective("guard flag", vectorOr0(ownFlag.get("home_origin")), 350.0f);
    if (const Entity* carrier = flagCarrier(world, *own[0])) {
        return objective("chase carrier", vectorOr0(carrier->object->get("origin")), 0.0f);
    }
    return objective("return flag", vectorOr0(ownFlag.get("origin")), 8.0f);
}

// The bot of the player that self holds; throws "not a bot" otherwise.
int32_t botSelf(World& world, const Value& self) {
    const Entity* e = world.entityOf(self);
    const int32_t client = e ? mpClientOf(world, e) : -1;
    if (client < 0 || !mpIsBot(world, client)) throw std::runtime_error("not a bot");
    return client;
}

// Unlike the other builtins this never throws. It returns 1 or 0 for any self.
Value isBot(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.self);
    const int32_t client = e ? mpClientOf(world, e) : -1;
    return Value(int32_t{client >= 0 && mpIsBot(world, client) ? 1 : 0});
}

// An entity argument is checked before a vector, so an entity goal wins. A truthy third argument
// turns the goal into one that is used by holding the use button.
Value botSetGoal(World& world, CallContext& c) {
    const int32_t client = botSelf(world, c.self);
    const float radius = c.arg(1).isNumber() ? c.arg(1).asFloat() : kDefaultGoalRadius;
    const bool use = c.arg(2).truthy();
    if (const Entity* target = world.entityOf(c.arg(0))) {
        mpBotSetGoalEntity(world, client, target->number, radius, use);
    } else if (c.arg(0).is<Vec3>()) {
        mpBotSetGoal(world, client, c.arg(0).asVector(), radius, use);
    } else {
        throw std::runtime_error("botsetgoal: an origin or an entity");
    }
    return {};
}

Value botClearGoal(World& world, CallContext& c) {
    mpBotClearGoal(world, botSelf(world, c.self));
    return {};
}

Value botSetRole(World& world, CallContext& c) {
    mpBotSetRole(world, botSelf(world, c.self), c.arg(0).toString());
    return {};
}

Value botSetWeaponClass(World& world, CallContext& c) {
    mpBotSetWeaponClass(world, botSelf(world, c.self), c.arg(0).toString());
    return {};
}

// The script names are bound by registerBotGoalBuiltins.
constexpr BuiltinRow kGoalRows[] = {
    {"isbot", isBot},
    {"botsetgoal", botSetGoal},
    {"botcleargoal", botClearGoal},
    {"botsetrole", botSetRole},
    {"botsetweaponclass", botSetWeaponClass},
};

}  // namespace

// If the menu allows nothing, the answer is the menu's first offered weapon, or "thompson_mp" when
// it offers none. The wished class is the bot's own class, else the bot_weaponclass cvar. An empty
// class, "any", or a class that no allowed weapon matches leaves all allowed weapons as
// candidates. The draw advances the generator even when there is one candidate; with 3 candidates,
// a draw of 7 picks index 1.
std::string mpBotPickWeapon(World& world, const MpBot& bot, std::string_view menu) {
    const std::vector<std::string> allowed = mpAllowedWeapons(world, menu);
    if (allowed.empty()) {
        const std::vector<std::string> offered = mpMenuWeapons(menu);
        return offered.empty() ? "thompson_mp" : offered.front();
    }
    std::string wish = bot.weaponClass;
    if (wish.empty()) {
        if (const auto it = world.cvars.find("bot_weaponclass"); it != world.cvars.end()) wish = it->second;
    }
    std::vector<std::string> candidates;
    if (!wish.empty() && wish != "any") {
        for (const std::string& weapon : allowed) {
            if (mpWeaponClass(world, weapon) == wish) candidates.push_back(weapon);
        }
    }
    if (candidates.empty()) candidates = allowed;
    const int32_t draw = world.combat.random.draw();
    return candidates[static_cast<size_t>(draw) % candidates.size()];
}

// Only a string model of the form "*N" with N inside modelBounds moves the point. For origin
// (100,0,0), mins (-10,-20,0) and maxs (30,20,64), the result is (110,0,0).
Vec3 mpEntityCenter(const World& world, const Entity& entity) {
    Vec3 center = vectorOr0(entity.object->get("origin"));
    const Value model = entity.object->get("model");
    if (!model.is<std::string>()) return center;
    const std::string name = model.toString();
    if (name.size() < 2 || name[0] != '*') return center;
    // A negative number names no model.
    const int32_t n = textToInt(name.substr(1));
    if (n < 0 || static_cast<size_t>(n) >= world.modelBounds.size()) return center;
    const auto& [mins, maxs] = world.modelBounds[static_cast<size_t>(n)];
    return add(center, Vec3{(mins[0] + maxs[0]) / 2.0f, (mins[1] + maxs[1]) / 2.0f, mins[2]});
}

// An entity goal follows the entity's current center on every call, and becomes invalid once the
// entity is gone or freed. Its trigger is set only for a goal that is used.
BotObjective mpBotObjective(World& world, const MpBot& bot, const Entity& player) {
    if (bot.goalSet) {
        if (bot.goalEntity < 0) return objective("goal", bot.goalOrigin, bot.goalRadius, bot.goalUse);
        Entity* target = world.entityByNumber(bot.goalEntity);
        if (!target || target->object->freed) return {};
        return objective("goal", mpEntityCenter(world, *target), bot.goalRadius, bot.goalUse,
                         bot.goalUse ? target : nullptr);
    }
    const std::string team = player.object->get("sessionteam").toString();
    // This check must come before teammateIndex, which dereferences botSystem without checking it.
    if ((team != "allies" && team != "axis") || !world.mpState || !world.botSystem) return {};
    const int32_t mate = teammateIndex(world, bot, team);
    std::string role = bot.role;
    // An automatic role alternates by rank, so ranks 0, 1, 2 get attack, defend, attack. "hunt"
    // gets no objective at all.
    if (role.empty() || role == "auto") role = mate % 2 == 1 ? "defend" : "attack";
    if (role == "hunt") return {};
    const std::string& gametype = world.mpState->gametype;
    if (gametype == "sd") return sdObjective(world, team, role, mate);
    if (gametype == "hq") return hqObjective(world, team, role);
    if (gametype == "ctf") return ctfObjective(world, player, team, role);
    return {};
}

void mpBotSetGoal(World& world, int32_t client, const Vec3& origin, float radius, bool use) {
    setGoal(world, client, true, origin, -1, radius, use);
}

void mpBotSetGoalEntity(World& world, int32_t client, int32_t entityNumber, float radius, bool use) {
    setGoal(world, client, true, {}, entityNumber, radius, use);
}

// Sets goalSet to false, the entity to -1 and the radius back to the default, and drops the path.
void mpBotClearGoal(World& world, int32_t client) { setGoal(world, client, false, {}, -1, kDefaultGoalRadius, false); }

// Without a bot system it returns before validating, so a bad role only throws when bots exist.
void mpBotSetRole(World& world, int32_t client, const std::string& role) {
    if (!world.botSystem) return;
    if (role != "auto" && role != "attack" && role != "defend" && role != "hunt") {
        throw std::runtime_error("bot role must be auto, attack, defend or hunt");
    }
    forBotsOf(world, client, [&role](MpBot& bot) { bot.role = role; });
}

// The class is not validated; mpBotPickWeapon falls back to all allowed weapons when nothing
// matches it.
void mpBotSetWeaponClass(World& world, int32_t client, const std::string& cls) {
    forBotsOf(world, client, [&cls](MpBot& bot) { bot.weaponClass = cls; });
}

// Returns the goalText of the first bot of the client. It is empty when there is no such bot or no
// bot system.
std::string mpBotObjectiveName(const World& world, int32_t client) {
    if (!world.botSystem) return {};
    for (const MpBot& bot : world.botSystem->bots) {
        if (bot.client == client) return bot.goalText;
    }
    return {};
}

void registerBotGoalBuiltins(World& world) { registerRows(world, kGoalRows); }

}  // namespace tlm::game
