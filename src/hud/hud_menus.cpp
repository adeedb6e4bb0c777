/*
 * Paints every open menu of the stack over the HUD into the frame's quad list. drawMenus makes one
 * MenuPainter per open menu. Its paint picks the menu's horizontal mapping into sx and ox, then
 * draws the window, each visible item and the sliders in a pass of their own, then the connect
 * status. An item gets its background and border bars, then either a list box or its text and
 * value. Positions stay in menu units until px and py map them. The cursor goes last, into the
 * foreground list, and materialExists keeps its answers in the context's cache across frames.
 */
#include "hud/hud_menus.hpp"

#include "fs/vfs.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_text.hpp"
#include "net/browser.hpp"
#include "netgame/dedicated.hpp"
#include "ui/menu_paint.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"
#include "ui/mp_server_setup.hpp"
#include "util/private_setting.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tlm::hud {

namespace {

constexpr Rgba kWhite = {255, 255, 255, 255};

// Items of these types draw a value beside their text: content still paints them when their text
// is empty, and itemText never takes their dvar's value as their text.
bool isValueType(int32_t type) {
    switch (type) {
    case 4: case 9: case 11: case 12: case 13: case 14: case 16: case 17: return true;
    default: return false;
    }
}

// Types whose value is the dvar's setting shown as typed text, with a caret while the item is
// being edited.
bool isEditType(int32_t type) { return type == 4 || type == 9 || type == 16; }

// Each unit channel goes through unitByte, alpha included.
Rgba packed(const ui::Color& c) { return {unitByte(c.r), unitByte(c.g), unitByte(c.b), unitByte(c.a)}; }

// One open menu being painted: its horizontal mapping and the stack's services.
struct MenuPainter {
    HudContext& ctx;
    HudFrame& frame;
    ui::MenuStack& stack;
    const ui::Menu& menu;
    // Menu units to pixels on x. A menu aligned to the full width uses frame.width / 640 with no
    // offset; any other menu uses the frame's scale and x offset. paint sets these before anything
    // is drawn.
    float sx = 1.0f;
    float ox = 0.0f;

    float px(float u) const { return ox + u * sx; }
    // Vertical positions always use the frame's scale with no offset, whatever the menu's
    // alignment.
    float py(float v) const { return v * frame.s; }

    std::string setting(const std::string& name) const {
        // Empty when the stack's environment has no setting reader.
        return stack.env.getSetting ? stack.env.getSetting(name) : std::string();
    }

    render::Quad2D quad(float x, float y, float w, float h, const Rgba& color, int32_t texture) const {
        render::Quad2D q;
        q.left = px(x);
        q.top = py(y);
        q.right = px(x + w);
        q.bottom = py(y + h);
        q.color = color;
        q.texture = texture;
        return q;
    }

    // A rectangle of the item in menu units; an item aligned to the full width in a menu
    // that is not is stretched alone.
    void rect(const ui::Item& item, float x, float y, float w, float h, const Rgba& color,
              const std::string& material) const {
        // An empty material name gives texture 0, a plain coloured quad.
        const int32_t texture = material.empty() ? 0 : hudMaterial(ctx, material);
        if (item.horzAlign != 4 || menu.horzAlign == 4) {
            frame.out.push_back(quad(x, y, w, h, color, texture));
            return;
        }
        // The stretched item is placed by its offset inside the menu (x - menu.rect.x), with no
        // frame offset. With a 1280-wide frame, k = 2, so an item 10 units into the menu starts at
        // pixel 20 wherever the menu sits. Top and bottom keep the usual vertical mapping.
        const float k = frame.width / 640.0f;
        render::Quad2D q = quad(x, y, w, h, color, texture);
        q.left = k * (x - menu.rect.x);
        q.right = k * (x - menu.rect.x + w);
        frame.out.push_back(q);
    }

    void window() const {
        // Style 3 draws the background material tinted by the fore colour, only when one is named.
        // Style 1 fills with the back colour, textured when a background is named. Other styles
        // draw no window.
        if (menu.style == 3 && !menu.background.empty())
            frame.out.push_back(quad(menu.rect.x, menu.rect.y, menu.rect.w, menu.rect.h, packed(menu.foreColor),
                                     hudMaterial(ctx, menu.background)));
        else if (menu.style == 1)
            frame.out.push_back(quad(menu.rect.x, menu.rect.y, menu.rect.w, menu.rect.h, packed(menu.backColor),
                                     menu.background.empty() ? 0 : hudMaterial(ctx, menu.background)));
    }

