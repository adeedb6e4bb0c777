/*
 * Tests parseMaterial on layouts built by hand and by the test writer, and the helpers that choose
 * a colour image, recognise flag technique sets and compute shader inputs. The 68-byte header
 * holds two name offsets, 44 bytes that include the header byte at 13, texture and constant counts
 * at 52, and offsets for the technique set, texture table and constant table at 56, 60 and 64.
 * Strings are zero-terminated at file offsets. A texture entry is 12 bytes: name offset, sampler
 * byte, semantic byte, two spare bytes and an offset. For semantic 5 that offset points at a
 * 28-byte water description instead of an image name. A constant entry is 20 bytes: a name offset
 * and four floats.
 */
#include "assets/material.hpp"
#include "support/bytes.hpp"
#include "support/material_writer.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

using namespace tlm::assets;
using tlm::test::Bytes;
using tlm::test::writeMaterial;

namespace material_test {

// A 68-byte header whose strings all point at byte 0 (the zero bytes of the first offset).
Bytes header(uint16_t textures, uint16_t constants, uint32_t textureTable, uint32_t constantTable) {
    Bytes b;
    // Every string offset is 0, which reads as an empty string because the first byte is zero.
    // Offset 68, the file size, is rejected, as the nameAtEnd case shows.
    b.u32(0).u32(0).zeros(44).u16(textures).u16(constants).u32(0).u32(textureTable).u32(constantTable);
    return b;
}

// Keeps the first size bytes, which gives the truncation cases their exact cut points.
std::string cut(const Bytes& b, size_t size) { return b.str().substr(0, size); }

std::string errorOf(std::string_view file) {
    return tlm::test::errorOf([&] { parseMaterial(file); });
}

MaterialTexture texture(std::string name, uint8_t semantic, std::string image) {
    MaterialTexture t;
    t.name = std::move(name);
    t.semantic = semantic;
    t.image = std::move(image);
    return t;
}

TEST(Material, RejectsMalformedFilesWithExactMessages) {
    const Bytes empty = header(0, 0, 68, 68);
    // One texture entry at 68: name at byte 0, sampler 1, the given semantic, then `last`.
    auto oneTexture = [](uint8_t semantic, uint32_t last) {
        // The texture table holds one 12-byte entry at 68, so the file is 80 bytes. The constant
        // table offset is unused because the constant count is 0.
        Bytes b = header(1, 0, 68, 96);
        b.u32(0).u8(1).u8(semantic).u16(0).u32(last);
        return b;
    };
    auto oneConstant = [](uint32_t name) {
        Bytes b = header(0, 1, 68, 68);
        b.u32(name).f32(1).f32(2).f32(3).f32(4);
        return b;
    };
    Bytes nameAtEnd = empty;
    // A name offset equal to the 68-byte file size leaves no byte, not even a terminator, inside
    // the file.
    nameAtEnd.putU32At(0, 68);
    Bytes techniqueFar = empty;
    // The technique set offset sits at 56.
    techniqueFar.putU32At(56, 0xFFFFFFFFu);
    // The water description starts at 53, so its 28 bytes would end at 81 in an 80-byte file.
    Bytes waterPastEnd = oneTexture(5, 80 - 27);
    // Offset plus 28 passes 2^32. The expected result is still the water truncation message, not a
    // read at a small wrapped position.
    Bytes waterWraps = oneTexture(5, 0xFFFFFFF0u);
    // Table offset plus one 12-byte entry also passes 2^32 and must report truncation.
    Bytes tableWraps = header(1, 0, 0xFFFFFFFCu, 68);
    // 65535 entries of 12 bytes need 786420 bytes after offset 68.
    Bytes manyTextures = header(65535, 0, 68, 68);

    // Most cuts give the plain truncation message. The texture-table message appears only for a
    // cut right after the sampler byte (73 bytes). The water message appears only for a water
    // description that does not fit.
    const struct {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"3 bytes", std::string(3, '\0'), "material: truncated"},
        {"no second name", std::string(7, '\0'), "material: truncated"},
        {"no counts", cut(empty, 55), "material: truncated"},
        {"no technique set", cut(empty, 59), "material: truncated"},
        {"no texture table", cut(empty, 63), "material: truncated"},
        {"no constant table", cut(empty, 67), "material: truncated"},
        {"name at the file size", nameAtEnd.str(), "material: string offset out of range"},
        {"technique set far out", techniqueFar.str(), "material: string offset out of range"},
        {"texture name cut", cut(oneTexture(2, 0), 71), "material: truncated"},
        {"texture semantic cut", cut(oneTexture(2, 0), 73), "material: truncated texture table"},
        {"texture image offset cut", cut(oneTexture(2, 0), 79), "material: truncated"},
        {"image offset out of range", oneTexture(2, 80).str(), "material: string offset out of range"},
        {"texture table offset wraps", tableWraps.str(), "material: truncated"},
        {"65535 textures in 68 bytes", manyTextures.str(), "material: truncated"},
        {"water one byte past the end", waterPastEnd.str(), "material: truncated water description"},
        {"water offset wraps", waterWraps.str(), "material: truncated water description"},
        {"constant name cut", cut(oneConstant(0), 71), "material: truncated"},
        {"constant last float cut", cut(oneConstant(0), 87), "material: truncated"},
        {"constant name out of range", oneConstant(88).str(), "material: string offset out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.file), c.message) << c.what;
}

TEST(Material, SmallestFileHasEmptyTables) {
    // The 68-byte header alone is a valid file: both tables are empty, and each string is read
    // from offset 0.
    Material m = parseMaterial(header(0, 0, 68, 68).str());
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.techniqueSet, "");
    EXPECT_TRUE(m.textures.empty());
    EXPECT_TRUE(m.constants.empty());
}

TEST(Material, WaterDescriptionMayEndAtTheEndOfTheFile) {
    Bytes b = header(1, 0, 68, 80);
    // The water description here overlaps the header from 52 on.
    b.u32(0).u8(0).u8(5).u16(0).u32(52);  // 28 bytes at 52 end at the file size, 80
    Material m = parseMaterial(b.str());
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.textures[0].water.gridSize, 1u);  // the texture count's bytes
    EXPECT_EQ(m.textures[0].water.params[0], 0.0f);  // the technique set offset's bytes
    EXPECT_EQ(m.textures[0].image, "");
}

