#pragma once

// The one windowless GPU device of a test program, opened on first use and kept until the
// program ends. A GPU test that cannot get it fails with the device's error.

#include "platform/gpu_device.hpp"

namespace tlm::test {

tlm::platform::GpuDevice& sharedGpuDevice();

}  // namespace tlm::test
