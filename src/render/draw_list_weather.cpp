/*
 * Draws weather clouds as flakes in one dynamic model. addWeatherItems checks the sprites'
 * materials for screen effect 3 and, when such a sprite or any cloud is present, builds the
 * scene's outdoor map once by vertical traces through the collision world. cloudGeometry groups
 * the clouds by material, places the fixed kFlakeOffsets pattern inside each cloud's box and, for
 * materials whose technique set is particle_cloud_outdoor, drops flakes the map marks covered.
 * addDynamicFxItem then takes the vertices with a shared quad index pattern.
 */
#include "render/draw_list_weather.hpp"

#include "assets/material.hpp"
#include "fs/vfs.hpp"
#include "game/collision/collision_world.hpp"
#include "game/fx/outdoor_map.hpp"
#include "game/world/world.hpp"
#include "render/draw_list.hpp"
#include "render/scene_materials.hpp"
#include "render/uploader.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <sstream>

namespace tlm::render {

using tlm::game::FxCloud;
using tlm::game::Vec3;

namespace {

// The effect generator's draws started at 1, three per point, placed inside the point's cell.
std::array<Vec3, kCloudFlakes> makeFlakeOffsets() {
    uint32_t seed = 1;
    // Each draw steps the seed and keeps 15 of its bits, a value in [0, 1) in steps of 1/32768;
    // seed 1 gives the same offsets every run.
    auto draw = [&seed] {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 17) & 0x7fffu) / 32768.0f;
    };
    std::array<Vec3, kCloudFlakes> points{};
    const std::array<int, 3> cells{8, 8, 16};
    for (uint32_t i = 0; i < kCloudFlakes; ++i) {
        // Point i lies in cell (i/128, (i/16)%8, i%16) of an 8×8×16 grid over [-1, 1): point 130
        // is cell (1, 0, 2), so its x falls in [-0.75, -0.5).
        const std::array<uint32_t, 3> cell{i / 128, (i / 16) % 8, i % 16};
        for (size_t a = 0; a < 3; ++a) points[i][a] = -1.0f + (float(cell[a]) + draw()) * (2.0f / float(cells[a]));
    }
    return points;
}

bool fxDebug() {
    static const bool set = std::getenv("TLM_FX_DEBUG") != nullptr;
    return set;
}

