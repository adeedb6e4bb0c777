/*
 * Keeps one byte string per lump, each set whole by setLump or setEntities or grown by the add
 * methods. build() lays the lumps out behind a header. addSoup takes a soup's first vertex and
 * first index from the current lump sizes, so anything appended earlier shifts those starts.
 */
#include "support/bsp_writer.hpp"

#include "support/bytes.hpp"

namespace tlm::test {

// Fields are written in this order. addSoup divides the vertex lump by kBspVertexSize, so the
// encoded length has to equal it.
std::string encodeBspVertex(const assets::BspVertex& v) {
    Bytes b;
    for (float f : v.position) b.f32(f);
    for (float f : v.normal) b.f32(f);
    for (uint8_t c : v.color) b.u8(c);
    for (float f : v.uv) b.f32(f);
    for (float f : v.lmUv) b.f32(f);
    for (float f : v.tangent) b.f32(f);
    for (float f : v.binormal) b.f32(f);
    return b.take();
}

// Record of 2+2+4+2+2+4 = 16 bytes; addSoup counts soups by kBspSoupSize.
std::string encodeBspSoup(const assets::BspTriangleSoup& s) {
    Bytes b;
    b.u16(s.material).u16(s.lightmap).u32(s.firstVertex).u16(s.vertexCount).u16(s.indexCount).u32(s.firstIndex);
    return b.take();
}

BspWriter& BspWriter::setLump(int i, std::string_view bytes) {
    // at() throws std::out_of_range for a lump number outside the array.
    lumps_.at(static_cast<size_t>(i)).assign(bytes);
    return *this;
}

BspWriter& BspWriter::addMaterial(std::string_view name, uint32_t surfaceFlags, uint32_t contentFlags) {
    Bytes b;
    // Name cut or padded to 64 bytes, then the two flag words: 72 bytes per material.
    b.fixed(name, 64).u32(surfaceFlags).u32(contentFlags);
    lumps_[assets::kLumpMaterials] += b.str();
    return *this;
}

uint32_t BspWriter::addSoup(uint16_t material, const std::vector<assets::BspVertex>& vertices,
                            const std::vector<uint16_t>& indices, uint16_t lightmap) {
    assets::BspTriangleSoup s;
    s.material = material;
    s.lightmap = lightmap;
    // With 10 vertices already written, the soup starts at vertex 10.
    s.firstVertex = static_cast<uint32_t>(lumps_[assets::kLumpVertices].size() / assets::kBspVertexSize);
    s.vertexCount = static_cast<uint16_t>(vertices.size());
    // Indices are 2 bytes each.
    s.firstIndex = static_cast<uint32_t>(lumps_[assets::kLumpIndices].size() / 2);
    s.indexCount = static_cast<uint16_t>(indices.size());
    addVertices(vertices).addIndices(indices).addSoupRecord(s);
    // Number of the record just appended; the first soup is 0.
    return static_cast<uint32_t>(lumps_[assets::kLumpTriangleSoups].size() / assets::kBspSoupSize - 1);
}

BspWriter& BspWriter::addSoupRecord(const assets::BspTriangleSoup& soup) {
    lumps_[assets::kLumpTriangleSoups] += encodeBspSoup(soup);
    return *this;
}

BspWriter& BspWriter::addVertices(const std::vector<assets::BspVertex>& vertices) {
    for (const auto& v : vertices) lumps_[assets::kLumpVertices] += encodeBspVertex(v);
    return *this;
}

BspWriter& BspWriter::addIndices(const std::vector<uint16_t>& indices) {
    Bytes b;
    for (uint16_t i : indices) b.u16(i);
    lumps_[assets::kLumpIndices] += b.str();
    return *this;
}

BspWriter& BspWriter::addSubmodel(int32_t firstSoup, int32_t soupCount) {
    Bytes b;
    // 24 zero bytes, the soup range, then 16 zero bytes: a 48-byte record.
    b.zeros(24).i32(firstSoup).i32(soupCount).zeros(16);
    lumps_[assets::kLumpSubmodels] += b.str();
    return *this;
}

BspWriter& BspWriter::setEntities(std::string_view text) {
    Bytes b;
    b.cstr(text);
    return setLump(assets::kLumpEntities, b.str());
}

std::string BspWriter::build() const {
    Bytes body;
    Bytes header;
    header.raw("IBSP").i32(4);
    for (const std::string& l : lumps_) {
        body.alignTo(4);
        // The offset counts the header plus the aligned body so far. The first lump sits at
        // kBspHeaderSize, and an empty lump gets size 0 at the current offset. The offsets hold
        // only if the finished header is exactly kBspHeaderSize bytes.
        header.u32(static_cast<uint32_t>(l.size())).u32(static_cast<uint32_t>(assets::kBspHeaderSize + body.size()));
        body.raw(l);
    }
    return header.raw(body.str()).take();
}

}  // namespace tlm::test
