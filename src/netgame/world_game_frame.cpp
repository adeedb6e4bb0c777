// The server game's frame step: configstrings follow the level, the world's queues become
// reliable server commands, bots', turrets' and grenades' events are collected; and the
// entities' wire numbers.
#include "netgame/world_game.hpp"

#include "game/combat/combat_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "netgame/net_weapon.hpp"
#include "net/infostring.hpp"

#include <algorithm>
#include <set>

namespace tlm::netgame {

namespace {

// Wire hints that claim a number: hint h takes h + 71.
constexpr int32_t kMaxHint = kWireLastOther - (kWireFirstOther - 1);  // 936
// freeNumber reserves numbers for hints up to this bound, above kMaxHint. Hints 937 to 952 land
// past kWireLastOther, which its scan never reaches.
constexpr int32_t kMaxReservingHint = 952;
constexpr int32_t kEventGrenadeBounce = 187;
// At most this many new bounces per grenade become events in one frame step.
constexpr uint64_t kGrenadeRingEvents = 4;
constexpr int32_t kEventTurretShot = 175;
constexpr int32_t kEventTurretStop = 179;
// At most this many new turret shots become events in one frame step.
constexpr int32_t kTurretRingEvents = 4;
// The shot event parameter when the turret has no user entity.
constexpr int32_t kNoTurretUser = 254;

// The print command of a line "iprintln[<target>] <text>" or "iprintlnbold[<target>] <text>";
// false for a line without that form.
bool printCommand(const std::string& line, int32_t& target, std::string& command) {
    if (line.rfind("iprintln", 0) != 0) return false;
    const size_t open = line.find('[');
    const size_t close = line.find("] ");
    if (open == std::string::npos || close == std::string::npos) return false;
    target = net::leadingInt(std::string_view(line).substr(open + 1));
    const bool bold = line.compare(0, open, "iprintlnbold") == 0;
    command = std::string(bold ? "g" : "f") + " \"" + line.substr(close + 2) + "\"";
    return true;
}

// A chat line as its command: the first word, a blank and the rest in double quotes.
std::string chatCommand(const std::string& text) {
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return text + " \"\"";
    return text.substr(0, blank) + " \"" + text.substr(blank + 1) + "\"";
}

// Drops the entries before the position: nothing reads them again.
template <class Queue>
void dropRead(Queue& queue, uint64_t& position) {
    // Erases min(position, size) entries and resets the position to 0, so positions count from the
    // new front after each trim.
    const auto n = static_cast<std::ptrdiff_t>(std::min<uint64_t>(position, queue.size()));
    queue.erase(queue.begin(), queue.begin() + n);
    position = 0;
}

}  // namespace

// seen is lowered when the fire count falls, for example after a reset. Only the last
// kTurretRingEvents new shots are pushed: seen 2 and 10 shots push shots 6 to 9. The parameter is
// the low byte of the user's entity number.
void WorldGame::turretEvents() {
    for (game::Entity* e : world->entityIndex.live) {
        if (!e->turret || !e->object || e->object->freed) continue;
        const game::TurretState& t = *e->turret;
        auto& [seen, ring] = turretRings[e->number];
        const int32_t shots = t.fireCount;
        seen = std::min(seen, shots);
        int32_t user = kNoTurretUser;
        if (t.inUse && t.owner) {
            if (const game::Entity* owner = world->entityOf(script::Value(t.owner))) user = owner->number & 0xFF;
        }
        for (int32_t k = std::max(seen, shots - kTurretRingEvents); k < shots; ++k) ring.push(kEventTurretShot, user);
        seen = shots;

        int32_t& stops = turretStops[e->number];
        stops = std::min(stops, t.stopSoundCount);
        if (stops >= t.stopSoundCount) continue;
        const int32_t sound = sounds.index(defField(*world, t.weaponName, "stopfiresound"));
        // A stop sound with no sounds index is counted as heard, so it is not tried again each
        // frame.
        if (sound == -1) {
            stops = t.stopSoundCount;
            continue;
        }
        // The parameter is the sounds index plus one, in the low byte: index 0 is sent as 1.
        for (; stops < t.stopSoundCount; ++stops) ring.push(kEventTurretStop, (sound + 1) & 0xFF);
    }
}

// Names are synced before the dynamic table is built. A restart sets restartTime first, so the new
// kCsRestartTime goes out in the same step. New or changed entries are announced, and removed ones
// are announced empty. Without multiplayer state it returns after this, leaving the queues
// untouched.
void WorldGame::forwardToClients() {
    if (!world) return;
    chattedThisFrame.clear();
    syncNames();
    releaseWireNumbers();

    game::MpState* mp = world->mpState.get();
    const int32_t worldRestarts = mp ? mp->restartCount : 0;
    if (worldRestarts != restartCount) {
        restartCount = worldRestarts;
        restartTime = serverTime();
        if (restartHook) restartHook();
    }

    Configstrings dynamic = dynamicConfigstrings();
    for (const auto& [index, text] : dynamic) {
        const auto sent = sentDynamic.find(index);
        if (sent == sentDynamic.end() || sent->second != text) announce(index, text);
    }
    for (const auto& [index, text] : sentDynamic) {
        if (!dynamic.count(index)) announce(index, "");
    }
    sentDynamic = std::move(dynamic);

    if (!mp) return;

    // Events of world clients that no server slot plays (bots).
    std::vector<bool> slotted(mp->clients.size(), false);
    for (const auto& [slot, client] : clients) {
        if (client >= 0 && static_cast<size_t>(client) < slotted.size()) slotted[static_cast<size_t>(client)] = true;
    }
    for (size_t j = 0; j < mp->clients.size(); ++j) {
        if (slotted[j]) continue;
        const game::MpEventRing& source = mp->clients[j].events;
        EventRing ring;
        ring.sequence = static_cast<int32_t>(source.sequence);
        for (size_t k = 0; k < 4; ++k) {
            ring.events[k] = source.events[k];
            ring.parms[k] = weaponNumber(weapons, source.texts[k]);
        }
        playerRings[static_cast<int32_t>(j)] = {static_cast<int32_t>(source.sequence), ring};
    }

    turretEvents();

    // Grenade bounces: at most the last four new ones become events.
    std::set<int32_t> liveGrenades;
    for (const auto& [key, grenade] : world->combat.grenades) {
        const auto entity = world->entityIndex.byNumber.find(key);
        if (entity == world->entityIndex.byNumber.end() || !entity->second->object || entity->second->object->freed) {
            continue;
        }
        liveGrenades.insert(key);
        auto& [seen, ring] = grenadeRings[key];
        const uint64_t bounces = grenade.bounceSurfaces.size();
        // Up to four bounces, all unseen ones are pushed; beyond that, the last four at most. seen
        // 1 with 7 bounces pushes bounces 3 to 6. A seen count above bounces pushes nothing and is
        // then lowered.
        const uint64_t from = bounces < kGrenadeRingEvents + 1 ? seen : std::max(bounces - kGrenadeRingEvents, seen);
        for (uint64_t k = from; k < bounces; ++k) ring.push(kEventGrenadeBounce, grenade.bounceSurfaces[k] & 0xFF);
        seen = bounces;
    }
    // Rings of grenades that are gone, or whose entity is freed, are dropped.
    std::erase_if(grenadeRings, [&liveGrenades](const auto& entry) { return !liveGrenades.count(entry.first); });

    for (auto [queueSize, position] : {std::pair{mp->printLines.size(), &printPosition},
                                       std::pair{mp->chatLines.size(), &chatPosition},
                                       std::pair{mp->clientCommands.size(), &clientCommandPosition},
                                       std::pair{mp->localSounds.size(), &clientSoundPosition}}) {
        // A position past its queue's size means the queue shrank, so it is read again from its
        // front. Obituaries and explosions get the same check below.
        if (*position > queueSize) *position = 0;
    }

    // Also without snapshots (no client, or none due): the events' numbers come back.
    dropOldEvents(serverTime());
    if (obituaryPosition > mp->netObituaries.size()) obituaryPosition = 0;
    for (; obituaryPosition < mp->netObituaries.size(); ++obituaryPosition) {
        pushObituary(mp->netObituaries[obituaryPosition]);
    }
    if (explosionPosition > mp->explosions.size()) explosionPosition = 0;
    for (; explosionPosition < mp->explosions.size(); ++explosionPosition) {
        pushExplosion(mp->explosions[explosionPosition]);
    }

    if (serverCommandHook) {
        // Each command goes to every slot that plays the client; a negative client reaches none.
        const auto toClient = [this](int32_t client, const std::string& command) {
            for (const auto& [slot, mapped] : clients) {
                if (mapped == client) serverCommandHook(slot, command);
            }
        };
        for (; printPosition < mp->printLines.size(); ++printPosition) {
            int32_t target = 0;
            std::string command;
            if (!printCommand(mp->printLines[printPosition], target, command)) continue;
            // A negative target reaches every slot, not only the slots mapped to a client.
            if (target >= 0) {
                toClient(target, command);
            } else {
                for (const auto& entry : clients) serverCommandHook(entry.first, command);
            }
        }
        for (const auto& [slot, client] : clients) {
            const game::Entity* player = client >= 0 && static_cast<size_t>(client) < mp->clients.size()
                                             ? mp->clients[static_cast<size_t>(client)].player
                                             : nullptr;
            int32_t offhand = 0;
            if (player) {
                const auto inventory = world->weapons.inventories.find(player->number);
                if (inventory != world->weapons.inventories.end()) {
                    offhand = weaponNumber(weapons, inventory->second.offhand);
                }
            }
            const auto sent = sentWeapon.find(slot);
            // "C <n>" goes only for a non-zero offhand weapon that differs from the last one sent.
            // Because 0 is recorded too, regaining the same weapon after losing it sends it again.
            if (offhand > 0 && (sent == sentWeapon.end() || sent->second != offhand)) {
                serverCommandHook(slot, "C " + std::to_string(offhand));
            }
            sentWeapon[slot] = offhand;
        }
        for (; clientCommandPosition < mp->clientCommands.size(); ++clientCommandPosition) {
            const auto& [client, text] = mp->clientCommands[clientCommandPosition];
            toClient(client, text);
        }
        for (; clientSoundPosition < mp->localSounds.size(); ++clientSoundPosition) {
            const auto& [client, alias] = mp->localSounds[clientSoundPosition];
            const int32_t position = sounds.index(alias);
            // The wire carries the sounds index plus one; an alias with no index sends nothing.
            if (position != -1) toClient(client, "s " + std::to_string(position + 1));
        }
        for (; chatPosition < mp->chatLines.size(); ++chatPosition) {
            const auto& [client, text] = mp->chatLines[chatPosition];
            toClient(client, chatCommand(text));
        }
    } else {
        // Without a hook the unread lines are skipped rather than kept. Obituaries and explosions
        // were still turned into events above.
        printPosition = mp->printLines.size();
        chatPosition = mp->chatLines.size();
        clientCommandPosition = mp->clientCommands.size();
        clientSoundPosition = mp->localSounds.size();
    }
    trimQueues();
}

void WorldGame::trimQueues() {
    // Dereferences the multiplayer state unchecked; forwardToClients only calls it once that state
    // exists.
    game::MpState& mp = *world->mpState;
    dropRead(mp.printLines, printPosition);
    dropRead(mp.chatLines, chatPosition);
    dropRead(mp.clientCommands, clientCommandPosition);
    dropRead(mp.localSounds, clientSoundPosition);
    dropRead(mp.netObituaries, obituaryPosition);
    dropRead(mp.explosions, explosionPosition);
}

// The map entity index serves as the hint.
int32_t WorldGame::wireNumber(const game::Entity& entity) { return wireNumber(entity.number, entity.mapEntityIndex); }

// A key keeps the number it was given first. Otherwise hint 1 to kMaxHint claims its own number if
// unused, for example hint 5 gets 76; failing that, the first free number is used. A -1 result is
// not stored, so a later call tries again.
int32_t WorldGame::wireNumber(int32_t key, int32_t hint) {
    if (const auto it = wireNumbers.find(key); it != wireNumbers.end()) return it->second;
    if (hint >= 1 && hint <= kMaxHint) {
        const int32_t wanted = hint + kWireFirstOther - 1;
        if (!usedNumbers[static_cast<size_t>(wanted)]) {
            usedNumbers[static_cast<size_t>(wanted)] = true;
            wireNumbers[key] = wanted;
            return wanted;
        }
    }
    const int32_t number = freeNumber();
    if (number >= 0) wireNumbers[key] = number;
    return number;
}

// Numbers that any world entity's hint points at, claimed or not, are skipped, so a map entity
// seen later can still get its own number; so are current event numbers. It marks the number used
// but maps no key, which is left to the caller. reserved is rebuilt on every call.
int32_t WorldGame::freeNumber() {
    std::vector<bool> reserved(kWireNone + 1, false);
    if (world) {
        for (const auto& entity : world->entities) {
            const int32_t hint = entity->mapEntityIndex;
            if (hint >= 1 && hint <= kMaxReservingHint) reserved[static_cast<size_t>(hint + kWireFirstOther - 1)] = true;
        }
    }
    for (const Event& event : events) {
        // Event numbers outside 0 to kWireNone, such as -1, are ignored.
        if (event.number >= 0 && event.number <= kWireNone) reserved[static_cast<size_t>(event.number)] = true;
    }
    for (int32_t n = kWireFirstOther; n <= kWireLastOther; ++n) {
        if (reserved[static_cast<size_t>(n)] || usedNumbers[static_cast<size_t>(n)]) continue;
        usedNumbers[static_cast<size_t>(n)] = true;
        return n;
    }
    return -1;
}

}  // namespace tlm::netgame
