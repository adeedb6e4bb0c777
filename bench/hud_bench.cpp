// The HUD pass over a busy multiplayer frame on 1920 x 1080: script elements, head icons,
// both message windows full, obituaries, a centre print, chat with a typed line and the
// open scoreboard of 64 players.

#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "game/killcam/obituaries.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

// 31 elements: texts with labels and key names, timers, values, a clock, images and two in
// the foreground.
const char* const kElementScript = R"(main()
{
    for (i = 0; i < 10; i++)
    {
        e = newhudelem();
        e.x = 20; e.y = 20 + i * 14; e.fontscale = 1.4; e.label = "Objective &&1: ";
        e settext("Hold the ^3bridge^7 and press [{+activate}]");
    }
    for (i = 0; i < 6; i++)
    {
        e = newhudelem();
        e.horzalign = "right"; e.alignx = "right"; e.x = -10; e.y = 20 + i * 16;
        e settimer(90 + i * 30);
    }
    for (i = 0; i < 5; i++)
    {
        e = newhudelem();
        e.horzalign = "center"; e.y = 300 + i * 12; e.label = "Score: ";
        e setvalue(i * 7);
    }
    e = newhudelem();
    e.x = 600; e.y = 20;
    e setclock(60, 120, "hudstopwatch", 48, 48);
    for (i = 0; i < 7; i++)
    {
        e = newhudelem();
        e.x = 40 + i * 40; e.y = 400; e.alpha = 0.8;
        e setshader("icon" + i, 32, 32);
        e fadeovertime(2);
        e.alpha = 0.2;
    }
    for (i = 0; i < 2; i++)
    {
        e = newhudelem();
        e.foreground = 1; e.horzalign = "center"; e.vertalign = "middle"; e.alignx = "center"; e.y = i * 20;
        e settext("Round " + i);
    }
}
)";

// Nine plain and nine bold messages, five obituaries, a centre print, eight chat lines, a
// typed line and the scores key held.
void addMessagesAndChat(tlm::test::HudRig& rig, tlm::game::World& world) {
    tlm::hud::HudContext& ctx = rig.ctx;
    rig.nanos = 60000000000ull;
    for (int i = 0; i < 9; ++i) {
        tlm::game::addScreenMessage(ctx.messages, "Player" + std::to_string(i) + " ^3captured^7 the flag", false,
                                    rig.nanos - 1000000000ull);
        tlm::game::addScreenMessage(ctx.messages, "Round " + std::to_string(i) + " begins", true,
                                    rig.nanos - 1000000000ull);
    }
    for (int32_t i = 0; i < 5; ++i) {
        tlm::game::MpObituary obituary;
        obituary.victim = i + 1;
        obituary.attacker = i + 2;
        obituary.byMeans = true;
        obituary.means = tlm::game::kModHeadShot;
        tlm::hud::queueObituaryMessage(ctx, world, obituary, rig.nanos - 500000000ull, 900);
    }
    ctx.centrePrintText = "You killed Player4";
    ctx.centrePrintAt = 900;
    for (int i = 0; i < 8; ++i)
        ctx.chat.add("^" + std::to_string(i + 1) + "Player" + std::to_string(i) + ": good game everyone", 900, 8, 12000);
    ctx.chatField = {true, false, "see you next round"};
    ctx.showScores = true;
}

void BM_DrawHudBusyMultiplayer(benchmark::State& state) {
    tlm::test::HudRig rig;
    rig.folder.addEntityMap("m", {{{"classname", "worldspawn"}}}, true);
    rig.folder.add("maps/hud_bench.gsc", kElementScript);
    tlm::game::World world(rig.folder.vfs(), "m", true, nullptr);
    world.mpState->clients.assign(64, tlm::game::MpClient{});
    world.mpState->localClient = 0;
    for (size_t slot = 0; slot < 64; ++slot) {
        tlm::game::Entity* e = world.spawnEntity("player");
        e->isPlayer = true;
        e->object->set("sessionstate", "playing");
        e->object->set("sessionteam", slot % 2 ? "allies" : "axis");
        e->object->set("spectatorclient", int32_t{-1});
        e->object->set("name", "Player" + std::to_string(slot));
        e->object->set("origin", tlm::game::Vec3{300.0f + 40.0f * static_cast<float>(slot),
                                                 -300.0f + 37.5f * static_cast<float>(slot), 0.0f});
        if (slot > 0 && slot < 17) e->object->set("headicon", "headicon_allies");
        world.mpState->clients[slot].state = 2;
        world.mpState->clients[slot].player = e;
        world.mpState->clients[slot].name = "Player" + std::to_string(slot);
    }
    world.campaign.keyBindings["+activate"] = {"F"};
    world.vm.start("maps/hud_bench.gsc", "main", {}, {});
    if (world.ui.hudElements.size() != 31) throw std::runtime_error("hud bench: the elements were not made");
    world.levelTime = 1000;

    rig.ctx.world = &world;
    rig.ctx.frameFraction = 0.5f;
    rig.ctx.materialTexture = [](const std::string& name) { return static_cast<int32_t>(name.size() % 7); };
    rig.settings["tlm_showFps"] = "1";
    rig.ctx.frameRate = 60;
    rig.ctx.fade = {0.3f, 0.3f, 0, 0, 0};
    addMessagesAndChat(rig, world);
    tlm::render::Camera camera;
    for (auto _ : state) {
        std::vector<tlm::render::Quad2D> quads = tlm::hud::drawHud(rig.ctx, 1920.0f, 1080.0f, camera);
        benchmark::DoNotOptimize(quads.data());
        state.counters["quads"] = static_cast<double>(quads.size());
    }
}
BENCHMARK(BM_DrawHudBusyMultiplayer)->Unit(benchmark::kMicrosecond);

}  // namespace