std::vector<uint32_t> cloudQuadIndices() {
    std::vector<uint32_t> indices;
    indices.reserve(6 * size_t(kCloudMaxQuads));
    for (uint32_t q = 0; q < kCloudMaxQuads; ++q)
        for (const uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(4 * q + k);
    return indices;
}

// A sprite batch without the material's screen effect.
Batch cloudBatch(const MatInfo& m, uint32_t firstIndex) {
    Batch b = fxBatch(m, firstIndex);
    b.screenEffect = 0;
    b.effectParam = {0.0f, 0.0f};
    return b;
}

// The four corner offsets of a flake: upright w by h, or a streak along the cloud's motion.
std::array<Vec3, 4> flakeCorners(const FxCloud& cloud, const Vec3& right, const Vec3& up) {
    const float w = cloud.width, h = cloud.height;
    // By default s is h along up and p is w along right: an upright w by h quad.
    std::array<float, 2> s{0.0f, h}, p{w, 0.0f};
    const Vec3 d = tlm::game::sub(cloud.motionPoint, cloud.origin);
    // A streak needs w and h to differ and a motion with some component over 0.001 in size.
    if (w != h && (d[0] * d[0] > 0.000001f || d[1] * d[1] > 0.000001f || d[2] * d[2] > 0.000001f)) {
        const Vec3 n = tlm::game::scale(tlm::game::normalized(d), h);
        const float a = tlm::game::dot(n, right), b = tlm::game::dot(n, up);
        if (!(a < 0.001f && b < 0.001f)) {
            const float len = std::sqrt(a * a + b * b);
            // The h-long motion is projected on the view, stretched to w when shorter, and p is
            // its w-long perpendicular: with right along x, h 8, w 2 and motion along x, s is (8,
            // 0) and p (0, -2).
            s = len < w ? std::array<float, 2>{a * w / len, b * w / len} : std::array<float, 2>{a, b};
            p = {b * w / len, -a * w / len};
        }
    }
    const Vec3 a1 = tlm::game::add(tlm::game::scale(right, s[0]), tlm::game::scale(up, s[1]));
    const Vec3 a2 = tlm::game::add(tlm::game::scale(right, p[0]), tlm::game::scale(up, p[1]));
    const Vec3 sum = tlm::game::scale(tlm::game::add(a1, a2), 0.5f);
    const Vec3 diff = tlm::game::scale(tlm::game::sub(a1, a2), 0.5f);
    // The corners ±(s+p)/2 and ±(s−p)/2 make a parallelogram with sides s and p centred on the
    // flake.
    return {tlm::game::scale(sum, -1.0f), diff, tlm::game::scale(diff, -1.0f), sum};
}

void addFlakes(const FxCloud& cloud, const std::array<Vec3, 4>& corners, bool outdoor,
               const tlm::game::OutdoorMap& map, CloudGeometry& out) {
    const Vec3 x = tlm::game::scale(cloud.axes[0], cloud.size);
    const Vec3 y = tlm::game::scale(cloud.axes[1], cloud.size);
    const Vec3 z = tlm::game::scale(cloud.axes[2], cloud.size);
    static constexpr std::array<std::array<float, 2>, 4> kUv{{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}};
    for (const Vec3& t : kFlakeOffsets) {
        Vec3 centre = cloud.origin;
        for (size_t a = 0; a < 3; ++a) centre[a] += x[a] * t[0] + y[a] * t[1] + z[a] * t[2];
        // A covered flake only adds to the count and gives no vertices.
        if (outdoor && map.covered(centre)) {
            ++out.covered;
            continue;
        }
        for (size_t k = 0; k < 4; ++k) {
            GpuVertex v;
            v.position = tlm::game::add(centre, corners[k]);
            v.normal = {0.0f, 0.0f, 1.0f};
            v.color = cloud.color;
            v.uv = kUv[k];
            out.vertices.push_back(v);
        }
    }
}

void traceCloudList(const std::vector<FxCloud>& clouds) {
    std::ostringstream out;
    for (const FxCloud& c : clouds)
        out << "fx cloud " << util::escapeControlBytes(c.material) << " pos " << c.origin[0] << "," << c.origin[1]
            << "," << c.origin[2] << " size " << c.size << " w " << c.width << " h " << c.height << " rgba "
            << int(c.color[0]) << "," << int(c.color[3]) << "\n";
    std::cerr << out.str();
}

}  // namespace

// Built once at static initialisation and shared by every cloud, so all clouds get the same
// pattern, scaled by their own axes and size.
const std::array<Vec3, kCloudFlakes> kFlakeOffsets = makeFlakeOffsets();

CloudGeometry cloudGeometry(const std::vector<FxCloud>& clouds, const Vec3& viewRight, const Vec3& viewUp,
                            const FxMaterialLookup& material, const CloudOutdoorTest& outdoor,
                            const tlm::game::OutdoorMap& map) {
    CloudGeometry out;
    std::map<std::string, std::vector<const FxCloud*>> groups;
    for (const FxCloud& c : clouds) groups[c.material].push_back(&c);
    out.vertices.reserve(4 * kCloudFlakes * std::min<size_t>(clouds.size(), kCloudMaxClouds));
    for (const auto& [name, group] : groups) {
        const MatInfo m = material(name);
        if (m.kind == kKindSky || m.kind == kKindNotDrawn)
            continue;
        // Flakes are tested only when the map is built and the material is outdoor.
        const bool tested = !map.grid.empty() && outdoor(name);
        // Six indices per quad written so far: after 10 quads the batch starts at 60, and 5 more
        // quads give it 30 indices.
        Batch batch = cloudBatch(m, 6 * uint32_t(out.vertices.size() / 4));
        for (const FxCloud* cloud : group) {
            // The cap counts clouds across all groups; once reached, each later group adds nothing
            // and gets no batch.
            if (out.clouds >= kCloudMaxClouds)
                break;
            ++out.clouds;
            addFlakes(*cloud, flakeCorners(*cloud, viewRight, viewUp), tested, map, out);
        }
        batch.indexCount = 6 * uint32_t(out.vertices.size() / 4) - batch.firstIndex;
        if (batch.indexCount != 0)
            out.batches.push_back(batch);
    }
    return out;
}

