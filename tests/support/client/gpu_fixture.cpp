#include "support/client/gpu_fixture.hpp"

#include <cstdlib>

namespace tlm::test {

namespace {

struct SharedDevice {
    tlm::platform::GpuDevice device;
    SharedDevice() {
        tlm::platform::WindowDesc desc;
        desc.title = "tlm gpu tests";
        desc.width = 64;
        desc.height = 48;
        device = tlm::platform::createGpuDevice(desc);
    }
    ~SharedDevice() { tlm::platform::releaseGpuDevice(device); }
};

}  // namespace

tlm::platform::GpuDevice& sharedGpuDevice() {
    static SharedDevice shared;  // a failed open throws again on the next call
    return shared.device;
}

}  // namespace tlm::test
