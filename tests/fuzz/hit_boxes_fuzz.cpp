// Hit-box traces over models built from the input: bone parents, hit classes, root counts,
// attach bones, boxes, spheres and poses, traced along segments from the input with tables
// from the input. A hit lies within the limit and names a bone of its model.
#include "fuzz.hpp"

#include "assets/xmodel.hpp"
#include "game/combat/hit_boxes.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Past the end of the input every byte reads as 0, so short inputs still build full models.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    uint8_t byte() { return pos_ < in_.size() ? static_cast<uint8_t>(in_[pos_++]) : 0; }
    // A small signed coordinate, -64 to 63.75 in quarters.
    float coord() { return (static_cast<int32_t>(byte()) - 128) * 0.5f; }
    bool more() const { return pos_ < in_.size(); }

private:
    std::string_view in_;
    size_t pos_ = 0;
};

// This holds the parts and boxes that a HitBoxModel points to. store is sized once before filling,
// so those pointers stay valid.
struct Model {
    tlm::assets::XModelParts parts;
    std::vector<tlm::assets::XBoneBox> boxes;
};

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // models, then per model: bone count, root count, attach bone, hidden; per bone: parent,
    // class, box corners, sphere, position, rotation; then priorities and segments.
    std::string two;
    two += '\x02';
    for (int m = 0; m < 2; ++m) {
        two += std::string("\x03\x01") + (m == 0 ? '\xff' : '\x01') + '\x00';
        for (int b = 0; b < 3; ++b) {
            two += std::string{static_cast<char>(b - 1), static_cast<char>(b == 2 ? 2 : 4)};
            two += std::string("\x70\x70\x70\x90\x90\x90\x80\x80\x80\x40", 10);
            two += std::string{static_cast<char>(0x80 + 20 * b), '\x80', '\x80', '\x00', '\x00', '\x00'};
        }
    }
    two += std::string(19, '\x05');
    two += std::string("\x00\x80\x80\xff\x80\x80", 6);
    return {{"two models", two}, {"empty", ""}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tlm::game;
    Reader r(tlm::fuzz::input(data, size));
    // There are up to 3 models and up to 23 bones per model.
    const size_t modelCount = r.byte() % 4;
    std::vector<Model> store(modelCount);
    std::vector<HitBoxModel> models(modelCount);
    for (size_t m = 0; m < modelCount; ++m) {
        const size_t bones = r.byte() % 24;
        // rootCount and attachBone are signed bytes, so negative and out-of-range values reach the
        // trace.
        store[m].parts.rootCount = static_cast<int8_t>(r.byte());
        models[m].attachBone = static_cast<int8_t>(r.byte());
        models[m].hidden = r.byte() == 1;
        // Only the first classes bones get a hit class, so the class list can be shorter than the
        // bone list.
        const uint8_t classes = r.byte();
        for (size_t b = 0; b < bones; ++b) {
            tlm::assets::XBone bone;
            // A parent is any signed byte, -128..127, including itself or later bones.
            bone.parent = static_cast<int8_t>(r.byte());
            bone.name = std::string(1, static_cast<char>('a' + r.byte() % 4));
            store[m].parts.bones.push_back(bone);
            if (b < classes) store[m].parts.hitClasses.push_back(r.byte() % 24);
            tlm::assets::XBoneBox box;
            // Mins, maxs and centre are read independently, so boxes may be inverted. A byte of
            // 128 reads as 0 and 129 as 0.5.
            box.mins = {r.coord(), r.coord(), r.coord()};
            box.maxs = {r.coord(), r.coord(), r.coord()};
            box.center = {r.coord(), r.coord(), r.coord()};
            // The squared radius is 0..2040 in steps of 8.
            box.radiusSq = static_cast<float>(r.byte()) * 8.0f;
            // A byte divisible by 8 drops this bone's box, and another such byte drops its
            // rotation. Box and rotation lists can then fall shorter than the bones and out of
            // step with them.
            if (r.byte() % 8 != 0) store[m].boxes.push_back(box);
            models[m].positions.push_back({r.coord(), r.coord(), r.coord()});
            // Angles are coord times 6, about -384..381 degrees.
            const float yaw = r.coord() * 6, pitch = r.coord() * 6, roll = r.coord() * 6;
            if (r.byte() % 8 != 0) models[m].rotations.push_back(tlm::assets::anglesQuat(pitch, yaw, roll));
        }
        models[m].parts = &store[m].parts;
        // Models whose byte is divisible by 8 have no bone boxes at all.
        models[m].boneBoxes = r.byte() % 8 != 0 ? &store[m].boxes : nullptr;
    }
    HitPriorities priorities{};
    // Each hit priority is 0..11.
    for (uint8_t& p : priorities) p = r.byte() % 12;
    // At least one segment is traced. An empty input traces from (-64,-64,-64) to the same point
    // with limit 0.
    do {
        const Vec3 start{r.coord(), r.coord(), r.coord()};
        const Vec3 end{r.coord(), r.coord(), r.coord()};
        // The limit is byte/255, so 0..1.
        const float maxFraction = static_cast<float>(r.byte()) / 255.0f;
        const HitBoxTraceResult hit = traceHitBoxes(models, start, end, priorities, maxFraction);
        // A miss must report the limit as its fraction, with bone and model -1.
        if (!hit.hit) {
            if (hit.fraction != maxFraction || hit.bone != -1 || hit.model != -1) std::abort();
            continue;
        }
        // A hit must lie within 0..limit and name a model, a bone of that model's parts, and a
        // location below kHitLocationCount.
        if (!(hit.fraction >= 0.0f && hit.fraction <= maxFraction)) std::abort();
        if (hit.model < 0 || static_cast<size_t>(hit.model) >= modelCount) std::abort();
        if (hit.bone < 0 || static_cast<size_t>(hit.bone) >= store[static_cast<size_t>(hit.model)].parts.bones.size())
            std::abort();
        if (hit.location < 0 || hit.location >= kHitLocationCount) std::abort();
    } while (r.more());
    return 0;
}
