/*
 * Converts HUD elements between script objects and fixed byte records whose field offsets are
 * looked up once by name in the net field table. Encoding zeroes the record and then writes each
 * field. Enumerated names become table indexes, colours become four packed bytes, and texts and
 * materials become their index plus one in a configstring range, so 0 means none. Fade, scale and
 * move blocks are written only when their start key is a number and are read back only when their
 * start or length is nonzero. Decoding turns record times into client times with the given offset.
 */
#include "netgame/hud_codec.hpp"

#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "net/netfield.hpp"
#include "netgame/records.hpp"
#include "script/value.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace tlm::netgame {

// A name's position in each table is its number in the record; all names are lower case because
// encoding lower-cases the script string before matching.
const std::array<std::string_view, 8> kFonts = {"default", "bigfixed", "smallfixed", "objective",
                                                "big",     "small",    "hudbig",     "hudsmall"};
const std::array<std::string_view, 3> kAlignX = {"left", "center", "right"};
const std::array<std::string_view, 3> kAlignY = {"top", "middle", "bottom"};
const std::array<std::string_view, 8> kHorz = {"subleft",    "left",    "center",     "right",
                                               "fullscreen", "noscale", "alignto640", "center_safearea"};
const std::array<std::string_view, 8> kVert = {"subtop",     "top",     "middle",     "bottom",
                                               "fullscreen", "noscale", "alignto480", "center_safearea"};

namespace {

using script::Object;
using script::Value;
namespace keys = game::keys;

// The byte offset of the named field within the HUD element record.
int32_t hudAt(std::string_view name) { return net::fieldNamed(net::kHudElemFields, name).offset; }

// Each member is filled by a name lookup when the struct is built; layout() builds it only once,
// on first use.
struct HudLayout {
    int32_t type = hudAt("type"), x = hudAt("x"), y = hudAt("y"), z = hudAt("z");
    int32_t fontSize = hudAt("fontSize"), font = hudAt("font");
    int32_t originAlign = hudAt("originAlign"), screenAlign = hudAt("screenAlign");
    int32_t color = hudAt("color"), fadeFromColor = hudAt("fadeFromColor");
    int32_t fadeStart = hudAt("fadeStart"), fadeLength = hudAt("fadeLength");
    int32_t label = hudAt("label"), width = hudAt("width"), height = hudAt("height");
    int32_t material = hudAt("material");
    int32_t scaleFromWidth = hudAt("scaleFromWidth"), scaleFromHeight = hudAt("scaleFromHeight");
    int32_t scaleStart = hudAt("scaleStart"), scaleLength = hudAt("scaleLength");
    int32_t moveFromX = hudAt("moveFromX"), moveFromY = hudAt("moveFromY");
    int32_t moveStart = hudAt("moveStart"), moveLength = hudAt("moveLength");
    int32_t time = hudAt("time"), duration = hudAt("duration"), value = hudAt("value");
    int32_t textIndex = hudAt("textIndex"), sort = hudAt("sort"), foreground = hudAt("foreground");
};

const HudLayout& layout() {
    static const HudLayout l;
    return l;
}

// The type numbers written to the record; encoding never writes 0, which decoding treats as an
// empty record.
constexpr int kTypeText = 1, kTypeValue = 2, kTypeTimer = 3, kTypeMaterial = 4, kTypeTimerUp = 5;
constexpr int kTypeClock = 8, kTypeClockUp = 9, kTypeWaypoint = 13;
constexpr int kMaxSize = 1023;
constexpr int kMaxLength = 65535;

const Value* field(const Object& o, const std::string& name) {
    const auto found = o.fields.find(name);
    return found == o.fields.end() ? nullptr : &found->second;
}

// Empty when the field is absent or not a number.
std::optional<float> number(const Object& o, const std::string& name) {
    const Value* v = field(o, name);
    if (!v || !v->isNumber()) return std::nullopt;
    return v->asFloat();
}

float numberOr(const Object& o, const std::string& name, float fallback) {
    return number(o, name).value_or(fallback);
}

bool truthy(const Object& o, const std::string& name) {
    const Value* v = field(o, name);
    return v && v->truthy();
}

// A number truncated toward zero into lo..hi (NaN gives 0); 0 when not a number.
int32_t truncated(const Object& o, const std::string& name, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) {
    const std::optional<float> v = number(o, name);
    return v ? std::clamp(game::clampToInt32(*v), lo, hi) : 0;
}

// The negated test sends NaN as well as values at or below 0 to 0; e.g. 0.5 gives lround(127.5) =
// 128.
uint32_t colourByte(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<uint32_t>(std::lround(c * 255.0f));
}

// A missing or non-vector colour is white and a missing alpha is 1; red goes in the low byte and
// alpha in the high one, e.g. (1, 0, 0) with alpha 0.5 packs to 0x800000FF.
uint32_t packColour(const Object& o, const std::string& colourName, const std::string& alphaName) {
    const Value* c = field(o, colourName);
    const script::Vec3 rgb = c && c->is<script::Vec3>() ? c->asVector() : script::Vec3{1, 1, 1};
    return colourByte(rgb[0]) | colourByte(rgb[1]) << 8 | colourByte(rgb[2]) << 16 |
           colourByte(numberOr(o, alphaName, 1.0f)) << 24;
}

// Fields that are not strings, and names not in the table, give the fallback.
template <size_t N> int enumIndex(const std::array<std::string_view, N>& names, const Value* v, int fallback) {
    if (!v || !v->is<std::string>()) return fallback;
    const std::string lower = util::asciiLower(v->asString());
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == lower) return static_cast<int>(i);
    }
    return fallback;
}

