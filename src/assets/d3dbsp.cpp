/*
 * Parses a version-4 IBSP map held in bytes the caller owns. The constructor checks the header and
 * every lump's bounds and record size, then decodes materials, vertices, indices and triangle
 * soups in that order. Each soup is checked against what was decoded before it. Other lumps are
 * read on demand through lump(), which modelSoups and entityString also use. EntityParser turns
 * entity text into brace-delimited lists of quoted key/value pairs. Malformed input throws
 * std::runtime_error with a prefix naming the part that failed.
 */
#include "assets/d3dbsp.hpp"

#include "util/le.hpp"

#include <algorithm>
#include <stdexcept>

namespace tlm::assets {

using util::loadF32;
using util::loadI32;
using util::loadU16;
using util::loadU32;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("d3dbsp: " + message); }

template <size_t N>
std::array<float, N> loadFloats(const char* p) {
    std::array<float, N> out{};
    // Reads N consecutive floats spaced 4 bytes apart.
    for (size_t i = 0; i < N; ++i) out[i] = loadF32(p + 4 * i);
    return out;
}

BspMaterial readMaterial(const char* p) {
    BspMaterial m;
    // The name is the first 64 bytes up to the first zero byte, or all 64 if there is none. The
    // two flag words follow at 64 and 68, inside the 72-byte record.
    m.name.assign(p, std::find(p, p + 64, '\0'));
    m.surfaceFlags = loadU32(p + 64);
    m.contentFlags = loadU32(p + 68);
    return m;
}

BspVertex readVertex(const char* p) {
    BspVertex v;
    v.position = loadFloats<3>(p);
    v.normal = loadFloats<3>(p + 12);
    // The colour occupies bytes 24 to 27, between the normal and uv. The 68-byte record ends with
    // the binormal at 56 to 67.
    for (size_t i = 0; i < 4; ++i) v.color[i] = static_cast<uint8_t>(p[24 + i]);
    v.uv = loadFloats<2>(p + 28);
    v.lmUv = loadFloats<2>(p + 36);
    v.tangent = loadFloats<3>(p + 44);
    v.binormal = loadFloats<3>(p + 56);
    return v;
}

BspTriangleSoup readSoup(const char* p) {
    BspTriangleSoup s;
    // The 16-byte record holds u16 material and lightmap, u32 first vertex, u16 vertex and index
    // counts, then u32 first index.
    s.material = loadU16(p);
    s.lightmap = loadU16(p + 2);
    s.firstVertex = loadU32(p + 4);
    s.vertexCount = loadU16(p + 8);
    s.indexCount = loadU16(p + 10);
    s.firstIndex = loadU32(p + 12);
    return s;
}

}  // namespace

D3dBsp::D3dBsp(std::string_view bytes) : data(bytes) {
    if (bytes.size() < kBspHeaderSize || bytes.substr(0, 4) != "IBSP") fail("not an IBSP file");
    int32_t version = loadI32(bytes.data() + 4);
    if (version != 4) fail("unsupported version " + std::to_string(version));

    for (int i = 0; i < kBspLumpCount; ++i) {
        const char* entry = bytes.data() + 8 + 8 * i;
        BspLump& l = lumps[i];
        l.length = loadU32(entry);
        l.offset = loadU32(entry + 4);
        // Summed in 64 bits, so a large offset plus length cannot wrap around and pass the check.
        if (uint64_t(l.offset) + l.length > bytes.size())
            fail("lump " + std::to_string(i) + " extends past end of file");
        uint32_t recordSize = kBspLumpRecordSizes[i];
        // Lengths must be whole multiples of the record size. A 144-byte materials lump holds two
        // 72-byte records, while 150 bytes fails. Empty lumps and lumps with record size 0 are
        // exempt.
        if (l.length != 0 && recordSize != 0 && l.length % recordSize != 0)
            fail("funny size for lump " + std::to_string(i));
    }

    std::string_view lump0 = lump(kLumpMaterials);
    materials.reserve(lump0.size() / kBspMaterialSize);
    // The earlier size check makes the lump a whole number of records, so this loop reads all of
    // it.
    for (size_t at = 0; at + kBspMaterialSize <= lump0.size(); at += kBspMaterialSize)
        materials.push_back(readMaterial(lump0.data() + at));

    std::string_view lump8 = lump(kLumpVertices);
    vertices.reserve(lump8.size() / kBspVertexSize);
    for (size_t at = 0; at + kBspVertexSize <= lump8.size(); at += kBspVertexSize)
        vertices.push_back(readVertex(lump8.data() + at));

    std::string_view lump9 = lump(kLumpIndices);
    indices.resize(lump9.size() / 2);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = loadU16(lump9.data() + 2 * i);

    std::string_view lump7 = lump(kLumpTriangleSoups);
    soups.reserve(lump7.size() / kBspSoupSize);
    for (size_t at = 0; at + kBspSoupSize <= lump7.size(); at += kBspSoupSize) {
        BspTriangleSoup s = readSoup(lump7.data() + at);
        // Soups are checked last because they index into the materials, vertices and indices
        // decoded above.
        if (s.material >= materials.size()) fail("soup material out of range");
        if (uint64_t(s.firstVertex) + s.vertexCount > vertices.size() ||
            uint64_t(s.firstIndex) + s.indexCount > indices.size())
            fail("soup range out of bounds");
        auto first = indices.begin() + s.firstIndex;
        // Indices are relative to the soup's first vertex, so each must be below the soup's vertex
        // count.
        if (std::any_of(first, first + s.indexCount, [&](uint16_t x) { return x >= s.vertexCount; }))
            fail("soup index out of range");
        soups.push_back(s);
    }
}

