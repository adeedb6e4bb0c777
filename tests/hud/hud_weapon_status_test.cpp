// The weapon pieces of the HUD: the crosshair target's name, the ammunition counter, the
// weapon name, the offhand counts and the fire-mode icon.

#include "hud/hud_weapon_status.hpp"

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/level_script.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "hud/hud_status.hpp"
#include "support/weapon_writer.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hud_weapon_status_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

using Glyphs = tlm::test::GlyphRun;
// Checks the weapon pieces of the HUD that drawWeaponStatus writes into a 640×480 frame: the ammo
// counter and its backing, the weapon name and fire mode, the offhand counts, and the crosshair
// target's name. Menu items are given with negative rects that are measured back from the right
// and bottom edges, so (-120, -40) lands at (520, 440). SetUp sets the level time and all three
// shown-at timers to 10000, so every piece starts at full alpha, and holds mp44 with 20 in the
// clip and 100 in stock. Tests pick glyphs out by colour with inRgb, or count quads per texture
// number.
constexpr auto glyphsOf = tlm::test::glyphRun;

// The characters drawn in the colour's rgb.
std::string inRgb(const Glyphs& g, uint8_t r, uint8_t gr, uint8_t b) {
    // Indexes quads by the text's character positions, so glyph i of the text must be quad i.
    std::string out;
    for (size_t i = 0; i < g.text.size(); ++i)
        if (g.quads[i].color[0] == r && g.quads[i].color[1] == gr && g.quads[i].color[2] == b) out += g.text[i];
    return out;
}

// The menu "offhandinfo" at (-300, -30) with items 20 apart of these ownerdraws.
std::string offhandMenu(const std::vector<int>& ownerDraws, const std::string& color) {
    // For example, ownerdraw 102 becomes an item at x = 40 inside the menu.
    std::string text = "menuDef {\nname offhandinfo\nrect -300 -30 100 30\n";
    for (const int od : ownerDraws)
        text += "itemDef {\nrect " + std::to_string((od - 100) * 20) + " 0 16 16\nownerdraw " + std::to_string(od) +
                "\ntextscale 0.3\nforecolor " + color + "\n}\n";
    return text + "}\n";
}

TEST(ShowFade, FullUntil700MsBeforeTheEndOfTheWindow) {
    struct Case {
        int64_t stamp;
        int64_t now;
        float fade;
    };
    // Window 3000: full alpha until 2300 after the stamp, then linear down to 0; at 3650, (4000 -
    // 3650) / 700 = 0.5. A stamp of 0 gives 0; a time before the stamp gives full alpha.
    for (const Case c : {Case{1000, 1000, 1}, Case{1000, 3300, 1}, Case{1000, 3650, 0.5f}, Case{1000, 3999, 1 / 700.0f},
                         Case{1000, 4000, 0}, Case{0, 100, 0}, Case{1000, 500, 1}})
        EXPECT_FLOAT_EQ(tlm::hud::showFade(c.stamp, 3000, c.now), c.fade) << c.stamp << " " << c.now;
}

