// The HUD pass over a busy multiplayer frame on 1920 x 1080: script elements, head icons,
// both message windows full, obituaries, a centre print, chat with a typed line, the open
// scoreboard of 64 players, the weapon status, health bar, stance icon and a compass with 4
// objectives, 16 friendlies and 8 pings, the crosshair with its side reticles, a use hint, two
// damage arrows, a grenade indicator and a hit marker; the same frame under an in-game menu
// holding a 50-row list box; and the same frame aimed through a scope.

#include "game/combat/grenades.hpp"
#include "game/input/client_input.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/objective.hpp"
#include "game/world/world.hpp"
#include "game/killcam/obituaries.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "support/client/fake_menu_env.hpp"
#include "support/weapon_writer.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"

#include <benchmark/benchmark.h>

#include <memory>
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
    // The frame clock is 60 seconds in nanoseconds; messages are stamped one second before it and
    // obituaries half a second before it.
    rig.nanos = 60000000000ull;
    for (int i = 0; i < 9; ++i) {
        tlm::game::addScreenMessage(ctx.messages, "Player" + std::to_string(i) + " ^3captured^7 the flag", false,
                                    rig.nanos - 1000000000ull);
        tlm::game::addScreenMessage(ctx.messages, "Round " + std::to_string(i) + " begins", true,
                                    rig.nanos - 1000000000ull);
    }
    // Victim and attacker run from 1 to 5 and from 2 to 6, so the two numbers differ in each
    // obituary; all five are head shots.
    for (int32_t i = 0; i < 5; ++i) {
        tlm::game::MpObituary obituary;
        obituary.victim = i + 1;
        obituary.attacker = i + 2;
        obituary.byMeans = true;
        obituary.means = tlm::game::kModHeadShot;
        // The 900 used here, in the centre print and in the chat is 100 below the level time of
        // 1000, which the constructor sets before calling this.
        tlm::hud::queueObituaryMessage(ctx, world, obituary, rig.nanos - 500000000ull, 900);
    }
    ctx.centrePrintText = "You killed Player4";
    ctx.centrePrintAt = 900;
    // Each line starts with a caret code from ^1 to ^8 and a different player name.
    for (int i = 0; i < 8; ++i)
        ctx.chat.add("^" + std::to_string(i + 1) + "Player" + std::to_string(i) + ": good game everyone", 900, 8, 12000);
    ctx.chatField = {true, false, "see you next round"};
    ctx.showScores = true;
}

// The HUD menus of the weapon, health, stance and compass pieces, and an in-game menu with
// a list box of 50 rows.
const char* const kHudMenus = R"(
menuDef {
name weaponinfo
rect 0 0 0 0
itemDef {
name ammocounterback
rect -180 -60 160 40
background ammoback
forecolor 1 1 1 1
}
itemDef {
name ammotex
rect -160 -24 120 20
textscale 0.35
forecolor 1 1 1 1
}
itemDef {
name weapname
rect -300 -70 280 20
textscale 0.3
forecolor 1 1 1 1
}
itemDef {
name weaponfiremode
rect -40 -90 20 20
forecolor 1 1 1 1
}
}
menuDef {
name offhandinfo
rect -300 -30 100 30
itemDef {
rect 0 0 16 16
ownerdraw 100
forecolor 1 1 1 1
}
itemDef {
rect 20 0 16 16
ownerdraw 102
textscale 0.3
forecolor 1 1 1 1
}
itemDef {
rect 40 0 16 16
ownerdraw 104
textscale 0.3
forecolor 1 1 1 1
}
}
menuDef {
name Health
rect 10 -30 100 10
itemDef {
rect 0 0 100 10
ownerdraw 95
background healthframe
forecolor 1 1 1 1
}
itemDef {
rect 0 0 100 10
ownerdraw 79
background healthfill
forecolor 1 1 1 1
}
}
menuDef {
name stance
rect 0 -80 0 0
itemDef {
rect 10 0 40 40
ownerdraw 20
forecolor 1 1 1 1
}
}
menuDef {
name Compass
rect 0 0 0 0
itemDef {
rect 500 -120 100 100
ownerdraw 84
background compassface
forecolor 1 1 1 1
}
itemDef {
rect 500 -120 100 100
ownerdraw 85
background compassrim
forecolor 1 1 1 1
}
itemDef {
rect 500 -120 100 100
ownerdraw 86
forecolor 1 1 1 1
}
itemDef {
rect 500 -120 100 100
ownerdraw 87
background friendly
forecolor 1 1 1 1
}
}
)";

