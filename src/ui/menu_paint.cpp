// What the painter asks of the menu stack: visibility, colours after overrides and fades,
// slider and value positions, and the texts of value items.

#include "ui/menu_paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/menu_numbers.hpp"
#include "ui/menu_stack.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

// Languages that write a decimal comma: French, German, Italian, Spanish, Russian, Polish
// and index 14.
bool decimalComma(int language) {
    // The index comes from env.languageIndex; any other index, negative ones included, keeps the
    // decimal point.
    switch (language) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 14:
        return true;
    default:
        return false;
    }
}

// The whole text is one number as atof reads it.
bool whollyNumber(const std::string& text) {
    // "1.5" qualifies, while "1.5x" and empty text do not.
    const size_t length = util::floatTextLength(text);
    return length != 0 && length == text.size();
}

}  // namespace

// Bars lie along the inner edges, size thick, so the side bars overlap the top and bottom bars at
// the corners. Style 1 gives all four, 2 top and bottom, 3 left and right, and any other style
// none.
std::vector<Rect> borderBars(int32_t style, float x, float y, float w, float h, float size) {
    const Rect top{x, y, w, size};
    const Rect bottom{x, y + h - size, w, size};
    const Rect left{x, y, size, h};
    const Rect right{x + w - size, y, size, h};
    switch (style) {
    case 1: return {top, bottom, left, right};
    case 2: return {top, bottom};
    case 3: return {left, right};
    default: return {};
    }
}

std::string MenuStack::setting(const std::string& name) const {
    // An empty getSetting slot reads every setting as empty text.
    return env.getSetting ? env.getSetting(name) : std::string();
}

float MenuStack::cvarValue(const Item& item) const {
    const std::string text = setting(item.dvar);
    // Only empty text falls back, so "0" is used as it stands.
    if (!text.empty()) return util::textToFloat(text);
    return item.dvarFloat.present ? item.dvarFloat.defaultValue : 0.0f;
}

Color MenuStack::foreColor(const Item& item) const {
    const auto found = itemOverrides.find(&item);
    // An override record changes a colour only when its has-flag is set.
    return found != itemOverrides.end() && found->second.hasForeColor ? found->second.foreColor : item.foreColor;
}

Color MenuStack::backColor(const Item& item) const {
    const auto found = itemOverrides.find(&item);
    return found != itemOverrides.end() && found->second.hasBackColor ? found->second.backColor : item.backColor;
}

Color MenuStack::borderColor(const Item& item) const {
    const auto found = itemOverrides.find(&item);
    return found != itemOverrides.end() && found->second.hasBorderColor ? found->second.borderColor : item.borderColor;
}

// Advances a fade at most once per fadeCycle milliseconds. nextFadeStep is shared by fore and
// back, so in one frame only the first call steps. The first step copies the item's colour into
// the override.
void MenuStack::paintFade(const Menu& menu, const Item& item, bool back) {
    const auto found = itemOverrides.find(&item);
    if (found == itemOverrides.end()) return;
    ItemOverride& record = found->second;
    if (!record.fadingIn && !record.fadingOut) return;
    if (now <= record.nextFadeStep) return;
    record.nextFadeStep = later(now, menu.fadeCycle);
    Color& color = back ? record.backColor : record.foreColor;
    bool& has = back ? record.hasBackColor : record.hasForeColor;
    if (!has) {
        color = back ? item.backColor : item.foreColor;
        has = true;
    }
    if (record.fadingIn) {
        // Alpha rises by fadeInAmount until it reaches fadeClamp.
        color.a += menu.fadeInAmount;
        if (color.a >= menu.fadeClamp) {
            color.a = menu.fadeClamp;
            record.fadingIn = false;
        }
    }
    if (record.fadingOut) {
        // Alpha falls by fadeAmount, and the item is hidden once alpha reaches 0. From 1 with an
        // amount of 0.25, that is the fourth step.
        color.a -= menu.fadeAmount;
        if (color.a <= 0) {
            record.fadingOut = false;
            visibilityOverrides[&item] = false;
        }
    }
}

float MenuStack::sliderTrackX(const Menu& menu, const Item& item) const {
    float x = menu.rect.x + item.rect.x;
    // The track starts after the label: the alignment offset plus the text width plus an 8-unit
    // gap. With no text it starts at the item's left edge.
    if (!item.text.empty()) x += item.textAlignX + (env.textWidth ? env.textWidth(item) : 0.0f) + 8;
    return x;
}