class WeaponStatus : public tlm::test::LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        addWeapon("mp44", {{"displayName", "WEAPON_MP44"},
                           {"modeName", "Auto"},
                           {"modeIcon", "mode_auto"},
                           {"clipSize", "30"},
                           {"maxAmmo", "180"},
                           {"clipName", "mp44clip"},
                           {"ammoName", "mp44ammo"}});
        // All timers equal the level time, so every piece has age 0 and full alpha.
        world->levelTime = 10000;
        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 1.0f;  // the view time is the level time
        rig.ctx.timers.ammoShownAt = 10000;
        rig.ctx.timers.weaponNameShownAt = 10000;
        rig.ctx.timers.offhandShownAt = 10000;
        // Negative offsets count from the right and bottom edges: this backing lands at (520, 440)
        // to (620, 470).
        back.rect = {-120, -40, 100, 30};
        back.background = "ammoback";
        back.foreColor = {1, 1, 1, 1};
        ammo.rect = {-100, -20, 80, 20};
        ammo.textScale = 0.3f;  // normalFont, 0.9 pixels per font pixel
        ammo.foreColor = {1, 1, 1, 1};
        name.rect = {-200, -60, 180, 20};
        name.textScale = 0.3f;
        name.foreColor = {1, 1, 0, 1};
        mode.rect = {-30, -60, 20, 20};
        mode.foreColor = {1, 1, 1, 1};
        rig.ctx.player.ammoCounterBack = &back;
        rig.ctx.player.ammoText = &ammo;
        rig.ctx.player.weaponName = &name;
        rig.ctx.player.weaponFireMode = &mode;
        rig.textures = {{"ammoback", 11}, {"mode_auto", 12}, {"frag_icon", 13}};
        hold("mp44", 20, 100);
    }

    void addWeapon(const std::string& weaponName, const tlm::test::WeaponKeys& keys) {
        folder.add("weapons/sp/" + weaponName, tlm::test::weaponFile(keys));
        inventory().owned.insert(weaponName);
    }

    tlm::game::Inventory& inventory() { return world->weapons.inventories[world->player->number]; }

    // Clip and stock are stored under the weapon name plus "clip" and "ammo"; this matches the
    // clipName and ammoName given to mp44.
    void hold(const std::string& weaponName, int32_t clip, int32_t stock) {
        weapon.weaponName = weaponName;
        weapon.weaponDef = tlm::game::weapon(*world, weaponName);
        inventory().clip[weaponName + "clip"] = clip;
        inventory().stock[weaponName + "ammo"] = stock;
        rig.ctx.player.weapon = &weapon;
    }

    std::vector<Quad2D> draw() {
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::hud::drawWeaponStatus(rig.ctx, frame);
        return frame.out;
    }

    size_t countTexture(const std::vector<Quad2D>& quads, int32_t texture) {
        size_t n = 0;
        for (const Quad2D& q : quads) n += q.texture == texture;
        return n;
    }

    tlm::test::HudRig rig;
    tlm::ui::Item back, ammo, name, mode;
    tlm::game::PlayerWeapon weapon;
};

TEST_F(WeaponStatus, CounterNameAndModeIconDrawFromTheMenuItems) {
    rig.localization.set("WEAPON_MP44", "MP44");
    const std::vector<Quad2D> out = draw();
    ASSERT_EQ(countTexture(out, 11), 1u);
    const Quad2D& b = out[0];
    EXPECT_FLOAT_EQ(b.left, 520);
    EXPECT_FLOAT_EQ(b.top, 440);
    EXPECT_FLOAT_EQ(b.right, 620);
    EXPECT_FLOAT_EQ(b.bottom, 470);
    const Glyphs g = glyphsOf(out);
    EXPECT_EQ(g.text, "20|100MP44 / Auto");
    // The ammo item's left edge is 640 - 100 = 540, plus a 0.9 bearing at textscale 0.3.
    EXPECT_FLOAT_EQ(g.quads[0].left, 540 + 0.9f) << "the clip starts at the item's left";
    // The stock ends at the item's right edge: three glyphs of advance 9 before it.
    EXPECT_FLOAT_EQ(g.quads[5].left, 620 - 9 + 0.9f);
    // The name ends 28 units left of its item's right edge.
    EXPECT_FLOAT_EQ(g.quads[6].left, 640 - 48 - 11 * 9 + 0.9f);
    // The name and mode text take the name item's yellow; the counter stays white.
    EXPECT_EQ(inRgb(g, 255, 255, 0), "MP44 / Auto");
    ASSERT_EQ(countTexture(out, 12), 1u);
    // The mode icon is drawn last, at its item's place (640 - 30, 480 - 60).
    EXPECT_FLOAT_EQ(out.back().left, 610);
    EXPECT_FLOAT_EQ(out.back().top, 420);
}

