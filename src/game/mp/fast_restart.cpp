#include "game/mp/fast_restart.hpp"

#include "game/bots/bot_state.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tlm::game {

namespace {

// Everything of the old world that the rebuilt one takes over.
struct RestartKeep {
    std::string mapName;
    std::string gametype;
    bool keepPers = false;
    int32_t restartCount = 0;
    int32_t weaponBindings = 0;
    bool dedicated = false;
    std::map<std::string, std::string, World::CvarNameLess> cvars;
    Hooks hooks;
    std::vector<std::string> scriptErrors;
    uint64_t loopBudget = 0;
    int64_t levelTime = 0;
    WorldRandom random;
    WorldRandom itemRandom;
    script::MersenneTwister rng;
    std::optional<script::MersenneTwister> scriptRandom;
    std::vector<std::pair<std::string, script::Value>> gameFields;
    std::vector<Carried> slots;
    std::vector<std::string> logLines;
    std::vector<std::string> printLines;
    std::shared_ptr<BotSystem> bots;
    std::shared_ptr<World::ScriptNames> scriptNames;
};

bool copiedAsUndefined(const script::Value& v) {
    switch (v.kind()) {
    case script::ValueKind::Object:
    case script::ValueKind::Function:
    case script::ValueKind::Anim:
    case script::ValueKind::AnimTree:
        return true;
    default:
        return false;
    }
}

RestartKeep keepForRestart(World& world) {
    const MpState& mp = *world.mpState;
    RestartKeep keep;
    keep.mapName = world.mapName;
    keep.gametype = mp.gametype;
    keep.keepPers = mp.keepPers;
    keep.restartCount = mp.restartCount;
    keep.weaponBindings = mp.weaponBindings;
    keep.dedicated = mp.dedicated;
    keep.cvars = world.cvars;
    keep.hooks = world.hooks;
    keep.scriptErrors = world.vm.errors;
    keep.loopBudget = world.vm.loopBudget;
    keep.levelTime = world.levelTime;
    keep.random = world.combat.random;
    keep.itemRandom = world.combat.itemRandom;
    keep.rng = world.combat.rng;
    if (world.scriptRandom) keep.scriptRandom = *world.scriptRandom;
    for (const auto& [name, value] : world.vm.game->fields) keep.gameFields.emplace_back(name, plainCopy(value));
    keep.slots.reserve(mp.clients.size());
    for (const MpClient& client : mp.clients) {
        Carried carried;
        carried.state = client.state;
        carried.name = client.name;
        if (keep.keepPers && client.player) carried.pers = plainCopy(client.player->object->get("pers"));
        carried.clientCvars = client.clientCvars;
        keep.slots.push_back(std::move(carried));
    }
    keep.logLines = mp.logLines;
    keep.printLines = mp.printLines;
    keep.bots = world.botSystem;
    keep.scriptNames = world.scriptNames;
    return keep;
}

// Replaces the world by a new one at the same address over the same map bytes, so that the
// rebuild reads no file: only memory can run short here. The old world is gone by then and
// there is none to hand back, so that ends the program (noexcept) instead of leaving freed
// storage for the owner to destroy again. The owners' pointers name the new world: it is a
// World in the same storage.
void rebuildWorldInPlace(World& world, const RestartKeep& keep) noexcept {
    const fs::Vfs& fs = world.vfs;
    std::string mapBytes = std::move(world.mapBytes);
    world.~World();
    ::new (static_cast<void*>(&world)) World(fs, keep.mapName, true, keep.scriptNames, keep.hooks, std::move(mapBytes));
}

// A kept bot starts over as a new bot of its slot and skill that has answered its menus.
void restoreBots(World& world, std::shared_ptr<BotSystem> bots) {
    world.botSystem = std::move(bots);
    if (!world.botSystem) return;
    if (world.botSystem->nav) world.pathGraph = world.botSystem->nav->toPathGraph();
    for (MpBot& bot : world.botSystem->bots) {
        MpBot fresh;
        fresh.client = bot.client;
        fresh.skill = bot.skill;
        fresh.menuStep = 2;
        bot = std::move(fresh);
    }
}

}  // namespace

script::Value plainCopy(const script::Value& value) {
    if (copiedAsUndefined(value)) return {};
    if (!value.is<script::ArrayPtr>()) return value;

    // Depth first without recursion: deep nesting costs heap, not stack.
    struct Open {
        const script::Array* from;
        script::Array* to;
        size_t next;
    };
    const script::Array* source = value.get<script::ArrayPtr>().get();
    auto root = std::make_shared<script::Array>();
    std::vector<Open> open{{source, root.get(), 0}};
    std::unordered_set<const script::Array*> opened{source};
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.from->entries.size()) {
            opened.erase(top.from);
            open.pop_back();
            continue;
        }
        const size_t i = top.next++;
        const script::Value& entry = top.from->entries.value(i);
        if (copiedAsUndefined(entry)) continue;
        if (!entry.is<script::ArrayPtr>()) {
            top.to->set(top.from->entries.key(i), entry);
            continue;
        }
        const script::Array* inner = entry.get<script::ArrayPtr>().get();
        if (!opened.insert(inner).second) continue;
        auto copy = std::make_shared<script::Array>();
        script::Array* to = copy.get();
        top.to->set(top.from->entries.key(i), script::Value(std::move(copy)));
        open.push_back({inner, to, 0});
    }
    return script::Value(std::move(root));
}

void mpFastRestart(World& world) {
    if (!world.mpState) return;
    const RestartKeep keep = keepForRestart(world);

    rebuildWorldInPlace(world, keep);

    MpState& mp = *world.mpState;
    mp.dedicated = keep.dedicated;
    world.cvars = keep.cvars;
    world.hooks = keep.hooks;
    world.vm.errors = keep.scriptErrors;
    world.vm.loopBudget = keep.loopBudget;
    world.levelTime = keep.levelTime;
    world.frameState.frameStartTime = keep.levelTime;
    world.combat.random = keep.random;
    world.combat.itemRandom = keep.itemRandom;
    world.combat.rng = keep.rng;
    if (keep.scriptRandom && world.scriptRandom) *world.scriptRandom = *keep.scriptRandom;

    for (const auto& [name, value] : keep.gameFields) world.vm.game->set(name, value);

    mp.logLines = keep.logLines;
    mp.printLines = keep.printLines;
    mp.restartCount = keep.restartCount + 1;
    mp.weaponBindings = keep.weaponBindings;  // the match start raises it past every earlier value

    mpStart(world, keep.gametype);
    {
        const MpOwnFrames own(mp);
        for (int32_t i = 0; i < 3; ++i) {
            world.levelTime += 50;
            world.frame(true);
        }
    }

    // Only slots of the new table come back: a lowered "sv_maxclients" leaves the rest out.
    const size_t slots = std::min(keep.slots.size(), mp.clients.size());
    for (size_t slot = 0; slot < slots; ++slot) {
        const Carried& carried = keep.slots[slot];
        if (carried.state == 0) continue;
        mpConnectSlot(world, static_cast<int32_t>(slot), carried.name, carried.pers);
        mp.clients[slot].clientCvars = carried.clientCvars;
    }
    for (size_t slot = 0; slot < slots; ++slot) {
        if (keep.slots[slot].state == 2) mpBegin(world, static_cast<int32_t>(slot));
    }

    restoreBots(world, keep.bots);
}

}  // namespace tlm::game