bool outdoorCloudMaterial(const fs::Vfs& vfs, const std::string& name) {
    if (std::getenv("TLM_NO_OUTDOOR") != nullptr)
        return false;
    const auto bytes = vfs.read("materials/" + name);
    // A material that cannot be read or parsed counts as not outdoor.
    if (!bytes)
        return false;
    try {
        const assets::Material m =
            assets::parseMaterial({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        return m.techniqueSet == "particle_cloud_outdoor";
    } catch (const std::exception&) {
        return false;
    }
}

float traceHeight(const tlm::game::CollisionWorld& world, float x, float y, float z0, float z1) {
    const tlm::game::TraceResult trace = world.traceWorld({x, y, z0}, {x, y, z1}, {}, {}, 0x2001);
    // The height where the trace stops: from 1000 down to -1000 with fraction 0.25 it is 500.
    return z0 + (z1 - z0) * trace.fraction;
}

std::string outdoorMapPgm(const tlm::game::OutdoorMap& map) {
    // A binary greyscale image header of 512 by 512 one-byte pixels, then the grid's bytes in
    // order.
    std::string bytes = "P5 512 512 255\n";
    bytes.append(map.grid.begin(), map.grid.end());
    return bytes;
}

bool prepareOutdoorMap(tlm::game::OutdoorMap& map, const tlm::game::CollisionWorld& world, bool wanted) {
    // A non-empty grid means the map is built, so it is built at most once; true only when this
    // call built it.
    if (!wanted || !map.grid.empty())
        return false;
    map.build([&world](float x, float y, float top, float bottom) { return traceHeight(world, x, y, top, bottom); });
    // Written in place, so that the path may name a pipe or a device.
    if (const char* path = std::getenv("TLM_OUTDOOR_DUMP")) {
        if (std::FILE* file = std::fopen(path, "wb")) {
            const std::string bytes = outdoorMapPgm(map);
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    if (fxDebug())
        std::cerr << "outdoor map bounds " << map.mins[0] << "," << map.mins[1] << "," << map.mins[2] << " .. "
                  << map.maxs[0] << "," << map.maxs[1] << "," << map.maxs[2] << "\n";
    return true;
}

void addWeatherItems(SceneDrawContext& context, Uploader& uploader, const std::vector<tlm::game::FxSprite>& sprites,
                     std::vector<DrawItem>& items) {
    Scene& scene = *context.scene;
    auto material = [&](const std::string& name) {
        return sceneMaterial(scene, *context.device, uploader, *context.vfs, name);
    };
    bool outdoorSprite = false;
    std::vector<const std::string*> seen;
    for (const tlm::game::FxSprite& s : sprites) {
        // Each distinct material is looked up once, stopping at the first with screen effect 3;
        // seen points into the sprites' own strings.
        if (std::find_if(seen.begin(), seen.end(), [&](const std::string* n) { return *n == s.material; }) != seen.end())
            continue;
        seen.push_back(&s.material);
        if (material(s.material).screenEffect == 3) {
            outdoorSprite = true;
            break;
        }
    }
    const std::vector<FxCloud> none;
    const std::vector<FxCloud>& clouds = context.effects ? context.effects->clouds : none;
    // Must come before cloudGeometry, which skips the outdoor test on an empty grid; without a
    // world the map is never built.
    if (context.world)
        prepareOutdoorMap(scene.outdoor, context.world->collision, outdoorSprite || !clouds.empty());
    if (!clouds.empty()) {
        const CloudGeometry geometry = cloudGeometry(
            clouds, context.viewRight, context.viewUp, material,
            [&](const std::string& name) {
                // Reads and parses a material only the first time its name is asked, then returns
                // the stored answer.
                const auto [it, added] = scene.outdoorClouds.try_emplace(name, false);
                if (added) it->second = outdoorCloudMaterial(*context.vfs, name);
                return it->second;
            },
            scene.outdoor);
        if (fxDebug())
            std::cerr << "fx clouds " << geometry.clouds << " flakes drawn " << geometry.vertices.size() / 4
                      << " covered " << geometry.covered << "\n";
        addDynamicFxItem(scene, uploader, {kCloudModelSlot, kCloudModelName}, 4 * size_t(kCloudMaxQuads),
                         cloudQuadIndices, geometry.vertices, geometry.batches, items);
    }
    if (fxDebug())
        traceCloudList(clouds);
}

}  // namespace tlm::render