TEST_F(WeaponStatus, OnlyTheTextZeroHidesThePieces) {
    struct Case {
        const char* value;
        bool shown;
    };
    // The setting is compared as text: only exactly "0" hides the pieces, while "00" and an empty
    // value do not.
    for (const Case c : {Case{"0", false}, Case{"00", true}, Case{"", true}, Case{"1", true}}) {
        rig.settings["cg_drawpaused"] = c.value;
        const std::vector<Quad2D> out = draw();
        EXPECT_EQ(countTexture(out, 11), c.shown ? 1u : 0u) << c.value;
        EXPECT_EQ(countTexture(out, 12), c.shown ? 1u : 0u) << c.value;
        EXPECT_EQ(glyphsOf(out).text.empty(), !c.shown) << c.value;
    }
}

TEST_F(WeaponStatus, CounterFadesOutOverTheLast700MsOf3000) {
    struct Case {
        int64_t age;
        uint8_t alpha;
        bool drawn;
    };
    // At age 2650, the fade of 0.5 gives alpha 127; at 2999 the alpha is already 0 but the backing
    // is still drawn, and from 3000 it is not drawn.
    for (const Case c : {Case{0, 255, true}, Case{2300, 255, true}, Case{2650, 127, true}, Case{2999, 0, true},
                         Case{3000, 0, false}, Case{20000, 0, false}}) {
        rig.ctx.timers.ammoShownAt = 10000 - c.age;
        const std::vector<Quad2D> out = draw();
        ASSERT_EQ(countTexture(out, 11), c.drawn ? 1u : 0u) << c.age;
        if (!c.drawn) continue;
        EXPECT_EQ(out[0].color[3], c.alpha) << c.age;
    }
}

TEST_F(WeaponStatus, LowClipFlashesRedAndLowStockTurnsTheStockRed) {
    struct Case {
        int32_t clip;
        int32_t stock;
        std::string red;  // characters in (226, 45, 2)
    };
    // A clip of 9 turns red and 10 does not; a stock of 36 turns red together with its '|'
    // separator. Short counts are padded to two characters.
    for (const Case& c : {Case{9, 100, " 9"}, Case{10, 100, ""}, Case{10, 36, "| 36"}, Case{9, 36, " 9| 36"}}) {
        hold("mp44", c.clip, c.stock);
        // Resetting the flash timer for each case gives every case the same start.
        rig.ctx.timers.lowClipFlashAt = 0;
        const Glyphs g = glyphsOf(draw());
        EXPECT_EQ(inRgb(g, 226, 45, 2), c.red) << c.clip << " " << c.stock;
        EXPECT_EQ(g.text.substr(0, 2), c.clip == 9 ? " 9" : "10");
    }
}

TEST_F(WeaponStatus, TheClipFlashRestartsEvery800MsBelowTheCounterAlpha) {
    hold("mp44", 5, 100);
    struct Case {
        int64_t now;
        int64_t shownAt;
        uint8_t alpha;
    };
    // The flash's period starts at 10000.
    for (const Case c : {Case{10000, 10000, 255}, Case{10400, 10000, 127}, Case{10800, 10000, 0},
                         Case{10801, 10000, 255}, Case{11001, 10000, 191}, Case{11001, 8351, 127}}) {
        world->levelTime = c.now;
        rig.ctx.timers.ammoShownAt = c.shownAt;
        const Glyphs g = glyphsOf(draw());
        // The counter's clip, then its red copy.
        ASSERT_GE(g.text.size(), 4u);
        EXPECT_EQ(g.quads[2].color[3], c.alpha) << c.now;
        // The red copy is never brighter than the counter it overlays.
        EXPECT_LE(g.quads[2].color[3], g.quads[0].color[3]);
    }
}

