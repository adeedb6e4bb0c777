// The window calls on the shared device: size and display reads, the swap interval, the
// preferred locales and a cleared frame presented.

#include "platform/window.hpp"
#include "support/client/gpu_fixture.hpp"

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
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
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
    const DisplayInfo before = displayInfo(device);
    showWindow(device, "Talmora", 320, 240);
    const DisplayInfo info = displayInfo(device);
    EXPECT_EQ(info.windowWidth, 320);
    EXPECT_EQ(info.windowHeight, 240);
    EXPECT_EQ(info.pixelWidth, 320);
    EXPECT_EQ(info.pixelHeight, 240);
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
    EXPECT_TRUE(setSwapInterval(1, error)) << error;
}

TEST(PlatformWindow, DisplayModesOfTheFirstDisplay) {
    tlm::test::sharedGpuDevice();
    const std::vector<DisplayMode> modes = displayModes();
    ASSERT_FALSE(modes.empty());  // the offscreen driver reports its desktop mode
    for (const DisplayMode& mode : modes) {
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.height, 0);
        EXPECT_GE(mode.refreshHz, 0.0);
    }
}

TEST(PlatformWindow, PreferredLocalesInOrder) {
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
