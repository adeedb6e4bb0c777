// The action hints: the use hint with its icon, key label, fade and log; the mantle and
// hold-breath hints; the refused-action message.

#include "hud/hud_hints.hpp"

#include "game/input/client_input.hpp"
#include "hud/hud_pieces.hpp"
#include "hud/hud_rig.hpp"
#include "log/trace.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hud_hints_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Texture ids for the hint icons. The icons helper and the expected textures are matched against
// these.
constexpr int32_t kUsable = 41;
constexpr int32_t kHealth = 42;
constexpr int32_t kFriendly = 43;
constexpr int32_t kMantle = 44;
constexpr int32_t kRifleIcon = 45;

// Counts every occurrence, including overlapping ones, because each search resumes one character
// past the previous hit. The log test uses it to require exactly one matching line.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// HudPieces supplies the world, the rig, frameOf and the weapon helpers. The fixture adds the four
// hint items and the client input.
class Hints : public tlm::test::HudPieces {
protected:
    void SetUp() override {
        HudPieces::SetUp();
        // Text scale 0.25: "smallFont" (16 pixels), glyph scale 0.75, 7.5 units a character.
        for (tlm::ui::Item* item : {&cursor, &mantle, &breath, &refused}) item->textScale = 0.25f;
        // Components are scaled by 255 and capped. Green 0.5 becomes 127 and blue 2.0 becomes 255,
        // as in the refusal test.
        refused.foreColor = {1.0f, 0.5f, 2.0f, 1.0f};
        // Each hint piece reads its item through these view pointers. Nulling cursorHints is how
        // one test hides the use hint.
        rig.ctx.view.cursorHints = &cursor;
        rig.ctx.view.mantleHint = &mantle;
        rig.ctx.view.holdBreathHint = &breath;
        rig.ctx.view.invalidCmdHint = &refused;
        rig.ctx.view.input = &input;
        rig.textures = {{"gfx/icons/hint_usable", kUsable}, {"hint_health", kHealth}, {"hint_friendly", kFriendly},
                        {"hint_mantle", kMantle}, {"rifle_icon", kRifleIcon}};
    }

    // Draws a single hint piece into a fresh 640x480 frame at the given level time. Fade and log
    // state persist in rig.ctx between calls.
    std::vector<Quad2D> drawAt(int64_t levelTime, void (*piece)(tlm::hud::HudContext&, tlm::hud::HudFrame&)) {
        world->levelTime = levelTime;
        tlm::hud::HudFrame frame = frameOf(640, 480);
        piece(rig.ctx, frame);
        return frame.out;
    }
    std::vector<Quad2D> useHint(int64_t levelTime = 10000) { return drawAt(levelTime, tlm::hud::drawUseHint); }

    // The quads that are no glyphs.
    static std::vector<Quad2D> icons(const std::vector<Quad2D>& quads) {
        // Relies on every glyph quad in this rig having a top texture coordinate of 0.25. Any
        // other quad counts as an icon.
        std::vector<Quad2D> out;
        for (const Quad2D& q : quads)
            if (q.uvTopLeft[1] != 0.25f) out.push_back(q);
        return out;
    }

    tlm::ui::Item cursor, mantle, breath, refused;
    tlm::game::ClientInput input;
};

