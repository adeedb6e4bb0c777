/*
 * Runs the demo deathmatch on a dedicated host with no network. The constructor mounts the shared
 * demo game, wires the host, console and networked game together, runs the server configs and
 * loads the demo map. Each frame() runs one 50 ms game frame, then does the host's follow-up work
 * and rotates the map when the match has ended. After every new map load, the new world's print
 * hook is replaced so lines are counted rather than shown. queues() reports the current world's
 * queue sizes against their bounds.
 */
#include "support/demo_soak.hpp"

#include "game/killcam/archive_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapons_state.hpp"
#include "game/world/world.hpp"
#include "net/server_console.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/records.hpp"
#include "netgame/world_game.hpp"
#include "support/demo_game.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace tlm::test {

namespace {

// Both the bot limit and the host's client slots.
constexpr int kDemoSlots = 8;
// High enough that no match ends on score.
constexpr int kNoScoreLimit = 1000000;

}  // namespace

// navCache_ is the first member, so it is constructed before the map loads below.
DemoSoak::DemoSoak(int bots, bool oneMatch) : navCache_("TLM_NAV_CACHE", sharedDemoGame().navCache.string()) {
    if (bots < 1 || bots > kDemoSlots) throw std::invalid_argument("demo soak: 1 to 8 bots");
    vfs_.mountDirectory(sharedDemoGame().game, "english");
    host_ = std::make_unique<netgame::Dedicated>(vfs_);
    console_ = std::make_unique<net::ServerConsole>(*host_);
    game_ = std::make_unique<netgame::WorldGame>(nullptr, "", "", 0, kDemoSlots);
    console_->output = [](const std::string&) {};
    // The configs run first, so the oneMatch overrides set after them take precedence over their
    // values.
    console_->execute("exec default_mp.cfg");
    console_->execute("exec config_mp_server.cfg");
    if (oneMatch) {
        console_->cvars["scr_dm_scorelimit"] = std::to_string(kNoScoreLimit);
        console_->cvars["scr_dm_timelimit"] = "0";
    }
    // The hooks are set to no-ops, and every ping reads as 0.
    game_->serverCommandHook = [](int32_t, const std::string&) {};
    game_->pingHook = [](int32_t) { return 0; };
    game_->restartHook = [] {};
    // The host is wired to the console and game before loadMap, which needs them.
    host_->console = console_.get();
    host_->game = game_.get();
    host_->maxClients = kDemoSlots;
    host_->bots = bots;
    if (!host_->loadMap(kDemoMap)) throw std::runtime_error("demo soak: the demo map did not load");
    // The world only exists after a successful load, so its hook is set here.
    quietWorld();
}

// Members are destroyed in reverse order (game_, then console_, then host_); resetting host_ first
// turns that around for the world.
DemoSoak::~DemoSoak() {
    // The world goes before the networked game and the console that it is bound to.
    host_.reset();
}

uint64_t DemoSoak::mapLoads() const { return host_->mapLoads; }

game::World& DemoSoak::world() { return *host_->world; }

// Remembers which load it hooked, so frame() can tell when a rotation has made a new world. The
// spaces around "killed" keep the word from matching inside longer words.
void DemoSoak::quietWorld() {
    quietLoad_ = host_->mapLoads;
    host_->world->hooks.print = [this](const std::string& text) {
        ++printed_;
        if (text.find(" killed ") != std::string::npos) ++kills_;
    };
}

// As the host loop runs it: the frame, the local queues emptied, the script errors
// reported, the rotation when the match is over.
void DemoSoak::frame() {
    game_->runFrame(50);
    game::World& w = *host_->world;
    netgame::clearLocalQueues(w);
    netgame::printScriptErrors(w);
    // mapRotate may replace the world, so `w` is not used after this line and the checks read
    // host_->world again.
    if (w.mpState && w.mpState->levelEnded) console_->mapRotate();
    if (!host_->world) throw std::runtime_error("demo soak: the map rotation left no world");
    // A new load means a new world whose print hook is not yet set.
    if (host_->mapLoads != quietLoad_) quietWorld();
    ++frames_;
}

// Assumes mpState is set. For knockbacks it reports the largest per-client queue. The bound on
// netgame events is the inclusive count of wire ids from kWireFirstOther to kWireLastOther.
std::vector<QueueSize> DemoSoak::queues() const {
    const game::World& w = *host_->world;
    const game::Outbox& out = w.outbox;
    const game::MpState& mp = *w.mpState;
    size_t knockbacks = 0;
    for (const game::MpClient& client : mp.clients) knockbacks = std::max(knockbacks, client.knockbacks.size());
    return {
        {"outbox fxEvents", out.fxEvents.size(), game::kMaxFxEvents},
        {"outbox tracerEvents", out.tracerEvents.size(), game::kMaxFxEvents},
        {"outbox knockbackHits", out.knockbackHits.size(), game::kMaxKnockbackHits},
        {"outbox clientCommands", out.clientCommands.size(), game::kMaxClientCommands},
        {"outbox localChat", out.localChat.size(), game::kMaxLocalChat},
        {"outbox earthquakes", out.earthquakes.size(), game::kMaxEarthquakeEvents},
        {"weapons pickupEvents", w.weapons.pickupEvents.size(), game::kMaxPickupEvents},
        {"weapons droppedWeapons", w.weapons.droppedWeapons.size(), game::kMaxDroppedWeapons},
        {"weapons loadoutLog", w.weapons.loadoutLog.size(), game::kMaxLoadoutLog},
        {"mp logLines", mp.logLines.size(), game::kMaxLogLines},
        {"mp printLines", mp.printLines.size(), game::kMaxForwardQueue},
        {"mp chatLines", mp.chatLines.size(), game::kMaxForwardQueue},
        {"mp clientCommands", mp.clientCommands.size(), game::kMaxForwardQueue},
        {"mp localSounds", mp.localSounds.size(), game::kMaxForwardQueue},
        {"mp explosions", mp.explosions.size(), game::kMaxForwardQueue},
        {"mp netObituaries", mp.netObituaries.size(), game::kMaxForwardQueue},
        {"mp hudObituaries", mp.hudObituaries.size(), game::kMaxHudObituaries},
        {"mp statusIcons", mp.statusIcons.size(), game::kMaxStatusIcons},
        {"mp pendingEvents", mp.pendingEvents.size(), 0},  // moved to the archive by the end of each frame
        {"mp archive frames", mp.archive.frames.size(), static_cast<size_t>(game::kArchiveFrames)},
        {"mp client knockbacks", knockbacks, game::kMaxKnockbackHits},
        {"script errors", w.vm.errors.size(), script::kMaxScriptErrors},
        {"netgame events", game_->events.size(),
         static_cast<size_t>(netgame::kWireLastOther - netgame::kWireFirstOther + 1)},
    };
}

// The second field of /proc/self/statm is the resident page count, which is multiplied by the page
// size; if the file cannot be opened or two numbers are not read, it returns 0.
size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long pages = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &pages, &resident);
    std::fclose(f);
    if (read != 2) return 0;
    return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace tlm::test