TEST(Material, ReadsAHandLaidFile) {
    Bytes b;
    b.u32(140).u32(148).zeros(5).u8(0x2A).zeros(38);  // names; header byte at 13
    b.u16(2).u16(1).u32(155).u32(68).u32(92);        // counts, technique set, tables
    b.u32(168).u8(0x13).u8(2).u16(0).u32(178);       // 68: detailMap texture
    b.u32(187).u8(0x07).u8(5).u16(0).u32(112);       // 80: water texture
    b.u32(196).f32(1.5f).f32(-2).f32(0).f32(8);       // 92: constant
    b.u16(64).u16(0xFFFF).f32(0.5f).f32(1).f32(2).f32(3).f32(4).f32(-5);  // 112: water
    // All fixed-size parts end at 140, so the strings start where the name offset points.
    ASSERT_EQ(b.size(), 140u);
    b.cstr("mc/wall").cstr("second").cstr("mc_l_sm_r0c0");  // 140, 148, 155
    b.cstr("detailMap").cstr("~detail1").cstr("colorMap");   // 168, 178, 187
    // raw writes no terminator, so this name must be read up to the end of the file rather than to
    // a zero byte.
    b.raw("detailScale");                                     // 196, runs to the end
    Material m = parseMaterial(b.str());
    EXPECT_EQ(m.name, "mc/wall");
    EXPECT_EQ(m.secondName, "second");
    EXPECT_EQ(m.techniqueSet, "mc_l_sm_r0c0");
    EXPECT_EQ(m.headerByte, 0x2A);
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[0].name, "detailMap");
    EXPECT_EQ(m.textures[0].samplerState, 0x13);
    EXPECT_EQ(m.textures[0].semantic, 2);
    EXPECT_EQ(m.textures[0].image, "~detail1");
    // A texture that is not semantic 5 leaves the water description at gridSize 0.
    EXPECT_EQ(m.textures[0].water.gridSize, 0u);
    EXPECT_EQ(m.textures[1].name, "colorMap");
    EXPECT_EQ(m.textures[1].semantic, 5);
    // Semantic 5 makes offset 112 the water description, so no image name is read for it.
    EXPECT_EQ(m.textures[1].image, "");
    EXPECT_EQ(m.textures[1].water.gridSize, 64u);
    EXPECT_EQ(m.textures[1].water.params, (std::array<float, 6>{0.5f, 1, 2, 3, 4, -5}));
    ASSERT_EQ(m.constants.size(), 1u);
    EXPECT_EQ(m.constants[0].name, "detailScale");
    EXPECT_EQ(m.constants[0].value, (std::array<float, 4>{1.5f, -2, 0, 8}));
}

