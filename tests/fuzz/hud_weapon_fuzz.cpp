// The scope overlay, crosshair, hints and damage pieces of the HUD over random weapon
// definitions: the input is a block of numbers, a 0 byte, a text of weapon values split at
// '|' and a 0 byte and a hint text. The numbers pick the values' keys, the ADS fraction, the
// spread, the fuse, view heights, camera angles, damage slots and a resting grenade. Every
// grenade quad must be finite and no hint log line may hold a control byte.
#include "fuzz.hpp"
#include "fuzz_numbers.hpp"

#include "game/combat/grenades.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/view_recoil.hpp"
#include "game/world/world.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "log/trace.hpp"
#include "ui/menu_records.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using tlm::fuzz::check;
using tlm::fuzz::Numbers;

namespace {

// The weapon keys the pieces read, lower-case as the definitions hold them.
constexpr std::array<const char*, 24> kKeys = {
    "adsoverlayshader",   "adsoverlaywidth",    "adsoverlayheight",   "adsoverlayreticle", "adszoominfrac",
    "adszoomoutfrac",     "reticlecenter",      "reticlecentersize",  "reticleside",       "reticlesidesize",
    "reticleminofs",      "hipreticlesidepos",  "adscrosshairinfrac", "adscrosshairoutfrac", "adsaimpitch",
    "hipspreadstandmin",  "hipspreadduckedmin", "hipspreadpronemin",  "hipspreadmax",      "hipspreadduckedmax",
    "hipspreadpronemax",  "hudicon",            "widelisticon",       "weapontype"};

struct Scene {
    Scene() {
        // The hint log and the damage trace go nowhere.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        rig.folder.addEntityMap("m", {{{"classname", "worldspawn"}}});
        world = std::make_unique<tlm::game::World>(rig.folder.vfs(), "m", false, nullptr);
        tlm::game::Entity* player = world->spawnEntity("player");
        player->isPlayer = true;
        world->player = player;
        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 1.0f;
        rig.ctx.player.weapon = &weapon;
        rig.ctx.view.impulses = &impulses;
        rig.ctx.view.cursorHints = &item;
        rig.ctx.view.mantleHint = &item;
        rig.ctx.view.holdBreathHint = &item;
        rig.ctx.view.invalidCmdHint = &item;
        rig.ctx.switches.hintLog = true;
        rig.ctx.switches.damageTrace = true;
        rig.settings["tlm_hitMarker"] = "2";
        rig.textures = {{"hud_grenadepointer", 5}, {"hud_grenadeicon", 6}};
        tlm::game::spawnGrenade(*world, nullptr, "frag", {0, 0, 0}, {0, 0, 0}, 1000000);
    }

    tlm::test::HudRig rig;
    std::unique_ptr<tlm::game::World> world;
    tlm::game::PlayerWeapon weapon;
    tlm::game::ViewImpulses impulses;
    tlm::ui::Item item;
};

Scene& scene() {
    static Scene s;
    return s;
}

bool finite(const tlm::render::Quad2D& q) {
    bool ok = std::isfinite(q.left) && std::isfinite(q.top) && std::isfinite(q.right) && std::isfinite(q.bottom);
    for (size_t i = 0; i < 4; ++i) ok = ok && std::isfinite(q.cornerX[i]) && std::isfinite(q.cornerY[i]);
    return ok;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"scoped", "\x00\x01\x02\x04\x00\x00\x80\x3f\x10\x00\x00\x00"s + "\0scope|320|240|0.5\0Press &&1"s},
        {"wild", "\x05\x06\x07\x08\x09\x0a\x00\x00\xc0\x7f\xff\xff\xff\x7f"s + "\0nan|-inf|1e40|-1e40|inf\0\x01\x1b[2J&&1"s},
        {"zeros", std::string(48, '\0')},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = tlm::fuzz::splitAtZeros(tlm::fuzz::input(data, size));
    Numbers n{parts[0]};
    Scene& s = scene();
    tlm::game::World& world = *s.world;

    // A definition of the values in order, each under a key the numbers pick.
    tlm::game::WeaponDef def;
    std::string_view values = parts[1];
    for (size_t i = 0; i < 16 && !values.empty(); ++i) {
        const size_t bar = values.find('|');
        def[kKeys[n.byte() % kKeys.size()]] = std::string(values.substr(0, bar));
        values = bar == std::string_view::npos ? std::string_view() : values.substr(bar + 1);
    }
    const auto shared = std::make_shared<const tlm::game::WeaponDef>(def);
    world.weapons.definitions["fz"] = shared;
    tlm::game::PlayerWeapon& w = s.weapon;
    w.weaponName = n.byte() & 1 ? "fz" : "";
    w.weaponDef = shared;
    w.offhandActive = n.byte() & 1;
    w.offhandDef = shared;
    w.binocularsActive = n.byte() & 1;
    w.binocularDef = shared;
    w.adsFraction = n.byte() & 1 ? 1.0f : n.raw();
    w.adsButton = n.byte() & 1;
    w.fuseLeft = n.raw();
    w.state = static_cast<tlm::game::PlayerWeapon::State>(n.byte() % 23);

    s.rig.ctx.view.aimSpread = n.raw();
    s.rig.ctx.view.viewHeight = n.raw();
    s.rig.ctx.view.mantleAvailable = n.byte() & 1;
    s.rig.ctx.view.refusedAction = n.byte() % 7;
    s.rig.ctx.view.refusedActionAt = n.int16();
    for (tlm::hud::DamageSlot& slot : s.rig.ctx.view.damageSlots) slot = {n.int16(), n.int16(), n.raw()};
    s.item.textScale = n.raw();
    s.impulses.damagePitch = n.raw();
    s.impulses.flashEnd = n.int16();
    world.levelTime = n.int16() & 0x7fff;
    world.localInput.playerMoveFlags = static_cast<uint32_t>(n.int16()) << (n.byte() % 16);
    world.weapons.crosshairFlags = static_cast<uint32_t>(n.byte()) << 16;
    world.combat.hitMarkerTime = n.int16();
    world.combat.killMarkerTime = n.int16();
    world.weapons.useHint = {n.byte() % 6, n.byte() & 1 ? "fz" : "", std::string(parts[2])};
    for (auto& [number, grenade] : world.combat.grenades) {
        grenade.motionBase = {n.raw(), n.raw(), n.raw()};
        grenade.motionDelta = {0, 0, 0};
    }

    tlm::render::Camera camera;
    camera.yaw = n.raw();
    camera.fov = n.raw();
    camera.origin = {n.raw(), n.raw(), n.raw()};
    for (const tlm::render::Quad2D& q : tlm::hud::drawHud(s.rig.ctx, 640.0f + n.byte(), 480.0f, camera))
        if (q.texture == 5 || q.texture == 6) check(finite(q));
    for (const char c : s.rig.ctx.view.hintLogged) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    return 0;
}
