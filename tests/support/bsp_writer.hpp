#pragma once

// Builds BSP map files for tests: typed records for the shared lumps, raw bytes for the
// rest. Lumps are laid out after the header in lump order, each on a 4-byte boundary.

#include "assets/d3dbsp.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

std::string encodeBspVertex(const assets::BspVertex& v);
std::string encodeBspSoup(const assets::BspTriangleSoup& s);

class BspWriter {
public:
    // Replaces the whole lump.
    BspWriter& setLump(int i, std::string_view bytes);
    const std::string& lump(int i) const { return lumps_.at(static_cast<size_t>(i)); }

    BspWriter& addMaterial(std::string_view name, uint32_t surfaceFlags = 0, uint32_t contentFlags = 0);
    // Appends the vertices and indices and a soup over them; returns the soup's number.
    uint32_t addSoup(uint16_t material, const std::vector<assets::BspVertex>& vertices,
                     const std::vector<uint16_t>& indices, uint16_t lightmap = 0);
    // Appends a soup record exactly as given.
    BspWriter& addSoupRecord(const assets::BspTriangleSoup& soup);
    BspWriter& addVertices(const std::vector<assets::BspVertex>& vertices);
    BspWriter& addIndices(const std::vector<uint16_t>& indices);
    // A submodel record with its soup range; the other bytes are zero.
    BspWriter& addSubmodel(int32_t firstSoup, int32_t soupCount);
    // The text and a terminating zero byte.
    BspWriter& setEntities(std::string_view text);

    std::string build() const;

private:
    std::array<std::string, assets::kBspLumpCount> lumps_;
};

}  // namespace tlm::test
