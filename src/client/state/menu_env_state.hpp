#pragma once

// What the menus' lists and browser items read and keep for the run.

#include "game/save/save_info.hpp"
#include "net/browser.hpp"
#include "ui/mp_helpers.hpp"
#include "ui/mp_server_setup.hpp"
#include "ui/profiles.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tlm::client {

struct SaveRow {
    std::string name;  // the file's stem, "autosave/" in front for an autosave
    std::array<int32_t, 9> key{};
    ui::SaveInfo info;
};

struct SaveList {
    uint64_t scanNs = 0;  // 0: read again at the next request
    std::vector<SaveRow> rows;
    std::string selectedName;
    int32_t selectedRow = -1;
    std::string selectedDetail;
};

// A switch between the single-player and multiplayer menus, carried out at the next pass.
struct MenuModeRequest {
    bool multiplayer = false;
    bool pending = false;
};

// What the menus' lists and browser items read and keep for the run.
struct MenuData {
    net::LanBrowser browser;
    ui::MpServerSetup serverSetup;
    ui::ProfileList profiles;
    std::array<int64_t, 4> refreshTimes{};  // seconds since 1970 by list source; 0 never
    SaveList saves;
    std::map<std::string, ui::MpLoadScreenText> mapNames;  // gametype + "/" + map
    int32_t loopVoice = 0;
    MenuModeRequest modeRequest;
};

}  // namespace tlm::client
