/*
 * Tests the conversion between a script HUD element object and a fixed-size byte record.
 * encodeHudElem writes each field at its offset from kHudElemFields, clamping and rounding values
 * into their ranges and adding labels, texts and materials to configstring ranges through
 * HudStrings. decodeHudElem reads a record against the table those ranges emit plus a time offset
 * and rebuilds an Object, returning null for the all-zero record. The round-trip test requires
 * that re-encoding a decoded element reproduces the first encoding byte for byte.
 */
#include "netgame/hud_codec.hpp"

#include "net/netfield.hpp"
#include "script/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace tlm::netgame;
using tlm::script::LocalizedString;
using tlm::script::Object;
using tlm::script::Value;
using tlm::script::Vec3;

namespace hud_codec_test {

using Bytes = std::array<uint8_t, tlm::net::kHudElemSize>;

// Reads the 4 bytes at the named field's offset through memcpy, so the record needs no alignment;
// every field is read as 4 bytes.
int32_t wordOf(const Bytes& r, const char* name) {
    int32_t v;
    std::memcpy(&v, r.data() + tlm::net::fieldNamed(tlm::net::kHudElemFields, name).offset, 4);
    return v;
}

float floatOf(const Bytes& r, const char* name) {
    float v;
    std::memcpy(&v, r.data() + tlm::net::fieldNamed(tlm::net::kHudElemFields, name).offset, 4);
    return v;
}

// Writes a 4-byte word at the named field's offset, so decoder inputs can be built field by field.
void setWord(Bytes& r, const char* name, int32_t v) {
    std::memcpy(r.data() + tlm::net::fieldNamed(tlm::net::kHudElemFields, name).offset, &v, 4);
}

Object element(std::initializer_list<std::pair<const char*, Value>> fields) {
    Object o;
    for (const auto& [name, value] : fields) o.set(name, value);
    return o;
}

// Holds the two configstring ranges that encoding fills and decoding reads; the materials range
// stored HUD/White as hud/white below, while the strings range keeps case.
struct Codec {
    ConfigstringRange materials{{}, kCsMaterials, kMaterials, false, true, {}};
    ConfigstringRange strings{{}, kCsLocalizedStrings, kLocalizedStrings, false, false, {}};
    HudStrings hud{&materials, &strings};

    Bytes encode(const Object& o) {
        Bytes r;
        // Filling with 0xCD makes any field that the encoder fails to write show up as non-zero.
        r.fill(0xCD);
        encodeHudElem(r.data(), o, hud);
        return r;
    }
    Configstrings table() const {
        Configstrings t;
        materials.emit(t);
        strings.emit(t);
        return t;
    }
    // Rebuilds the table from both ranges on each call, so decoding sees every string encoded so
    // far; offset shifts the decoded times.
    std::shared_ptr<Object> decode(const Bytes& r, long long offset = 0) const {
        return decodeHudElem(r.data(), [] { return std::make_shared<Object>(); }, table(), offset);
    }
};

}  // namespace hud_codec_test

using namespace hud_codec_test;

TEST(HudEncode, AnElementWithoutFieldsIsPlainText) {
    Codec c;
    const Bytes r = c.encode(Object{});
    // The defaults: type 1 is plain text, fontSize 1, screenAlign 9 and colour all ones.
    EXPECT_EQ(wordOf(r, "type"), 1);
    EXPECT_EQ(floatOf(r, "x"), 0.0f);
    EXPECT_EQ(floatOf(r, "fontSize"), 1.0f);
    EXPECT_EQ(wordOf(r, "font"), 0);
    EXPECT_EQ(wordOf(r, "originAlign"), 0);
    EXPECT_EQ(wordOf(r, "screenAlign"), 9);
    EXPECT_EQ(static_cast<uint32_t>(wordOf(r, "color")), 0xFFFFFFFFu);
    EXPECT_EQ(floatOf(r, "sort"), 0.0f);
    EXPECT_EQ(wordOf(r, "label"), 0);
    EXPECT_EQ(wordOf(r, "textIndex"), 0);
    EXPECT_TRUE(c.strings.names.empty());
    // Everything else is zero.
    int nonZero = 0;
    // Every field apart from the four non-zero defaults must be zero, which shows that the encoder
    // overwrote the whole 0xCD fill.
    for (const auto& f : tlm::net::kHudElemFields) {
        const std::string n(f.name);
        if (n != "type" && n != "fontSize" && n != "screenAlign" && n != "color" && wordOf(r, f.name.data()) != 0)
            ++nonZero;
    }
    EXPECT_EQ(nonZero, 0);
}

