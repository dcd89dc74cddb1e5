// The kit on the desktop: the desktop's scale as read from its settings, and windows shown at a
// scale, each canvas pixel as a block and pointer positions divided back (on SDL's offscreen
// driver, which takes the scale from XSI0_SCALE alone).

#include "platform/platform.h"
#include "graphics.h"
#include "hooks/hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "posix_env.h" // setenv on Windows

namespace kit {

// A failure names the driver, and says whether the X11 settings are set around it.
void PrintTo(const VideoAttempt& a, std::ostream* os) {
    *os << a.driver << (a.x11_settings ? " with the X11 settings" : " alone");
}

} // namespace kit

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kOffTheWindow = 0xFFFFFFFF; // what screen_pixel says beyond the window

struct ScaleCase {
    const char* name;
    const char* ours; // XSI0_SCALE
    const char* gdk;  // GDK_SCALE
    const char* xft;  // the Xft.dpi resource
    int scale;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DesktopScale, ComesFromTheFirstSettingThatIsAWholeNumber) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(kit::desktop_scale(c.ours, c.gdk, c.xft), c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    , DesktopScale,
    ::testing::Values(ScaleCase{"NothingSet", nullptr, nullptr, nullptr, 1},
                      ScaleCase{"XftDpi96", nullptr, nullptr, "96", 1},
                      ScaleCase{"XftDpi192", nullptr, nullptr, "192", 2},
                      // 96 per step, rounded down.
                      ScaleCase{"XftDpi191", nullptr, nullptr, "191", 1},
                      ScaleCase{"XftDpi288", nullptr, nullptr, "288", 3},
                      // Xft.dpi is a whole decimal number, as the others are.
                      ScaleCase{"XftDpiWithAFraction", nullptr, nullptr, "240.5", 1},
                      ScaleCase{"XftDpiWithTextAfter", nullptr, nullptr, "192abc", 1},
                      ScaleCase{"XftDpiInHex", nullptr, nullptr, "0x180", 1},
                      ScaleCase{"XftDpiSigned", nullptr, nullptr, "+192", 1},
                      ScaleCase{"XftDpiAfterASpace", nullptr, nullptr, " 192", 1},
                      ScaleCase{"XftDpiPastLong", nullptr, nullptr, "99999999999999999999999", 1},
                      // The screen caps it (see ScaleOnScreen).
                      ScaleCase{"XftDpiOfASlip", nullptr, nullptr, "1600", 16},
                      ScaleCase{"XftDpiUnderOneStep", nullptr, nullptr, "72", 1},
                      ScaleCase{"XftDpiNotANumber", nullptr, nullptr, "high", 1},
                      ScaleCase{"GdkScaleBeforeXftDpi", nullptr, "1", "192", 1},
                      ScaleCase{"GdkScale", nullptr, "2", nullptr, 2},
                      ScaleCase{"GdkScaleNotWholeFallsToXftDpi", nullptr, "1.5", "192", 2},
                      ScaleCase{"GdkScaleZeroFallsToXftDpi", nullptr, "0", "192", 2},
                      ScaleCase{"OursBeforeBoth", "3", "2", "192", 3},
                      ScaleCase{"OursOneBeforeBoth", "1", "2", "192", 1},
                      ScaleCase{"OursEmptyIsNotSet", "", "2", nullptr, 2},
                      ScaleCase{"OursNegative", "-2", nullptr, nullptr, 1},
                      ScaleCase{"OursWithTextAfter", "2x", nullptr, nullptr, 1},
                      ScaleCase{"OursTooLarge", "17", nullptr, nullptr, 1},
                      ScaleCase{"OursLargest", "16", nullptr, nullptr, 16}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScreenCase {
    const char* name;
    int scale;              // asked for
    int width, height;      // the window's, at scale 1
    int usable_w, usable_h; // the screen's usable area; 0 x 0: not known
    int fitted;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleOnScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScaleOnScreen, KeepsTheWholeWindowWithinTheScreensUsableAreaAcrossAndDown) {
    const ScreenCase& c = GetParam();
    EXPECT_EQ(
        kit::scale_on_screen(c.scale, c.width, c.height, SDL_Rect{0, 0, c.usable_w, c.usable_h}),
        c.fitted);
}

INSTANTIATE_TEST_SUITE_P(
    , ScaleOnScreen,
    ::testing::Values(
        // A laptop panel at 200 %: 2000 pixels down would leave the board's last row below it.
        ScreenCase{"TwoOn2560x1600", 2, 1000, 1000, 2560, 1600, 1},
        ScreenCase{"TwoOn3840x2160", 2, 1000, 1000, 3840, 2160, 2},
        // The desktop's panels take their part of the screen.
        ScreenCase{"TwoOn3840x2160LessAPanel", 2, 1000, 1000, 3840, 1990, 1},
        ScreenCase{"SixteenOn1920x1080", 16, 1000, 1000, 1920, 1080, 1},
        ScreenCase{"ThreeOn3000x2999", 3, 1000, 1000, 3000, 2999, 2},
        ScreenCase{"ThreeOn3000x3000", 3, 1000, 1000, 3000, 3000, 3},
        ScreenCase{"TwoOnAPortraitScreen", 2, 1000, 1000, 1200, 2000, 1},
        ScreenCase{"AWideWindowByItsWidth", 2, 1300, 400, 2560, 1600, 1},
        ScreenCase{"ATallWindowByItsHeight", 3, 400, 700, 2560, 1600, 2},
        ScreenCase{"OneOnAScreenSmallerThanTheWindow", 1, 1000, 1000, 800, 600, 1},
        ScreenCase{"TwoOnAScreenSmallerThanTheWindow", 2, 1000, 1000, 800, 600, 1},
        ScreenCase{"SmallWindowsGoFurther", 16, 100, 60, 1920, 1080, 16},
        ScreenCase{"ScreenNotKnown", 4, 1000, 1000, 0, 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Linux's window systems, which the Windows build has none of.
#ifndef _WIN32

// SDL tries the drivers of a list one after the other inside one start: the X11 settings would
// still be set when the next one starts (Wayland, with a stale DISPLAY). Each driver is started
// alone, with the settings around X11's start only.
TEST(VideoStart, TheX11SettingsAreSetAroundTheX11DriverAlone) {
    using A = kit::VideoAttempt;
    const std::pair<const char*, std::vector<A>> cases[] = {
        {"x11", {{"x11", true}}},
        {"wayland", {{"wayland", false}}},
        {"x11,wayland", {{"x11", true}, {"wayland", false}}},
        {"wayland,x11", {{"wayland", false}, {"x11", true}}},
        {"offscreen", {{"offscreen", false}}},
        {"x11,,dummy,", {{"x11", true}, {"dummy", false}}},
        // SDL ignores the case of a driver's name.
        {"X11", {{"X11", true}}},
        {"Wayland,X11", {{"Wayland", false}, {"X11", true}}},
        {"", {}},
    };
    for (const auto& [drivers, attempts] : cases)
        EXPECT_EQ(kit::video_attempts(drivers), attempts) << '"' << drivers << '"';
}

struct VersionCase {
    int major, minor, patch;
    bool keeps;
};

// SDL's Wayland_HideWindow, release by release: from 2.23.2 to 2.28.4 it hides a libdecor frame
// and keeps it; before and after, it unrefs it.
TEST(TitleBars, TheFrameIsReleasedByHandOnlyForSdlsThatKeepIt) {
    const VersionCase cases[] = {
        {2, 0, 22, false}, {2, 23, 1, false},  {2, 23, 2, true},   {2, 24, 0, true},
        {2, 26, 5, true},  {2, 28, 4, true},   {2, 28, 5, false},  {2, 29, 1, false},
        {2, 30, 0, false}, {2, 32, 10, false}, {2, 32, 74, false}, {3, 2, 0, false},
        {1, 28, 0, false},
    };
    for (const auto& c : cases) {
        const SDL_version v{Uint8(c.major), Uint8(c.minor), Uint8(c.patch)};
        EXPECT_EQ(kit::sdl_keeps_hidden_frame(v), c.keeps)
            << c.major << "." << c.minor << "." << c.patch;
    }
}

#endif

// Each test opens its window at the scale it sets, and leaves none behind.
class ScaledWindow : public ::testing::Test {
  protected:
    void open(int scale, int width, int height) {
        setenv("XSI0_SCALE", std::to_string(scale).c_str(), 1);
        initwindow(width, height, "scaled", 0, 0, false, false);
        unsetenv("XSI0_SCALE");
    }
    void TearDown() override { closegraph(ALL_WINDOWS); }
};

TEST_F(ScaledWindow, EachPixelIsABlockAndPointerPositionsAreDividedBack) {
    open(3, 100, 80);
    EXPECT_EQ(kit_hooks::width(), 100) << "the drawing area keeps its size";
    line(10, 20, 10, 20);
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN)); // shows what was drawn
    for (int y = 57; y <= 65; ++y)
        for (int x = 27; x <= 35; ++x) {
            const bool block = x >= 30 && x <= 32 && y >= 60 && y <= 62;
            EXPECT_EQ(kit_hooks::screen_pixel(x, y), block ? kWhite : 0u) << x << "," << y;
        }
    EXPECT_EQ(kit_hooks::screen_pixel(299, 239), 0u) << "the window is 300 x 240";
    EXPECT_EQ(kit_hooks::screen_pixel(300, 0), kOffTheWindow);
    EXPECT_EQ(kit_hooks::screen_pixel(0, 240), kOffTheWindow);

    kit_hooks::press(32, 62); // the block's last pixel
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_EQ(mousex(), 10);
    EXPECT_EQ(mousey(), 20);
    kit_hooks::motion(299, 239);
    EXPECT_FALSE(ismouseclick(WM_RBUTTONDOWN));
    EXPECT_EQ(mousex(), 99);
    EXPECT_EQ(mousey(), 79);
}

TEST_F(ScaledWindow, AWindowMadeSmallerFromOutsideShowsTheBlocksThatFit) {
    open(2, 100, 100);
    kit_hooks::resize(51, 51); // half a block at the edge
    line(0, 0, 99, 99);
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_EQ(kit_hooks::screen_pixel(50, 50), kWhite);
    EXPECT_EQ(kit_hooks::screen_pixel(49, 50), 0u);
    EXPECT_EQ(kit_hooks::screen_pixel(51, 51), kOffTheWindow);
    kit_hooks::resize(200, 200);
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_EQ(kit_hooks::screen_pixel(199, 199), kWhite) << "back at full size, all of it";
}

TEST_F(ScaledWindow, AWindowTooLargeAtTheScaleTakesTheLargestScaleThatFits) {
    open(4, 5000, 10); // 20000 wide at 4; 16384 is the most
    EXPECT_EQ(kit_hooks::screen_pixel(14999, 0), 0u);
    EXPECT_EQ(kit_hooks::screen_pixel(15000, 0), kOffTheWindow);
}

} // namespace
