/*
 * Unit tests for the D3dBsp map reader, the entity text parser and the lightmap splitter. Files
 * are built with BspWriter, then either patched through setDir or given hand-made lump records,
 * and every rejection is checked by its exact message via errorOf. The valid-file tests show that
 * D3dBsp keeps pointers into the caller's string, so that string must outlive the object. They
 * also show that the directory holds 39 lumps after an 8-byte header, and how soups, submodel soup
 * ranges and entity pairs are read out.
 */
#include "assets/d3dbsp.hpp"
#include "support/bsp_writer.hpp"
#include "support/bytes.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace tlm::assets;
using tlm::test::BspWriter;
using tlm::test::Bytes;

namespace {

// Directory entry of lump i: length at 8 + 8i, offset at 12 + 8i.
void setDir(std::string& file, int i, uint32_t length, uint32_t offset) {
    // Each entry is 8 bytes after the 8-byte magic and version, so lump 38, the last, ends at byte
    // 320, the size of a header-only file.
    Bytes b;
    b.u32(length).u32(offset);
    file.replace(8 + 8 * i, 8, b.str());
}

using tlm::test::errorOf;

// Vertices differ only in x, so a test can tell which vertex a soup points at.
BspVertex vertexAt(float x) {
    BspVertex v;
    v.position = {x, 0, 0};
    return v;
}

// Three materials, four vertices and two soups that are all valid.
BspWriter validMap() {
    // Materials 0 and 2 are used; the second soup's one vertex with indices 0, 0, 0 is degenerate
    // but in range.
    BspWriter w;
    w.addMaterial("a").addMaterial("b").addMaterial("c");
    w.addSoup(0, {vertexAt(0), vertexAt(1), vertexAt(2)}, {0, 1, 2});
    w.addSoup(2, {vertexAt(3)}, {0, 0, 0});
    return w;
}

// One rejection case: a label for failure output, a generator for the file bytes, and the exact
// message expected.
struct BadFile {
    const char* what;
    std::function<std::string()> make;
    const char* message;
};

}  // namespace

TEST(D3dBsp, RejectsMalformedFilesWithExactMessages) {
    const std::string good = validMap().build();
    // Every patched generator starts from its own copy of the good file, so no case affects
    // another.
    auto patched = [good](std::function<void(std::string&)> change) {
        return [good, change] {
            std::string f = good;
            change(f);
            return f;
        };
    };
    // The map has one material, two vertices and indices {0, 1, 1}. The soup fields run material,
    // lightmap, first vertex, vertex count, index count, first index.
    auto withSoup = [](BspTriangleSoup s) {
        return [s] {
            BspWriter w;
            w.addMaterial("m").addVertices({vertexAt(0), vertexAt(1)}).addIndices({0, 1, 1});
            return w.addSoupRecord(s).build();
        };
    };
    // Worked bounds: "lump one byte too long" starts at 100 with size - 99 bytes, ending at size +
    // 1, and "soup vertices past end" asks for vertices 1 and 2 of only two. Lumps are checked in
    // index order and range before size, so only the first failure is reported.
    const BadFile cases[] = {
        {"319 bytes", [] { return BspWriter().build().substr(0, 319); }, "d3dbsp: not an IBSP file"},
        {"wrong magic", patched([](std::string& f) { f[0] = 'V'; }), "d3dbsp: not an IBSP file"},
        {"version 3", patched([](std::string& f) { f.replace(4, 4, Bytes().i32(3).str()); }),
         "d3dbsp: unsupported version 3"},
        {"version -2", patched([](std::string& f) { f.replace(4, 4, Bytes().i32(-2).str()); }),
         "d3dbsp: unsupported version -2"},
        {"empty lump past end", patched([](std::string& f) { setDir(f, 5, 0, uint32_t(f.size() + 1)); }),
         "d3dbsp: lump 5 extends past end of file"},
        {"lump one byte too long", patched([](std::string& f) { setDir(f, 12, uint32_t(f.size() - 99), 100); }),
         "d3dbsp: lump 12 extends past end of file"},
        // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits.
        {"offset + length wraps", patched([](std::string& f) { setDir(f, 2, 0x20, 0xFFFFFFF0u); }),
         "d3dbsp: lump 2 extends past end of file"},
        {"lump 8 of 70 bytes", patched([](std::string& f) { setDir(f, 8, 70, 0); }),
         "d3dbsp: funny size for lump 8"},
        {"first bad lump is reported", patched([](std::string& f) {
             setDir(f, 3, 25, 0);
             setDir(f, 8, 70, 0);
         }),
         "d3dbsp: funny size for lump 3"},
        {"range checked before size", patched([](std::string& f) { setDir(f, 8, 70, uint32_t(f.size())); }),
         "d3dbsp: lump 8 extends past end of file"},
        {"lightmap lump not whole blocks", patched([](std::string& f) { setDir(f, 1, 4, 0); }),
         "d3dbsp: funny size for lump 1"},
        {"soup material = material count", withSoup({1, 0, 0, 2, 3, 0}), "d3dbsp: soup material out of range"},
        {"soup vertices past end", withSoup({0, 0, 1, 2, 3, 0}), "d3dbsp: soup range out of bounds"},
        {"soup indices past end", withSoup({0, 0, 0, 2, 3, 1}), "d3dbsp: soup range out of bounds"},
        {"first vertex wraps", withSoup({0, 0, 0xFFFFFFFFu, 2, 3, 0}), "d3dbsp: soup range out of bounds"},
        {"first index wraps", withSoup({0, 0, 0, 2, 3, 0xFFFFFFFEu}), "d3dbsp: soup range out of bounds"},
        {"index = vertex count", withSoup({0, 0, 0, 1, 3, 0}), "d3dbsp: soup index out of range"},
    };
    // Each file is a local string that outlives the D3dBsp built on it, which matters because the
    // reader keeps views into it.
    for (const BadFile& c : cases) {
        std::string file = c.make();
        EXPECT_EQ(errorOf([&] { D3dBsp bsp(file); }), c.message) << c.what;
    }
}

