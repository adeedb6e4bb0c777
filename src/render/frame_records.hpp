#pragma once

// The records that carry one frame to the renderer: the camera, the draw items and the
// overlay quads. Matrices are 16 floats column by column, applied to column vectors.

#include "game/math.hpp"
#include "render/gpu_mesh.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tlm::render {

using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Camera {
    tlm::game::Vec3 origin{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;    // degrees about +z; 0 looks along +x
    float pitch = 0.0f;  // degrees; positive looks down
    float roll = 0.0f;
    float fov = 80.0f;  // horizontal degrees of a 4:3 view

    // (cos yaw cos pitch, sin yaw cos pitch, -sin pitch), exact at quarter turns.
    tlm::game::Vec3 forward() const;
    // The unit right vector without roll; zero when looking straight up or down.
    tlm::game::Vec3 right() const;
    // World to clip for a target of the given width / height, far plane at infinity.
    // Depth is 0.9995003 * (1 - zNear / w), or with ownDepth 0.9995003 - zNear / w.
    Mat4 viewProj(float aspect, float zNear, bool ownDepth) const;
};

struct DrawItem {
    const GpuModel* model = nullptr;           // null for a brush item
    const std::vector<Batch>* brush = nullptr;  // a brush submodel's batches; null for a model
    Mat4 transform = kIdentity;                 // model to world
    Mat4 ownTransform = kIdentity;              // model to camera-relative space, when depthRange < 1
    std::array<float, 4> ambient{0.0f, 0.0f, 0.0f, 0.0f};  // rgb ambient light, w sun visibility
    bool useProbe = false;
    std::array<float, 24> probe{};  // R0, R1, G0, G1, B0, B1, four coefficients each
    float scroll = 0.0f;
    float depthRange = 1.0f;
    float zNear = 4.0f;
    uint8_t flags = 0;  // bit 0: surfaces stay out of the sorted surface list
};

struct Quad2D {
    float left = 0.0f;  // pixels of the target, origin top left, y down
    float top = 0.0f;
    float right = 0.0f;  // a corner, not a width
    float bottom = 0.0f;
    std::array<float, 2> uvTopLeft{0.0f, 0.0f};
    std::array<float, 2> uvBottomRight{1.0f, 1.0f};
    std::array<uint8_t, 4> color{255, 255, 255, 255};
    int32_t texture = 0;  // 0 is the white texture
    uint32_t uvTurns = 0;  // low two bits: the corner that gets uvTopLeft
    float angle = 0.0f;    // degrees about the centre
    bool hasCorners = false;
    std::array<float, 4> cornerX{};  // corners 0 to 3 clockwise from the top left
    std::array<float, 4> cornerY{};
};

// One corner of an expanded quad: normalized device position and texture coordinates.
struct OverlayVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// The four corners of a quad on a target of width x height pixels, clockwise from corner 0.
std::array<OverlayVertex, 4> expandOverlayQuad(const Quad2D& quad, float width, float height);

}  // namespace tlm::render