TEST_F(WeaponStatus, ClipOnlyDrawsOneCentredNumberWithoutFlash) {
    addWeapon("bazooka", {{"clipOnly", "1"}, {"clipSize", "10"}, {"maxAmmo", "5"}, {"clipName", "bazookaclip"}});
    hold("bazooka", 1, 0);
    const Glyphs g = glyphsOf(draw());
    // A clip-only weapon shows the clip alone, padded to three characters, and it turns red
    // because the stock is 0.
    EXPECT_EQ(g.text, "  1");
    EXPECT_EQ(inRgb(g, 226, 45, 2), "  1") << "low stock follows the clip";
    // Three glyphs of advance 9 take 27 units, centred in the 80-unit item: 540 + 26.5 + 0.9.
    EXPECT_FLOAT_EQ(g.quads[0].left, 540 + (80 - 27) / 2.0f + 0.9f);
}

TEST_F(WeaponStatus, SharedAmmoGroupsReplaceTheStock) {
    addWeapon("kar", {{"sharedAmmoCapName", "rifle"}, {"ammoName", "karammo"}, {"clipName", "karclip"}});
    addWeapon("gew", {{"sharedAmmoCapName", "rifle"}, {"ammoName", "gewammo"}, {"clipName", "gewclip"}});
    struct Case {
        const char* weapon;
        int32_t karAmmo;
        int32_t gewAmmo;
        std::string shown;
    };
    // Weapons in the same shared group show the sum of the group's stocks: 7 + 5 = 12. mp44 is in
    // no group and shows its own stock.
    for (const Case& c : {Case{"kar", 7, 5, " 12"}, Case{"kar", 0, 0, "  0"}, Case{"mp44", 7, 5, "100"}}) {
        hold(c.weapon, 3, 100);
        inventory().stock["karammo"] = c.karAmmo;
        inventory().stock["gewammo"] = c.gewAmmo;
        const std::string text = glyphsOf(draw()).text;
        EXPECT_EQ(text.substr(text.find('|') + 1, 3), c.shown) << c.weapon << " " << c.karAmmo;
    }
}

TEST_F(WeaponStatus, CountsAbove999ShowAs999) {
    // Clip and stock are each capped at 999 on display.
    hold("mp44", 5000, 123456);
    EXPECT_EQ(glyphsOf(draw()).text.substr(0, 7), "999|999");
}

TEST_F(WeaponStatus, VehicleFlagsHideTheCounterAndTheOffhandsUnlessLifted) {
    tlm::ui::MenuLibrary library{folder.vfs()};
    library.parseSource(offhandMenu({102}, "0 0 1 1"), "hud.menu");
    rig.ctx.player.hudLibrary = &library;
    addWeapon("frag", {{"offhandClass", "Frag Grenade"}, {"ammoName", "fragammo"}});
    inventory().stock["fragammo"] = 2;
    struct Case {
        uint32_t flags;
        bool counter;
        bool offhand;
    };
    // 0x20000 hides both the counter and the offhand count; adding 0x80000 brings the offhand back
    // but not the counter; 0x80000 alone hides neither.
    for (const Case c : {Case{0, true, true}, Case{0x20000, false, false}, Case{0xA0000, false, true},
                         Case{0x80000, true, true}}) {
        world->localInput.playerMoveFlags = c.flags;
        const std::vector<Quad2D> out = draw();
        EXPECT_EQ(countTexture(out, 11), c.counter ? 1u : 0u) << c.flags;
        // The offhand count takes the item's blue forecolor, so blue glyphs pick it out.
        EXPECT_EQ(inRgb(glyphsOf(out), 0, 0, 255), c.offhand ? "2" : "") << c.flags;
    }
}

