// The weapon, health, stance, compass and menu pieces of the HUD: the input is a block of
// numbers, a 0 byte, a text, a 0 byte and a second text. The numbers give the World's
// compass ranges, the pulse's tuning, the player's health and flags, the menu's rectangles,
// text scales, columns and painted lengths, and spring times and goals; the texts are list
// cells, ownerdraw and item texts and the stance flash colour. Every quad must be finite
// and every spring angle lie in 0..360.
#include "fuzz.hpp"
#include "fuzz_numbers.hpp"

#include "game/hud/compass_spring.hpp"
#include "game/world/objective.hpp"
#include "game/world/world.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "support/client/fake_menu_env.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using tlm::fuzz::check;
using tlm::fuzz::Numbers;

namespace {

// Built once and reused. It holds one map with a player entity, a library for the HUD menus, and a
// second library that feeds the menu stack. Members are initialised in declaration order: both
// libraries take rig.folder.vfs(), so rig must come first, and stack binds to menus and env, so it
// must come after them.
struct Scene {
    Scene() {
        rig.folder.addEntityMap("m", {{{"classname", "worldspawn"}}});
        world = std::make_unique<tlm::game::World>(rig.folder.vfs(), "m", false, nullptr);
        tlm::game::Entity* player = world->spawnEntity("player");
        player->isPlayer = true;
        world->player = player;
        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 1.0f;
        // The health piece is switched on so that the health menu is drawn.
        rig.settings["cg_drawHealth"] = "1";
        rig.ctx.player.hudLibrary = &hudMenus;
        rig.ctx.menus = &stack;
    }

