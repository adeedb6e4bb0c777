/*
 * Writes the files for gunner tests into a GameFolder. The animation tree text is built level by
 * level, with one two-frame XAnim per rotation. The turret model's bones depend on which tags are
 * asked for.
 */
#include "support/turret_gunner.hpp"

#include "support/model_files.hpp"
#include "support/xanim_writer.hpp"

namespace tlm::test {

void addGunnerTree(GameFolder& folder, const std::string& tree, const std::vector<float>& heights, int rotations) {
    std::string text = "root\n{\n    turret\n    {\n";
    for (size_t i = 0; i < heights.size(); ++i) {
        const std::string level = "gunner_level_" + std::to_string(i);
        text += "        " + level + "\n        {\n";
        XAnimFile anim;
        anim.frameCount = 2;
        anim.flags = 2;
        // Both frames carry the same delta, so the root motion is constant at heights[i].
        anim.deltaTrans.keys = {{0.0f, 0.0f, heights[i]}, {0.0f, 0.0f, heights[i]}};
        for (int j = 0; j < rotations; ++j) {
            const std::string name = "gunner_rot_" + std::to_string(i) + "_" + std::to_string(j);
            text += "            " + name + "\n";
            folder.add("xanim/" + name, writeXAnim(anim));
        }
        text += "        }\n";
    }
    text += "    }\n}\n";
    folder.add("animtrees/" + tree + ".atr", text);
}

void addGunnerTurretModel(GameFolder& folder, const std::string& name, bool weaponTag, bool aimTag) {
    std::vector<TestBone> bones = {{"tag_origin"}};
    // tag_weapon hangs on tag_aim (index 1) when that bone exists, otherwise on tag_origin (0);
    // (0,0,10) plus (10,0,10) equals (10,0,20), so the tag sits in the same place either way.
    int aim = 0;
    if (aimTag) {
        bones.push_back({"tag_aim", 0, {0, 0, 10}});
        aim = 1;
    }
    if (weaponTag) bones.push_back({"TAG_Weapon", aim, aimTag ? ModelVec3{10, 0, 10} : ModelVec3{10, 0, 20}});
    addTestModel(folder, name, bones);
}

}  // namespace tlm::test