// The eight-name tables take a fallback from the caller.
int enumIndex(const std::array<std::string_view, 8>& names, const Object& o, const std::string& name, int fallback) {
    return enumIndex(names, field(o, name), fallback);
}

// The three-name alignment tables always fall back to 0.
int enumIndex(const std::array<std::string_view, 3>& names, const Object& o, const std::string& name) {
    return enumIndex(names, field(o, name), 0);
}

// Checked in order, so a waypoint wins over a clock, a clock over a timer, a timer over a material
// and a material over a value; anything else is text.
int elementType(const Object& o) {
    if (truthy(o, keys::kWaypoint.name)) return kTypeWaypoint;
    if (number(o, keys::kClockDuration.name)) return truthy(o, keys::kClockUp.name) ? kTypeClockUp : kTypeClock;
    if (number(o, keys::kTimerEnd.name)) return truthy(o, keys::kTimerUp.name) ? kTypeTimerUp : kTypeTimer;
    const Value* shader = field(o, keys::kShader.name);
    if (shader && shader->is<std::string>()) return kTypeMaterial;
    if (number(o, keys::kValue.name)) return kTypeValue;
    return kTypeText;
}

// memcpy writes the value's native bytes at any offset, with no alignment requirement.
void put(uint8_t* record, int32_t offset, int32_t v) { std::memcpy(record + offset, &v, 4); }
void put(uint8_t* record, int32_t offset, uint32_t v) { std::memcpy(record + offset, &v, 4); }
void put(uint8_t* record, int32_t offset, float v) { std::memcpy(record + offset, &v, 4); }

