// Presses with their echo on standard output, and the start menu.

#include "geometry.h"
#include "graphics.h"
#include "hooks/hooks.h"
#include "pointer.h"
#include "posix_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string echo(int x, int y) {
    return "The mouse was clicked at: x=" + std::to_string(x) + " y=" + std::to_string(y) + "\n";
}

class Pointer : public ::testing::Test {
  protected:
    void SetUp() override {
        initwindow(latime_fereastra, inaltime_fereastra, "Windows BGI", 0, 0, false, true);
    }
    void TearDown() override { closegraph(ALL_WINDOWS); }
};

TEST_F(Pointer, APressIsConsumedAndEchoedAtThePointersLatestPosition) {
    int x = -7, y = -7;
    kit_hooks::press(400, 120);
    testing::internal::CaptureStdout();
    obtine_coordonate(x, y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mouse was clicked at: x=400 y=120\n");
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));

    // The position is the pointer's when the press is taken, not where it was made.
    kit_hooks::press(10, 20);
    kit_hooks::motion(30, 40);
    testing::internal::CaptureStdout();
    obtine_coordonate(x, y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mouse was clicked at: x=30 y=40\n");

    // Without a pending press the values stay and the line is still written.
    testing::internal::CaptureStdout();
    obtine_coordonate(x, y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mouse was clicked at: x=30 y=40\n");
}

TEST(Menu, RegionsIncludeTheirEdges) {
    // Each choice's corners and the pixels just past its edges; y 450 and 600 cross the choices,
    // y 540 runs between them.
    constexpr int s = alegeri_stinga, d1 = doi_jucatori_dreapta, d2 = calculator_dreapta;
    constexpr int sus1 = doi_jucatori_sus, jos1 = doi_jucatori_jos;
    constexpr int sus2 = calculator_sus, jos2 = calculator_jos;
    const struct {
        int x, y, alegere;
        // clang-format off
    } cazuri[] = {
        {s, sus1, 0},       {d1, 450, 0},      {d1, jos1, 0},      {480, 470, 0},
        {s - 1, 450, -1},   {s, sus1 - 1, -1}, {d1 + 1, 450, -1},  {s, jos1 + 1, -1},
        {500, 540, -1},     {s, sus2, 1},      {d2, jos2, 1},      {s, jos2, 1},
        {d2 + 1, 600, -1},  {s, jos2 + 1, -1}, {s, sus2 - 1, -1},  {s - 1, 600, -1},
        {0, 0, -1},
    };
    // clang-format on
    for (const auto& c : cazuri)
        EXPECT_EQ(regiune_meniu(c.x, c.y), c.alegere) << c.x << "," << c.y;
}

TEST_F(Pointer, TheMenuWaitsPastIgnoredPressesEchoingEachOnce) {
    // One press is pending at a time, so pushed together the second would replace the first: the
    // choice comes only once the echo of the first press shows that the menu has taken it.
    // Standard output goes to a pipe, read as the menu writes it.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
    std::string echoed;
    std::thread reader([&] {
        char c;
        while (::read(pipe_fds[0], &c, 1) == 1) {
            echoed += c;
            if (c == '\n' && std::count(echoed.begin(), echoed.end(), '\n') == 1)
                kit_hooks::press(alegeri_stinga, calculator_jos);
        }
    });
    kit_hooks::press(500, 540); // between the choices
    const int mod_ales = afisare_meniu();
    std::fflush(stdout);
    ::dup2(saved_stdout, STDOUT_FILENO); // the pipe's last writer goes: the reader sees its end
    ::close(saved_stdout);
    reader.join();
    ::close(pipe_fds[0]);
    EXPECT_EQ(mod_ales, 1);
    EXPECT_EQ(echoed, echo(500, 540) + echo(alegeri_stinga, calculator_jos));
}

TEST_F(Pointer, TheMenuAnswersOverABlackWindowWithoutItsPicture) {
    // The tests run where there is no background.jpg.
    kit_hooks::press(doi_jucatori_dreapta, 450);
    testing::internal::CaptureStdout();
    EXPECT_EQ(afisare_meniu(), 0);
    testing::internal::GetCapturedStdout();
    for (auto p : kit_hooks::pixels())
        ASSERT_EQ(p, 0u);
}

} // namespace