TEST_F(WeaponStatus, OffhandCountsIconsAndNames) {
    tlm::ui::MenuLibrary library{folder.vfs()};
    library.parseSource(offhandMenu({100, 101, 102, 103, 104, 105}, "0 1 0 1"), "hud.menu");
    rig.ctx.player.hudLibrary = &library;
    rig.localization.set("WEAPON_FRAGGRENADE", "Frag");
    // With no counter or name item, only the offhand pieces draw text.
    rig.ctx.player.ammoText = nullptr;
    rig.ctx.player.weaponName = nullptr;
    addWeapon("frag", {{"offhandClass", "frag grenade"}, {"ammoName", "fragammo"}, {"hudIcon", "frag_icon"}});
    struct Case {
        int32_t frags;
        std::string green;  // counts and names in the item colour
        std::string red;    // in (227, 46, 3)
        size_t icons;
    };
    // Nobody carries smoke grenades: their three items draw nothing.
    for (const Case& c : {Case{3, "3Frag", "", 1}, Case{0, "Frag", "0", 0}}) {
        inventory().stock["fragammo"] = c.frags;
        const std::vector<Quad2D> out = draw();
        const Glyphs g = glyphsOf(out);
        EXPECT_EQ(inRgb(g, 0, 255, 0), c.green) << c.frags;
        EXPECT_EQ(inRgb(g, 227, 46, 3), c.red) << c.frags;
        EXPECT_EQ(countTexture(out, 13), c.icons) << c.frags;
        if (c.icons) {
            for (const Quad2D& q : out)
                if (q.texture == 13) EXPECT_FLOAT_EQ(q.left, 640 - 300);
        }
    }
}

TEST_F(WeaponStatus, APassChangesNoInventory) {
    tlm::ui::MenuLibrary library{folder.vfs()};
    library.parseSource(offhandMenu({102, 103}, "1 1 1 1"), "hud.menu");
    rig.ctx.player.hudLibrary = &library;
    addWeapon("kar", {{"sharedAmmoCapName", "rifle"}, {"offhandClass", "Smoke Grenade"}});
    // A selected name in a different case and a shared group both take the lookup paths that could
    // write to the inventory.
    rig.ctx.player.selectedWeapon = "KAR";
    const auto before = world->weapons.inventories;
    tlm::hud::drawHud(rig.ctx, 640, 480, {});
    const auto after = world->weapons.inventories;
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [number, inv] : before) {
        EXPECT_EQ(after.at(number).clip, inv.clip);
        EXPECT_EQ(after.at(number).stock, inv.stock);
        EXPECT_EQ(after.at(number).owned, inv.owned);
    }
    world->weapons.inventories.clear();
    // Drawing with no inventory at all must not create the player's entry.
    tlm::hud::drawHud(rig.ctx, 640, 480, {});
    EXPECT_TRUE(world->weapons.inventories.empty());
}

TEST_F(WeaponStatus, SelectedWeaponInTheInventoryIsCounted) {
    addWeapon("kar", {{"clipName", "karclip"}, {"ammoName", "karammo"}});
    inventory().clip["karclip"] = 4;
    inventory().stock["karammo"] = 40;
    struct Case {
        const char* selected;
        std::string counter;
    };
    // The selected name is matched without regard to case; an empty or unowned selection falls
    // back to the held weapon's counts.
    for (const Case& c : {Case{"KAR", " 4| 40"}, Case{"", "20|100"}, Case{"luger", "20|100"}}) {
        rig.ctx.player.selectedWeapon = c.selected;
        EXPECT_EQ(glyphsOf(draw()).text.substr(0, 6), c.counter) << c.selected;
    }
}

TEST_F(WeaponStatus, CrosshairTargetNameAndSecondLine) {
    world->weapons.crosshairName = "NAME_KEY";
    world->weapons.crosshairSubName = "Sub";
    rig.localization.set("NAME_KEY", "Pvt");
    // Clearing the player removes every weapon item, so only the crosshair texts are drawn.
    rig.ctx.player = {};
    const Glyphs g = glyphsOf(draw());
    EXPECT_EQ(inRgb(g, 0, 255, 0), "Pvt");
    EXPECT_EQ(inRgb(g, 255, 255, 255), "Sub");
    // The second line's last glyph carries alpha 178.
    EXPECT_EQ(g.quads.back().color[3], 178);
}

}  // namespace hud_weapon_status_test