// Kinds 2, 3 and 4 map to the usable, health and friendly icons, and kind 7 draws nothing. Kind 0
// takes the named weapon's hudIcon. An unknown weapon or one without an icon falls back to the
// usable icon. wideListIcon "1" and the empty value both give an 80-wide icon, while "0" gives 40.
// Each icon is centred on 320 from 310 to 350.
TEST_F(Hints, IconsByKindAndWeapon) {
    addWeapon("rifle", {{"hudIcon", "rifle_icon"}, {"wideListIcon", "1"}});
    addWeapon("narrow", {{"hudIcon", "rifle_icon"}, {"wideListIcon", "0"}});
    addWeapon("wide_empty", {{"wideListIcon", ""}, {"displayName", "x"}});
    struct Case {
        tlm::game::PlayerUseHint hint;
        int32_t texture;  // -1: nothing drawn
        float width;
    };
    const std::vector<Case> cases = {
        {{2, "", ""}, kUsable, 40},       {{3, "", ""}, kHealth, 40},        {{4, "", ""}, kFriendly, 40},
        {{7, "", ""}, -1, 0},             {{0, "ghost", ""}, kUsable, 40},   {{0, "rifle", ""}, kRifleIcon, 80},
        {{0, "narrow", ""}, kRifleIcon, 40}, {{0, "wide_empty", ""}, kUsable, 80},
    };
    for (const Case& c : cases) {
        world->weapons.useHint = c.hint;
        const std::vector<Quad2D> q = useHint();
        if (c.texture < 0) {
            EXPECT_TRUE(q.empty()) << c.hint.kind;
            continue;
        }
        ASSERT_EQ(q.size(), 1u) << c.hint.weapon;
        EXPECT_EQ(q[0].texture, c.texture) << c.hint.weapon;
        EXPECT_FLOAT_EQ(q[0].left, 320 - c.width / 2) << c.hint.weapon;
        EXPECT_FLOAT_EQ(q[0].right - q[0].left, c.width) << c.hint.weapon;
        EXPECT_FLOAT_EQ(q[0].top, 310.0f);
        EXPECT_FLOAT_EQ(q[0].bottom, 350.0f);
    }
}

TEST_F(Hints, TheTextNamesTheUseKeyOnce) {
    // With no key bound, only the first &&1 is replaced, by the KEY_USE translation. Once keys are
    // bound, the first binding's name is used, upper-cased.
    rig.localization.set("KEY_USE", "USEKEY");
    world->weapons.useHint = {2, "", "Press &&1 or &&1"};
    std::vector<Quad2D> q = useHint();
    EXPECT_EQ(tlm::test::glyphRun(q).text, "Press USEKEY or &&1");
    input.loadConfig("bind f +activate\nbind e +activate\n");
    q = useHint();
    const tlm::test::GlyphRun run = tlm::test::glyphRun(q);
    EXPECT_EQ(run.text, "Press F or &&1");
    // 14 characters of 7.5 units: the text starts at 320 - (40 + 105) / 2 = 247.5, the icon
    // follows it with its top at 290.
    const float tw = 14 * 7.5f;
    // The first glyph sits 0.75 right of where the text starts.
    EXPECT_FLOAT_EQ(run.quads[0].left, 247.5f + 0.75f);
    const std::vector<Quad2D> icon = icons(q);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_FLOAT_EQ(icon[0].left, 247.5f + tw);
    EXPECT_FLOAT_EQ(icon[0].top, 290.0f);
    // The line's bottom is 310 + floor(0.25 * 48) / 2 = 316.
    EXPECT_FLOAT_EQ(run.quads[0].top, 316.0f - 12 * 0.75f);
}

// A health hint with no text of its own shows the PLATFORM_PICKUPHEALTH translation, but only once
// that key has one.
TEST_F(Hints, AHealthPickupWithoutTextSaysSoWhenTranslated) {
    world->weapons.useHint = {3, "", ""};
    EXPECT_TRUE(tlm::test::glyphRun(useHint()).text.empty());
    rig.localization.set("PLATFORM_PICKUPHEALTH", "Take");
    EXPECT_EQ(tlm::test::glyphRun(useHint()).text, "Take");
    // Only for health.
    world->weapons.useHint = {2, "", ""};
    EXPECT_TRUE(tlm::test::glyphRun(useHint()).text.empty());
}

// After the hint clears, the last one keeps drawing and fades from 255 to 127 at 50 ms, then is
// gone at 100 ms. A missing hint item, turret flag 0x100 or a missing world each draw nothing.
// Only the missing world also resets the fade record.
TEST_F(Hints, AVanishingHintFadesAndNothingShowsOnATurretOrWithoutItsItem) {
    world->weapons.useHint = {2, "", ""};
    ASSERT_EQ(useHint(10000).size(), 1u);
    // An empty hint is what starts the fade of the one before it.
    world->weapons.useHint = {};
    struct Case {
        int64_t time;
        size_t quads;
        uint8_t alpha;
    };
    for (const Case c : {Case{10000, 1, 255}, Case{10050, 1, 127}, Case{10100, 0, 0}}) {
        const std::vector<Quad2D> q = useHint(c.time);
        ASSERT_EQ(q.size(), c.quads) << c.time;
        if (c.quads) EXPECT_EQ(q[0].color[3], c.alpha) << c.time;
    }
    world->weapons.useHint = {2, "", ""};
    rig.ctx.view.cursorHints = nullptr;
    EXPECT_TRUE(useHint().empty());
    rig.ctx.view.cursorHints = &cursor;
    world->turrets.player.turretFlags = 0x100;
    EXPECT_TRUE(useHint().empty());
    // Without a world the record is reset.
    rig.ctx.world = nullptr;
    tlm::hud::HudFrame frame = frameOf(640, 480);
    tlm::hud::drawUseHint(rig.ctx, frame);
    EXPECT_TRUE(frame.out.empty());
    EXPECT_FALSE(rig.ctx.view.hintFade.active);
    EXPECT_EQ(rig.ctx.view.hintFade.last.kind, 0);
}