// A full-screen list box fed by feeder 3, which the menu benchmark fills with 50 rows.
const char* const kServerMenu = R"(
menuDef {
name servers
rect 0 0 640 480
style 1
backcolor 0 0 0 0.6
itemDef {
name list
type 6
visible 1
rect 40 20 560 440
feeder 3
elementHeight 8.6
textscale 0.2
forecolor 1 1 1 1
outlinecolor 0.2 0.2 0.6 1
}
}
)";

// The busy frame: the world, the context and the HUD menus.
struct BusyFrame {
    // Files go into the folder before the World is made on its vfs; then players, the key binding
    // and the script come before the HUD pieces, the messages and the crosshair, which all read
    // world.
    BusyFrame() {
        rig.folder.addEntityMap("m", {{{"classname", "worldspawn"}}}, true);
        rig.folder.add("maps/hud_bench.gsc", kElementScript);
        // The held weapon; its clipName and ammoName match the clip and stock entries that
        // addStatusPieces puts in the inventory.
        rig.folder.add("weapons/mp/mp44", tlm::test::weaponFile({{"displayName", "MP44"},
                                                                  {"modeName", "Auto"},
                                                                  {"modeIcon", "mode_auto"},
                                                                  {"clipSize", "30"},
                                                                  {"maxAmmo", "180"},
                                                                  {"clipName", "mp44clip"},
                                                                  {"ammoName", "mp44ammo"},
                                                                  {"reticleCenter", "reticle_center"},
                                                                  {"reticleCenterSize", "20"},
                                                                  {"reticleSide", "reticle_side"},
                                                                  {"reticleSideSize", "8"},
                                                                  {"hipSpreadStandMin", "2"},
                                                                  {"hipSpreadMax", "6"}}));
        // Only aimThroughScope switches to this weapon.
        rig.folder.add("weapons/mp/kar98k_scoped", tlm::test::weaponFile({{"adsOverlayShader", "scope_overlay"},
                                                                          {"adsOverlayWidth", "240"},
                                                                          {"adsOverlayHeight", "240"},
                                                                          {"adsZoomInFrac", "0.5"}}));
        // The frag's ammoName matches the fragammo stock of 2, and its name is the one
        // spawnGrenade is given.
        rig.folder.add("weapons/mp/frag", tlm::test::weaponFile({{"offhandClass", "Frag Grenade"},
                                                                  {"ammoName", "fragammo"},
                                                                  {"hudIcon", "frag_icon"}}));
        world = std::make_unique<tlm::game::World>(rig.folder.vfs(), "m", true, nullptr);
        addPlayers();
        // Binding +activate to F gives the [{+activate}] in the script's texts a key.
        world->campaign.keyBindings["+activate"] = {"F"};
        world->vm.start("maps/hud_bench.gsc", "main", {}, {});
        // The script's loops make 10 + 6 + 5 + 1 + 7 + 2 = 31 elements; any other count throws
        // rather than timing a frame without them.
        if (world->ui.hudElements.size() != 31) throw std::runtime_error("hud bench: the elements were not made");
        world->levelTime = 1000;
        addStatusPieces();

        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 0.5f;
        // Any name maps to its length mod 7 (icon3 gives 5), so every material resolves without
        // loading a texture.
        rig.ctx.materialTexture = [](const std::string& name) { return static_cast<int32_t>(name.size() % 7); };
        rig.settings["tlm_showFps"] = "1";
        rig.settings["cg_drawHealth"] = "1";
        rig.ctx.frameRate = 60;
        rig.ctx.fade = {0.3f, 0.3f, 0, 0, 0};
        addMessagesAndChat(rig, *world);
        addCrosshairAndDamage();
    }