TEST(Material, WriterOutputReadsBack) {
    Material m;
    m.name = "wc/water";
    m.secondName = "water_alt";
    m.techniqueSet = "wc_water";
    m.headerByte = 7;
    m.textures.push_back(texture("colorMap", 2, "~water_col"));
    MaterialTexture water = texture("waterMap", 5, "");
    water.samplerState = 0x62;
    water.water.gridSize = 32;
    water.water.params = {1, 2, 3, 4, 5, 6};
    m.textures.push_back(water);
    m.constants.push_back({"envMapParms", {0.25f, 0.5f, 1, 2}});
    // A nameless constant with default values still round-trips as its own entry.
    m.constants.push_back({"", {}});
    Material r = parseMaterial(writeMaterial(m));
    EXPECT_EQ(r.name, m.name);
    EXPECT_EQ(r.secondName, m.secondName);
    EXPECT_EQ(r.techniqueSet, m.techniqueSet);
    EXPECT_EQ(r.headerByte, 7);
    ASSERT_EQ(r.textures.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(r.textures[i].name, m.textures[i].name);
        EXPECT_EQ(r.textures[i].samplerState, m.textures[i].samplerState);
        EXPECT_EQ(r.textures[i].semantic, m.textures[i].semantic);
        EXPECT_EQ(r.textures[i].image, m.textures[i].image);
        EXPECT_EQ(r.textures[i].water.gridSize, m.textures[i].water.gridSize);
        EXPECT_EQ(r.textures[i].water.params, m.textures[i].water.params);
    }
    ASSERT_EQ(r.constants.size(), 2u);
    EXPECT_EQ(r.constants[0].name, "envMapParms");
    EXPECT_EQ(r.constants[0].value, m.constants[0].value);
    // The texture named colorMap supplies the colour image.
    EXPECT_EQ(r.colorImage(), "~water_col");
}

TEST(Material, ColorImageChoice) {
    const struct {
        std::vector<MaterialTexture> textures;
        const char* image;
    } cases[] = {
        {{texture("detailMap", 2, "detail"), texture("colorMap", 0, "colour")}, "colour"},
        {{texture("detailMap", 2, "detail"), texture("normalMap", 2, "normal")}, "detail"},
        {{texture("normalMap", 4, "normal")}, ""},
        {{texture("colormap", 0, "lower"), texture("colorMap", 0, "exact")}, "exact"},
        {{}, ""},
    };
    // A texture named exactly colorMap wins, even over an earlier semantic-2 texture and over a
    // differently cased colormap. Without one, the first semantic-2 texture's image is used.
    // Otherwise the result is empty.
    for (const auto& c : cases) {
        Material m;
        m.textures = c.textures;
        EXPECT_EQ(m.colorImage(), c.image);
    }
}

