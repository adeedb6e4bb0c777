/*
 * Releases the GPU device when it has a window, then quits SDL when it was started.
 */
#include "client/state/client_platform.hpp"

#include "platform/app_platform.hpp"

namespace tlm::client {

ClientPlatform::~ClientPlatform() {
    if (gpu.window) platform::releaseGpuDevice(gpu);
    if (sdlStarted) platform::quitSdl();
}

}  // namespace tlm::client
