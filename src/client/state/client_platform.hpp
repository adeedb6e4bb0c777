#pragma once

// The SDL side of the run: whether SDL was started and the GPU device. Destroying it
// releases the device and stops SDL.

#include "platform/gpu_device.hpp"

namespace tlm::client {

struct ClientPlatform {
    ClientPlatform() = default;
    ~ClientPlatform();
    ClientPlatform(const ClientPlatform&) = delete;
    ClientPlatform& operator=(const ClientPlatform&) = delete;

    bool sdlStarted = false;
    platform::GpuDevice gpu;
};

}  // namespace tlm::client