int32_t word(const uint8_t* record, int32_t offset) {
    int32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

// A received float; not finite reads as 0.
float real(const uint8_t* record, int32_t offset) {
    float v;
    std::memcpy(&v, record + offset, 4);
    return finiteOr(v, 0.0f);
}

// The text index + 1 of a field's text in the localized string range.
int32_t textNumber(const Object& o, const std::string& name, ConfigstringRange& strings) {
    const Value* v = field(o, name);
    // A missing field is indexed as an empty string; the + 1 keeps 0 free to mean no text, which
    // configstring reads back as none.
    return strings.index(v ? hudStringToConfig(*v) : std::string()) + 1;
}

// The configstring at base + number, when it exists.
const std::string* configstring(const Configstrings& table, int base, int32_t number) {
    // The sum is done in long long so that a large number cannot overflow int; decoding passes
    // base as the range start minus one, so number 1 names the range's first string.
    const long long index = static_cast<long long>(base) + number;
    if (number <= 0 || index > INT_MAX) return nullptr;
    const auto found = table.find(static_cast<int>(index));
    return found == table.end() ? nullptr : &found->second;
}

// The offset is added in long long before the conversion to float.
float timeAt(long long offset, int32_t time) { return static_cast<float>(offset + time); }

// The names of a table as script strings, made once: decoded elements share them.
template <size_t N> std::array<Value, N> nameValues(const std::array<std::string_view, N>& names) {
    std::array<Value, N> values;
    for (size_t i = 0; i < N; ++i) values[i] = Value(std::string(names[i]));
    return values;
}

// Undoes packColour, e.g. 0x800000FF gives colour (1, 0, 0) and alpha 128 / 255.
void setColour(Object& o, uint32_t packed, const char* colourName, const char* alphaName) {
    o.set(colourName, script::Vec3{float(packed & 0xFF) / 255.0f, float(packed >> 8 & 0xFF) / 255.0f,
                                   float(packed >> 16 & 0xFF) / 255.0f});
    o.set(alphaName, float(packed >> 24) / 255.0f);
}

}  // namespace

// A localized key passes as it is; any other value is turned into text and prefixed with a double
// quote, e.g. Score becomes "Score, so hudStringFromConfig can tell the two apart.
std::string hudStringToConfig(const Value& v) {
    if (v.isUndefined()) return {};
    if (const auto* localized = v.getIf<script::LocalizedString>()) return localized->key;
    std::string text = v.toString();
    if (!text.empty()) text.insert(text.begin(), '"');
    return text;
}

// Strips the leading quote that hudStringToConfig added.
Value hudStringFromConfig(const std::string& s) {
    if (!s.empty() && s[0] == '"') return Value(s.substr(1));
    return Value(script::LocalizedString{s});
}