// Frames with an unchanged state add no log line. There is one line at the change, one marked
// "(fading)" when the hint clears at 10200, and one "none" at 10250. The newline in the text is
// written as '.', so the text's second half can never start a line of its own.
TEST_F(Hints, TheLogHasOneLinePerChangeWithControlBytesEscaped) {
    rig.ctx.switches.hintLog = true;
    world->weapons.useHint = {2, "", "hintlogtest\n[hint] t=0 forged"};
    // Four frames with the same hint must still log only once.
    for (int64_t t = 10000; t < 10200; t += 50) useHint(t);
    world->weapons.useHint = {};
    for (int64_t t = 10200; t < 10400; t += 50) useHint(t);
    const std::string ring = tlm::log::ringContents();
    EXPECT_EQ(count(ring, "[hint] t=10000 hint 2 weapon '' text 'hintlogtest.[hint] t=0 forged'\n"), 1u) << ring;
    EXPECT_EQ(count(ring, "[hint] t=10200 hint 2 weapon '' text 'hintlogtest.[hint] t=0 forged' (fading)\n"), 1u);
    EXPECT_EQ(count(ring, "[hint] t=10250 none\n"), 1u);
    EXPECT_EQ(count(ring, "\n[hint] t=0 forged"), 0u);
    EXPECT_EQ(rig.ctx.view.hintLogged, "none");
}

// Nothing is drawn until mantleAvailable is set. An unbound key leaves &&1 empty. A +gostand
// binding gives G and +moveup gives SPACE. Text and icon are centred as a unit: for "Mantle G", tw
// = 60 and the icon's left is 320 − 50 + 60 = 330. Text entry, or cg_drawpaused set to "0", hides
// it.
TEST_F(Hints, MantleNamesTheStandKeyElseTheJumpKey) {
    rig.localization.set("PLATFORM_MANTLE", "Mantle &&1");
    EXPECT_TRUE(drawAt(10000, tlm::hud::drawMantleHint).empty());
    rig.ctx.view.mantleAvailable = true;
    struct Case {
        const char* config;
        const char* text;
    };
    for (const Case c : {Case{"", "Mantle "}, Case{"bind space +moveup\n", "Mantle SPACE"},
                         Case{"bind g +gostand\n", "Mantle G"}}) {
        input.loadConfig(c.config);
        const std::vector<Quad2D> q = drawAt(10000, tlm::hud::drawMantleHint);
        EXPECT_EQ(tlm::test::glyphRun(q).text, c.text);
        const std::vector<Quad2D> icon = icons(q);
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_EQ(icon[0].texture, kMantle);
        const float tw = 7.5f * static_cast<float>(std::string(c.text).size());
        EXPECT_FLOAT_EQ(icon[0].left, 320 - (tw + 40) / 2 + tw);
        EXPECT_FLOAT_EQ(icon[0].top, 350.0f);
        EXPECT_FLOAT_EQ(icon[0].bottom, 390.0f);
    }
    // Each flag is reset after its check so the next case is unaffected.
    input.textEntry = true;
    EXPECT_TRUE(drawAt(10000, tlm::hud::drawMantleHint).empty());
    input.textEntry = false;
    rig.settings["cg_drawpaused"] = "0";
    EXPECT_TRUE(drawAt(10000, tlm::hud::drawMantleHint).empty());
}

