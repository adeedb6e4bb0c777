#pragma once

// Save requests: queued during the frame by the save built-ins and the owner, built at the
// frame's end, then handed to the owner or held until a script commits them.

#include <cstdint>
#include <string>

namespace tlm::game {

class World;

// Queues a request (kind 1 autosave, 0 plain; flags 1 hold, 2 or 4 store now) and returns
// its id, or -1 during a restart, -2 for a second autosave in one frame, -3 when three are
// pending; each refusal prints a line.
int32_t queueSave(World& world, const std::string& name, const std::string& description,
                  const std::string& extraText, int32_t kind, int32_t flags);

// The frame's save step: builds every pending request into a save file, appended to
// `finishedSaves` or held for a commit.
void processSaves(World& world);

// savegame, savegamenocommit, commitsave, issavesuccessful, issaverecentlyloaded.
void registerSaveBuiltins(World& world);

}  // namespace tlm::game