void encodeHudElem(uint8_t* record, const Object& o, HudStrings& strings) {
    const HudLayout& at = layout();
    // Zeroing first leaves every block that is skipped below at 0, which decoding reads as absent.
    std::memset(record, 0, net::kHudElemSize);
    const int type = elementType(o);
    put(record, at.type, type);
    put(record, at.x, numberOr(o, "x", 0.0f));
    put(record, at.y, numberOr(o, "y", 0.0f));
    put(record, at.z, numberOr(o, "z", 0.0f));
    put(record, at.fontSize, numberOr(o, "fontscale", 1.0f));
    put(record, at.font, enumIndex(kFonts, o, "font", 0));
    // x + 4 * y, e.g. center and bottom give 1 + 4 * 2 = 9; decoding splits it back with & 3 and
    // >> 2 & 3.
    put(record, at.originAlign, enumIndex(kAlignX, o, "alignx") + 4 * enumIndex(kAlignY, o, "aligny"));
    // h + 8 * v, with left and top (index 1) as the defaults, so an element with neither field
    // writes 1 + 8 = 9.
    put(record, at.screenAlign, enumIndex(kHorz, o, "horzalign", 1) + 8 * enumIndex(kVert, o, "vertalign", 1));
    put(record, at.color, packColour(o, "color", "alpha"));
    // The fade block is written only when the fade start is a number.
    if (number(o, keys::kFadeStart.name)) {
        put(record, at.fadeFromColor, packColour(o, keys::kFadeColor.name, keys::kFadeAlpha.name));
        put(record, at.fadeStart, truncated(o, keys::kFadeStart.name));
        put(record, at.fadeLength, truncated(o, keys::kFadeTime.name, 0, kMaxLength));
    }
    // Without a string range both label and text stay 0.
    if (strings.strings) {
        put(record, at.label, textNumber(o, "label", *strings.strings));
        // Only text elements carry a text number.
        if (type == kTypeText) put(record, at.textIndex, textNumber(o, keys::kText.name, *strings.strings));
    }
    put(record, at.width, truncated(o, keys::kWidth.name, 0, kMaxSize));
    put(record, at.height, truncated(o, keys::kHeight.name, 0, kMaxSize));
    const Value* shader = field(o, keys::kShader.name);
    // The material is numbered whenever the shader is a string and a material range exists,
    // whatever the element type.
    if (strings.materials && shader && shader->is<std::string>()) {
        put(record, at.material, strings.materials->index(shader->asString()) + 1);
    }
    if (number(o, keys::kScaleStart.name)) {
        put(record, at.scaleFromWidth, truncated(o, keys::kScaleWidth.name, 0, kMaxSize));
        put(record, at.scaleFromHeight, truncated(o, keys::kScaleHeight.name, 0, kMaxSize));
        put(record, at.scaleStart, truncated(o, keys::kScaleStart.name));
        put(record, at.scaleLength, truncated(o, keys::kScaleTime.name, 0, kMaxLength));
    }
    if (number(o, keys::kMoveStart.name)) {
        put(record, at.moveFromX, numberOr(o, keys::kMoveX.name, 0.0f));
        put(record, at.moveFromY, numberOr(o, keys::kMoveY.name, 0.0f));
        put(record, at.moveStart, truncated(o, keys::kMoveStart.name));
        put(record, at.moveLength, truncated(o, keys::kMoveTime.name, 0, kMaxLength));
    }
    put(record, at.time, truncated(o, keys::kTimerEnd.name));
    // The duration field is shared: waypoints store the constant flag as 0 or 1, every other type
    // the clock duration.
    put(record, at.duration, type == kTypeWaypoint ? int32_t{truthy(o, keys::kWaypointConstant.name)} : truncated(o, keys::kClockDuration.name));
    put(record, at.value, numberOr(o, keys::kValue.name, 0.0f));
    put(record, at.sort, numberOr(o, "sort", 0.0f));
    put(record, at.foreground, int32_t{truthy(o, "foreground")});
}

