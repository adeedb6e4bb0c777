// The window calls on the shared device: size and display reads, the swap interval, the
// preferred locales and a cleared frame presented.

#include "platform/window.hpp"
#include "support/client/gpu_fixture.hpp"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace window_gputest {

using namespace tlm::platform;

// Sets an environment variable for the guard's life.
class EnvGuard {
public:
    // The old value is copied into a string because a later `setenv` may change the memory
    // `getenv` returned. `name` must outlive the guard, since only the pointer is kept.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    // The variable is restored only if it was set before; otherwise it is unset.
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PlatformWindow, ShownWindowReportsItsSize) {
    GpuDevice& device = tlm::test::sharedGpuDevice();
    // The earlier size is saved so it can be restored at the end, letting later tests on the
    // shared device see the window as it was.
    const DisplayInfo before = displayInfo(device);
    showWindow(device, "Talmora", 320, 240);
    const DisplayInfo info = displayInfo(device);
    EXPECT_EQ(info.windowWidth, 320);
    EXPECT_EQ(info.windowHeight, 240);
    EXPECT_EQ(info.pixelWidth, 320);
    EXPECT_EQ(info.pixelHeight, 240);
    // Desktop size and density are only checked when the driver reports a desktop.
    if (info.desktopKnown) {
        EXPECT_GT(info.desktopWidth, 0);
        EXPECT_FLOAT_EQ(info.density, 1.0f);
    }
    presentClearedFrame(device);
    showWindow(device, "Talmora", before.windowWidth, before.windowHeight);
}

TEST(PlatformWindow, SwapIntervalOfTheContext) {
    tlm::test::sharedGpuDevice();
    std::string error;
    // On failure, `setSwapInterval` returns false and fills `error`, which is printed with the
    // expectation.
    EXPECT_TRUE(setSwapInterval(1, error)) << error;
}

TEST(PlatformWindow, DisplayModesOfTheFirstDisplayInSdlsOrder) {
    tlm::test::sharedGpuDevice();
    const std::vector<DisplayMode> modes = displayModes();
    // The count and each mode are checked against SDL's own calls for display 0, so the order must
    // match SDL's.
    ASSERT_EQ(static_cast<int>(modes.size()), SDL_GetNumDisplayModes(0));
    ASSERT_FALSE(modes.empty());  // the offscreen driver reports one mode
    for (int i = 0; i < static_cast<int>(modes.size()); ++i) {
        SDL_DisplayMode mode;
        ASSERT_EQ(SDL_GetDisplayMode(0, i, &mode), 0);
        EXPECT_EQ(modes[static_cast<size_t>(i)].width, mode.w) << i;
        EXPECT_EQ(modes[static_cast<size_t>(i)].height, mode.h) << i;
        EXPECT_EQ(modes[static_cast<size_t>(i)].refreshHz, static_cast<double>(mode.refresh_rate)) << i;
    }
}

TEST(PlatformWindow, PreferredLocalesInOrder) {
    // LANGUAGE gives the order, "en_US" then "de". So the second locale has a language but an
    // empty country.
    EnvGuard language("LANGUAGE", "en_US:de");
    EnvGuard all("LC_ALL", "en_US.UTF-8");
    const auto locales = preferredLocales();
    ASSERT_TRUE(locales);
    ASSERT_GE(locales->size(), 2u);
    EXPECT_EQ((*locales)[0].language, "en");
    EXPECT_EQ((*locales)[0].country, "US");
    EXPECT_EQ((*locales)[1].language, "de");
    EXPECT_EQ((*locales)[1].country, "");
}

}  // namespace window_gputest
