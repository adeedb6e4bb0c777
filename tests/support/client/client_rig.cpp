/*
 * Mounts a game folder into a ClientApp for tests: it becomes the positional argument and the
 * file-system root, with a 48000 Hz mixer over its sound aliases.
 */
#include "support/client/client_rig.hpp"

#include "client/commands/menu_script.hpp"

#include <memory>

namespace tlm::test {

void mountClient(client::ClientApp& app, const std::filesystem::path& folder) {
    app.options.positional = {folder.string()};
    app.files.vfs.mountDirectory(folder, "");
    app.sound.mixer = std::make_unique<audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
}

void mountClientWithMenus(client::ClientApp& app, const std::filesystem::path& folder, const std::string& source,
                          const std::string& name) {
    mountClient(app, folder);
    // Installed before the stack is made, because the stack is built over app.ui.env.
    client::installMenuEnv(app);
    app.ui.menus = std::make_unique<ui::MenuLibrary>(app.files.vfs);
    app.ui.menus->parseSource(source, name);
    app.ui.stack = std::make_unique<ui::MenuStack>(*app.ui.menus, app.ui.env);
}

}  // namespace tlm::test