TEST(Material, FlagTechniqueSets) {
    const struct {
        const char* name;
        bool flag;
    } cases[] = {
        {"mc_l_flag_r0c0", true}, {"_flag", true}, {"mc_l_FLAG", false}, {"flag", false}, {"mc_l_sm_r0c0", false}, {"", false},
    };
    // True when the name contains the lower-case text _flag anywhere, not only at the end. "flag"
    // without the underscore and "FLAG" in capitals do not count.
    for (const auto& c : cases) EXPECT_EQ(isFlagTechniqueSet(c.name), c.flag) << c.name;
}

// With the flag off, the four bytes are packed least-significant first, unchanged. With it on,
// green and blue trade places and alpha becomes 255.
TEST(Material, DrawnVertexColor) {
    const std::array<uint8_t, 4> rgba = {10, 20, 30, 40};
    EXPECT_EQ(drawnVertexColor(false, rgba), 0x281E140Au);  // bytes 10 20 30 40
    EXPECT_EQ(drawnVertexColor(true, rgba), 0xFF141E0Au);   // bytes 10 30 20 255
}

TEST(Material, GameTimeConstant) {
    // t = ms % 10000 (into 0..9999); f = (t % 1000) * 0.001; s = t * 0.001
    //   [(math.sin(2*math.pi*f), math.cos(2*math.pi*f)) for f in (0, .25, .345, .999, .192)]
    //   -> (0, 1), (1, 0), (0.8270806, -0.5620834), (-0.0062831, 0.9999803), (0.9343289, 0.3564119)
    const struct {
        // In C++, INT64_MIN % 10000 is -5808, and lifting that into 0..9999 gives 4192. Likewise
        // -1 becomes 9999.
        int64_t ms;
        std::array<double, 4> value;
    } cases[] = {
        {0, {0, 1, 0, 0}},
        {250, {1, 0, 0.25, 0.25}},
        {12345, {0.8270806, -0.5620834, 0.345, 2.345}},
        {-1, {-0.0062831, 0.9999803, 0.999, 9.999}},
        {std::numeric_limits<int64_t>::min(), {0.9343289, 0.3564119, 0.192, 4.192}},  // t = 4192
    };
    // For example, 12345 ms gives t 2345, so f is 0.345 and s is 2.345. The first two values are
    // the sine and cosine of 0.345 of a full turn.
    for (const auto& c : cases) {
        std::array<float, 4> v = gameTimeConst(c.ms);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(v[i], c.value[i], 2e-5) << c.ms << " " << i;
    }
}

TEST(Material, FlagWave) {
    // With the wave table (du, dv, speed, amplitude) in double precision:
    //   ph = 2*pi*(du*(1-u) + dv*(1-v) + speed*t); s = sum(a*sin(ph));
    //   su = sum(a*du*cos(ph)); sv = sum(a*dv*cos(ph)); (5*w*s, w*atan(su), w*atan(sv))
    const struct {
        float u, v, weight, seconds;
        std::array<double, 3> value;
    } cases[] = {
        {0.25f, 0.5f, 1, 0.75f, {3.8757325, 0.6684633, -0.2517948}},
        {1, 1, 0.5f, 0, {0, 0.6087776, 0.1013056}},
        {0, 0, 1, 2.5f, {-8.6967523, 1.1021584, 0.2382389}},
        {0.3f, 0.7f, 0, 1.25f, {0, 0, 0}},
    };
    // Weight scales all three outputs, so the zero-weight case is exactly zero. At u = v = 1 and
    // time 0 every wave's phase is 0, so the first output, a sum of sines, is 0.
    for (const auto& c : cases) {
        std::array<float, 3> v = flagWave(c.u, c.v, c.weight, c.seconds);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.value[i], 2e-4) << c.u << " " << c.v << " " << i;
    }
}

}  // namespace material_test
