// Presses with their echo on standard output, and the start menu.

#include "graphics.h"
#include "kit_test.h"
#include "pointer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace {

class Pointer : public ::testing::Test {
  protected:
    void SetUp() override { initwindow(1000, 1000, "Windows BGI", 0, 0, false, true); }
    void TearDown() override { closegraph(ALL_WINDOWS); }
};

TEST_F(Pointer, APressIsConsumedAndEchoedAtThePointersLatestPosition) {
    int x = -7, y = -7;
    kit_test::press(400, 120);
    testing::internal::CaptureStdout();
    obtine_coordonate(x, y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mouse was clicked at: x=400 y=120\n");
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));

    // The position is the pointer's when the press is taken, not where it was made.
    kit_test::press(10, 20);
    kit_test::motion(30, 40);
    testing::internal::CaptureStdout();
    obtine_coordonate(x, y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mouse was clicked at: x=30 y=40\n");

    // Without a pending press the values stay and the line is still written.
    testing::internal::CaptureStdout();
    obtine_coordonate(x, y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mouse was clicked at: x=30 y=40\n");
}

TEST(Menu, RegionsIncludeTheirEdges) {
    const struct {
        int x, y, alegere;
        // clang-format off
    } cazuri[] = {
        {240, 420, 0}, {720, 450, 0},  {720, 515, 0}, {480, 470, 0},  {239, 450, -1},
        {240, 419, -1}, {721, 450, -1}, {240, 516, -1}, {500, 540, -1}, {240, 560, 1},
        {719, 660, 1}, {240, 660, 1},  {720, 600, -1}, {240, 661, -1}, {240, 559, -1},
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
                kit_test::press(240, 660);
        }
    });
    kit_test::press(500, 540); // between the choices
    const int mod_ales = afisare_meniu();
    std::fflush(stdout);
    ::dup2(saved_stdout, STDOUT_FILENO); // the pipe's last writer goes: the reader sees its end
    ::close(saved_stdout);
    reader.join();
    ::close(pipe_fds[0]);
    EXPECT_EQ(mod_ales, 1);
    EXPECT_EQ(echoed, "The mouse was clicked at: x=500 y=540\n"
                      "The mouse was clicked at: x=240 y=660\n");
}

TEST_F(Pointer, TheMenuAnswersOverABlackWindowWithoutItsPicture) {
    // The tests run where there is no background.jpg.
    kit_test::press(720, 450);
    testing::internal::CaptureStdout();
    EXPECT_EQ(afisare_meniu(), 0);
    testing::internal::GetCapturedStdout();
    for (auto p : kit_test::pixels())
        ASSERT_EQ(p, 0u);
}

} // namespace