std::shared_ptr<Object> decodeHudElem(const uint8_t* record, const std::function<std::shared_ptr<Object>()>& make,
                                      const Configstrings& cs, long long timeOffset) {
    const HudLayout& at = layout();
    const int32_t type = word(record, at.type);
    // An empty record returns null without calling the factory.
    if (type == 0) return nullptr;
    std::shared_ptr<Object> made = make();
    Object& o = *made;
    // Reserving up front keeps the field table from growing while the fields below are set.
    o.fields.reserve(o.fields.size() + 32);  // one table for every field set below
    o.set("x", real(record, at.x));
    o.set("y", real(record, at.y));
    o.set("z", real(record, at.z));
    o.set("fontscale", real(record, at.fontSize));
    // Function statics are built once, on first decode.
    static const auto fonts = nameValues(kFonts), horz = nameValues(kHorz), vert = nameValues(kVert);
    static const auto alignX = nameValues(kAlignX), alignY = nameValues(kAlignY);
    const auto font = static_cast<uint32_t>(word(record, at.font));
    // Casting to unsigned makes negative numbers huge, so they and any index past the table fall
    // back to the first font.
    o.set("font", fonts[font < fonts.size() ? font : 0]);
    const auto originAlign = static_cast<uint32_t>(word(record, at.originAlign));
    const uint32_t ax = originAlign & 3, ay = originAlign >> 2 & 3;
    // Two bits can hold 3, which has no name and falls back to index 0.
    o.set("alignx", alignX[ax == 3 ? 0 : ax]);
    o.set("aligny", alignY[ay == 3 ? 0 : ay]);
    const auto screenAlign = static_cast<uint32_t>(word(record, at.screenAlign));
    // Three bits cover all eight names, so no range check is needed.
    o.set("horzalign", horz[screenAlign & 7]);
    o.set("vertalign", vert[screenAlign >> 3 & 7]);
    setColour(o, static_cast<uint32_t>(word(record, at.color)), "color", "alpha");

    const int32_t fadeStart = word(record, at.fadeStart), fadeLength = word(record, at.fadeLength);
    // Mirrors encoding: a block exists when its start or its length is nonzero.
    if (fadeStart != 0 || fadeLength != 0) {
        setColour(o, static_cast<uint32_t>(word(record, at.fadeFromColor)), keys::kFadeColor.name, keys::kFadeAlpha.name);
        o.set(keys::kFadeStart.name, timeAt(timeOffset, fadeStart));
        o.set(keys::kFadeTime.name, float(fadeLength));
    }
    // Label numbers of 0 or below, and numbers with no configstring, leave the label unset.
    if (const std::string* label = configstring(cs, kCsLocalizedStrings - 1, word(record, at.label))) {
        o.set("label", hudStringFromConfig(*label));
    }
    const int32_t scaleStart = word(record, at.scaleStart), scaleLength = word(record, at.scaleLength);
    if (scaleStart != 0 || scaleLength != 0) {
        o.set(keys::kScaleWidth.name, word(record, at.scaleFromWidth));
        o.set(keys::kScaleHeight.name, word(record, at.scaleFromHeight));
        o.set(keys::kScaleStart.name, timeAt(timeOffset, scaleStart));
        o.set(keys::kScaleTime.name, float(scaleLength));
    }
    const int32_t moveStart = word(record, at.moveStart), moveLength = word(record, at.moveLength);
    if (moveStart != 0 || moveLength != 0) {
        o.set(keys::kMoveX.name, real(record, at.moveFromX));
        o.set(keys::kMoveY.name, real(record, at.moveFromY));
        o.set(keys::kMoveStart.name, timeAt(timeOffset, moveStart));
        o.set(keys::kMoveTime.name, float(moveLength));
    }
    const std::string* material = configstring(cs, kCsMaterials - 1, word(record, at.material));
    // Shared by clocks, materials and waypoints; a material number without a configstring leaves
    // the shader unset.
    const auto setPicture = [&] {
        if (material) o.set(keys::kShader.name, *material);
        o.set(keys::kWidth.name, word(record, at.width));
        o.set(keys::kHeight.name, word(record, at.height));
    };
    switch (type) {
    case kTypeText:
        if (const std::string* text = configstring(cs, kCsLocalizedStrings - 1, word(record, at.textIndex))) {
            o.set(keys::kText.name, hudStringFromConfig(*text));
        }
        break;
    case kTypeValue: o.set(keys::kValue.name, real(record, at.value)); break;
    // Timer-up sets its flag and falls through to set the end time as a plain timer does.
    case kTypeTimerUp: o.set(keys::kTimerUp.name, int32_t{1}); [[fallthrough]];
    case kTypeTimer: o.set(keys::kTimerEnd.name, timeAt(timeOffset, word(record, at.time))); break;
    case kTypeClock:
    case kTypeClockUp:
        o.set(keys::kTimerEnd.name, timeAt(timeOffset, word(record, at.time)));
        o.set(keys::kClockDuration.name, word(record, at.duration));
        o.set(keys::kClockUp.name, int32_t{type == kTypeClockUp});
        setPicture();
        break;
    case kTypeMaterial: setPicture(); break;
    case kTypeWaypoint:
        o.set(keys::kWaypoint.name, int32_t{1});
        o.set(keys::kWaypointConstant.name, word(record, at.duration));
        setPicture();
        break;
    default: break;
    }
    o.set("sort", real(record, at.sort));
    // Foreground is set only when nonzero; otherwise the field stays absent.
    if (word(record, at.foreground) != 0) o.set("foreground", int32_t{1});
    return made;
}

}  // namespace tlm::netgame