TEST(D3dBsp, HeaderOnlyFileIsAnEmptyMap) {
    std::string file = BspWriter().build();
    // 320 bytes is the magic, version and 39 empty directory entries; such a map reads as empty
    // lists and no entities.
    ASSERT_EQ(file.size(), 320u);
    D3dBsp bsp(file);
    EXPECT_TRUE(bsp.materials.empty());
    EXPECT_TRUE(bsp.soups.empty());
    EXPECT_TRUE(bsp.vertices.empty());
    EXPECT_TRUE(bsp.indices.empty());
    EXPECT_EQ(bsp.entityString(), "");
    EXPECT_TRUE(bsp.entities().empty());
    // The reader points at the given bytes rather than copying them.
    EXPECT_EQ(bsp.data.data(), file.data());
}

TEST(D3dBsp, EmptyLumpMayPointAnywhereUpToTheEnd) {
    std::string file = BspWriter().build();
    // An empty lump may start anywhere up to the file size, 320 here; only an offset past the end
    // is rejected. Offsets are kept as written.
    setDir(file, 20, 0, 320);
    setDir(file, 21, 0, 7);
    D3dBsp bsp(file);
    EXPECT_EQ(bsp.lumps[20].offset, 320u);
    EXPECT_EQ(bsp.lumps[21].offset, 7u);
    EXPECT_TRUE(bsp.lump(20).empty());
}

TEST(D3dBsp, ReadsMaterialRecords) {
    const std::string longName(64, 'x');
    BspWriter w;
    // Flag words with the top bit or mixed bytes come back unchanged, as does a name of 64
    // characters.
    w.addMaterial("wood/floor", 0x11223344u, 0x1u).addMaterial(longName, 0, 0x80000000u);
    std::string file = w.build();
    D3dBsp bsp(file);
    ASSERT_EQ(bsp.materials.size(), 2u);
    EXPECT_EQ(bsp.materials[0].name, "wood/floor");
    EXPECT_EQ(bsp.materials[0].surfaceFlags, 0x11223344u);
    EXPECT_EQ(bsp.materials[0].contentFlags, 1u);
    EXPECT_EQ(bsp.materials[1].name, longName);
    EXPECT_EQ(bsp.materials[1].contentFlags, 0x80000000u);
}

