// The networked game's per-client work: a full set of 62 HUD elements encoded into their
// records and decoded back, and one 50 ms user command run as movement in a room.

#include "assets/d3dbsp.hpp"
#include "game/move/player_move.hpp"
#include "netgame/hud_codec.hpp"
#include "netgame/usercmd_move.hpp"
#include "net/netfield.hpp"
#include "script/value.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace tlm::netgame;
using tlm::script::Object;
using tlm::script::Value;

namespace {

// Sizes both the element list and the record buffer; element i is encoded into bytes [i *
// kHudElemSize, (i + 1) * kHudElemSize) of that buffer, so 62 elements fill 62 fixed-size slots.
constexpr int kElements = 62;

// Elements as the game's HUD scripts make them: texts, values, timers, pictures and waypoints.
std::vector<Object> hudElements() {
    std::vector<Object> elems(kElements);
    for (int i = 0; i < kElements; ++i) {
        Object& o = elems[size_t(i)];
        o.set("x", float(i * 10));
        o.set("y", float(i * 7));
        o.set("alpha", 1.0f);
        o.set("color", tlm::script::Vec3{1.0f, 0.5f, 0.25f});
        o.set("fontscale", 1.4f);
        o.set("font", std::string("default"));
        o.set("alignx", std::string("center"));
        o.set("aligny", std::string("middle"));
        o.set("horzalign", std::string("center_safearea"));
        o.set("vertalign", std::string("top"));
        o.set("sort", float(i));
        o.set("label", std::string("Label ") + std::to_string(i % 8));
        // i % 5 cycles through five kinds: 0 text, 1 value, 2 timer, 3 picture with a fade,
        // anything else a waypoint. For example, i = 13 gives 13 % 5 = 3, so a picture with shader
        // "hud/icon_1" (13 % 4 = 1) at 64x32.
        switch (i % 5) {
        // Text keys repeat every six elements through i % 6, and labels every eight through i % 8,
        // so the string ranges see repeated values rather than 62 distinct ones.
        case 0: o.set("$text", tlm::script::LocalizedString{"MP_TEXT_" + std::to_string(i % 6)}); break;
        case 1: o.set("$value", float(i)); break;
        case 2: o.set("$timerend", 90000.0f); break;
        case 3:
            o.set("$shader", std::string("hud/icon_") + std::to_string(i % 4));
            o.set("$width", int32_t{64});
            o.set("$height", int32_t{32});
            o.set("$fadestart", 1000.0f);
            o.set("$fadetime", 500.0f);
            break;
        default:
            o.set("$waypoint", int32_t{1});
            o.set("$shader", std::string("objpoint_default"));
            o.set("$width", int32_t{15});
            o.set("$height", int32_t{15});
        }
    }
    return elems;
}

struct HudSet {
    ConfigstringRange materials{{}, kCsMaterials, kMaterials, false, true, {}};
    ConfigstringRange strings{{}, kCsLocalizedStrings, kLocalizedStrings, false, false, {}};
    // hud keeps the addresses of materials and strings, so those two members must stay declared
    // above it; members are built in declaration order.
    HudStrings hud{&materials, &strings};
    std::vector<Object> elems = hudElements();
    std::vector<uint8_t> records = std::vector<uint8_t>(size_t(kElements) * tlm::net::kHudElemSize);

    // Every call rewrites all 62 slots from the same objects. The decode benchmark emits the two
    // ranges into its table only after one such pass.
    void encodeAll() {
        for (int i = 0; i < kElements; ++i) encodeHudElem(records.data() + i * tlm::net::kHudElemSize, elems[size_t(i)], hud);
    }
};

void BM_EncodeHudElems(benchmark::State& state) {
    HudSet set;
    for (auto _ : state) {
        set.encodeAll();
        // Keeps the written records observable so the encoding work is not dropped.
        benchmark::DoNotOptimize(set.records.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_EncodeHudElems)->Unit(benchmark::kMicrosecond);

void BM_DecodeHudElems(benchmark::State& state) {
    HudSet set;
    set.encodeAll();
    Configstrings table;
    set.materials.emit(table);
    set.strings.emit(table);
    // Each decoded element gets a new shared Object from this factory, so every iteration also
    // allocates 62 objects.
    const auto make = [] { return std::make_shared<Object>(); };
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i) {
            auto elem = decodeHudElem(set.records.data() + i * tlm::net::kHudElemSize, make, table, -250);
            benchmark::DoNotOptimize(elem.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_DecodeHudElems)->Unit(benchmark::kMicrosecond);

// A 2048 x 2048 x 512 room with 16 small boxes along y = 900, x from -960 to 840 in steps of 120
// (i = 15 gives -960 + 1800), and a flight of stairs at the origin.
tlm::game::CollisionWorld room() {
    tlm::test::MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16);
    for (int i = 0; i < 16; ++i) {
        const float x = -960.0f + float(i) * 120.0f;
        map.box({x, 900, 0}, {x + 48, 948, 48});
    }
    map.stairs({0, 0, 0}, 12, 32, 16, 256);
    const std::string file = map.build();
    return tlm::game::CollisionWorld(tlm::assets::D3dBsp(file));
}

void BM_RunUsercmd(benchmark::State& state) {
    const tlm::game::CollisionWorld world = room();
    tlm::game::PlayerState player;
    player.origin = {-500, -500, 0.125f};
    int time = 1000;
    int commands = 0;
    for (auto _ : state) {
        // Each command is stamped 50 ms after the current time, moves forward at full rate with a
        // slight sideways input, and turns the view one degree per command through commands % 360.
        const auto cmd = makeUserCmd(time + 50, 0, 1.0f, 0.2f, 0.0f, float(commands % 360), 0);
        runUsercmd(world, player, cmd, time, nullptr, 0, false);
        time += 50;
        // Every 40 commands (2,000 ms of command time) the player is put back at its start, while
        // time keeps advancing, so each run of 40 moves starts from the same place.
        if (++commands % 40 == 0) {
            player = tlm::game::PlayerState{};
            player.origin = {-500, -500, 0.125f};
        }
        benchmark::DoNotOptimize(player.origin);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunUsercmd)->Unit(benchmark::kMicrosecond);

}  // namespace
