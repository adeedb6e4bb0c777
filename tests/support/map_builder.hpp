#pragma once

// Writes .d3dbsp maps with collision geometry for tests: brushes, terrain, inline models,
// the entity string and the path data. The BSP nodes, leafs, planes, edges and AABB trees
// are computed here. Brushes go to the world, or to the inline model opened by beginModel;
// in the file the world's brushes come first in the order added, then each model's.

#include "game/collision/collision_data.hpp"
#include "support/bsp_writer.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

using MapVec = std::array<float, 3>;

// A brush side beyond the six axial ones: the plane normal · p = distance, facing out.
struct MapPlane {
    MapVec normal{};
    float distance = 0.0f;
};

// A vertical terrain border, stored as given.
using MapBorder = game::Border;

class MapBuilder {
public:
    // Material 0 is "test/solid" with contents 1.
    MapBuilder();

    // Returns the material's index.
    int material(std::string_view name, uint32_t contents, uint32_t surfaceFlags = 0);

    MapBuilder& box(MapVec mins, MapVec maxs, int material = 0);
    // A box cut further by the given sides.
    MapBuilder& brush(MapVec mins, MapVec maxs, std::vector<MapPlane> sides, int material = 0);
    // Six walls of the given thickness around the open space between mins and maxs.
    MapBuilder& room(MapVec mins, MapVec maxs, float thickness, int material = 0);
    // Steps rising along +x from origin (the foot of the first step, centred on y).
    MapBuilder& stairs(MapVec origin, int steps, float depth, float height, float width, int material = 0);
    // A wedge inside the box whose top rises along +x from mins.z to maxs.z.
    MapBuilder& ramp(MapVec mins, MapVec maxs, int material = 0);

    // Triangles over the given vertices; each triangle's front faces the side from which
    // its corners run counter-clockwise. Edges between triangles are shared.
    MapBuilder& triangles(std::vector<MapVec> vertices, std::vector<std::array<int, 3>> corners, int material = 0,
                          std::vector<MapBorder> borders = {});
    // A height field of columns x rows square cells; heights holds (columns + 1) x (rows + 1)
    // values, row by row along +x, rows along +y.
    MapBuilder& terrain(MapVec origin, int columns, int rows, float cell, std::vector<float> heights,
                        int material = 0);

    // Opens inline model 1, 2, ... and returns its number; endModel goes back to the world.
    int beginModel();
    MapBuilder& endModel();

    MapBuilder& entities(std::string_view text);
    MapBuilder& paths(std::string_view bytes);

    // Malformed variants: replace a whole lump, or overwrite bytes inside a generated lump.
    MapBuilder& setLump(int lump, std::string bytes);
    MapBuilder& poke(int lump, size_t offset, std::string_view bytes);
    MapBuilder& pokeI32(int lump, size_t offset, int32_t value);

    // Also writes a drawable triangle soup for every brush face: normal, uv along the world
    // axes (one unit per 64), tangent, binormal, white, no lightmap, front faces (clockwise
    // seen from outside) facing out. Each inline model's record names its soups. Brushes of
    // trigger materials get none, as in a compiled map. Maps that do not ask for it keep their
    // bytes.
    MapBuilder& drawableFaces(bool on = true);

    // Brushes per BSP leaf before a leaf stops splitting, and triangles per partition.
    MapBuilder& leafSize(int brushes);
    MapBuilder& partitionSize(int triangles);

    BspWriter writer() const;
    std::string build() const { return writer().build(); }

private:
    struct BrushDef {
        MapVec mins, maxs;
        std::vector<MapPlane> sides;
        int material;
    };
    struct PatchDef {
        std::vector<MapVec> vertices;
        std::vector<std::array<int, 3>> corners;
        std::vector<MapBorder> borders;
        int material;
    };
    struct ModelDef {
        std::vector<BrushDef> brushes;
        std::vector<PatchDef> patches;
    };
    struct Poke {
        int lump;
        size_t offset;
        std::string bytes;
    };

    ModelDef& current() { return models_[size_t(open_)]; }

    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> materials_;
    std::vector<ModelDef> models_{1};
    int open_ = 0;
    std::string entities_ = "{\n\"classname\" \"worldspawn\"\n}\n";
    std::string paths_;
    std::map<int, std::string> replaced_;
    std::vector<Poke> pokes_;
    int leafSize_ = 4;
    int partitionSize_ = 8;
    bool drawable_ = false;
};

// A built map and the collision world made from it; the bytes live as long as the world.
struct CollisionMap {
    std::string file;
    game::CollisionWorld world;
    explicit CollisionMap(const MapBuilder& map);
};

}  // namespace tlm::test
