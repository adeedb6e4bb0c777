/*
 * Builds a repeatable bot soak world. The map and the multiplayer scripts go into a game folder, a
 * dedicated game starts with sv_maxclients equal to the bot count, and a navigation graph
 * generated over the map also becomes the world's path graph. Bots are then added on one team,
 * each with an objective. frame() runs one bot pass, counts each bot that reached its goal, hands
 * it the next objective and advances level time by 50 ms. The constructor fills reached_ and next_
 * in the order bots are added, while frame() pairs entry i with the i-th entry of the bot system's
 * bot list.
 */
#include "support/bot_soak.hpp"

#include "game/bots/bot_goals.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/bots/nav_generate.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include <stdexcept>
#include <string>

namespace tlm::test {

namespace {

constexpr uint32_t kSoakLadderSurface = 8;
// Radius passed with every goal the soak gives.
constexpr float kSoakGoalRadius = 48.0f;

MapBuilder soakMap() {
    MapBuilder map;
    // Floor slab from z -16 to 0 across the whole area, so walkable height is 0.
    map.box({-640, -512, -16}, {1536, 512, 0});
    // Outer walls.
    map.box({-656, -512, 0}, {-640, 512, 160});
    map.box({1536, -512, 0}, {1552, 512, 160});
    map.box({-640, -528, 0}, {1536, -512, 160});
    map.box({-640, 512, 0}, {1536, 528, 160});
    // Two rooms joined by a doorway.
    map.box({400, -512, 0}, {416, -48, 160});
    map.box({400, 48, 0}, {416, 512, 160});
    // Stairs up to a platform.
    map.stairs({560, -300, 0}, 8, 16.0f, 12.0f, 96.0f);
    // Platform top at 96; objective {800, -300, 96} lies on it. The ledge below is 30 high and
    // holds objective {750, 225, 30}.
    map.box({688, -348, 0}, {880, -252, 96});
    // A ledge that takes a climb.
    map.box({700, 150, 0}, {800, 300, 30});
    // A block with a ladder on its faces.
    const int ladder = map.material("soak/ladder", 1, kSoakLadderSurface);
    // Block 128 high; objective {1164, 264, 128} is the centre of its top.
    map.box({1100, 200, 0}, {1228, 328, 128}, ladder);
    return map;
}

// Twelve spawns alternating left and right of the divider; bot i takes spawn i % 12.
const std::vector<game::Vec3>& soakSpawns() {
    static const std::vector<game::Vec3> spawns{
        {-400, -200, 0}, {1300, 0, 0},   {-400, 200, 0},  {1300, -300, 0}, {-200, 0, 0},   {1000, 0, 0},
        {-500, 0, 0},    {1400, 300, 0}, {-300, -400, 0}, {900, 400, 0},   {-300, 400, 0}, {600, 0, 0},
    };
    return spawns;
}

}  // namespace

// Every bot cycles through these six places.
const std::vector<game::Vec3>& BotSoak::objectives() {
    static const std::vector<game::Vec3> places{
        {-400, 0, 0}, {1300, -200, 0}, {800, -300, 96}, {750, 225, 30}, {1164, 264, 128}, {200, 300, 0},
    };
    return places;
}

BotSoak::BotSoak(int bots) {
    addMpScripts(folder_);
    folder_.addMap("m", soakMap().entities(entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}})).build(),
                   true);
    world_ = std::make_unique<game::World>(folder_.vfs(), "m", true, nullptr);
    game::World& w = *world_;
    // Set before mpStart, so the game starts with one client slot per bot.
    w.cvars["sv_maxclients"] = std::to_string(bots);
    w.mpState->dedicated = true;
    game::mpStart(w, kMpGametype);

    game::BotSystem& system = game::mpBotSystem(w);
    game::NavParams params;
    params.step = 24.0f;
    system.nav = game::generateNavGraph(w.collision, {-640, -512, -32}, {1536, 512, 256},
                                        {{-400, 0, 0}, {1300, 0, 0}}, params);
    w.pathGraph = system.nav->toPathGraph();
    // Fixed random state, so runs repeat.
    w.combat.random.state = 1;

    // Bots of one team in play at their spawn points: they walk and never fight.
    for (int i = 0; i < bots; ++i) {
        const int32_t slot = game::mpAddBot(w, "");
        // mpAddBot returns a negative slot when no client is free.
        if (slot < 0) throw std::runtime_error("bot soak: no free client slot");
        game::MpClient& c = w.mpState->clients[static_cast<size_t>(slot)];
        c.state = 2;
        script::Object& o = *c.player->object;
        o.set("sessionstate", "playing");
        o.set("sessionteam", "allies");
        o.set("health", int32_t{100});
        o.set("origin", soakSpawns()[static_cast<size_t>(i) % soakSpawns().size()]);
        o.set("angles", game::Vec3{});
        // The first objective is i % 6; bot 7 starts at objective 1.
        const size_t first = static_cast<size_t>(i) % objectives().size();
        next_.push_back(first);
        game::mpBotSetGoal(w, slot, objectives()[first], kSoakGoalRadius, false);
    }
    reached_.assign(static_cast<size_t>(bots), 0);
}

BotSoak::~BotSoak() = default;

void BotSoak::frame() {
    game::World& w = *world_;
    game::mpBotsFrame(w);
    const std::vector<game::MpBot>& bots = w.botSystem->bots;
    for (size_t i = 0; i < bots.size() && i < reached_.size(); ++i) {
        if (!bots[i].goalReached) continue;
        ++reached_[i];
        // Even bots step one objective and odd bots two, mod 6; bot 1 starting at 1 goes 1, 3, 5,
        // 1.
        next_[i] = (next_[i] + 1 + i % 2) % objectives().size();
        game::mpBotSetGoal(w, bots[i].client, objectives()[next_[i]], kSoakGoalRadius, false);
    }
    ++frames_;
    // The clock moves after the bot pass, so each pass sees the previous frame's time.
    w.levelTime += 50;
}

BotSoakFigures BotSoak::figures() const {
    const game::BotSystem& system = *world_->botSystem;
    BotSoakFigures f;
    f.frames = frames_;
    f.walkMs = system.walkMs;
    f.stalls = system.stalls.size();
    f.graphEdits = system.graphEdits;
    const game::BotCost cost = game::mpBotCost(*world_);
    f.peakPathSearches = cost.peakPathSearches;
    f.meanPassUs = cost.meanUs;
    f.maxPassUs = cost.maxUs;
    // Watchdog fires and cut-off suicides are summed over all bots.
    for (const game::MpBot& bot : system.bots) {
        f.watchdogFires += bot.stats[game::kStatWatchdogFires];
        f.suicides += bot.stats[game::kStatCutOffSuicides];
    }
    f.objectivesReached = reached_;
    return f;
}

}  // namespace tlm::test
