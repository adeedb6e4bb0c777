// GPU test programs check for leaks when their tests end, while the GL driver's threads
// still sit idle: the check the sanitizer runs at exit races the driver's own exit
// handlers, and its thread tracer can crash then. Unless the environment says otherwise,
// llvmpipe rasterizes on the calling thread (LP_NUM_THREADS=0, as CTest sets it), so the
// driver starts no rasterizer threads, in the test program or in the programs it starts.

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TLM_GPU_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace {

[[maybe_unused]] const bool rasterizerOnCallingThread = setenv("LP_NUM_THREADS", "0", 0) == 0;

#ifdef TLM_GPU_LEAK_CHECK
class EarlyLeakCheck : public ::testing::Environment {
public:
    void TearDown() override { __lsan_do_leak_check(); }  // later checks are skipped
};

[[maybe_unused]] ::testing::Environment* const earlyLeakCheck =
    ::testing::AddGlobalTestEnvironment(new EarlyLeakCheck);
#endif

}  // namespace
