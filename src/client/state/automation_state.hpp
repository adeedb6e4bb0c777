#pragma once

// What the menu upkeep and its automation keep between passes.

#include <cstdint>
#include <string>

namespace tlm::client {

struct MenuUpkeep {
    bool keysRead = false;  // TLM_MENU_KEYS and TLM_MENU_KEY_MS are read once
    bool keysSet = false;
    std::string menuKeyScript;     // the steps not yet played
    uint64_t nextMenuKeyTime = 0;  // ns
    uint64_t menuKeyInterval = 2000000000;
    bool waiting = false;          // an "until:" step has begun
    uint64_t waitDeadlineNs = 0;   // its guard
    int64_t waitFrom = -1;         // the level time it began at, for "until:time:+N"
    bool waitFailed = false;       // a step's state was not reached: the run fails
    std::string pendingImagePath;  // "shot:": the next frame is also written here
    bool profileWarned = false;    // a failed profile write was reported
    uint64_t profileRetryNs = 0;   // no write before this after a failure
};

}  // namespace tlm::client
