/*
 * Keeps the world's bot records in a vector owned by a BotSystem that is made on first need, and
 * runs them once per multiplayer frame. mpAddBot connects a client slot and appends a record.
 * mpKickBot disconnects the slot and erases the record at once, but while mpBotsFrame's pass runs
 * it only marks the record with kKickedBot, and PassMark's destructor drops it when the pass ends.
 * The pass reserves spare capacity first, so records that scripts add during it never reallocate
 * the vector under a running bot frame.
 */
#include "game/bots/bots.hpp"

#include "game/bots/bot_frame.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <chrono>

namespace tlm::game {

namespace {

// Spare capacity: the first add reserves this many records, and each pass reserves this many
// beyond its bot count, which bounds how many bots one pass can add.
constexpr size_t kReservedBots = 64;

// Marks the bot pass while it runs; the records kicked during it go at its end.
class PassMark {
public:
    explicit PassMark(BotSystem& system) : system_(system) { system_.inPass = true; }
    // Erasing only here, after the loop, is what lets mpKickBot leave marked records in place
    // while frames still index the vector.
    ~PassMark() {
        system_.inPass = false;
        std::erase_if(system_.bots, [](const MpBot& bot) { return bot.client == kKickedBot; });
    }
    PassMark(const PassMark&) = delete;
    PassMark& operator=(const PassMark&) = delete;

private:
    BotSystem& system_;
};

// Returns the first matching record; a missing bot system or a negative client gives null without
// scanning.
const MpBot* findBot(const World& world, int32_t client) {
    if (!world.botSystem || client < 0) return nullptr;
    for (const MpBot& bot : world.botSystem->bots) {
        if (bot.client == client) return &bot;
    }
    return nullptr;
}

// A slot counts as free when it has no client record or its state is 0.
bool slotFree(const World& world, int32_t client) {
    const MpClient* c = mpClient(world, client);
    return !c || c->state == 0;
}

// Script builtin: adds a bot with a generated name and returns its player entity's object, or an
// empty value when no bot was added or the slot has no entity.
script::Value addTestClient(World& world, script::CallContext&) {
    const int32_t slot = mpAddBot(world, "");
    Entity* player = slot < 0 ? nullptr : mpClientEntity(world, slot);
    if (!player) return {};
    return script::Value(player->object);
}

constexpr BuiltinRow kBotRows[] = {
    {"addtestclient", addTestClient},
};

}  // namespace

BotSystem& mpBotSystem(World& world) {
    if (!world.botSystem) world.botSystem = std::make_shared<BotSystem>();
    return *world.botSystem;
}

void mpSetBotSkill(World& world, int32_t level) { mpBotSystem(world).defaultSkill = clampSkill(level); }

int32_t mpAddBot(World& world, const std::string& name) {
    if (!world.isMultiplayer()) return -1;
    BotSystem& system = mpBotSystem(world);
    // During the pass a running frame holds a record: the table may not move.
    if (system.inPass && system.bots.size() == system.bots.capacity()) return -1;
    // The counter goes into the name before connecting but advances only on success, so with
    // counter 3 a failed call tries bot3 and the next call tries bot3 again.
    const std::string botName = name.empty() ? "bot" + std::to_string(system.nameCounter) : name;
    const int32_t slot = mpConnect(world, botName);
    if (slot < 0) return -1;
    ++system.nameCounter;
    if (system.bots.capacity() < kReservedBots) system.bots.reserve(kReservedBots);
    MpBot bot;
    bot.client = slot;
    bot.skill = system.defaultSkill;
    system.bots.push_back(std::move(bot));
    return slot;
}

void mpKickBot(World& world, int32_t client) {
    if (!mpIsBot(world, client)) return;
    mpDisconnect(world, client);
    BotSystem& system = *world.botSystem;
    // Outside a pass no frame holds a record, so every record of this client is erased now.
    if (!system.inPass) {
        std::erase_if(system.bots, [client](const MpBot& bot) { return bot.client == client; });
        return;
    }
    // The pass may be running this bot's frame: its record loses its client and goes when
    // the pass ends.
    for (MpBot& bot : system.bots) {
        if (bot.client == client) bot.client = kKickedBot;
    }
}

bool mpIsBot(const World& world, int32_t client) { return findBot(world, client) != nullptr; }

MpBot* mpBot(World& world, int32_t client) { return const_cast<MpBot*>(findBot(world, client)); }

// Unlike findBot, this keeps scanning to the last match and does not reject negative clients.
const MpBot* mpLastBot(const World& world, int32_t client) {
    if (!world.botSystem) return nullptr;
    const MpBot* last = nullptr;
    for (const MpBot& bot : world.botSystem->bots) {
        if (bot.client == client) last = &bot;
    }
    return last;
}

const BotStats* mpBotStats(const World& world, int32_t client) {
    const MpBot* bot = findBot(world, client);
    return bot ? &bot->stats : nullptr;
}

void mpBotSetCombat(World& world, int32_t client, bool on) {
    if (MpBot* bot = mpBot(world, client)) bot->combat = on;
}

void mpBotSetSkill(World& world, int32_t client, int32_t level) {
    if (MpBot* bot = mpBot(world, client)) bot->skill = clampSkill(level);
}

std::string mpBotDescribe(const World& world, int32_t client) {
    const MpBot* bot = findBot(world, client);
    if (!bot) return {};
    std::string text = "bot " + std::to_string(bot->client) + " skill " + botSkill(bot->skill).name + " enemy " +
                       std::to_string(bot->enemy);
    if (bot->enemyVisible) text += " visible";
    text += " path " + std::to_string(bot->pathIndex) + "/" + std::to_string(bot->path.size());
    text += " clip " + std::to_string(bot->clip) + " shots " + std::to_string(bot->shots);
    text += " hits " + std::to_string(bot->stats[kStatHits]) + " kills " + std::to_string(bot->stats[kStatKills]);
    text += " grenades " + std::to_string(bot->stats[kStatGrenades]) + " stuck " + std::to_string(bot->stuck);
    if (!bot->goalText.empty()) text += " objective " + bot->goalText;
    if (bot->goalReached) text += " goal reached";
    return text;
}

BotCost mpBotCost(const World& world) {
    if (!world.botSystem) return {};
    const BotSystem& s = *world.botSystem;
    // Mean pass time in microseconds, 0 before any pass: 300 summed over 3 passes gives 100.
    const double mean = s.frames == 0 ? 0.0 : s.sumFrameUs / static_cast<double>(s.frames);
    return {s.lastFrameUs, s.maxFrameUs, mean, s.peakPathSearches, s.frames};
}

const std::vector<BotStall>& mpBotStalls(const World& world) {
    static const std::vector<BotStall> kNone;
    return world.botSystem ? world.botSystem->stalls : kNone;
}

int64_t mpBotWalkMs(const World& world) { return world.botSystem ? world.botSystem->walkMs : 0; }

void mpBotsFrame(World& world) {
    if (!world.botSystem || world.botSystem->bots.empty()) return;
    BotSystem& system = *world.botSystem;
    const auto start = std::chrono::steady_clock::now();
    const auto gone = [&world](const MpBot& bot) { return bot.client == kKickedBot || slotFree(world, bot.client); };
    // Records marked as kicked, and bots whose slot was freed elsewhere, go before any frame runs.
    std::erase_if(system.bots, gone);
    system.pathSearchesThisFrame = 0;
    ++system.frames;
    // A bot's frame may run scripts that add or kick bots: added ones run in this pass too,
    // kicked ones keep their place until it ends, so no running frame loses its record.
    system.bots.reserve(system.bots.size() + kReservedBots);
    {
        const PassMark mark(system);
        // size() is read again on each step, which gives records appended by a frame their turn.
        for (size_t i = 0; i < system.bots.size(); ++i) {
            if (system.bots[i].client != kKickedBot) mpBotFrame(world, system.bots[i]);
        }
    }
    system.peakPathSearches = std::max(system.peakPathSearches, system.pathSearchesThisFrame);
    // The timing includes the cleanup at the start and PassMark's erase at the end, converted from
    // nanoseconds to microseconds.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const double us = static_cast<double>(elapsed.count()) / 1000.0;
    system.lastFrameUs = us;
    system.maxFrameUs = std::max(system.maxFrameUs, us);
    system.sumFrameUs += us;
}

void registerBotBuiltins(World& world) { registerRows(world, kBotRows); }

}  // namespace tlm::game
