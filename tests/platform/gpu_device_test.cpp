/*
 * Tests how SDL failures become exceptions. `sdlFail` is shown to throw a `std::runtime_error`
 * whose text is the failing call's name, then ": ", then the pending SDL error. `createGpuDevice`
 * with an unknown video driver must fail in the same form and must not leave SDL's video subsystem
 * started.
 */
#include "platform/gpu_device.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace gpu_device_test {

using namespace tlm::platform;

TEST(GpuDevice, SdlFailAddsSdlsText) {
    // The error text is set by hand, so the expected message is exactly "SDL_CreateWindow: "
    // followed by the formatted text.
    SDL_SetError("no more %s", "windows");
    try {
        sdlFail("SDL_CreateWindow");
        FAIL() << "sdlFail returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SDL_CreateWindow: no more windows");
    }
}

TEST(GpuDevice, NoVideoDriverFailsWithSdlsText) {
    const char* saved = std::getenv("SDL_VIDEODRIVER");
    // The old value is copied now because `setenv` below may change the memory the `getenv`
    // pointer refers to.
    const std::string previous = saved ? saved : "";
    setenv("SDL_VIDEODRIVER", "no-such-video", 1);
    try {
        createGpuDevice(WindowDesc{});
        ADD_FAILURE() << "a device without a video driver";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // `rfind` from position 0 returning 0 means the message starts with "SDL_Init: ".
        EXPECT_EQ(message.rfind("SDL_Init: ", 0), 0u) << message;
        EXPECT_NE(message.find("no-such-video"), std::string::npos) << message;
    }
    // The variable is restored before the last check so that a failing expectation cannot leave
    // the bogus driver set for later tests.
    if (saved)
        setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "video left started after the failure";
}

}  // namespace gpu_device_test
