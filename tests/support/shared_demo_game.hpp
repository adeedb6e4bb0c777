#pragma once

// The demo game folder and the navigation cache of its map, shared by the tests of one build
// tree so that the map's graph is generated once: under tests/demo-run in the build folder,
// made by the first process that asks and reused by the rest. Processes take turns through
// a lock file; the stamp "ready" records the packs' digest and the cache file it made.

#include "support/child_process.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tlm::test {

// Sets (or, given no value, unsets) one environment variable for the life of the guard.
class DemoRunEnv {
public:
    DemoRunEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    explicit DemoRunEnv(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::unsetenv(name);
    }
    ~DemoRunEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    DemoRunEnv(const DemoRunEnv&) = delete;
    DemoRunEnv& operator=(const DemoRunEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct SharedDemoGame {
    std::filesystem::path game;      // the demo game folder
    std::filesystem::path navCache;  // the TLM_NAV_CACHE folder holding the map's graph
    bool made = false;               // this call generated the graph
};

// <build>/tests/demo-run.
std::filesystem::path sharedDemoGameRoot();

// The build tree's shared folder, prepared once per process (see below). Throws
// std::runtime_error when it cannot be written.
const SharedDemoGame& sharedDemoGame();

// A link named "demo-game" in `folder` (made when missing) to the shared demo game. Given on
// talmora's command line it keeps the run's players and screenshots folders, which go beside
// the main folder named there, in `folder` rather than beside the shared game.
std::filesystem::path privateDemoGame(const std::filesystem::path& folder);

// A fresh talmora user under `root` without a display or sound device, the shared demo game
// stored as its game folder: the options of a game-mode run with no intro, no outside log or
// overlay and no automatic match.
ChildOptions headlessDemoUser(const std::filesystem::path& root);

// Prepares <root>/game and <root>/nav: packs that differ from the writer's bytes are
// replaced (a new file renamed over the old one, so that a server reading them is not
// disturbed), and the graph is loaded or generated and saved. With `fresh` the graph is
// always generated anew. Returns at once when the stamp matches and its cache file is there.
// `smallMap` takes the packs of demoGamePacks(true).
SharedDemoGame prepareDemoGame(const std::filesystem::path& root, bool fresh = false, bool smallMap = false);

}  // namespace tlm::test
