/*
 * Checks that every outgoing event queue in the world is trimmed to its bound by dropping its
 * oldest entries. A table of Queue records shows, for each queue, how to push entry i, how to read
 * its size and how to read back the number stored in its front entry. Because entries are numbered
 * in push order, the front number after trimming equals how many entries were dropped.
 */
#include "game/world/queue_bounds.hpp"

#include "game/mp/mp_state.hpp"
#include "game/weapons/weapons_state.hpp"
#include "level_fixture.hpp"

#include <functional>
#include <string>

using namespace tlm::game;
using tlm::test::LevelFixture;

namespace queue_bounds_test {

class QueueBoundsTest : public LevelFixture {
protected:
    // Reloads the level and spawns its entities. It gives the MP state two clients so that
    // clients[1] exists for the knockback queue. The tests call it again to reset the world
    // between cases.
    void SetUp() override {
        load({}, true);
        world->spawnMapEntities();
        world->mpState->clients.assign(2, MpClient{});
    }
};

// One queue: how to add entry number i, its size, and the number of its oldest entry.
struct Queue {
    const char* name;
    // Upper limit on entries kept after trimming.
    size_t bound;
    std::function<void(World&, int)> push;
    std::function<size_t(const World&)> size;
    // Reads the number stored in the front entry; the queue must not be empty.
    std::function<int(const World&)> oldest;
};

// std::stoi throws when the text is not a number.
int numberOf(const std::string& text) { return std::stoi(text); }

MpObituary obituary(int victim) {
    MpObituary o;
    o.victim = victim;
    return o;
}

std::vector<Queue> queues() {
    // Both lambdas dereference mpState, so every MP queue needs it set, which SetUp ensures.
    const auto mp = [](World& w) -> MpState& { return *w.mpState; };
    const auto cmp = [](const World& w) -> const MpState& { return *w.mpState; };
    return {
        {"fx", kMaxFxEvents,
         [](World& w, int i) {
             FxEvent event;
             event.name = std::to_string(i);
             w.outbox.fxEvents.push_back(event);
         },
         [](const World& w) { return w.outbox.fxEvents.size(); },
         [](const World& w) { return numberOf(w.outbox.fxEvents.front().name); }},
        {"client commands", kMaxClientCommands,
         [](World& w, int i) { w.outbox.clientCommands.push_back({"cmd", std::to_string(i)}); },
         [](const World& w) { return w.outbox.clientCommands.size(); },
         [](const World& w) { return numberOf(w.outbox.clientCommands.front().args); }},
        {"local chat", kMaxLocalChat,
         [](World& w, int i) { w.outbox.localChat.emplace_back("say", std::to_string(i)); },
         [](const World& w) { return w.outbox.localChat.size(); },
         [](const World& w) { return numberOf(w.outbox.localChat.front().second); }},
        {"earthquakes", kMaxEarthquakeEvents,
         [](World& w, int i) { w.outbox.earthquakes.push_back({{}, 1.0f, i}); },
         [](const World& w) { return w.outbox.earthquakes.size(); },
         [](const World& w) { return w.outbox.earthquakes.front().duration; }},
        {"pickups", kMaxPickupEvents,
         [](World& w, int i) { w.weapons.pickupEvents.push_back({std::to_string(i)}); },
         [](const World& w) { return w.weapons.pickupEvents.size(); },
         [](const World& w) { return numberOf(w.weapons.pickupEvents.front().weapon); }},
        {"print lines", kMaxForwardQueue, [mp](World& w, int i) { mp(w).printLines.push_back(std::to_string(i)); },
         [cmp](const World& w) { return cmp(w).printLines.size(); },
         [cmp](const World& w) { return numberOf(cmp(w).printLines.front()); }},
        {"chat lines", kMaxForwardQueue,
         [mp](World& w, int i) { mp(w).chatLines.emplace_back(1, std::to_string(i)); },
         [cmp](const World& w) { return cmp(w).chatLines.size(); },
         [cmp](const World& w) { return numberOf(cmp(w).chatLines.front().second); }},
        {"mp client commands", kMaxForwardQueue,
         [mp](World& w, int i) { mp(w).clientCommands.emplace_back(1, std::to_string(i)); },
         [cmp](const World& w) { return cmp(w).clientCommands.size(); },
         [cmp](const World& w) { return numberOf(cmp(w).clientCommands.front().second); }},
        {"local sounds", kMaxForwardQueue,
         [mp](World& w, int i) { mp(w).localSounds.emplace_back(1, std::to_string(i)); },
         [cmp](const World& w) { return cmp(w).localSounds.size(); },
         [cmp](const World& w) { return numberOf(cmp(w).localSounds.front().second); }},
        {"explosions", kMaxForwardQueue,
         [mp](World& w, int i) { mp(w).explosions.push_back({false, std::to_string(i)}); },
         [cmp](const World& w) { return cmp(w).explosions.size(); },
         [cmp](const World& w) { return numberOf(cmp(w).explosions.front().weapon); }},
        {"network obituaries", kMaxForwardQueue,
         [mp](World& w, int i) { mp(w).netObituaries.push_back(obituary(i)); },
         [cmp](const World& w) { return cmp(w).netObituaries.size(); },
         [cmp](const World& w) { return cmp(w).netObituaries.front().victim; }},
        {"HUD obituaries", kMaxHudObituaries,
         [mp](World& w, int i) { mp(w).hudObituaries.push_back(obituary(i)); },
         [cmp](const World& w) { return cmp(w).hudObituaries.size(); },
         [cmp](const World& w) { return cmp(w).hudObituaries.front().victim; }},
        {"client knockbacks", kMaxKnockbackHits,
         [mp](World& w, int i) { mp(w).clients[1].knockbacks.push_back({i}); },
         [cmp](const World& w) { return cmp(w).clients[1].knockbacks.size(); },
         [cmp](const World& w) { return cmp(w).clients[1].knockbacks.front().amount; }},
    };
}

// A world whose owner takes nothing: each queue keeps its newest entries up to its bound.
TEST_F(QueueBoundsTest, EveryQueueKeepsItsNewestEntriesUpToItsBound) {
    for (const Queue& q : queues()) {
        // Worked case: with extra 300, entries 0 to bound+299 are pushed; after trimming, exactly
        // bound entries remain and the front holds 300. An extra of 0 checks that a full queue
        // loses nothing.
        for (const size_t extra : {0u, 1u, 300u}) {
            SetUp();
            const int count = static_cast<int>(q.bound + extra);
            for (int i = 0; i < count; ++i) q.push(*world, i);
            world->frame(true);
            // ASSERT ends the test on a size mismatch before oldest would read an empty queue.
            ASSERT_EQ(q.size(*world), q.bound) << q.name << " +" << extra;
            EXPECT_EQ(q.oldest(*world), static_cast<int>(extra)) << q.name << " +" << extra;
        }
    }
}

TEST_F(QueueBoundsTest, ShortQueuesAreLeftWhole) {
    for (const Queue& q : queues()) {
        SetUp();
        for (int i = 0; i < 3; ++i) q.push(*world, i);
        // Calls the trimming step directly instead of running a frame. Three entries stay whole in
        // every queue, with entry 0 still at the front.
        boundQueues(*world);
        EXPECT_EQ(q.size(*world), 3u) << q.name;
        EXPECT_EQ(q.oldest(*world), 0) << q.name;
    }
}

}  // namespace queue_bounds_test