TEST(HudEncode, FieldCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Object elem;
        const char* field;
        int32_t expected;
    };
    // Worked values: alignx Right (case ignored) 2 and aligny bottom 2 pack as 2 + 4 * 2 = 10;
    // colour (2, -1, 0.5) clamps to 255, 0 and rounded 128, with alpha 0.25 giving 64, packed as
    // 0x408000FF with alpha high and red low; NaN components become 0; sizes clamp to 0..1023,
    // lengths to 0..65535, starts saturate at the int32 limits; move values truncate toward zero
    // (-7.9 to -7, 250.5 to 250).
    const Case cases[] = {
        {"font name ignores case", element({{"font", std::string("BigFixed")}}), "font", 1},
        {"font number", element({{"font", int32_t{3}}}), "font", 0},
        {"unknown font", element({{"font", std::string("huge")}}), "font", 0},
        {"alignment", element({{"alignx", std::string("Right")}, {"aligny", std::string("bottom")}}), "originAlign",
         2 + 4 * 2},
        {"screen alignment", element({{"horzalign", std::string("center_safearea")}, {"vertalign", int32_t{1}}}),
         "screenAlign", 7 + 8 * 1},
        {"colour clamped and rounded",
         element({{"color", Vec3{2, -1, 0.5f}}, {"alpha", 0.25f}}), "color", 0x408000FF},
        {"colour NaN", element({{"color", Vec3{nan, 1, 1}}, {"alpha", nan}}), "color", 0x00FFFF00},
        {"width", element({{"$width", int32_t{5000}}}), "width", 1023},
        {"negative height", element({{"$height", -5.0f}}), "height", 0},
        {"NaN width", element({{"$width", nan}}), "width", 0},
        {"fade time -3", element({{"$fadestart", 10.0f}, {"$fadetime", -3.0f}}), "fadeLength", 0},
        {"fade time 100000", element({{"$fadestart", 10.0f}, {"$fadetime", 100000.0f}}), "fadeLength", 65535},
        {"fade start beyond 32 bits", element({{"$fadestart", 1e20f}}), "fadeStart", INT32_MAX},
        {"fade start NaN", element({{"$fadestart", nan}}), "fadeStart", 0},
        {"fade time without a start", element({{"$fadetime", 500.0f}}), "fadeLength", 0},
        {"fade colour", element({{"$fadestart", 1.0f}, {"$fadealpha", 0.0f}}), "fadeFromColor", 0x00FFFFFF},
        {"scale sizes", element({{"$scalestart", 5.0f}, {"$scalew", 2000.0f}, {"$scaleh", -1.0f}}),
         "scaleFromWidth", 1023},
        {"scale time", element({{"$scalestart", 5.0f}, {"$scaletime", 1e9f}}), "scaleLength", 65535},
        {"move time", element({{"$movestart", -7.9f}, {"$movetime", 250.5f}}), "moveLength", 250},
        {"move start truncated", element({{"$movestart", -7.9f}}), "moveStart", -7},
        {"timer end", element({{"$timerend", -1e12f}}), "time", INT32_MIN},
        {"waypoint beside clock", element({{"$waypoint", int32_t{1}}, {"$clockdur", int32_t{9000}}}), "type", 13},
        {"waypoint duration is its flag",
         element({{"$waypoint", int32_t{1}}, {"$clockdur", int32_t{9000}}, {"$waypointconst", int32_t{1}}}),
         "duration", 1},
        {"clock", element({{"$clockdur", int32_t{9000}}}), "duration", 9000},
        {"clock up", element({{"$clockdur", int32_t{9000}}, {"$clockup", int32_t{1}}}), "type", 9},
        {"timer up", element({{"$timerend", 1.0f}, {"$timerup", int32_t{1}}}), "type", 5},
        {"picture", element({{"$shader", std::string("white")}}), "type", 4},
        {"value", element({{"$value", int32_t{3}}}), "type", 2},
        {"foreground", element({{"foreground", int32_t{1}}}), "foreground", 1},
    };
    // A fresh Codec for each case keeps the ranges empty, so earlier cases cannot shift indices.
    for (const Case& c : cases) {
        Codec codec;
        EXPECT_EQ(wordOf(codec.encode(c.elem), c.field), c.expected) << c.what;
    }
}