    // The crosshair opened by the spread, a use hint naming its key, two damage arrows, a
    // grenade at the feet and a fresh hit.
    void addCrosshairAndDamage() {
        tlm::hud::HudViewInputs& v = rig.ctx.view;
        v.aimSpread = 40.0f;
        // hintItem and input are members, so the pointers the view keeps stay valid as long as the
        // frame exists.
        hintItem.textScale = 0.3f;
        v.cursorHints = &hintItem;
        input.loadConfig("bind f +activate\n");
        v.input = &input;
        world->weapons.useHint = {2, "", "Press &&1 to use"};
        v.damageSlots[0] = {800, 1000, 10.0f};
        v.damageSlots[1] = {900, 1000, 200.0f};
        tlm::game::spawnGrenade(*world, nullptr, "frag", {20.0f, 0.0f, -55.0f}, {0.0f, 0.0f, 0.0f}, 100000);
        for (auto& [number, grenade] : world->combat.grenades) grenade.motionDelta = {0.0f, 0.0f, 0.0f};
        rig.settings["tlm_hitMarker"] = "2";
        // Both markers are stamped at 900, 100 before the level time, which makes the hit a fresh
        // one.
        world->combat.hitMarkerTime = 900;
        world->combat.killMarkerTime = 900;
    }

    // The scoped rifle fully aimed in.
    void aimThroughScope() {
        // weapon is the object that p.weapon already points at, so changing it here switches the
        // HUD to the scoped rifle without touching the context.
        weapon.weaponName = "kar98k_scoped";
        weapon.weaponDef = tlm::game::weapon(*world, "kar98k_scoped");
        weapon.adsButton = true;
        weapon.adsFraction = 1.0f;
    }

    // 64 playing players; the local one in slot 0 has 16 team mates.
    void addPlayers() {
        // Sixty-four default clients are made first, so each slot below can be filled by index.
        world->mpState->clients.assign(64, tlm::game::MpClient{});
        world->mpState->localClient = 0;
        for (size_t slot = 0; slot < 64; ++slot) {
            tlm::game::Entity* e = world->spawnEntity("player");
            e->isPlayer = true;
            e->object->set("sessionstate", "playing");
            // Axis takes the slots divisible by 4 plus slot 2, so 16 + 1 = 17 players are axis;
            // local slot 0 has 16 axis mates and the other 47 players are allies.
            e->object->set("sessionteam", slot % 4 == 0 || slot == 2 ? "axis" : "allies");
            e->object->set("spectatorclient", int32_t{-1});
            e->object->set("name", "Player" + std::to_string(slot));
            // Players spread 40 units along x and 37.5 along y per slot, from (300, -300) at slot
            // 0 to (2820, 2062.5) at slot 63.
            e->object->set("origin", tlm::game::Vec3{300.0f + 40.0f * static_cast<float>(slot),
                                                     -300.0f + 37.5f * static_cast<float>(slot), 0.0f});
            e->object->set("health", int32_t{60});
            e->object->set("maxhealth", int32_t{100});
            // Slots 1 to 16 carry a head icon, 16 icons in all.
            if (slot > 0 && slot < 17) e->object->set("headicon", "headicon_allies");
            world->mpState->clients[slot].state = 2;
            world->mpState->clients[slot].player = e;
            world->mpState->clients[slot].name = "Player" + std::to_string(slot);
        }
        // The local player is client 0's entity, whose inventory addStatusPieces fills later.
        world->player = world->mpState->clients[0].player;
    }

