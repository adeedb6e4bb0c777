// Blending animations on a full skeleton and skinning a large vertex set.

#include "assets/animblend.hpp"
#include "assets/xpose.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace tlm::assets;

namespace {

// Benchmarks pose blending and skinning on an 80-bone skeleton. makeSkeleton builds each bone's
// base position and rotation by composing it onto its parent. makeAnim builds a 60-frame looping
// animation with a rotation key on every frame and a translation key every 10 frames. The
// benchmarks blend three such animations at weights 0.5, 0.3 and 0.2, or skin 10,000 vertices
// against one sampled pose.
constexpr int kBones = 80;
constexpr int kFrames = 60;

// A chain-and-branch skeleton: every bone hangs from the one a few places before it.
XModelParts makeSkeleton() {
    XModelParts parts;
    parts.rootCount = 1;
    parts.bones.resize(kBones);
    for (int i = 0; i < kBones; ++i) {
        XBone& bone = parts.bones[i];
        bone.name = "j_bone_" + std::to_string(i);
        if (i == 0) continue;
        // The parent is the previous bone, or the one before it when i is a multiple of 3: bone 6
        // hangs from bone 4 and bone 7 from bone 6.
        bone.parent = i - 1 - (i % 3 == 0 ? 1 : 0);
        bone.offset = {1.0f + 0.01f * static_cast<float>(i), 0.5f, 0.25f};
        bone.rotation = anglesQuat(static_cast<float>(i), 0.5f * static_cast<float>(i), 0);
        // The parent index is i − 1 or i − 2, always below i, so the parent's base pose is already
        // set when this bone composes onto it.
        const XBone& parent = parts.bones[static_cast<size_t>(bone.parent)];
        bone.baseRotation = multiply(parent.baseRotation, bone.rotation);
        bone.basePosition = add(parent.basePosition, rotate(parent.baseRotation, bone.offset));
    }
    parts.hitClasses.assign(kBones, 0);
    parts.nameKey = boneNameKey(parts.bones);
    return parts;
}

// An animation of every bone, with bone names in upper case and in reverse order.
XAnim makeAnim(float phase) {
    XAnim anim;
    anim.frameCount = kFrames;
    anim.frameRate = 30;
    anim.looping = 1;
    for (int i = kBones - 1; i >= 0; --i) {
        XAnimBone bone;
        bone.name = "J_BONE_" + std::to_string(i);
        // f runs to kFrames inclusive, so each rotation track holds 61 keys for 60 frames.
        for (int f = 0; f <= kFrames; ++f) {
            const float a = phase + 6.0f * static_cast<float>(f) + static_cast<float>(i);
            bone.rot.keys.push_back(anglesQuat(a, 0.5f * a, 0));
        }
        // A sparse translation track with a frame list.
        for (int f = 0; f <= kFrames; f += 10) {
            bone.trans.frames.push_back(static_cast<uint16_t>(f));
            bone.trans.keys.push_back({0.01f * static_cast<float>(f), 0, 0});
        }
        anim.bones.push_back(std::move(bone));
    }
    anim.notes = {{"end", 1.0f}};
    return anim;
}

void BM_BlendThreeAnimations80Bones(benchmark::State& state) {
    const XModelParts parts = makeSkeleton();
    const XAnim walk = makeAnim(0), run = makeAnim(17), aim = makeAnim(41);
    float time = 0;
    for (auto _ : state) {
        // The layers are rebuilt on each iteration because walk and run sample at the advancing
        // time, run 1.3 times faster, while aim stays at frame 12.5.
        const std::vector<PoseLayer> layers = {{&walk, time, 0.5f}, {&run, time * 1.3f, 0.3f}, {&aim, 12.5f, 0.2f}};
        XPose pose = blendPose(parts, layers);
        benchmark::DoNotOptimize(pose.positions.data());
        time += 0.37f;
        // Time goes back to 0 once it passes kFrames, so run's sample time reaches about 1.3 × 60
        // = 78.
        if (time > kFrames) time = 0;
    }
}
BENCHMARK(BM_BlendThreeAnimations80Bones);

void BM_Skin10000Vertices(benchmark::State& state) {
    const XModelParts parts = makeSkeleton();
    const XAnim walk = makeAnim(0);
    const XPose pose = animatePose(parts, walk, 7.5f);
    std::vector<XVertex> vertices(10000);
    for (size_t v = 0; v < vertices.size(); ++v) {
        XVertex& vertex = vertices[v];
        // Vertex v binds to bone v % 80 with weight 0.6; even vertices also take the next bone at
        // weight 0.4, wrapping 79 to 0.
        const auto bone = static_cast<int16_t>(v % kBones);
        vertex.localNormal = {0, 0, 1};
        vertex.localTangent = {1, 0, 0};
        vertex.localBinormal = {0, 1, 0};
        vertex.weights.push_back({bone, 0.6f, {0.1f, 0.2f, 0.3f}});
        if (v % 2 == 0) vertex.weights.push_back({static_cast<int16_t>((bone + 1) % kBones), 0.4f, {0.3f, 0, 0}});
    }
    // Four outputs per vertex, at v·4 to v·4 + 3: two from skinVertex and two from skinTangents.
    std::vector<std::array<float, 3>> out(vertices.size() * 4);
    for (auto _ : state) {
        for (size_t v = 0; v < vertices.size(); ++v) {
            skinVertex(vertices[v], pose, out[v * 4], out[v * 4 + 1]);
            skinTangents(vertices[v], pose, out[v * 4 + 2], out[v * 4 + 3]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(vertices.size()));
}
BENCHMARK(BM_Skin10000Vertices);

}  // namespace