// Indices written into the record start at 1, with 0 meaning none: the label becomes entry 1 of
// the strings range and the material entry 1 of the materials range.
TEST(HudEncode, TextsAndMaterialsGoIntoTheRanges) {
    Codec c;
    const Bytes r = c.encode(element({{"label", std::string("Score")},
                                      {"$text", LocalizedString{"MP_HELLO"}},
                                      {"$shader", std::string("HUD/White")}}));
    EXPECT_EQ(wordOf(r, "type"), 4);
    EXPECT_EQ(wordOf(r, "label"), 1);
    // This is a picture element, so its $text is neither written nor added to the strings range.
    EXPECT_EQ(wordOf(r, "textIndex"), 0);  // only text elements carry their text
    EXPECT_EQ(wordOf(r, "material"), 1);
    EXPECT_EQ(c.strings.names, std::vector<std::string>{"\"Score"});
    EXPECT_EQ(c.materials.names, std::vector<std::string>{"hud/white"});

    const Bytes text = c.encode(element({{"$text", LocalizedString{"MP_HELLO"}}, {"label", int32_t{5}}}));
    // The numeric label 5 takes the second entry as "\"5", and the localized text the third.
    EXPECT_EQ(wordOf(text, "textIndex"), 3);
    EXPECT_EQ(c.strings.names, (std::vector<std::string>{"\"Score", "\"5", "MP_HELLO"}));

    // Full or missing ranges give 0.
    ConfigstringRange full{{}, kCsLocalizedStrings, 0, false, false, {}};
    // Both a null materials range and a strings range of size zero leave their indices at 0.
    HudStrings noRoom{nullptr, &full};
    Bytes r2;
    encodeHudElem(r2.data(), element({{"label", std::string("x")}, {"$shader", std::string("m")}}), noRoom);
    EXPECT_EQ(wordOf(r2, "label"), 0);
    EXPECT_EQ(wordOf(r2, "material"), 0);
}

// Plain strings and numbers are stored with a leading quote and localized strings bare, while
// undefined or empty values give "". Reading back, a leading quote means a plain string, anything
// else, "" included, is localized.
TEST(HudStrings, ConfigForms) {
    EXPECT_EQ(hudStringToConfig(Value()), "");
    EXPECT_EQ(hudStringToConfig(Value(std::string())), "");
    EXPECT_EQ(hudStringToConfig(Value(std::string("Score"))), "\"Score");
    EXPECT_EQ(hudStringToConfig(Value(LocalizedString{"MP_SCORE"})), "MP_SCORE");
    EXPECT_EQ(hudStringToConfig(Value(int32_t{12})), "\"12");
    EXPECT_EQ(hudStringFromConfig("\"Score"), Value(std::string("Score")));
    EXPECT_EQ(hudStringFromConfig("MP_SCORE"), Value(LocalizedString{"MP_SCORE"}));
    EXPECT_EQ(hudStringFromConfig(""), Value(LocalizedString{""}));
}

// The all-zero record decodes to null.
TEST(HudDecode, Cases) {
    Codec c;
    Bytes r{};
    EXPECT_EQ(c.decode(r), nullptr);

    setWord(r, "type", 3);
    setWord(r, "time", 1000);
    setWord(r, "originAlign", 3 + 4 * 3);
    setWord(r, "font", 9);
    setWord(r, "fadeFromColor", 0x12345678);  // no fade: start and length are 0
    // With type 3, time 1000 and offset -250, the element gets $timerend 750 and no $timerup.
    auto o = c.decode(r, -250);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->get("$timerend"), Value(750.0f));
    // originAlign 3 + 4 * 3 gives 3 on both axes, which decodes to left and top; unknown font 9
    // reads as "default", and screenAlign 0 as horzalign subleft.
    EXPECT_EQ(o->get("alignx"), Value(std::string("left")));
    EXPECT_EQ(o->get("aligny"), Value(std::string("top")));
    EXPECT_EQ(o->get("font"), Value(std::string("default")));
    EXPECT_EQ(o->get("horzalign"), Value(std::string("subleft")));
    // The fade colour is dropped because fade start and length are both 0.
    EXPECT_TRUE(o->get("$fadecolor").isUndefined());
    EXPECT_TRUE(o->get("$fadestart").isUndefined());
    EXPECT_TRUE(o->get("$timerup").isUndefined());

    // Numbers whose configstrings the client lacks leave their fields unset.
    setWord(r, "type", 1);
    // Neither label 7 nor INT32_MAX exists in the table, and as plain text, type 1, the element no
    // longer has $timerend.
    setWord(r, "label", 7);
    setWord(r, "textIndex", INT32_MAX);
    o = c.decode(r);
    EXPECT_TRUE(o->get("label").isUndefined());
    EXPECT_TRUE(o->get("$text").isUndefined());
    EXPECT_TRUE(o->get("$timerend").isUndefined());
}