    tlm::test::HudRig rig;
    std::unique_ptr<tlm::game::World> world;
    tlm::ui::MenuLibrary hudMenus{rig.folder.vfs()};
    tlm::ui::MenuLibrary menus{rig.folder.vfs()};
    tlm::test::FakeMenuEnv env;
    tlm::ui::MenuStack stack{menus, env.env};
};

Scene& scene() {
    static Scene s;
    return s;
}

// std::to_string prints six decimals, so 0.5 becomes "0.500000".
std::string number(float v) { return std::to_string(v); }

// Builds one itemDef text. It reads five small numbers and one byte: four for the rect, byte % 5
// (0 to 4) as the rect's fifth value, and one divided by 256 for the text scale. The body is
// appended before the closing brace.
std::string item(Numbers& n, const std::string& body) {
    return "itemDef {\nrect " + number(n.small()) + " " + number(n.small()) + " " + number(n.small()) + " " +
           number(n.small()) + " " + std::to_string(n.byte() % 5) + "\ntextscale " + number(n.small() / 256.0f) +
           "\nforecolor 1 1 1 1\nvisible 1\n" + body + "}\n";
}

bool finite(const tlm::render::Quad2D& q) {
    // Unlike the edges-only checks elsewhere, this also covers the rotation angle and all four
    // corners.
    bool ok = std::isfinite(q.left) && std::isfinite(q.top) && std::isfinite(q.right) && std::isfinite(q.bottom) &&
              std::isfinite(q.angle);
    for (size_t i = 0; i < 4; ++i) ok = ok && std::isfinite(q.cornerX[i]) && std::isfinite(q.cornerY[i]);
    return ok;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"equal", "\x10\x00\x10\x00\x10\x00\x20\x00\x10\x00\x05\x00\x07\x00\x01\x02\x03\x04"s + "\0cell\0 1 0 0"s},
        {"zeros", std::string(64, '\0')},
        {"wide", "\xff\x7f\x00\x80\x34\x12\x99\x88\x10\x27\x00\x00\x00\x7f\x80\xff"s + "\0^1row^\0 0.5"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = tlm::fuzz::splitAtZeros(tlm::fuzz::input(data, size));
    Numbers n{parts[0]};
    Scene& s = scene();
    tlm::game::World& world = *s.world;
    // Each of the seven compass cvars takes its own small number, so equal and inverted ranges are
    // both reached.
    for (const char* name : {"cg_hudCompassMaxRange", "cg_hudCompassMinRange", "cg_hudCompassMinRadius",
                             "cg_hudObjectiveMaxRange", "cg_hudObjectiveMinAlpha", "cg_hudCompassSize",
                             "cg_hudCompassSoundPingFadeTime"})
        world.cvars[name] = number(n.small());
    for (const char* name : {"hud_healthOverlay_pulseStart", "hud_healthOverlay_regenPauseTime",
                             "hud_healthOverlay_phaseOne_pulseDuration", "hud_healthOverlay_phaseEnd_pulseDuration"})
        s.rig.settings[name] = number(n.small());
    s.rig.settings["cg_hudStanceFlash"] = std::string(parts[2]);
    // Masking to 0x7fff keeps the level time in the range 0 to 32767.
    world.levelTime = n.int16() & 0x7fff;
    // The shift of 0 to 15 moves the 16-bit value across the flag word.
    world.localInput.playerMoveFlags = static_cast<uint32_t>(n.int16()) << (n.byte() % 16);
    // Health and maxhealth are independent, so zero, negative values and health above the maximum
    // are all reached.
    world.player->object->set("health", int32_t{n.int16()});
    world.player->object->set("maxhealth", int32_t{n.int16()});
    world.player->object->set("origin", tlm::game::Vec3{n.small(), n.small(), 0});
    tlm::game::Objective& objective = world.campaign.objectives[0];
    objective.state = tlm::game::kObjectiveCurrent;
    objective.positions[0] = {n.small(), n.small(), 1};
    objective.changeTime = n.int16();
    world.weapons.compassPings.pings[1] = {n.int16(), true, {n.small(), n.small()}};
    // All three shown-at timers equal the level time, so each piece counts as just shown.
    s.rig.ctx.timers.compassShownAt = world.levelTime;
    s.rig.ctx.timers.healthBarShownAt = world.levelTime;
    s.rig.ctx.timers.stanceShownAt = world.levelTime;
    // Captures n by reference and reads two fresh raw numbers every time the HUD asks, so it must
    // not outlive this call.
    s.rig.ctx.player.vehicleYaws = [&n](tlm::hud::VehicleHudYaws& y) {
        y = {n.raw(), n.raw(), true};
        return true;
    };

    // The HUD menus and one open menu, laid out by the numbers.
    s.stack.reset();
    s.hudMenus.clear();
    s.menus.clear();
    // The compass pointer refers into hudMenus, so it is nulled before the library is rebuilt.
    s.rig.ctx.hudMenus.compass = nullptr;
    std::string hud = "menuDef {\nname Compass\nrect 0 0 0 0\n";
    // Five compass items use ownerdraws 84 to 88.
    for (int od = 84; od <= 88; ++od) hud += item(n, "ownerdraw " + std::to_string(od) + "\nbackground b\n");
    hud += "}\nmenuDef {\nname Health\nrect 0 0 0 0\n" + item(n, "ownerdraw 95\nbackground f\n") +
           item(n, "ownerdraw 79\nbackground f\n") + "}\nmenuDef {\nname stance\nrect 0 0 0 0\n" +
           item(n, "ownerdraw 20\n") + "}\nmenuDef {\nname tankstatus\nrect 0 0 0 0\n" +
           item(n, "ownerdraw 90\nbackground h\n") + item(n, "ownerdraw 91\nbackground t\n") + "}\n";
    s.hudMenus.parseSource(hud, "hud.menu");
    // If the parse fails, find may return null, and the compass slot stays empty.
    s.rig.ctx.hudMenus.compass = s.hudMenus.find("Compass");
    const std::string cell(parts[1]);
    // The open menu's x comes from the numbers. It is 640 by 480, with byte % 5 as the fifth rect
    // value.
    std::string menu = "menuDef {\nname m\nrect " + number(n.small()) + " 0 640 480 " +
                       std::to_string(n.byte() % 5) + "\nstyle 1\n";
    // A type 6 item reads feeder 3, and its column values come from the numbers.
    menu += item(n, "type 6\nfeeder 3\nelementheight " + number(n.small()) + "\ncolumns 2 0 " +
                        std::to_string(n.byte()) + " " + std::to_string(n.int16()) + " " +
                        std::to_string(n.byte() % 40) + " " + std::to_string(n.byte()) + " " +
                        std::to_string(n.int16()) + "\n");
    // The type 4 item is bound to the "name" setting, which is set to the cell text below. Its
    // paint limit may be negative.
    menu += item(n, "type 4\ndvar name\nmaxpaintchars " + std::to_string(n.int16()) + "\n");
    menu += item(n, "ownerdraw " + std::to_string(n.byte()) + "\ntext \"" + cell.substr(0, 20) + "\"\nwrapped\n");
    menu += item(n, "type 10\ndvarfloat v 0 " + number(n.small()) + " " + number(n.small()) + "\n");
    s.menus.parseSource(menu + "}\n", "m.menu");
    // Feeder 3 gets between 0 and 7 copies of the cell text.
    s.env.feeders[3].assign(n.byte() % 8, cell);
    s.env.settings["name"] = cell;
    // Every ownerdraw text request returns the cell text, whatever number it is given.
    s.env.env.ownerDrawText = [cell](int) { return cell; };
    s.rig.ctx.menuInputs.preview = n.byte() & 1;
    s.stack.open("m");
    // Opening can fail on a bad parse, so the edit state is set only when a menu is on the stack
    // and has items.
    if (!s.stack.stack.empty() && !s.menus.menus.front()->items.empty()) {
        // The second item, the type 4 field, becomes the edited item. Its scroll and cursor come
        // from int16 values and may be negative.
        const tlm::ui::Item* edit = s.menus.menus.front()->items.size() > 1 ? s.menus.menus.front()->items[1].get() : nullptr;
        s.stack.editing = edit != nullptr;
        s.stack.editItem = edit;
        s.stack.editScroll = n.int16();
        s.stack.cursor = n.int16();
    }

    tlm::render::Camera camera;
    camera.yaw = n.raw();
    // The screen width ranges from 640 to 895.
    for (const tlm::render::Quad2D& q : tlm::hud::drawHud(s.rig.ctx, 640.0f + n.byte(), 480.0f, camera))
        check(finite(q));
    // Emptied so the stack holds no menu between inputs; the next input clears both libraries.
    s.stack.reset();

    // A new spring for each input. The goals are int16 times 97, up to about ±3,178,399, yet each
    // returned angle must stay within 0 to 360.
    tlm::game::CompassSpring spring;
    for (int i = 0; i < 8; ++i) {
        const float a = spring.update(n.int16() * 97, n.raw());
        check(a >= 0.0f && a <= 360.0f);
    }
    return 0;
}
