#pragma once

// A spawned world over a small map with a living player, where tests run script text and
// look at the client commands and printed lines.

#include "level_fixture.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

class LevelScriptTest : public LevelFixture {
protected:
    void SetUp() override {
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
    }

    // Runs `body` as a function of a new script file, with `self`, until it first waits.
    void run(const std::string& body, script::Value self = {}) {
        const std::string path = "maps/t" + std::to_string(files++) + ".gsc";
        folder.add(path, "main()\n{\n" + body + "\n}\n");
        world->vm.start(path, "main", {}, std::move(self));
    }

    script::Value playerValue() const { return script::Value(world->player->object); }

    // The message of the last script error, or "(no error)".
    std::string lastError() const {
        const std::string mark = "script runtime error";
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->find(mark) != std::string::npos) return *it;
        }
        return "(no error)";
    }
    bool failedWith(const std::string& message) const {
        return lastError().find(message) != std::string::npos;
    }

    // The queued commands as (name, args) pairs, taken out of the world.
    std::vector<std::pair<std::string, std::string>> takeCommands() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const game::ClientCommand& c : world->outbox.clientCommands) out.emplace_back(c.name, c.args);
        world->outbox.clientCommands.clear();
        return out;
    }

    int files = 0;
};

using Commands = std::vector<std::pair<std::string, std::string>>;

}  // namespace tlm::test