    void paint();
    void item(const ui::Item& item);
    bool ownerDrawImage(const ui::Item& item, const ui::Rect& box);
    void content(const ui::Item& item, const ui::Rect& box);
    void listBox(const ui::Item& item, const ui::Rect& box);
    void slider(const ui::Item& item);
    void connectStatus();
};

// The load screen of the server selected in the LAN browser; empty when its map name is
// no plain name.
std::string browserLoadScreen(const MenuPaintInputs& in) {
    if (!in.browser) return {};
    const net::LanServer* server = in.browser->rowServer(in.browser->selected);
    if (!server) return {};
    const std::string map = server->map();
    return netgame::plainGameName(map) ? "loadscreen_" + map : std::string();
}

bool materialExists(HudContext& ctx, const std::string& name) {
    // Without a name or a file system nothing is looked up or cached. Otherwise the first query
    // for a name asks for "materials/<name>" and stores the answer, so later frames reuse it and a
    // file that appears afterwards is not seen.
    if (name.empty() || !ctx.fonts.vfs) return false;
    const auto [it, added] = ctx.materialFiles.try_emplace(name, false);
    if (added) it->second = ctx.fonts.vfs->exists("materials/" + name);
    return it->second;
}

bool MenuPainter::ownerDrawImage(const ui::Item& item, const ui::Rect& box) {
    const MenuPaintInputs& in = ctx.menuInputs;
    // The load-screen owner draws count only in preview. There they claim the item even when no
    // image exists, so no text is drawn in its place. Outside preview they return false and the
    // item's text path runs.
    if ((item.ownerDraw == 246 || item.ownerDraw == 255) && in.preview) {
        std::string name;
        if (item.ownerDraw == 246) name = browserLoadScreen(in);
        else if (in.serverSetup) name = in.serverSetup->loadScreenOfCurrent(stack.env.getSetting);
        if (materialExists(ctx, name)) rect(item, box.x, box.y, box.w, box.h, kWhite, name);
        return true;
    }
    if (item.ownerDraw != 258) return false;
    // This fallback is drawn without an existence check: when no save is selected, the index is
    // out of range, or the save's screen has no file.
    std::string name = "unknownsave";
    if (in.selectedSave >= 0 && static_cast<size_t>(in.selectedSave) < in.saveLoadScreens.size()) {
        const std::string& screen = in.saveLoadScreens[static_cast<size_t>(in.selectedSave)];
        if (materialExists(ctx, screen)) name = screen;
    }
    rect(item, box.x, box.y, box.w, box.h, packed(item.foreColor), name);
    return true;
}

// The pulse of a focused item: 0..1 in steps of 75 ms of the wall clock.
float focusPulse(const HudContext& ctx) {
    // Steps of the wall clock, with no clock stuck at step 0, which gives a pulse of 0.5. The sine
    // takes the step count in radians: at 750 ms, n = 10 and sin(10) ≈ -0.544 gives 0.228.
    const uint64_t n = (ctx.ticksMs ? ctx.ticksMs() : 0) / 75;
    return (std::sin(static_cast<double>(n)) + 1.0f) / 2.0f;
}

ui::Color dimmed(ui::Color c, float p) {
    // Every channel, alpha included, is scaled, so p = 1 leaves 80 % of the colour.
    const float k = 1.0f - 0.2f * p;
    return {c.r * k, c.g * k, c.b * k, c.a * k};
}

// The item's text as the menu shows it; none when the item shows nothing of it.
std::optional<std::string> itemText(const HudContext& ctx, const MenuPainter& m, const ui::Item& item) {
    const MenuPaintInputs& in = ctx.menuInputs;
    // An empty status or save text gives none, so content draws nothing for the item: no fade and
    // no value.
    if (item.ownerDraw == 262) return in.statusText.empty() ? std::nullopt : std::optional(in.statusText);
    if (item.textSaveGame) return in.saveText.empty() ? std::nullopt : std::optional(in.saveText);
    // Owner-draw texts are asked for only for type-0 items while previewing, and an empty answer
    // falls through to the rules below. When the item has text of its own, its translation comes
    // first, then a space, then the owner-draw text.
    if (item.type == 0 && item.ownerDraw != 0 && in.preview && m.stack.env.ownerDrawText) {
        // The client answers some of these with string keys; a finished text comes back as it is.
        const std::string od = localizeKey(ctx, m.stack.env.ownerDrawText(item.ownerDraw));
        if (!od.empty()) return item.text.empty() ? od : localizeKey(ctx, item.text) + " " + od;
    }
    // An item with no text shows its dvar's value, unless its type draws the value itself. A value
    // starting with '@' is localized as a key.
    if (item.text.empty() && !item.dvar.empty() && !isValueType(item.type)) {
        const std::string value = m.setting(item.dvar);
        return !value.empty() && value[0] == '@' ? localizeKey(ctx, value) : value;
    }
    return localizeKey(ctx, item.text);
}

void MenuPainter::content(const ui::Item& item, const ui::Rect& box) {
    if (ownerDrawImage(item, box)) return;
    const std::optional<std::string> found = itemText(ctx, *this, item);
    if (!found) return;
    const std::string& text = *found;
    const bool values = isValueType(item.type);
    // An empty text stops here only for types that draw no value; value types go on to paint the
    // value area.
    if (text.empty() && !values) return;
    // The fade is run before the font lookup, so it is called even when no font is found.
    stack.paintFade(menu, item, false);
    const HudFont* font = fontForScale(ctx, item.textScale, item.textFont);
    if (!font) return;
    // Glyph scale is the text scale times 48 menu units, over the font's pixel height, times the
    // frame scale. textScale 0.25 at s = 2 with a 24-pixel font gives 2 * 12 / 24 = 1.
    const float g = frame.s * item.textScale * 48.0f / static_cast<float>(font->font.pixelHeight);
    const bool focused = stack.focus == &item;
    const float p = focused ? focusPulse(ctx) : 0.0f;
    ui::Color color = focused ? menu.focusColor : stack.foreColor(item);
    // A focused type-14 item pulses. While it is the stack's bind item its colour moves toward
    // (0.8, 0, 0, 0.8) by the pulse; otherwise it is dimmed by up to 20 %.
    if (focused && item.type == 14) {
        if (stack.bindItem == &item)
            color = {color.r + (0.8f - color.r) * p, color.g * (1.0f - p), color.b * (1.0f - p),
                     color.a + (0.8f - color.a) * p};
        else
            color = dimmed(color, p);
    }
    const Rgba rgba = packed(color);
    // Text alignments 1 and 3 centre on x, 2 right-aligns and any other left-aligns.
    const float alignX = item.textAlign == 1 || item.textAlign == 3 ? 0.5f : item.textAlign == 2 ? 1.0f : 0.0f;
    const float x = px(box.x + item.textAlignX);
    // y stays in menu units so that line steps can be added before py maps it.
    const float y = box.y + item.textAlignY;
    const auto draw = [&](const std::string& t, float atX, float atY, const Rgba& c, float ax) {
        drawText(ctx, frame.out, t, atX, atY, g, *font, c, ax, 1.0f, item.textStyle);
    };
    if (!text.empty()) {
        // Spaces and tabs end a word. A newline also ends the line and pushes it even when empty,
        // so blank lines keep their slot. Runs of blanks collapse to one space.
        if (item.wrapped) {
            std::vector<std::string> lines;
            std::string line, word;
            for (char ch : text) {
                if (ch == ' ' || ch == '\t' || ch == '\n') {
                    if (!word.empty()) appendWrappedWord(item, *font, line, word, lines);
                    if (ch == '\n') {
                        lines.push_back(line);
                        line.clear();
                    }
                } else {
                    word += ch;
                }
            }
            if (!word.empty()) appendWrappedWord(item, *font, line, word, lines);
            if (!line.empty()) lines.push_back(line);
            // Line step in menu units, with the height truncated: textScale 0.3 gives 14 + 5 = 19.
            const float step = std::trunc(item.textScale * 48.0f) + 5.0f;
            for (size_t k = 0; k < lines.size(); ++k)
                draw(lines[k], x, py(y + static_cast<float>(k) * step), rgba, alignX);
        } else if (item.autoWrapped) {
            // Here the height is not truncated (0.3 gives 19.4), and lines split only at carriage
            // returns. An empty piece between two of them is still drawn and advances the line.
            const float step = item.textScale * 48.0f + 5.0f;
            size_t k = 0;
            for (size_t start = 0;; ++k) {
                const size_t end = text.find('\r', start);
                draw(text.substr(start, end == std::string::npos ? std::string::npos : end - start), x,
                     py(y + static_cast<float>(k) * step), rgba, alignX);
                if (end == std::string::npos) break;
                start = end + 1;
            }
        } else {
            draw(text, x, py(y), rgba, alignX);
        }
    }
    const float vx = px(stack.valueTextX(menu, item));
    if (isEditType(item.type)) {
        const std::string value = setting(item.dvar);
        if (ctx.switches.drawnLog) {
            // The log shows a non-empty value of a private setting as three stars.
            const bool masked = util::privateSetting(item.dvar) && !value.empty();
            ctx.drawnPieces.push_back("edit " + item.dvar + " " + (masked ? "***" : value));
        }
        const bool editing = stack.editing && stack.editItem == &item;
        // While this item is edited, the first editScroll characters are scrolled out of view (a
        // negative scroll counts as 0). maxPaintChars, when positive, then cuts the rest.
        const size_t first = editing ? static_cast<size_t>(std::max(stack.editScroll, 0)) : 0;
        std::string shown = first < value.size() ? value.substr(first) : std::string();
        if (item.maxPaintChars > 0 && shown.size() > static_cast<size_t>(item.maxPaintChars))
            shown.resize(static_cast<size_t>(item.maxPaintChars));
        draw(shown, vx, py(y), focused ? packed(dimmed(menu.focusColor, p)) : rgba, 0.0f);
        if (editing) {
            // The caret column is the stack's cursor minus the scrolled-out characters, held
            // within the shown text. With value "abcdefgh", scroll 3 and cursor 5, "defgh" is
            // shown and the caret sits after "de"; overwrite mode draws "_", insert mode "|".
            const int64_t upTo = std::clamp<int64_t>(int64_t{stack.cursor} - static_cast<int64_t>(first), 0,
                                                     static_cast<int64_t>(shown.size()));
            const float cx = vx + textWidth(std::string_view(shown).substr(0, static_cast<size_t>(upTo)), *font, g);
            draw(stack.overwrite ? "_" : "|", cx, py(y), rgba, 0.0f);
        }
    } else if (item.type == 14) {
        // Keys bound to the item's dvar, earliest first. The label builder gets a lookup that
        // yields none for a key without a translation.
        const std::vector<std::string> keys =
            ctx.menuInputs.keysFor ? ctx.menuInputs.keysFor(item.dvar) : std::vector<std::string>();
        const std::string label = ui::keyBindingLabel(keys, [this](const std::string& key) -> std::optional<std::string> {
            const std::string* found = findLocalized(ctx, key);
            return found ? std::optional<std::string>(*found) : std::nullopt;
        });
        draw(label, vx, py(y), rgba, 0.0f);
        if (ctx.switches.drawnLog) ctx.drawnPieces.push_back("key " + item.dvar + " " + label);
    } else if (item.type == 11 || item.type == 12 || item.type == 13 || item.type == 17) {
        // Other value types show the stack's label for the current value, localized; an empty
        // label draws nothing.
        const std::string label = stack.valueLabel(item);
        if (!label.empty()) draw(localizeKey(ctx, label), vx, py(y), rgba, 0.0f);
    }
}

void MenuPainter::listBox(const ui::Item& item, const ui::Rect& box) {
    const HudFont* font = fontForScale(ctx, item.textScale, item.textFont);
    const float x = box.x, y = box.y, w = box.w, h = box.h;
    // The scroll bar is a 16-unit column, 17 units in from the right edge: the up arrow at the
    // top, the track between and the down arrow at the bottom.
    rect(item, x + w - 17, y + 1, 16, 16, kWhite, "ui/assets/scrollbar_arrow_up_a.tga");
    rect(item, x + w - 17, y + 16, 16, h - 31, kWhite, "ui/assets/scrollbar.tga");
    rect(item, x + w - 17, y + h - 16, 16, 16, kWhite, "ui/assets/scrollbar_arrow_dwn_a.tga");
    // The thumb's top is held no lower than 17 units above the box's bottom.
    const float thumb = std::min(y + h - 17, static_cast<float>(stack.listThumbY(menu, item)));
    rect(item, x + w - 17, thumb, 16, 16, kWhite, "ui/assets/scrollbar_thumb.tga");
    const ui::MenuStack::ListLayout layout = stack.listLayout(item);
    const int32_t selected = stack.listState(item).selected;
    const int32_t count = stack.env.feederCount ? stack.env.feederCount(item.feeder) : 0;
    // Visible rows are the layout's rows, cut to the entries left after the first. With first past
    // the count this is 0, not negative; rows 10, count 25 and first 20 give 5.
    const int64_t rows = std::min<int64_t>(layout.rows, int64_t{std::max(count, layout.first)} - layout.first);
    const float eh = item.elementHeight;
    const float g = font ? frame.s * item.textScale * 48.0f / static_cast<float>(font->font.pixelHeight) : 0.0f;
    // A list with fewer than two columns still draws one column, with default column settings when
    // none is defined.
    const size_t columns = item.columns.size() < 2 ? 1 : item.columns.size();
    for (int64_t k = 0; k < rows; ++k) {
        const int32_t r = static_cast<int32_t>(layout.first + k);
        const float t = y + 1 + static_cast<float>(k) * eh;
        // The selection bar is drawn even when no font or feeder text is available.
        if (r == selected)
            frame.out.push_back(quad(x + 3, t + 2, w - 20, eh, packed(item.outlineColor), hudMaterial(ctx, "white")));
        if (!font || !stack.env.feederText) continue;
        for (size_t c = 0; c < columns; ++c) {
            const ui::Item::Column column = c < item.columns.size() ? item.columns[c] : ui::Item::Column{};
            std::string text = stack.env.feederText(item.feeder, r, static_cast<int>(c));
            // maxChars cuts bytes before the empty and hidden checks.
            if (column.maxChars > 0 && text.size() > static_cast<size_t>(column.maxChars))
                text.resize(static_cast<size_t>(column.maxChars));
            if (text.empty() || column.hidden) continue;
            // The text baseline is the row's bottom, 5 units in from the column's position.
            drawText(ctx, frame.out, text, px(x + 5 + static_cast<float>(column.pos)), py(t + eh), g, *font,
                     packed(item.foreColor), 0.0f, 1.0f, item.textStyle);
        }
    }
}

void MenuPainter::slider(const ui::Item& item) {
    // The track is 96 x 16 units and the 10-unit thumb travels 84 units from one unit in. A
    // fraction of 0.5 puts it at x + 43, 2 units above the track.
    const float x = stack.sliderTrackX(menu, item);
    const float y = menu.rect.y + item.rect.y;
    const float f = stack.sliderFraction(item);
    frame.out.push_back(quad(x, y, 96, 16, kWhite, hudMaterial(ctx, "ui/assets/slider2.tga")));
    frame.out.push_back(quad(x + 1 + 84 * f, y - 2, 10, 20, kWhite, hudMaterial(ctx, "ui/assets/sliderbutt_1")));
}

void MenuPainter::item(const ui::Item& item) {
    if (!stack.itemVisible(item)) return;
    // Style-1 items with a background run their fade first and are checked again after it.
    if (item.style == 1) {
        if (!item.background.empty()) stack.paintFade(menu, item, true);
        if (!stack.itemVisible(item)) return;
    }
    const ui::Rect box{menu.rect.x + item.rect.x, menu.rect.y + item.rect.y, item.rect.w, item.rect.h};
    if (item.style == 3 || item.style == 6) {
        // Style 6 always takes its material from the dvar; style 3 uses its background and falls
        // back to the dvar. Nothing is drawn when the name is empty.
        std::string material = item.style == 6 ? setting(item.dvar) : item.background;
        if (item.style == 3 && material.empty()) material = setting(item.dvar);
        if (!material.empty()) rect(item, box.x, box.y, box.w, box.h, packed(stack.foreColor(item)), material);
    } else if (item.style == 1) {
        rect(item, box.x, box.y, box.w, box.h, packed(stack.backColor(item)), std::string());
    }
    const Rgba border = packed(stack.borderColor(item));
    // Border bars come after the background, so they lie over it.
    for (const ui::Rect& bar : ui::borderBars(item.border, box.x, box.y, box.w, box.h, item.borderSize))
        rect(item, bar.x, bar.y, bar.w, bar.h, border, std::string());
    if (item.type == 6) listBox(item, box);
    else content(item, box);
}

void MenuPainter::connectStatus() {
    const ConnectionStatus& status = ctx.menuInputs.connection;
    if (menu.name != "connect" || !status.shown) return;
    const HudFont* font = fontForScale(ctx, 0.5f, 0);
    if (!font) return;
    const float s = frame.s;
    // Height 24 is 0.5 times 48 units. Both lines are centred on x 320, at 89 and 119 units down.
    const float g = s * 24.0f / static_cast<float>(font->font.pixelHeight);
    drawText(ctx, frame.out, localizeKey(ctx, status.titleKey), 320 * s + frame.xoff, 89 * s, g, *font, kWhite, 0.5f,
             1.0f, 6);
    drawText(ctx, frame.out, status.detail, 320 * s + frame.xoff, 119 * s, g, *font, kWhite, 0.5f, 1.0f, 6);
}

void MenuPainter::paint() {
    // A menu aligned to the full width spreads its 640 units over the frame's whole width. Any
    // other menu keeps the uniform frame scale and the frame's x offset.
    if (menu.horzAlign == 4) {
        sx = frame.width / 640.0f;
        ox = 0.0f;
    } else {
        sx = frame.s;
        ox = frame.xoff;
    }
    window();
    for (const auto& owned : menu.items) item(*owned);
    // Sliders are drawn after every item, so they lie over the item backgrounds. Only visible
    // type-10 items with a float dvar get one.
    for (const auto& owned : menu.items)
        if (owned->type == 10 && owned->dvarFloat.present && stack.itemVisible(*owned)) slider(*owned);
    connectStatus();
}

void drawCursor(HudContext& ctx, HudFrame& frame) {
    const MenuPaintInputs& in = ctx.menuInputs;
    // The cursor is skipped whenever the bypass answers true.
    if (in.mouseBypass && in.mouseBypass()) return;
    // A 16-unit square centred on the cursor, in virtual 640 x 480 units.
    render::Quad2D q = virtualQuad(frame, in.cursorX - 8, in.cursorY - 8, in.cursorX + 8, in.cursorY + 8, kWhite);
    q.texture = hudMaterial(ctx, "ui/assets/3_cursor3");
    frame.foreground.push_back(q);
}

}  // namespace

void appendWrappedWord(const ui::Item& item, const HudFont& font, std::string& line, std::string& word,
                       std::vector<std::string>& lines) {
    // The width test leaves out the frame scale, so it compares menu units against the item's
    // width. A word wider than the item is never split; it takes a line of its own.
    const float scale = item.textScale * 48.0f / static_cast<float>(font.font.pixelHeight);
    if (!line.empty() && textWidth(line + " " + word, font, scale) > item.rect.w) {
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    word.clear();
}

void drawMenus(HudContext& ctx, HudFrame& frame) {
    if (!ctx.menus || ctx.menus->stack.empty()) return;
    // The foreground gathered so far moves into the main list first, so it lies under the screen
    // fade and the menus.
    frame.out.insert(frame.out.end(), frame.foreground.begin(), frame.foreground.end());
    frame.foreground.clear();
    drawScreenFade(ctx, frame);
    // Painting may run fades that change the stack's overrides, not its list of menus.
    const std::vector<const ui::Menu*> open = ctx.menus->stack;
    for (const ui::Menu* menu : open)
        if (menu) MenuPainter{ctx, frame, *ctx.menus, *menu}.paint();
    drawCursor(ctx, frame);
}

}  // namespace tlm::hud
