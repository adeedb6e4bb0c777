#include "support/client/client_rig.hpp"

#include <memory>

namespace tlm::test {

void mountClient(client::ClientApp& app, const std::filesystem::path& folder) {
    app.options.positional = {folder.string()};
    app.files.vfs.mountDirectory(folder, "");
    app.sound.mixer = std::make_unique<audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
}

}  // namespace tlm::test
