/*
 * Connects the network server to a game world. WorldGame keeps the slot-to-mp-client table,
 * per-slot movement, and the configstring ranges that number weapons, materials, models and other
 * names. setWorld resets every per-world table and registers the default weapon and the map's
 * names. It also starts the print, chat, command, obituary and explosion positions at the ends of
 * the world's current lists. Connects, commands and disconnects are passed to the multiplayer
 * game. runFrame updates pings and sent origins, advances the world and notes player places unless
 * frames are external, then forwards output to clients.
 */
#include "netgame/world_game.hpp"

#include "assets/d3dbsp.hpp"
#include "game/killcam/archive.hpp"
#include "game/mp/chat.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/scores.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"
#include "net/infostring.hpp"
#include "net/tokenizer.hpp"
#include "util/ascii.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace tlm::netgame {

namespace {

// The decimal number at the start of the text read whole, saturating instead of wrapping.
uint64_t leadingCount(const std::string& text) {
    uint64_t n = 0;
    for (size_t i = 0; i < text.size() && util::isAsciiDigit(text[i]); ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Checks whether n*10 + digit would pass UINT64_MAX before computing it; a thirty-digit
        // word returns the maximum.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
        n = n * 10 + digit;
    }
    return n;
}

// The menu a response names: a precached menu by its number, otherwise the word itself.
std::string responseMenu(const game::World& world, const std::string& word) {
    // A word not starting with a digit is the menu name itself. "3" picks precachedMenus[3],
    // "3abc" also uses index 3, and an index past the list keeps the word.
    if (word.empty() || !util::isAsciiDigit(word[0])) return word;
    const uint64_t n = leadingCount(word);
    const std::vector<std::string>& menus = world.ui.precachedMenus;
    return n < menus.size() ? menus[n] : word;
}

// A name as log lines show it: no double quote can end its quotes, no control byte a line.
std::string shownName(std::string name) {
    // Quotes are removed rather than escaped, so a"b shows as ab.
    std::erase(name, '"');
    return util::escapeControlBytes(name);
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ConfigstringRange makeRange(int first, int capacity, bool joined = false, bool lowercase = false) {
    ConfigstringRange range;
    range.first = first;
    range.capacity = capacity;
    range.joined = joined;
    range.lowercase = lowercase;
    return range;
}

}  // namespace

bool playerPlainSwitch() {
    // Read once, on the first call; a later change to the environment has no effect.
    static const bool on = std::getenv("TLM_PLAYER_PLAIN") != nullptr;
    return on;
}

// lineClock supplies steady milliseconds for the per-slot line limits. Each range covers a
// configstring block starting at its kCs constant. Only weapons is joined, and only materials
// lowercases.
WorldGame::WorldGame(game::World* world, std::string mapName, std::string gametype, int32_t serverId,
                     int32_t maxClients)
    : lineClock(steadyMs),
      serverId(serverId),
      maxClients(maxClients),
      weapons(makeRange(kCsWeapons, kWeapons, true)),
      materials(makeRange(kCsMaterials, kMaterials, false, true)),
      localizedStrings(makeRange(kCsLocalizedStrings, kLocalizedStrings)),
      models(makeRange(kCsModels, kModels)),
      effects(makeRange(kCsEffects, kEffects)),
      sounds(makeRange(kCsSounds, kSounds)),
      hintTexts(makeRange(kCsHintTexts, kHintTexts)),
      headIcons(makeRange(kCsHeadIcons, kHeadIcons)),
      usedNumbers(kWireLastOther + 1, false) {
    // Stored here so a game built without a world still has its map and gametype.
    this->mapName = mapName;
    this->gametype = gametype;
    const auto announceName = [this](int index, const std::string& text) { announce(index, text); };
    // effects and headIcons get no announce callback; the six ranges listed here do.
    for (ConfigstringRange* range : {&weapons, &materials, &localizedStrings, &models, &sounds, &hintTexts}) {
        range->callback = announceName;
    }
    if (world) setWorld(world, mapName, gametype, serverId);
}

WorldGame::~WorldGame() = default;

void WorldGame::setWorld(game::World* newWorld, std::string newMapName, std::string newGametype,
                         int32_t newServerId) {
    world = newWorld;
    mapName = std::move(newMapName);
    gametype = std::move(newGametype);
    serverId = newServerId;

    // Everything keyed to the previous world's clients, entities and frames is dropped.
    clients.clear();
    moves.clear();
    playerRings.clear();
    grenadeRings.clear();
    turretRings.clear();
    turretStops.clear();
    turretLoopSounds.clear();
    sentWeapon.clear();
    previousPlaces.clear();
    currentPlaces.clear();
    subFramePlaces.clear();
    notedTime = -1;
    subFrameTime = -1;
    printPosition = chatPosition = clientCommandPosition = obituaryPosition = explosionPosition = 0;

    for (ConfigstringRange* range :
         {&weapons, &materials, &localizedStrings, &models, &effects, &sounds, &hintTexts, &headIcons}) {
        range->names.clear();
    }
    syncedAssets_.clear();

    // All name registration for the new world happens while registering is set, including
    // syncNames.
    registering = true;
    // The default weapon and its model are registered before any name from the map.
    weapons.index("defaultweapon_mp");
    models.index("xmodel/defaultweapon");
    mapEntities.clear();
    if (world) {
        if (world->bsp) mapEntities = world->bsp->entities();
        for (const assets::BspEntity& entity : mapEntities) {
            const std::string* weaponInfo = entity.get("weaponinfo");
            if (weaponInfo && !weaponInfo->empty()) registerWeaponNames(*weaponInfo);
            const std::string* model = entity.get("model");
            // Model names starting with '*' are not registered.
            if (model && !model->empty() && (*model)[0] != '*') models.index(*model);
        }
        syncNames();
    }
    registering = false;
    // The restart count taken from the new world; 0 when it has no mp state.
    restartCount = world && world->mpState ? world->mpState->restartCount : 0;
    restartTime = 0;

    // Whatever the dynamic configstrings hold now is treated as already sent.
    sentDynamic = dynamicConfigstrings();

    wireNumbers.clear();
    // Every wire number up to kWireLastOther becomes free again.
    usedNumbers.assign(kWireLastOther + 1, false);
    events.clear();
    frameSentKeys.clear();

    // Positions start at the ends of the world's current lists, so entries that existed before
    // binding are not picked up.
    if (world && world->mpState) {
        const game::MpState& mp = *world->mpState;
        printPosition = mp.printLines.size();
        chatPosition = mp.chatLines.size();
        clientCommandPosition = mp.clientCommands.size();
        obituaryPosition = mp.netObituaries.size();
        explosionPosition = mp.explosions.size();
    }
}

// Hands the userinfo name, or "player" when it is empty, to mpConnect. A negative result refuses
// the client without touching the tables, and a reused slot gets a fresh Move.
bool WorldGame::clientConnect(int32_t slot, const std::string& userinfo) {
    if (!world) return false;
    std::string name = net::infoValueForKey(userinfo, "name");
    if (name.empty()) name = "player";
    const int32_t mp = game::mpConnect(*world, name);
    if (mp < 0) return false;
    clients[slot] = mp;
    moves.insert_or_assign(slot, Move{});

    // Quotes are stripped and control bytes escaped so the name can neither end its quoted field
    // nor break the line.
    const std::string shown = shownName(name);
    print("client " + std::to_string(slot) + " connected as \"" + shown + "\" (mp client " + std::to_string(mp) + ")\n");
    log::Event("net") << "connect slot " << slot << " \"" << shown << "\", mp client " << mp;
    return true;
}

void WorldGame::print(const std::string& line) {
    if (printHook) {
        printHook(line);
    } else {
        std::fputs(line.c_str(), stdout);
    }
}

void WorldGame::clientBegin(int32_t slot) {
    const auto it = clients.find(slot);
    if (it != clients.end() && world) game::mpBegin(*world, it->second);
}

// Dispatches a client's text: menu responses ("mr"), chat and score requests go to the game, and
// anything else is printed under the slot's line limit.
void WorldGame::clientCommand(int32_t slot, const std::string& text) {
    const auto it = clients.find(slot);
    if (it == clients.end() || !world) return;
    const int32_t mp = it->second;
    const std::vector<std::string> words = net::tokenize(text);
    const std::string first = words.empty() ? std::string() : words[0];

    if (words.size() >= 4 && first == "mr") {
        // A response whose second word does not parse to the current serverId is ignored.
        if (net::leadingInt(words[1]) != serverId) return;
        game::mpMenuResponse(*world, mp, responseMenu(*world, words[2]), words[3]);
        return;
    }
    if (first == "say" || first == "say_team") {
        // One chat message per sender and frame: a flood costs the sender its lines and
        // never fills the others' command rings.
        if (!chattedThisFrame.insert(slot).second) return;
        const size_t blank = text.find(' ');
        // The message is everything after the first space, exactly as sent; a bare "say" gives an
        // empty message.
        const std::string message = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        game::mpSay(*world, mp, first == "say_team" ? 1 : 0, message);
        return;
    }
    if (first == "score") {
        // The score text goes back only through serverCommandHook; without a hook the request is
        // dropped.
        if (serverCommandHook) serverCommandHook(slot, game::mpScoresCommand(*world));
        return;
    }
    net::LineLimit& limit = lineLimits[slot];
    // Lines over the slot's limit are dropped before printing.
    if (!limit.allow(lineClock())) return;
    net::printLeftOut(stdout, slot, limit);
    print("client " + std::to_string(slot) + " command: " + util::escapeControlBytes(text) + "\n");
}

// Releases everything keyed by slot or by mp client number: line limit, chat flag, replay frames,
// the wire numbers of replayed events, last weapon, mapping, Move and origin watch.
void WorldGame::clientDisconnect(int32_t slot) {
    const auto it = clients.find(slot);
    if (it == clients.end()) return;
    const int32_t mp = it->second;
    if (world) game::mpDisconnect(*world, mp);
    if (const auto limit = lineLimits.find(slot); limit != lineLimits.end()) {
        net::printLeftOut(stdout, slot, limit->second);
        lineLimits.erase(limit);
    }
    chattedThisFrame.erase(slot);
    print("client " + std::to_string(slot) + " disconnected\n");
    // Replay data is keyed by mp client number, which is why it is erased while the mapping is
    // still known.
    replayFrames.erase(mp);
    if (const auto replayed = replayEvents.find(mp); replayed != replayEvents.end()) {
        // Each replayed event's wire number is returned before its list is dropped.
        for (const Event& event : replayed->second) freeEventNumber(event.number);
        replayEvents.erase(replayed);
    }
    sentWeapon.erase(slot);
    clients.erase(slot);
    moves.erase(slot);
    // The origin watch has only kSlots entries, so larger slots are left alone.
    if (slot >= 0 && slot < script::OriginWatch::kSlots) {
        script::OriginWatch::object[static_cast<size_t>(slot)] = nullptr;
        script::OriginWatch::depth[static_cast<size_t>(slot)] = 0;
    }
}

void WorldGame::runFrame(int32_t msec) {
    if (!world) return;
    if (!lineLimits.empty()) {
        const int64_t now = lineClock();
        // Pending line-limit reports are flushed every frame with the current time, even when no
        // new line arrived.
        for (auto& [slot, limit] : lineLimits) net::printLeftOut(stdout, slot, limit, now);
    }
    if (pingHook) {
        for (const auto& [slot, mp] : clients) {
            const int32_t ping = pingHook(slot);
            // Pings are stored only for mp numbers inside the world's client table.
            if (mp >= 0 && world->mpState && world->mpState->clients.size() > static_cast<size_t>(mp)) {
                world->mpState->clients[static_cast<size_t>(mp)].ping = ping;
            }
        }
    }
    // Origins are sampled for the time the frame will reach: the current level time with external
    // frames, otherwise the time after msec more.
    updateSentOrigins(externalFrames ? serverTime() : serverTime() + msec);
    // With external frames, neither the world's frame nor noteFrame runs here.
    if (!externalFrames) world->frame(true);
    frameMsec = msec;
    if (!externalFrames) noteFrame();
    forwardToClients();
}

// Samples the movement track of each client with an initialised Move at frameTime and gives the
// game that point as the sent origin, along with lastOrigin. Clients without such a Move, and
// every client in plain-player mode, have it cleared. A time already sampled is not sampled again,
// and a failed sample keeps the previous origin.
void WorldGame::updateSentOrigins(int32_t frameTime) {
    for (const auto& [slot, mp] : clients) {
        const auto found = moves.find(slot);
        if (found == moves.end() || playerPlain || !found->second.initialised) {
            game::mpClearSentOrigin(*world, mp);
            continue;
        }
        Move& move = found->second;
        std::array<float, 3> sampled{};
        if (frameTime != move.lastSampledTime && move.track.sample(frameTime, sampled)) {
            move.lastSampledTime = frameTime;
            game::mpSetSentOrigin(*world, mp, move.lastOrigin, sampled);
        }
    }
}

int32_t WorldGame::serverTime() {
    if (!world) throw std::logic_error("server game: no world bound");
    return static_cast<int32_t>(world->levelTime);
}

int32_t WorldGame::clientNumber(int32_t slot) {
    const auto it = clients.find(slot);
    // A slot with no mapping returns the slot itself.
    return it == clients.end() ? slot : it->second;
}

// Keeps player places for two level times: at each new level time the current places become the
// previous ones and are rebuilt from connected clients with a player. A second call in the same
// level time does nothing, so the previous places survive.
void WorldGame::noteFrame() {
    if (!world || world->levelTime == notedTime) return;
    notedTime = world->levelTime;
    previousPlaces = std::move(currentPlaces);
    currentPlaces.clear();
    if (!world->mpState) return;
    const std::vector<game::MpClient>& table = world->mpState->clients;
    for (size_t i = 0; i < table.size(); ++i) {
        const game::MpClient& client = table[i];
        // Clients in state 0 or without a player entity get no place this frame.
        if (client.state == 0 || !client.player) continue;
        const script::Object& o = *client.player->object;
        FramePlace place;
        // A missing or non-vector origin or angles value leaves FramePlace's default.
        if (const script::Value* origin = o.find("origin"); origin && origin->is<script::Vec3>()) {
            place.origin = origin->get<script::Vec3>();
        }
        if (const script::Value* angles = o.find("angles"); angles && angles->is<script::Vec3>()) {
            place.yaw = angles->get<script::Vec3>()[1];
        }
        place.spawnCount = client.spawnCount;
        currentPlaces[static_cast<int32_t>(i)] = place;
    }
}

}  // namespace tlm::netgame