// Shown only at adsFraction exactly 1, with an ads reticle other than "none", a weapon class other
// than "item", cl_paused "0" and none of move flags 0x4000 or 0x20000. Flag 0x1 still shows it.
TEST_F(Hints, HoldBreathWhileFullyAimedThroughAReticle) {
    rig.localization.set("PLATFORM_HOLD_BREATH", "Hold &&1");
    addWeapon("sniper", {{"adsOverlayReticle", "crosshair"}, {"weaponClass", "rifle"}});
    addWeapon("glasses", {{"adsOverlayReticle", "crosshair"}, {"weaponClass", "item"}});
    addWeapon("iron", {{"adsOverlayReticle", "none"}});
    input.loadConfig("bind mouse3 +melee_breath\n");
    hold("sniper");
    // A fraction of 0.99 already hides the hint, as the first case below checks.
    weapon.adsFraction = 1.0f;
    const std::vector<Quad2D> q = drawAt(10000, tlm::hud::drawHoldBreathHint);
    const tlm::test::GlyphRun run = tlm::test::glyphRun(q);
    EXPECT_EQ(run.text, "Hold MOUSE3");
    // 11 characters: 82.5 units wide, floor(41.25) = 41.
    ASSERT_FALSE(run.quads.empty());
    EXPECT_FLOAT_EQ(run.quads[0].left, 279.0f + 0.75f);

    struct Case {
        const char* weapon;
        float ads;
        uint32_t flags;
        const char* paused;
        bool shown;
    };
    for (const Case c : {Case{"sniper", 0.99f, 0, "0", false}, Case{"sniper", 1, 0x4000, "0", false},
                         Case{"sniper", 1, 0x20000, "0", false}, Case{"sniper", 1, 0, "1", false},
                         Case{"glasses", 1, 0, "0", false}, Case{"iron", 1, 0, "0", false},
                         Case{"sniper", 1, 0x1, "0", true}}) {
        hold(c.weapon);
        weapon.adsFraction = c.ads;
        world->localInput.playerMoveFlags = c.flags;
        rig.settings["cl_paused"] = c.paused;
        EXPECT_EQ(!drawAt(10000, tlm::hud::drawHoldBreathHint).empty(), c.shown) << c.weapon << " " << c.flags;
    }
}

// Code 1 shows WEAPON_NO_AMMO. Alpha ramps from 0 to 255 over 600 ms: 300 ms gives 127 and 599 ms
// gives 254. It restarts at 600 and still draws at 0 up to 11800 ms. At 11801 it draws nothing and
// the code is reset to 0.
TEST_F(Hints, ARefusalPulsesThreeTimesAndExpires) {
    rig.localization.set("WEAPON_NO_AMMO", "No ammo");
    rig.ctx.view.refusedAction = 1;
    rig.ctx.view.refusedActionAt = 10000;
    struct Case {
        int64_t time;
        int alpha;  // -1: nothing
    };
    for (const Case c : {Case{10000, 0}, Case{10300, 127}, Case{10599, 254}, Case{10600, 0}, Case{11800, 0},
                         Case{11801, -1}}) {
        const tlm::test::GlyphRun run = tlm::test::glyphRun(drawAt(c.time, tlm::hud::drawRefusedAction));
        if (c.alpha < 0) {
            EXPECT_TRUE(run.text.empty());
            continue;
        }
        ASSERT_EQ(run.text, "No ammo") << c.time;
        // The colour is refused.foreColor capped per component, with the pulse in alpha.
        EXPECT_EQ(run.quads[0].color, (Rgba{255, 127, 255, static_cast<uint8_t>(c.alpha)})) << c.time;
        // 52.5 units wide, truncated to 52: x = 320 - 26.
        EXPECT_FLOAT_EQ(run.quads[0].left, 294.0f + 0.75f);
    }
    EXPECT_EQ(rig.ctx.view.refusedAction, 0);
    // Codes outside the table draw nothing; an untranslated key shows itself.
    rig.ctx.view.refusedAction = 9;
    EXPECT_TRUE(drawAt(10000, tlm::hud::drawRefusedAction).empty());
    rig.ctx.view.refusedAction = 5;
    EXPECT_EQ(tlm::test::glyphRun(drawAt(10000, tlm::hud::drawRefusedAction)).text, "GAME_CROUCH_BLOCKED");
}

}  // namespace hud_hints_test
