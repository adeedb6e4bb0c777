// The client's menu bindings on outside text: the input holds automation tokens (comma
// separated), a 0 byte, a uiscript request (name and words separated by blanks), a 0 byte,
// then bytes cut into 1240-byte save files for the save list. Names from the input stay
// inside the temporary players and save folders; the browser's packets stay in the process,
// and host names never reach the system resolver: every name lookup answers none.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/commands/automation.hpp"
#include "client/state/client_app.hpp"
#include "client/menus/menu_env.hpp"
#include "client/commands/menu_script.hpp"
#include "fuzz.hpp"
#include "game/save/save_header.hpp"
#include "net/resolver.hpp"
#include "net/udp.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

using tlm::fuzz::check;

namespace {

// The client every run shares, with a single main menu whose only button runs the delsavegame
// uiscript.
struct FuzzClient {
    FuzzClient() {
        tlm::net::replaceHostLookup([](const std::string&) { return std::optional<uint32_t>(); });
        game.add("ui/main.menu", "menuDef {\nname main\nrect 0 0 640 480\nitemDef {\nname b\ntype 1\nvisible 1\n"
                                 "rect 0 0 100 20\naction { uiScript delsavegame }\n}\n}\n");
        // The fixture game folder is mounted at the root of the virtual file system, so
        // ui/main.menu loads from it below.
        app.files.vfs.mountDirectory(game.path(), "");
        app.sound.mixer = std::make_unique<tlm::audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
        // The players and save folders lie inside the temporary root, which the checks at the end
        // of each run compare paths against.
        app.profile.playersFolder = root.path() / "players";
        app.profile.name = "p";
        app.profile.folder = app.profile.playersFolder / "p";
        app.profile.configPath = app.profile.folder / "config.cfg";
        app.ui.saveFolder = root.path() / "save";
        app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
        app.ui.menus->loadFile("ui/main.menu");
        // The menu environment is installed before the stack is built, since the stack is given
        // app.ui.env.
        tlm::client::installMenuEnv(app);
        app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
    }

    tlm::test::GameFolder game;
    tlm::test::TempDir root;
    tlm::net::MemoryUdp exchange;
    // Declared last, so it is built after the folders and destroyed before them.
    tlm::client::ClientApp app;
};

// Splits at every separator and keeps empty pieces: "a,,b" gives a, an empty word and b, and empty
// text gives one empty word, so the result is never empty.
std::vector<std::string> words(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(separator, at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Both paths are resolved first; folder itself yields ".", which counts as inside, while any path
// leading out yields a relative path starting with "..".
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto rel = std::filesystem::weakly_canonical(path).lexically_relative(std::filesystem::weakly_canonical(folder));
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    tlm::ui::SaveHeaderFields fields;
    fields.mapName = "box";
    const std::vector<uint8_t> header = tlm::ui::buildSaveHeader(fields);
    const std::string save(header.begin(), header.end());
    // The seeds set names starting with ../ to try paths that lead out of the save and players
    // folders.
    return {
        {"keys", "down,set:ui_savegame=../x,open:main,enter,dbl:5/5,pitch:120,text:ab\0delsavegame\0"s + save},
        {"profiles", "set:ui_playerProfileNameNew=../up,uiscript:createplayerprofile\0addplayerprofiles\0"s},
        {"server", "set:ui_netSource=2,set:ui_favoriteName=a,set:ui_favoriteAddress=127.0.0.1\0createfavorite\0"s +
                       save + save.substr(0, 100)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzClient client;
    tlm::client::ClientApp& app = client.app;
    const auto parts = tlm::fuzz::splitAtZeros(tlm::fuzz::input(data, size));

    for (const std::string& token : words(parts[0], ',')) {
        // Tokens beginning with call: and the quit token are never run.
        if (token.rfind("call:", 0) == 0 || token == "quit") continue;
        tlm::client::runMenuKeyToken(app, token);
    }
    const std::vector<std::string> request = words(parts[1], ' ');
    // Since words never returns an empty list, request[0] always exists; an empty request gives an
    // empty script name and no arguments.
    tlm::client::runMenuScript(app, request[0], {request.begin() + 1, request.end()});

    std::error_code ec;
    // Recreated each run, because the end of each run removes the save folder; failures go to ec
    // instead of throwing.
    std::filesystem::create_directories(app.ui.saveFolder, ec);
    // At most eight files of kSaveHeaderSize bytes each, the last possibly shorter; e.g. with
    // 1240-byte headers, 2600 bytes give two full files and one of 120 bytes.
    for (size_t at = 0, n = 0; at < parts[2].size() && n < 8; at += tlm::ui::kSaveHeaderSize, ++n) {
        const std::string_view bytes = parts[2].substr(at, tlm::ui::kSaveHeaderSize);
        tlm::test::writeFile(app.ui.saveFolder / ("f" + std::to_string(n) + ".svg"), bytes);
    }
    app.menuData.saves.scanNs = 0;
    const int rows = tlm::client::feederCount(app, tlm::client::kSaveList);
    check(rows >= 0 && rows <= static_cast<int>(tlm::client::kMaxSaveRows));
    // Each listed row is selected and must show a non-empty first column.
    for (int row = 0; row < rows; ++row) {
        tlm::client::feederSelect(app, tlm::client::kSaveList, row);
        check(!tlm::client::feederText(app, tlm::client::kSaveList, row, 0).empty());
    }
    // After the input's tokens and script have run, the profile config path, if set, must still
    // resolve inside the temporary root.
    check(app.profile.configPath.empty() || inside(app.profile.configPath, client.root.path()));
    // Only the players and save folders may sit at the top of the root; any other entry means a
    // name left its folder.
    for (const auto& entry : std::filesystem::directory_iterator(client.root.path(), ec))
        check(entry.path().filename() == "players" || entry.path().filename() == "save");
    // Removed so the next run's save list holds only that run's files.
    std::filesystem::remove_all(app.ui.saveFolder, ec);
    return 0;
}
