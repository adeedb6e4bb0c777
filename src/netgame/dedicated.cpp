/*
 * Runs a map without a local player. loadMap checks the map and gametype files, builds a new world
 * with its sound alias table and applies server limits and console settings. It then swaps the
 * world in and reconnects existing clients through the game and server objects. The console-facing
 * methods translate between world client numbers and server slots using the game's client map.
 * InputLines and pumpInput read console input from a file descriptor without blocking, splitting
 * it into lines and dropping lines that grow too long.
 */
#include "netgame/dedicated.hpp"

#include "audio/sound_aliases.hpp"
#include "fs/vfs.hpp"
#include "game/bots/bots.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "net/server.hpp"
#include "net/server_console.hpp"
#include "netgame/world_game.hpp"
#include "util/private_setting.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

namespace tlm::netgame {

std::atomic<bool> gSignalQuit{false};

// Does nothing but store the flag, with release order so a reader using acquire sees it.
extern "C" void onSignal(int) { gSignalQuit.store(true, std::memory_order_release); }

namespace {

int64_t dedicatedNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Folds only ASCII letters; other bytes must match exactly.
bool dedicatedIeq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Accepts 1 to 63 bytes of letters, digits, '_' and '-'. Since '.' and '/' are refused, a name put
// into a path like maps/mp/<name>.d3dbsp cannot add a directory or extension.
bool plainGameName(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

// Replaces control bytes and 127 with '?' so echoed text carries no terminal control sequences
// into the output.
std::string shownText(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return text;
}

// Empties the event queues and pickup events; called after start-up and after each bot frame so
// events from those frames are not kept.
void clearLocalQueues(game::World& world) {
    game::Outbox& out = world.outbox;
    out.fxEvents.clear();
    out.tracerEvents.clear();
    out.knockbackHits.clear();
    out.clientCommands.clear();
    out.localChat.clear();
    out.earthquakes.clear();
    world.weapons.pickupEvents.clear();
    if (world.mpState) world.mpState->hudObituaries.clear();
}

void printScriptErrors(game::World& world) {
    for (const std::string& error : world.vm.errors) std::fprintf(stderr, "script error: %s\n", error.c_str());
    world.vm.errors.clear();
}

Dedicated::Dedicated(const fs::Vfs& files) : vfs(files) {}

Dedicated::~Dedicated() {
    // The alias table answers the world's hooks: the world goes first.
    world.reset();
    soundAliases.reset();
}

// Output goes to the print hook when one is set, otherwise to stdout without adding a newline.
void Dedicated::say(const std::string& line) {
    if (print) {
        print(line);
    } else {
        std::fputs(line.c_str(), stdout);
    }
}

bool Dedicated::running() { return world != nullptr; }

std::string Dedicated::mapName() { return currentMap; }

bool Dedicated::mapExists(const std::string& name) {
    return plainGameName(name) && vfs.exists("maps/mp/" + name + ".d3dbsp");
}

bool Dedicated::loadMap(const std::string& name) {
    if (!mapExists(name)) return false;
    std::string gametype = console ? console->cvar("g_gametype") : std::string();
    // No console, or an empty or "random" g_gametype in any case, becomes "dm".
    if (gametype.empty() || dedicatedIeq(gametype, "random")) gametype = "dm";
    if (!plainGameName(gametype) || !vfs.exists("maps/mp/gametypes/" + gametype + ".gsc")) {
        // The setting may come from the remote console.
        say("Can't find gametype " + shownText(gametype) + "\n");
        return false;
    }
    // The normalised name is written back so the console shows the gametype actually loaded.
    if (console) console->cvars["g_gametype"] = gametype;
    say("------ Server Initialization ------\nServer: " + name + " (" + gametype + ")\n");

    std::unique_ptr<game::World> fresh;
    std::unique_ptr<audio::SoundAliases> aliases;
    // Everything up to mpStart builds into locals, so a throw returns false with the current
    // world, aliases and map name untouched.
    try {
        fresh = std::make_unique<game::World>(vfs, name, true, nullptr);
        fresh->hooks.print = [this](const std::string& text) { say("[script] " + text + "\n"); };
        fresh->vm.loopBudget = 200000;
        aliases = std::make_unique<audio::SoundAliases>();
        aliases->load(vfs, name, false, "all_mp");
        const audio::SoundAliases* table = aliases.get();
        // The hook keeps a raw pointer to the alias table, which is why a world must be destroyed
        // before its table.
        fresh->hooks.soundExists = [table](const std::string& alias) { return table->exists(alias); };

        DedicatedSettings limits = settings;
        // Only "sd" keeps its round limit; other gametypes pass -1.
        if (gametype != "sd") limits.roundLimit = -1;
        CvarList pairs;
        // The limit cvars are copied to the console only when serverLimitCvars returns an empty
        // result.
        if (serverLimitCvars(limits, gametype, pairs).empty() && console) {
            for (const auto& [key, value] : pairs) console->cvars[key] = value;
        }
        if (console) {
            for (const auto& [key, value] : console->cvars) {
                // Private settings stay out of the world; mapname and g_gametype are set after the
                // copy so console values cannot override them.
                if (!util::privateSetting(key)) fresh->cvars[key] = value;
            }
        }
        fresh->cvars["mapname"] = name;
        fresh->cvars["g_gametype"] = gametype;
        fresh->mpState->dedicated = true;
        game::mpStart(*fresh, gametype);
        clearLocalQueues(*fresh);
    } catch (const std::exception& e) {
        // The running world stays.
        std::fprintf(stderr, "map load failed: %s\n", e.what());
        return false;
    }
    ++mapLoads;
    // Unbind the old world before it goes.
    std::unique_ptr<game::World> old = std::move(world);
    world = std::move(fresh);
    // The game drops its pointer before the old world is freed and is rebound by setWorld further
    // down.
    if (game) game->world = nullptr;
    old.reset();
    // The aliases are replaced only after the old world, whose soundExists hook points at the old
    // table, is gone.
    soundAliases = std::move(aliases);
    currentMap = name;
    currentGametype = gametype;
    if (console) console->cvars["mapname"] = name;

    // 1 to 255 and never the previous id: a client that lost its gamestate notices the change.
    const int32_t previous = server ? server->serverId : (game ? game->serverId : 0);
    // With previous 5 and a clock of 1000 ms, (5 + 1000 + 1) % 256 is 238. With previous 7 and 255
    // ms, the sum wraps to 7, so the fallback gives 7 % 255 + 1 = 8.
    int32_t serverId = static_cast<int32_t>((previous + dedicatedNowMs() + 1) % 256);
    if (serverId == 0 || serverId == previous) serverId = previous % 255 + 1;

    if (game) {
        game->setWorld(world.get(), name, gametype, serverId);
        game->hostName = hostname();
    }
    if (server) {
        server->connectionless.info.mapname = name;
        server->connectionless.info.gametype = gametype;
        server->connectionless.info.hostname = hostname();
        server->newMap(serverId);
        if (game) {
            // Every occupied slot is connected again into the new world with its stored userinfo.
            for (int32_t slot = 0; slot < static_cast<int32_t>(server->clients.size()); ++slot) {
                net::Server::Client& client = server->clients[size_t(slot)];
                if (client.state == net::kSlotFree) continue;
                // A slot the new world cannot take is dropped, not left connected to nothing.
                if (!game->clientConnect(slot, client.userinfo)) server->dropClient(slot, "EXE_SERVERISFULL");
            }
        }
    }
    game::mpSetBotSkill(*world, botSkill);
    if (bots >= 1) {
        int32_t added = 0;
        while (added < bots && addTestClient()) ++added;
        if (added < bots) {
            const std::string why = usedClients() >= maxClients
                                        ? "all " + std::to_string(maxClients) + " player slots are in use"
                                        : std::string("the match took no more");
            say("added " + std::to_string(added) + " of " + std::to_string(bots) + " bots: " + why + "\n");
        }
        // Navigation setup runs whenever bots are asked for, even if none could be added.
        game::mpNav(*world);
    }
    return true;
}

// Goes through loadMap, so the map reloads fully, gets a new server id and on failure keeps the
// current world.
void Dedicated::restartMap(bool) {
    if (currentMap.empty()) return;
    const std::string name = currentMap;
    loadMap(name);
}

std::vector<net::ConsoleClient> Dedicated::clients() {
    std::vector<net::ConsoleClient> rows;
    if (!world || !world->mpState) return rows;
    std::map<int32_t, int32_t> slotOf;  // world client -> server slot
    if (game) {
        // Inverted from the game's map so each world client can find its server slot.
        for (const auto& [slot, client] : game->clients) slotOf[client] = slot;
    }
    const int64_t now = dedicatedNowMs();
    const auto& table = world->mpState->clients;
    for (size_t i = 0; i < table.size(); ++i) {
        const game::MpClient& c = table[i];
        if (c.state == 0) continue;
        net::ConsoleClient row;
        row.slot = static_cast<int>(i);
        if (c.player && c.player->object) row.score = game::numberAsInt(c.player->object->get("score")).value_or(0);
        row.name = c.name;
        // World state 2 shows as 1 and any other nonzero state as 0; a server slot that isn't
        // active also shows 0.
        row.state = c.state == 2 ? 1 : 0;
        const auto found = slotOf.find(static_cast<int32_t>(i));
        const net::Server::Client* slot = nullptr;
        if (found != slotOf.end() && server && found->second >= 0 &&
            found->second < static_cast<int32_t>(server->clients.size())) {
            slot = &server->clients[size_t(found->second)];
        }
        // A world client with no server slot in the map is listed as a bot; one with a slot but no
        // server keeps only its world fields.
        if (found != slotOf.end()) {
            if (slot) {
                if (slot->state != net::kSlotActive) row.state = 0;
                row.ping = slot->ping;
                row.lastMsgMs = static_cast<int>(now - slot->lastReceiveTime);
                row.address = slot->address.toString();
                row.qport = slot->qport;
                row.rate = slot->rate;
                row.userinfo = slot->userinfo;
            }
        } else {
            row.bot = true;
            row.address = "bot";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void Dedicated::kick(int slot, const std::string& reason) {
    // A human is dropped through the server slot mapped to that world client; only when none maps
    // to it is the slot tried as a bot.
    if (game && server) {
        for (const auto& [serverSlot, client] : game->clients) {
            if (client == slot) {
                server->dropClient(serverSlot, reason);
                return;
            }
        }
    }
    if (world && slot >= 0 && game::mpIsBot(*world, slot)) game::mpKickBot(*world, slot);
}

void Dedicated::serverCommand(int slot, const std::string& text) {
    // A negative slot broadcasts to every client (server slot -1) and echoes locally; otherwise
    // the text goes to each server slot mapped to that world client.
    if (slot < 0) {
        if (server) server->sendServerCommand(-1, text);
        say(text + "\n");
        return;
    }
    if (!game || !server) return;
    for (const auto& [serverSlot, client] : game->clients) {
        if (client == slot) server->sendServerCommand(serverSlot, text);
    }
}

bool Dedicated::readFile(const std::string& name, std::string& out) {
    const auto bytes = vfs.read(name);
    if (!bytes) return false;
    out.assign(bytes->begin(), bytes->end());
    return true;
}

void Dedicated::quit() { quitRequested = true; }

bool Dedicated::addTestClient() {
    // usedClients counts bots as well as humans, so both share maxClients.
    if (!world || usedClients() >= maxClients) return false;
    if (game::mpAddBot(*world, "") < 0) return false;
    // One frame lets the new bot enter the match; the events it queued are then discarded.
    world->frame(true);
    clearLocalQueues(*world);
    return true;
}

bool Dedicated::debugDamage(int attacker, int victim, int damage) {
    // Only the victim is checked here; the hit always uses a rifle bullet to the upper torso.
    if (victim < 0 || !world || !world->mpState) return false;
    const auto& table = world->mpState->clients;
    if (static_cast<size_t>(victim) >= table.size() || !table[size_t(victim)].player) return false;
    game::mpDebugDamage(*world, victim, attacker, damage, "MOD_RIFLE_BULLET", "torso_upper");
    return true;
}

void Dedicated::cvarChanged(const std::string& name, const std::string& value) {
    // Every non-private change reaches the running world. The names below are matched without
    // regard to case, and atoi turns non-numeric text into 0.
    if (world && !util::privateSetting(name)) world->cvars[name] = value;
    if (dedicatedIeq(name, "sv_hostname")) {
        // Given as it is: empty stays empty until the next map load.
        if (game) game->hostName = value;
        if (server) server->connectionless.info.hostname = value;
    } else if (dedicatedIeq(name, "sv_privateClients")) {
        if (server) server->privateClients = std::atoi(value.c_str());
    } else if (dedicatedIeq(name, "sv_maxClientsPerAddress")) {
        if (server) server->maxClientsPerAddress = std::atoi(value.c_str());
    } else if (dedicatedIeq(name, "sv_privatePassword")) {
        if (server) server->privatePassword = value;
    } else if (dedicatedIeq(name, "sv_floodProtect")) {
        if (server) server->floodProtect = std::atoi(value.c_str()) != 0;
    }
}

std::string Dedicated::hostname() {
    // An empty or missing sv_hostname gives the fixed default name.
    const std::string name = console ? console->cvar("sv_hostname") : std::string();
    return name.empty() ? "talmora" : name;
}

// Counts the rows clients() builds, bots included, so it is 0 without a world that has an mpState.
int Dedicated::usedClients() { return static_cast<int>(clients().size()); }

// Keeps the unfinished line in buffer_ across calls. A line of exactly kMaxLine bytes still
// passes, but one more byte before the newline drops it and skips input up to that newline.
void InputLines::feed(std::string_view bytes, std::vector<std::string>& out, std::vector<std::string>& dropped) {
    for (const char c : bytes) {
        if (c == '\n') {
            if (!skipping_) out.push_back(std::move(buffer_));
            buffer_.clear();
            skipping_ = false;
            continue;
        }
        if (skipping_) continue;
        if (buffer_.size() >= kMaxLine) {
            dropped.push_back("console line over " + std::to_string(kMaxLine) + " bytes dropped");
            buffer_.clear();
            skipping_ = true;
            continue;
        }
        buffer_.push_back(c);
    }
}

// Flushes an unterminated last line at end of input and resets, so a later feed starts fresh.
void InputLines::finish(std::vector<std::string>& out, std::vector<std::string>&) {
    if (!skipping_ && !buffer_.empty()) out.push_back(std::move(buffer_));
    buffer_.clear();
    skipping_ = false;
}

// Reads without blocking: poll with a 0 timeout returns at once. A pass ends when nothing is ready
// or after kMaxInputPerPass bytes, which one read of up to 1024 can exceed. Returns false only at
// end of input or a read error, after flushing the partial line.
bool pumpInput(int fd, InputLines& lines, std::vector<std::string>& out, std::vector<std::string>& dropped) {
    size_t taken = 0;
    char chunk[1024];
    while (taken < kMaxInputPerPass) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        // Interrupted calls are retried rather than taken as closed input.
        if (ready < 0 && errno == EINTR) continue;
        // Hang-up and error flags still lead to a read, so the closed state is seen through its
        // return value.
        if (ready <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return true;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lines.finish(out, dropped);
            return false;
        }
        taken += static_cast<size_t>(n);
        lines.feed(std::string_view(chunk, static_cast<size_t>(n)), out, dropped);
    }
    return true;
}

}  // namespace tlm::netgame
