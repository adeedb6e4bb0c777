#pragma once

// A game folder of animation trees and animations for the animation tests, mounted in a
// file system, with an animation library over it.

#include "fs/vfs.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "support/temp_dir.hpp"
#include "support/xanim_writer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

class AnimFiles {
public:
    AnimFiles() {
        std::filesystem::create_directories(dir_ / "animtrees");
        std::filesystem::create_directories(dir_ / "xanim");
        vfs.mountDirectory(dir_.path(), "");
    }

    void tree(const std::string& name, const std::string& text) {
        writeFile(dir_ / ("animtrees/" + name + ".atr"), text);
    }

    // An animation without bones; notes are (name, frame), a frame's time is frame / frames.
    void anim(const std::string& name, uint16_t frames, int16_t frameRate, bool looping,
              std::vector<std::pair<std::string, uint16_t>> notes = {}) {
        XAnimFile file;
        file.frameCount = frames;
        file.frameRate = frameRate;
        file.flags = looping ? 1 : 0;
        file.notes = std::move(notes);
        raw("xanim/" + name, writeXAnim(file));
    }

    void raw(const std::string& name, const std::string& bytes) { writeFile(dir_ / name, bytes); }

private:
    TempDir dir_;

public:
    fs::Vfs vfs;
    game::AnimLibrary library{vfs};
};

// An animation state over the tree "t" of the files, made on first use.
struct AnimStateHarness {
    game::AnimState& st() {
        if (!state) state.emplace(*files.library.tree("t"), files.library);
        return *state;
    }
    int id(const char* name) { return files.library.tree("t")->find(name); }
    game::AnimNodeState& n(const char* name) { return st().nodes[static_cast<size_t>(id(name))]; }

    AnimFiles files;
    std::optional<game::AnimState> state;
};

}  // namespace tlm::test