TEST(D3dBsp, ReadsVertexFieldsInFileOrder) {
    Bytes v;
    v.f32(1).f32(2).f32(3);            // position
    v.f32(0).f32(0).f32(-1);           // normal
    v.u8(10).u8(20).u8(30).u8(255);    // colour
    v.f32(0.5f).f32(0.25f);            // uv
    v.f32(0.125f).f32(0.75f);          // lightmap uv
    v.f32(1).f32(0).f32(0);            // tangent
    v.f32(0).f32(1).f32(0);            // binormal
    // 68 bytes per vertex: six floats (24), four colour bytes, four uv floats (16) and six
    // tangent-frame floats (24). Indices are 16-bit, so 65535 is the largest.
    ASSERT_EQ(v.size(), 68u);
    BspWriter w;
    w.setLump(kLumpVertices, v.str()).setLump(kLumpIndices, Bytes().u16(7).u16(65535).str());
    std::string file = w.build();
    D3dBsp bsp(file);
    ASSERT_EQ(bsp.vertices.size(), 1u);
    const BspVertex& r = bsp.vertices[0];
    EXPECT_EQ(r.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(r.normal, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(r.color, (std::array<uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(r.uv, (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(r.lmUv, (std::array<float, 2>{0.125f, 0.75f}));
    EXPECT_EQ(r.tangent, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(r.binormal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(bsp.indices, (std::vector<uint16_t>{7, 65535}));
}

TEST(D3dBsp, ReadsSoupsWhoseRangesEndExactlyAtTheEnd) {
    Bytes soups;
    // One 16-byte record, sized 2+2+4+2+2+4. Vertex range 1 + 2 = 3 and index range 2 + 3 = 5 end
    // exactly at the lump ends and are accepted. Indices 1, 0, 1 are below the soup's vertex count
    // of 2.
    soups.u16(1).u16(3).u32(1).u16(2).u16(3).u32(2);  // the last two vertices, the last three indices
    BspWriter w;
    w.addMaterial("a").addMaterial("b");
    w.addVertices({vertexAt(0), vertexAt(1), vertexAt(2)}).addIndices({9, 9, 1, 0, 1});
    w.setLump(kLumpTriangleSoups, soups.str());
    std::string file = w.build();
    D3dBsp bsp(file);
    ASSERT_EQ(bsp.soups.size(), 1u);
    const BspTriangleSoup& s = bsp.soups[0];
    EXPECT_EQ(s.material, 1);
    EXPECT_EQ(s.lightmap, 3);
    EXPECT_EQ(s.firstVertex, 1u);
    EXPECT_EQ(s.vertexCount, 2);
    EXPECT_EQ(s.indexCount, 3);
    EXPECT_EQ(s.firstIndex, 2u);
}

TEST(D3dBsp, WriterSoupsPointAtTheirOwnVertices) {
    // addSoup appends its vertices and indices after earlier ones, so validMap's second soup
    // starts at vertex 3 and index 3.
    std::string file = validMap().build();
    D3dBsp bsp(file);
    ASSERT_EQ(bsp.soups.size(), 2u);
    EXPECT_EQ(bsp.soups[1].material, 2);
    EXPECT_EQ(bsp.soups[1].firstVertex, 3u);
    EXPECT_EQ(bsp.soups[1].firstIndex, 3u);
    EXPECT_EQ(bsp.vertices[bsp.soups[1].firstVertex].position[0], 3.0f);
}

// lump returns a view into the file at the directory offset; indices outside 0..38 throw
// std::out_of_range.
TEST(D3dBsp, LumpServesTheFileBytesAndChecksItsIndex) {
    BspWriter w;
    w.setLump(14, "raw bytes");
    std::string file = w.build();
    D3dBsp bsp(file);
    EXPECT_EQ(bsp.lump(14), "raw bytes");
    EXPECT_EQ(bsp.lump(14).data(), file.data() + bsp.lumps[14].offset);
    EXPECT_THROW(bsp.lump(39), std::out_of_range);
    EXPECT_THROW(bsp.lump(-1), std::out_of_range);
}

TEST(D3dBsp, ModelSoupRanges) {
    BspWriter w = validMap();  // two soups
    w.addSoup(1, {vertexAt(5)}, {0, 0, 0});  // three soups
    // Each submodel is (first soup, count). modelSoups clips the count to the three soups and
    // gives (0, 0) for a bad first soup, a zero count or a model with no record. Model 2 asks for
    // 5 from soup 1 and gets the 2 that exist.
    w.addSubmodel(0, 2).addSubmodel(3, 1).addSubmodel(1, 5).addSubmodel(-1, 1).addSubmodel(2, 0).addSubmodel(2, 1);
    std::string file = w.build();
    D3dBsp bsp(file);
    ASSERT_EQ(bsp.soups.size(), 3u);
    const struct {
        int model;
        std::pair<int32_t, int32_t> range;
    } cases[] = {
        {0, {0, 2}},
        {1, {0, 0}},  // first soup = soup count
        {2, {1, 2}},  // count shortened to the soups that exist
        {3, {0, 0}},  // negative first soup
        {4, {0, 0}},  // count 0
        {5, {2, 1}},
        {6, {0, 0}},  // past the last record
        {-1, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(bsp.modelSoups(c.model), c.range) << "model " << c.model;
}

TEST(D3dBsp, EntityTextStopsAtTheFirstZeroByte) {
    BspWriter w;
    // The explicit length 37 keeps the zero byte and the junk after it inside the lump, so the
    // text is shown to end at that zero.
    w.setLump(kLumpEntities, std::string("{\n\"classname\" \"worldspawn\"\n}\n\0{ junk", 37));
    std::string file = w.build();
    D3dBsp bsp(file);
    EXPECT_EQ(bsp.entityString(), "{\n\"classname\" \"worldspawn\"\n}\n");
    std::vector<BspEntity> ents = bsp.entities();
    ASSERT_EQ(ents.size(), 1u);
    ASSERT_NE(ents[0].get("classname"), nullptr);
    EXPECT_EQ(*ents[0].get("classname"), "worldspawn");
    EXPECT_EQ(ents[0].get("Classname"), nullptr);
}

TEST(Entities, ParsesPairsInTextOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Whitespace includes \v and \f, and strings need no separating space. Empty strings and
    // repeated keys are kept in order. Quoted text is taken verbatim, with braces, slashes, both
    // backslashes and newlines left as they are.
    const struct {
        const char* text;
        std::vector<Pairs> entities;
    } cases[] = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"{ \"classname\" \"worldspawn\" }\n{}", {{{"classname", "worldspawn"}}, {}}},
        {"{\"a\"\"b\"}", {{{"a", "b"}}}},
        {"{\"\" \"\"}  \n", {{{"", ""}}}},
        {"{\"k\" \"x\"\n\"k\" \"y\"\n\"m\" \"two\nlines\"}", {{{"k", "x"}, {"k", "y"}, {"m", "two\nlines"}}}},
        {"{\"origin\" \"{ } ' \\\\ //\"}", {{{"origin", "{ } ' \\\\ //"}}}},
    };
    for (const auto& c : cases) {
        std::vector<BspEntity> ents = parseEntities(c.text);
        ASSERT_EQ(ents.size(), c.entities.size()) << c.text;
        for (size_t i = 0; i < ents.size(); ++i) EXPECT_EQ(ents[i].pairs, c.entities[i]) << c.text;
    }
}

// get compares case-sensitively and returns the first match, so the duplicate "k" gives "x".
TEST(Entities, GetFindsTheFirstExactKey) {
    std::vector<BspEntity> ents = parseEntities("{\"k\" \"x\" \"k\" \"y\" \"K\" \"z\"}");
    ASSERT_EQ(ents.size(), 1u);
    ASSERT_NE(ents[0].get("k"), nullptr);
    EXPECT_EQ(*ents[0].get("k"), "x");
    EXPECT_EQ(*ents[0].get("K"), "z");
    EXPECT_EQ(ents[0].get("missing"), nullptr);
}

TEST(Entities, RejectsMalformedText) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"x", "entities: expected '{'"},
        {"{}\n}", "entities: expected '{'"},
        {"// comment\n{}", "entities: expected '{'"},
        {"{", "entities: expected key/value"},
        {"{ \"key\" }", "entities: expected key/value"},
        {"{ \"key\"", "entities: expected key/value"},
        {"{ \"key\" value }", "entities: expected key/value"},
        {"{ key \"value\" }", "entities: expected key/value"},
        {"{ \"k\" \"v\"", "entities: expected key/value"},
        {"{ \"key", "entities: unterminated string"},
        {"{ \"key\" \"value }", "entities: unterminated string"},
        {"{ \"a\" \"b\" } { \"c\" ", "entities: expected key/value"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { parseEntities(c.text); }), c.message) << c.text;
}

TEST(Lightmap, SplitsABlockIntoFourImages) {
    std::string block(kLightmapBlockSize, '\0');
    // The block is four consecutive images of 1048576 bytes. Marking the first byte of each shows
    // their order and that the views point into the block.
    for (size_t i = 0; i < 4; ++i) block[i * 1048576] = char('A' + i);
    std::array<std::string_view, 4> images = splitLightmap(block);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(images[i].size(), 1048576u);
        EXPECT_EQ(images[i].data(), block.data() + i * 1048576);
        EXPECT_EQ(images[i][0], char('A' + i));
    }
    std::string longer(kLightmapBlockSize + 1, '\0');
    // Only exactly kLightmapBlockSize is accepted, checked at 0, one less and one more.
    for (size_t size : {size_t(0), kLightmapBlockSize - 1, kLightmapBlockSize + 1})
        EXPECT_EQ(errorOf([&] { splitLightmap(std::string_view(longer.data(), size)); }),
                  "lightmap: block must be 4 MiB")
            << size;
}
