#pragma once

// The services the menus reach the rest of the program through. The client fills its
// slots, the menu stack installs its own handlers into slots 3, 7 and 10 to 15; an empty
// slot means the service is not available, and every caller checks first.

#include <functional>
#include <string>
#include <vector>

#include "ui/menu_records.hpp"

namespace tlm::ui {

struct MenuEnv {
    std::function<std::string(const std::string& name)> getSetting;  // empty text when unknown
    std::function<void(const std::string& name, const std::string& value)> setSetting;
    std::function<void(const std::string& menu, const std::string& response)> menuResponse;
    std::function<void(const std::string& menu)> close;
    std::function<void(const std::string& alias)> playSound;
    std::function<void(const std::string& alias)> startLoop;  // replaces any playing loop
    std::function<void()> stopLoop;
    std::function<void()> closeAll;
    std::function<bool()> inGame;
    std::function<bool()> isMultiplayer;
    std::function<void(const std::string& menu)> open;
    std::function<void(const std::string& item)> setFocus;
    std::function<void(const std::string& setting)> setFocusByDvar;
    std::function<void(const std::string& name, bool visible)> setVisible;
    std::function<void(const std::string& name, bool fadeOut)> fade;
    std::function<void(const std::string& name, const std::string& which, const Color& color)> setItemColor;
    std::function<bool()> lastSaveExists;
    std::function<bool()> levelLoaded;
    std::function<void(const std::string& command)> execText;
    std::function<void(const std::string& name, const std::vector<std::string>& args)> uiScript;
    std::function<void(const std::string& command, const std::string& key)> bind;  // empty key clears
    std::function<std::vector<std::string>(const std::string& list)> enumValues;
    std::function<int()> languageIndex;
    std::function<float(const Item& item)> textWidth;
    std::function<int(int feeder)> feederCount;
    std::function<std::string(int feeder, int row, int column)> feederText;
    std::function<void(int feeder, int row)> feederSelect;
    std::function<bool(int ownerDraw, int step)> ownerDrawActivate;
    std::function<bool(int ownerDraw)> ownerDrawSelectable;
    std::function<bool(int flags)> ownerDrawFlagShown;
    std::function<std::string(int ownerDraw)> ownerDrawText;
    // The dvar of the item whose action runs; empty otherwise.
    std::string itemDvar;
};

}  // namespace tlm::ui