    void addStatusPieces() {
        hudMenus.parseSource(kHudMenus, "ui/hud.menu");
        tlm::hud::HudPlayerInputs& p = rig.ctx.player;
        p.hudLibrary = &hudMenus;
        p.mpHudLoaded = true;
        const tlm::ui::Menu* info = hudMenus.find("weaponinfo");
        // The indices follow the item order of the weaponinfo menu in kHudMenus (back, ammo text,
        // name, fire mode); reordering that menu rewires these four.
        p.ammoCounterBack = info->items[0].get();
        p.ammoText = info->items[1].get();
        p.weaponName = info->items[2].get();
        p.weaponFireMode = info->items[3].get();
        rig.ctx.hudMenus.compass = hudMenus.find("Compass");
        tlm::game::Inventory& inventory = world->inventory(*world->player);
        inventory.owned = {"mp44", "frag"};
        // Seven rounds in the clip of 30, and 120 in stock.
        inventory.clip["mp44clip"] = 7;
        inventory.stock["mp44ammo"] = 120;
        inventory.stock["fragammo"] = 2;
        weapon.weaponName = "mp44";
        weapon.weaponDef = tlm::game::weapon(*world, "mp44");
        p.weapon = &weapon;
        for (size_t i = 0; i < 4; ++i) {
            // Four current objectives along x at 500, 1000, 1500 and 2000, changed at 900, 600,
            // 300 and 0.
            tlm::game::Objective& o = world->campaign.objectives[i];
            o.state = tlm::game::kObjectiveCurrent;
            o.positions[0] = {500.0f * static_cast<float>(i + 1), 300.0f, 0.0f};
            o.changeTime = 900 - 300 * static_cast<int64_t>(i);
        }
        // Eight pings keyed 100 to 107, placed at x 0 down to -1400 in steps of 200, at y 800.
        for (int32_t i = 0; i < 8; ++i)
            world->weapons.compassPings.pings[100 + i] = {1400, true, {-200.0f * static_cast<float>(i), 800.0f}};
        // Slots 2, 6, ..., 62 give 16 pings keyed by entity number; each slot already has its
        // player because addPlayers ran earlier in the constructor.
        for (size_t slot = 2; slot < 64; slot += 4)
            world->weapons.compassPings.pings[world->mpState->clients[slot].player->number] = {1200, false, {0, 0}};
    }

    // Members are built in declaration order, so rig exists before hudMenus takes its folder's
    // vfs.
    tlm::test::HudRig rig;
    // Made in the constructor, once the folder holds its files.
    std::unique_ptr<tlm::game::World> world;
    tlm::ui::MenuLibrary hudMenus{rig.folder.vfs()};
    // The weapon that p.weapon points at; aimThroughScope changes it in place.
    tlm::game::PlayerWeapon weapon;
    tlm::game::ClientInput input;
    tlm::ui::Item hintItem;
};

// Draws the same context at 1920 x 1080 each iteration with one camera at yaw 30; the quads
// counter ends up holding the last frame's count.
void runFrames(benchmark::State& state, tlm::hud::HudContext& ctx) {
    tlm::render::Camera camera;
    camera.yaw = 30.0f;
    for (auto _ : state) {
        std::vector<tlm::render::Quad2D> quads = tlm::hud::drawHud(ctx, 1920.0f, 1080.0f, camera);
        benchmark::DoNotOptimize(quads.data());
        state.counters["quads"] = static_cast<double>(quads.size());
    }
}

void BM_DrawHudBusyMultiplayer(benchmark::State& state) {
    BusyFrame frame;
    runFrames(state, frame.rig.ctx);
}
BENCHMARK(BM_DrawHudBusyMultiplayer)->Unit(benchmark::kMicrosecond);

void BM_DrawHudBusyMultiplayerWithMenu(benchmark::State& state) {
    BusyFrame frame;
    tlm::ui::MenuLibrary menus{frame.rig.folder.vfs()};
    menus.parseSource(kServerMenu, "ui/servers.menu");
    tlm::test::FakeMenuEnv env;
    // Fifty rows for feeder 3, the feeder that the list box in kServerMenu reads.
    for (int i = 0; i < 50; ++i) env.feeders[3].push_back("Server " + std::to_string(i) + "  mp_harbor  12/16");
    tlm::ui::MenuStack stack{menus, env.env};
    // A menu that fails to open throws, so the timing never runs without the list box.
    if (!stack.open("servers")) throw std::runtime_error("hud bench: the menu did not open");
    // ctx keeps a pointer to the local stack, which lives until runFrames returns.
    frame.rig.ctx.menus = &stack;
    runFrames(state, frame.rig.ctx);
}
BENCHMARK(BM_DrawHudBusyMultiplayerWithMenu)->Unit(benchmark::kMicrosecond);

void BM_DrawHudBusyMultiplayerScoped(benchmark::State& state) {
    BusyFrame frame;
    // Aiming in before the loop makes every timed frame a scoped one.
    frame.aimThroughScope();
    runFrames(state, frame.rig.ctx);
}
BENCHMARK(BM_DrawHudBusyMultiplayerScoped)->Unit(benchmark::kMicrosecond);

}  // namespace