std::string_view D3dBsp::lump(int i) const {
    const BspLump& l = lumps.at(static_cast<size_t>(i));
    return data.substr(l.offset, l.length);
}

std::pair<int32_t, int32_t> D3dBsp::modelSoups(int model) const {
    std::string_view models = lump(kLumpSubmodels);
    // A negative or out-of-range model number gives (0, 0) rather than throwing.
    if (model < 0 || models.size() < (uint64_t(model) + 1) * kBspSubmodelSize) return {0, 0};
    const char* record = models.data() + size_t(model) * kBspSubmodelSize;
    // The first soup and soup count sit at bytes 24 and 28 of the 48-byte submodel record.
    int32_t first = loadI32(record + 24);
    int32_t count = loadI32(record + 28);
    if (first < 0 || count < 1) return {0, 0};
    int64_t soupCount = static_cast<int64_t>(soups.size());
    if (first >= soupCount) return {0, 0};
    // The count is clipped to the soups that exist: first 10 and count 8 with 12 soups gives (10,
    // 2).
    return {first, static_cast<int32_t>(std::min<int64_t>(count, soupCount - first))};
}

std::string D3dBsp::entityString() const {
    std::string_view text = lump(kLumpEntities);
    // Without a zero byte, find returns npos and the whole lump is used.
    return std::string(text.substr(0, text.find('\0')));
}

std::vector<BspEntity> D3dBsp::entities() const { return parseEntities(entityString()); }

const std::string* BspEntity::get(std::string_view key) const {
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

namespace {

class EntityParser {
public:
    explicit EntityParser(std::string_view text) : text_(text) {}

    std::vector<BspEntity> parse() {
        std::vector<BspEntity> out;
        for (;;) {
            skipSpace();
            if (atEnd()) return out;
            // Anything other than whitespace between entities must open a brace.
            if (text_[pos_] != '{') fail("expected '{'");
            ++pos_;
            out.push_back(parseBody());
        }
    }

private:
    // Pairs up to and including the closing brace; the opening brace is consumed.
    BspEntity parseBody() {
        BspEntity e;
        for (;;) {
            skipSpace();
            if (atEnd()) fail("expected key/value");
            if (text_[pos_] == '}') {
                ++pos_;
                return e;
            }
            // Each pair is a quoted key then a quoted value, separated only by whitespace. A bare
            // token fails here.
            std::string key = quoted();
            skipSpace();
            std::string value = quoted();
            e.pairs.emplace_back(std::move(key), std::move(value));
        }
    }

    std::string quoted() {
        if (atEnd() || text_[pos_] != '"') fail("expected key/value");
        // There is no escape handling: a string ends at the next double quote.
        size_t close = text_.find('"', pos_ + 1);
        if (close == std::string_view::npos) fail("unterminated string");
        std::string s(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        return s;
    }

    // The C library's space class, independent of the locale.
    void skipSpace() {
        while (!atEnd() && std::string_view(" \t\n\v\f\r").find(text_[pos_]) != std::string_view::npos)
            ++pos_;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    [[noreturn]] static void fail(const std::string& message) {
        throw std::runtime_error("entities: " + message);
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<BspEntity> parseEntities(std::string_view text) { return EntityParser(text).parse(); }

std::array<std::string_view, 4> splitLightmap(std::string_view block) {
    // A block of any other size throws; the four 1 MiB slices are views into block, not copies.
    if (block.size() != kLightmapBlockSize) throw std::runtime_error("lightmap: block must be 4 MiB");
    std::array<std::string_view, 4> out;
    for (size_t i = 0; i < 4; ++i) out[i] = block.substr(i * kLightmapImageSize, kLightmapImageSize);
    return out;
}

}  // namespace tlm::assets