TEST(HudDecode, LabelsRoundTrip) {
    Codec c;
    const Bytes plain = c.encode(element({{"label", std::string("Score")}}));
    // Label index 1 maps to the range's first configstring, stored with its leading quote, so 6
    // characters in all.
    EXPECT_EQ(c.table().at(kCsLocalizedStrings), "\"Score");
    EXPECT_EQ(c.table().at(kCsLocalizedStrings).size(), 6u);
    EXPECT_EQ(c.decode(plain)->get("label"), Value(std::string("Score")));
    const Bytes localized = c.encode(element({{"label", LocalizedString{"MP_SCORE"}}}));
    EXPECT_EQ(c.decode(localized)->get("label"), Value(LocalizedString{"MP_SCORE"}));
}

// 300 elements from a fixed seed, using only values that survive encoding exactly: halves,
// eighths, k / 255 colours and whole-millisecond times.
TEST(HudDecode, GeneratedElementsRoundTrip) {
    std::mt19937 rng(48);
    const auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const auto small = [&] { return float(pick(2000) - 1000) * 0.5f; };
    const char* fonts[] = {"default", "objective", "hudsmall", "small"};
    const char* xs[] = {"left", "center", "right"};
    for (int i = 0; i < 300; ++i) {
        Codec c;
        Object o;
        o.set("x", small());
        o.set("y", small());
        o.set("z", small());
        o.set("fontscale", float(pick(40)) * 0.125f);
        o.set("font", std::string(fonts[pick(4)]));
        o.set("alignx", std::string(xs[pick(3)]));
        o.set("horzalign", std::string(kHorz[size_t(pick(8))]));
        o.set("vertalign", std::string(kVert[size_t(pick(8))]));
        o.set("color", Vec3{float(pick(256)) / 255.0f, float(pick(256)) / 255.0f, float(pick(256)) / 255.0f});
        o.set("alpha", float(pick(256)) / 255.0f);
        o.set("sort", small());
        if (pick(2)) o.set("label", pick(2) ? Value(std::string("L") + std::to_string(pick(9))) : Value(LocalizedString{"K"}));
        if (pick(2)) {
            o.set("$fadestart", float(pick(100000)));
            o.set("$fadetime", float(pick(3000)));
            o.set("$fadecolor", Vec3{0, 1, float(pick(256)) / 255.0f});
            o.set("$fadealpha", 0.0f);
        }
        if (pick(2)) {
            // Starting at 1 keeps the move start non-zero.
            o.set("$movestart", float(1 + pick(100000)));
            o.set("$movetime", float(pick(3000)));
            o.set("$movex", small());
            o.set("$movey", small());
        }
        // Seven kinds: case 3 falls through into 4, so a clock also gets a shader, sizes and maybe
        // a scale, while 6 leaves plain text.
        switch (pick(7)) {
        case 0: o.set("$text", Value(std::string("T") + std::to_string(pick(5)))); break;
        case 1: o.set("$value", small()); break;
        case 2:
            o.set("$timerend", float(pick(100000)));
            if (pick(2)) o.set("$timerup", int32_t{1});
            break;
        case 3:
            o.set("$timerend", float(pick(100000)));
            o.set("$clockdur", int32_t{pick(60000)});
            o.set("$clockup", int32_t{pick(2)});
            [[fallthrough]];
        case 4:
            o.set("$shader", std::string("m") + std::to_string(pick(5)));
            o.set("$width", int32_t{pick(1024)});
            o.set("$height", int32_t{pick(1024)});
            if (pick(2)) {
                o.set("$scalestart", float(1 + pick(100000)));
                o.set("$scaletime", float(pick(3000)));
                o.set("$scalew", int32_t{pick(1024)});
                o.set("$scaleh", int32_t{pick(1024)});
            }
            break;
        case 5:
            o.set("$waypoint", int32_t{1});
            o.set("$waypointconst", int32_t{pick(2)});
            o.set("$shader", std::string("w"));
            o.set("$width", int32_t{pick(1024)});
            o.set("$height", int32_t{pick(1024)});
            break;
        default: break;
        }
        if (pick(2)) o.set("foreground", int32_t{1});
        const Bytes first = c.encode(o);
        const auto decoded = c.decode(first);
        ASSERT_NE(decoded, nullptr);
        const Bytes second = c.encode(*decoded);
        // Re-encoding the decoded object must reproduce the first record byte for byte, with the
        // index in the message for locating a failure.
        ASSERT_EQ(first, second) << "element " << i;
    }
}
