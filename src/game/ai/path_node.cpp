/*
 * Maps a node entity's class name to its type number and display name. pathNodeTypeNum compares
 * the name exactly against kNodeClasses and returns its position plus one, and pathNodeTypeName
 * reads kNodeTypeNames at that same position.
 */
#include "game/ai/path_node.hpp"

namespace tlm::game {

const std::array<std::string_view, 18> kNodeClasses = {
    "node_pathnode",          "node_cover_stand",       "node_cover_crouch",
    "node_cover_crouch_window", "node_cover_prone",     "node_cover_right",
    "node_cover_left",        "node_cover_wide_right",  "node_cover_wide_left",
    "node_concealment_stand", "node_concealment_crouch", "node_concealment_prone",
    "node_reacquire",         "node_balcony",           "node_scripted",
    "node_negotiation_begin", "node_negotiation_end",   "node_turret",
};

namespace {

// Display names in the same order as kNodeClasses, so one index serves both tables.
const std::array<std::string_view, 18> kNodeTypeNames = {
    "Path",          "Cover Stand",    "Cover Crouch",   "Cover Crouch Window", "Cover Prone",
    "Cover Right",   "Cover Left",     "Cover Wide Right", "Cover Wide Left",   "Conceal Stand",
    "Conceal Crouch", "Conceal Prone", "Reacquire",      "Balcony",             "Scripted",
    "Begin",         "End",            "Turret",
};

}  // namespace

int32_t pathNodeTypeNum(std::string_view classname) {
    for (size_t i = 0; i < kNodeClasses.size(); ++i) {
        // Linear exact match. Types start at 1 so that 0 can mean an unknown name;
        // "node_cover_prone" gives 5.
        if (kNodeClasses[i] == classname) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

std::string pathNodeTypeName(std::string_view classname) {
    const int32_t type = pathNodeTypeNum(classname);
    return type == 0 ? std::string() : std::string(kNodeTypeNames[static_cast<size_t>(type - 1)]);
}

}  // namespace tlm::game
