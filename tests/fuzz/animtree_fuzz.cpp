// An animation tree file, then an animation state over it that sets, clears and updates
// every node (its animations are all missing).
#include "fuzz.hpp"

#include "fs/vfs.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"

#include <cstdlib>
#include <stdexcept>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"soldier",
         "// soldier\n"
         "body {\n"
         "  walk: loopsync {\n"
         "    walk_f walk_b\n"
         "  }\n"
         "  /* aiming */ aim: nonloopsync { aim_up aim-down }\n"
         "  death\n"
         "}\n"
         "Additive: LoopSync\n"},
        {"flat", "idle run crouch_idle 9lives\n"},
        {"unbalanced", "a { b } }"},
        {"open", "a { b { c"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static so that the empty file system and the library over it are built once for all runs;
    // each animation lookup then finds nothing.
    static const tlm::fs::Vfs vfs;
    static tlm::game::AnimLibrary library(vfs);
    try {
        const tlm::game::AnimTree tree("fuzz", tlm::fuzz::input(data, size));
        for (size_t i = 1; i < tree.nodes.size(); ++i) {
            const auto& node = tree.nodes[i];
            const int parent = node.parent;
            // Every node after index 0 must name an earlier node as its parent, so the nodes form
            // a tree without cycles, and it must be found again by its own name.
            if (parent < 0 || static_cast<size_t>(parent) >= i || tree.find(node.name) < 0) std::abort();
            // Only nodes with children may carry sync flags.
            if (node.children.empty() && node.syncFlags != 0) std::abort();
        }
        tlm::game::AnimState state(tree, library);
        tlm::game::AnimState::SetArgs args;
        args.notify = "n";
        const auto ignore = [](const std::string&, const std::string&) {};
        // The modulo patterns mix knob, restart and knobAllRoot across nodes, so one input reaches
        // many combinations of set arguments.
        for (size_t i = 0; i < tree.nodes.size(); ++i) {
            args.knob = (i % 2) != 0;
            args.restart = (i % 3) == 0;
            args.knobAllRoot = (i % 5) == 0 ? tree.nodes[i].parent : -1;
            state.set(static_cast<int>(i), args);
        }
        // The update, the clear of the middle node and the truncated update all run on the state
        // that the sets left.
        state.update(0.05f, ignore, true);
        state.clear(static_cast<int>(tree.nodes.size() / 2), 0.1f);
        state.updateTruncated(0.05f, true, ignore);
        state.debugString();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
