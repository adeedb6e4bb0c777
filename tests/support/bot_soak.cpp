#include "support/bot_soak.hpp"

#include "game/bots/bot_goals.hpp"
#include "game/bots/bot_move.hpp"
#include "game/bots/bot_paths.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/bots/nav_generate.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace tlm::test {

namespace {

constexpr uint32_t kSoakLadderSurface = 8;
constexpr float kSoakGoalRadius = 48.0f;

MapBuilder soakMap() {
    MapBuilder map;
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
    map.box({688, -348, 0}, {880, -252, 96});
    // A ledge that takes a climb.
    map.box({700, 150, 0}, {800, 300, 30});
    // A block with a ladder on its faces.
    const int ladder = map.material("soak/ladder", 1, kSoakLadderSurface);
    map.box({1100, 200, 0}, {1228, 328, 128}, ladder);
    return map;
}

const std::vector<game::Vec3>& soakSpawns() {
    static const std::vector<game::Vec3> spawns{
        {-400, -200, 0}, {1300, 0, 0},   {-400, 200, 0},  {1300, -300, 0}, {-200, 0, 0},   {1000, 0, 0},
        {-500, 0, 0},    {1400, 300, 0}, {-300, -400, 0}, {900, 400, 0},   {-300, 400, 0}, {600, 0, 0},
    };
    return spawns;
}

}  // namespace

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
    w.spawnMapEntities();
    w.mpState->clients.assign(static_cast<size_t>(bots) + 1, game::MpClient{});

    game::BotSystem& system = game::mpBotSystem(w);
    game::NavParams params;
    params.step = 24.0f;
    system.nav = game::generateNavGraph(w.collision, {-640, -512, -32}, {1536, 512, 256},
                                        {{-400, 0, 0}, {1300, 0, 0}}, params);
    w.pathGraph = system.nav->toPathGraph();
    system.bots.reserve(static_cast<size_t>(bots));

    for (int i = 0; i < bots; ++i) {
        const int32_t slot = i + 1;
        const game::Vec3 spawn = soakSpawns()[static_cast<size_t>(i) % soakSpawns().size()];
        game::Entity* p = w.spawnEntity("player");
        p->isPlayer = true;
        p->object->set("origin", spawn);
        p->object->set("sessionstate", "playing");
        p->object->set("sessionteam", i % 2 == 0 ? "allies" : "axis");
        p->object->set("health", int32_t{100});
        game::MpClient& c = w.mpState->clients[static_cast<size_t>(slot)];
        c.state = 2;
        c.player = p;
        c.name = "bot" + std::to_string(i);
        game::MpBot bot;
        bot.client = slot;
        bot.ps.origin = spawn;
        bot.lifeInit = true;
        bot.progressOrigin = bot.watchOrigin = spawn;
        system.bots.push_back(std::move(bot));
        const size_t first = static_cast<size_t>(i) % objectives().size();
        next_.push_back(first);
        game::mpBotSetGoal(w, slot, objectives()[first], kSoakGoalRadius, false);
    }
    reached_.assign(static_cast<size_t>(bots), 0);
}

BotSoak::~BotSoak() = default;

void BotSoak::frame() {
    game::World& w = *world_;
    game::BotSystem& system = *w.botSystem;
    const auto start = std::chrono::steady_clock::now();
    system.pathSearchesThisFrame = 0;
    ++system.frames;
    for (size_t i = 0; i < system.bots.size(); ++i) {
        game::MpBot& bot = system.bots[i];
        game::Entity* player = game::mpClientEntity(w, bot.client);
        if (!player || !w.isAlive(*player)) continue;
        game::BotMoveFrame frame;
        frame.player = player;
        frame.nav = &*system.nav;
        frame.now = w.levelTime;
        game::mpBotPathPhase(w, bot, frame);
        // Looks where it walks, as the aim phase of a whole bot frame does.
        if (frame.move[0] != 0.0f || frame.move[1] != 0.0f) {
            bot.yaw = std::atan2(frame.move[1], frame.move[0]) / game::kDegToRad;
        }
        if (!game::mpBotMovePhase(w, bot, frame)) continue;
        if (bot.goalReached) {
            ++reached_[i];
            next_[i] = (next_[i] + 1 + i % 2) % objectives().size();
            game::mpBotSetGoal(w, bot.client, objectives()[next_[i]], kSoakGoalRadius, false);
        }
    }
    system.peakPathSearches = std::max(system.peakPathSearches, system.pathSearchesThisFrame);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    ++frames_;
    sumUs_ += us;
    maxUs_ = std::max(maxUs_, us);
    w.levelTime += 50;
}

BotSoakFigures BotSoak::figures() const {
    const game::BotSystem& system = *world_->botSystem;
    BotSoakFigures f;
    f.frames = frames_;
    f.walkMs = system.walkMs;
    f.stalls = system.stalls.size();
    f.graphEdits = system.graphEdits;
    f.peakPathSearches = system.peakPathSearches;
    f.meanPassUs = frames_ == 0 ? 0.0 : sumUs_ / static_cast<double>(frames_);
    f.maxPassUs = maxUs_;
    for (const game::MpBot& bot : system.bots) {
        f.watchdogFires += bot.stats[game::kStatWatchdogFires];
        f.suicides += bot.stats[game::kStatCutOffSuicides];
    }
    f.objectivesReached = reached_;
    return f;
}

}  // namespace tlm::test
