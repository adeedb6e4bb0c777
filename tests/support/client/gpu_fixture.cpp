#include "support/client/gpu_fixture.hpp"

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
};

}  // namespace

// The device stays open until the program ends: releasing it unloads the GL driver, and the
// leak checker would then report the driver's leftover allocations as unknown leaks.
tlm::platform::GpuDevice& sharedGpuDevice() {
    static SharedDevice shared;  // a failed open throws again on the next call
    return shared.device;
}

}  // namespace tlm::test
