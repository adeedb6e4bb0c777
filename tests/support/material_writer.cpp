/*
 * Serialises an assets::Material into a byte string laid out as header, texture table, constant
 * table, water blocks and strings. Every string or water reference is first written as a zero u32,
 * and its position is remembered. StringTable then appends each string and writes the string's
 * offset back into that slot. Water blocks are patched the same way by the second texture loop, so
 * both patch steps must run after the tables are complete.
 */
#include "support/material_writer.hpp"

#include "support/bytes.hpp"

#include <utility>
#include <vector>

namespace tlm::test {

namespace {

// Strings go after everything else; their offsets are patched in once known.
class StringTable {
public:
    void refer(size_t at, std::string text) { refs_.emplace_back(at, std::move(text)); }
    void write(Bytes& b) const {
        for (const auto& [at, text] : refs_) {
            // Each referenced string is appended again, even if it repeats an earlier one. The
            // string's offset is the buffer size just before its bytes are added.
            b.putU32At(at, static_cast<uint32_t>(b.size()));
            b.cstr(text);
        }
    }

private:
    std::vector<std::pair<size_t, std::string>> refs_;
};

}  // namespace

std::string writeMaterial(const assets::Material& m) {
    Bytes b;
    StringTable strings;
    const size_t textureTable = kMaterialHeaderSize;
    // A texture entry is 12 bytes: a name offset, sampler and semantic bytes, two bytes of
    // padding, and an image or water offset.
    const size_t constantTable = textureTable + 12 * m.textures.size();
    b.zeros(kMaterialHeaderSize);
    strings.refer(0, m.name);
    strings.refer(4, m.secondName);
    b.putU16At(12, static_cast<uint16_t>(m.headerByte << 8));  // byte 12 stays zero
    b.putU16At(52, static_cast<uint16_t>(m.textures.size()));
    b.putU16At(54, static_cast<uint16_t>(m.constants.size()));
    strings.refer(56, m.techniqueSet);
    b.putU32At(60, static_cast<uint32_t>(textureTable));
    b.putU32At(64, static_cast<uint32_t>(constantTable));

    std::vector<size_t> waterRefs;
    for (const assets::MaterialTexture& t : m.textures) {
        strings.refer(b.size(), t.name);
        b.u32(0).u8(t.samplerState).u8(t.semantic).u16(0);
        // A water texture's last field points to its water block instead of an image name. The
        // slot's position is kept for the second pass.
        if (t.semantic == assets::kSemanticWater)
            waterRefs.push_back(b.size());
        else
            strings.refer(b.size(), t.image);
        b.u32(0);
    }
    for (const assets::MaterialConstant& c : m.constants) {
        strings.refer(b.size(), c.name);
        b.u32(0);
        for (float f : c.value) b.f32(f);
    }
    size_t water = 0;
    for (const assets::MaterialTexture& t : m.textures) {
        if (t.semantic != assets::kSemanticWater) continue;
        // This loop visits textures in the same order as the first, so the counter pairs each
        // water texture with its own saved slot.
        b.putU32At(waterRefs[water++], static_cast<uint32_t>(b.size()));
        b.u16(static_cast<uint16_t>(t.water.gridSize)).u16(0);
        for (float f : t.water.params) b.f32(f);
    }
    // Strings are written last, so every offset they receive lies after the tables and water
    // blocks.
    strings.write(b);
    return b.take();
}

}  // namespace tlm::test