float MenuStack::sliderFraction(const Item& item) const {
    const Item::DvarFloat& range = item.dvarFloat;
    // An empty range gives 0. Otherwise the value is clamped first, so in a range of 0 to 10 a
    // value of 12 gives 1.
    if (range.min == range.max) return 0;
    const float value = std::min(std::max(cvarValue(item), range.min), range.max);
    return (value - range.min) / (range.max - range.min);
}

float MenuStack::valueTextX(const Menu& menu, const Item& item) const {
    float x = menu.rect.x + item.rect.x + item.textAlignX;
    if (!item.text.empty()) {
        const float w = env.textWidth ? env.textWidth(item) : 0.0f;
        float label = x;
        // Alignment 1 or 3 centres the label on x, and 2 ends it at x; the value then starts 8
        // units past the label's right edge.
        if (item.textAlign == 1 || item.textAlign == 3) label = x - w / 2;
        else if (item.textAlign == 2) label = x - w;
        x = label + w + 8;
    }
    // A type 17 value on the same row as a slider for the same setting is moved past the slider
    // track. If it would start within the first 96 units of the track, it starts at the track
    // start + 104.
    if (item.type != 17 || item.dvar.empty()) return x;
    for (const auto& slider : menu.items) {
        if (slider->type != 10 || !slider->dvarFloat.present || slider->dvar != item.dvar) continue;
        if (std::fabs(slider->rect.y - item.rect.y) > 0.01f) continue;
        const float start = sliderTrackX(menu, *slider);
        if (x >= start && x < start + 96) x = start + 104;
    }
    return x;
}

int32_t MenuStack::strIndex(const Item& item) const {
    const std::string value = setting(item.dvar);
    for (size_t i = 0; i < item.dvarStrList.size(); ++i) {
        // The first entry whose value matches the setting, ignoring case, wins; no match gives 0,
        // the first entry.
        if (util::equalsIgnoreAsciiCase(item.dvarStrList[i].second, value)) return static_cast<int32_t>(i);
    }
    return 0;
}

std::string MenuStack::valueLabel(const Item& item) const {
    if (item.ownerDraw != 0 && env.ownerDrawText) {
        // Owner-draw text wins when the slot gives non-empty text.
        std::string text = env.ownerDrawText(item.ownerDraw);
        if (!text.empty()) return text;
    }
    switch (item.type) {
    case 11:
        return cvarValue(item) != 0 ? "EXE_YES" : "EXE_NO";
    case 12: {
        if (!item.dvarStrList.empty()) return item.dvarStrList[static_cast<size_t>(strIndex(item))].first;
        if (item.dvarFloatList.empty()) return {};
        const float value = cvarValue(item);
        for (const auto& [label, entry] : item.dvarFloatList) {
            // Values are compared exactly, so a value between list entries shows the first label.
            if (entry == value) return label;
        }
        return item.dvarFloatList.front().first;
    }
    case 13: {
        if (item.dvarEnumList.empty()) return "<dvarEnumList not set>";
        if (!env.enumValues) return "<not an enum dvar>";
        const std::vector<std::string> values = env.enumValues(item.dvarEnumList);
        if (values.empty()) return {};
        const std::string text = setting(item.dvar);
        // The setting is tried first as an index into the enum values, then as a name ignoring
        // case, and otherwise the first value is shown.
        const int32_t index = util::textToInt(text);
        if (index >= 0 && static_cast<size_t>(index) < values.size()) return values[static_cast<size_t>(index)];
        for (const std::string& value : values) {
            if (util::equalsIgnoreAsciiCase(value, text)) return value;
        }
        return values.front();
    }
    case 17: {
        const std::string text = setting(item.dvar);
        // Non-numeric text is shown as stored. Numbers get two decimals, so "0.5" shows as "0.50",
        // or "0,50" in a decimal-comma language.
        if (!text.empty() && !whollyNumber(text)) return text;
        const float value = text.empty() ? cvarValue(item) : util::textToFloat(text);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
        std::string out = buffer;
        if (env.languageIndex && decimalComma(env.languageIndex())) {
            const size_t point = out.find('.');
            if (point != std::string::npos) out[point] = ',';
        }
        return out;
    }
    default:
        return {};
    }
}

}  // namespace tlm::ui
