#pragma once

// Animation trees ("animtrees/<name>.atr") and the library that caches trees and the
// animations their leaves name.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tlm::assets {
struct XAnim;
}
namespace tlm::fs {
class Vfs;
}

namespace tlm::game {

class AnimLibrary;

// Sync flag bits of an inner node.
inline constexpr uint32_t kSyncLoop = 1;     // member of a looping synchronised group
inline constexpr uint32_t kSyncNonLoop = 2;  // member of a non-looping synchronised group
inline constexpr uint32_t kSyncRoot = 4;     // root of a synchronised group

struct AnimNode {
    std::string name;  // lower case; a leaf's animation is "xanim/" + name
    int32_t parent = -1;
    std::vector<int32_t> children;
    std::string sync;  // "", "loopsync" or "nonloopsync"
    uint32_t syncFlags = 0;
    // The leaf's animation, looked up once per library by the animation state.
    mutable const assets::XAnim* anim = nullptr;
    mutable const AnimLibrary* animOwner = nullptr;
};

struct AnimTree {
    std::string name;
    std::vector<AnimNode> nodes;  // nodes[0] is the root
    std::unordered_map<std::string, int32_t> index;  // first node of each name

    // Parses the tree text; throws std::runtime_error on unbalanced braces.
    AnimTree(std::string name, std::string_view text);

    // The first node of that name (any letter case), or -1.
    int find(std::string name) const;
    // Computes the sync flags of the subtree below `node`.
    void markSync(int node, int inherited);
};

class AnimLibrary {
public:
    explicit AnimLibrary(const fs::Vfs& vfs);
    ~AnimLibrary();
    AnimLibrary(const AnimLibrary&) = delete;
    AnimLibrary& operator=(const AnimLibrary&) = delete;

    // The tree of that name, parsed on first use; null while its file does not exist.
    // Parse errors propagate and store nothing.
    const AnimTree* tree(std::string name);
    // The animation of that name, or null when missing or unreadable.
    const assets::XAnim* anim(const std::string& name);
    const assets::XAnim* animUncached(std::string name);

    const fs::Vfs& vfs;
    std::map<std::string, std::unique_ptr<AnimTree>> trees;
    std::map<std::string, std::unique_ptr<assets::XAnim>> anims;
    std::map<std::string, bool> missingAnims;
    std::unordered_map<std::string, const assets::XAnim*> animCache;  // keyed as asked
};

}  // namespace tlm::game
