// The installed program, from a staging install of this build: its options, and its menu picture
// found from an empty working directory, in an X server of its own.

#include "e2e_harness.h"
#include "geometry.h"
#include "graphics.h"
#include "hooks/hooks.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::kSize;
using e2e::Pixels;
using namespace std::chrono_literals;

constexpr e2e::Ms kWait = 10s; // reached only when a test fails

std::uint32_t at(const Pixels& s, int x, int y) {
    return s[static_cast<std::size_t>(y) * kSize + x];
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(x_.start()) << x_.error(); }

    void TearDown() override {
        if (HasFailure() && game_)
            std::fprintf(stderr, "game stderr:\n%s\n", game_->stderr_text().c_str());
    }

    // Runs the installed program from an empty directory, its standard output on a pipe or, when
    // named, on that file.
    void run(const std::vector<std::string>& args = {}, const std::string& stdout_file = {}) {
        game_ = std::make_unique<e2e::Game>();
        ASSERT_TRUE(
            game_->start(x_.display_name(), e2e::Game::Launch{.picture = false,
                                                              .binary = XSI0_INSTALLED_BINARY,
                                                              .args = args,
                                                              .stdout_file = stdout_file}))
            << game_->error();
    }

    e2e::XServer x_;
    std::unique_ptr<e2e::Game> game_;
};

// ---- Options: answered on the right stream with the right status, and no window opened --------

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;              // the start of standard output
    const char* err;              // the start of standard error
    const char* stdout_file = ""; // where standard output goes instead of the pipe, if anywhere
};

class InstalledOptions : public Installed, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(InstalledOptions, AnswerWithoutAWindow) {
    const OptionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(run(c.args, c.stdout_file));
    const auto status = game_->wait_exit(kWait);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, c.status);
    std::string out;
    for (const auto& l : game_->rest())
        out += l + "\n";
    const std::string err = game_->stderr_text();
    EXPECT_TRUE(out.starts_with(c.out)) << out;
    EXPECT_TRUE(err.starts_with(c.err)) << err;
    if (c.status != 0) {
        EXPECT_EQ(out, "");
        // One line, naming what it did not understand or why the answer did not arrive.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        // Braced: GoogleTest's EXPECT is an if-else of its own, which GCC warns of.
        if (c.status == 2) {
            EXPECT_NE(err.find("'" + c.args.back() + "'"), std::string::npos) << err;
        }
    } else {
        EXPECT_EQ(err, "");
    }
    EXPECT_EQ(x_.mapped(), std::vector<e2e::WindowId>{}) << "a window was shown";
}

const OptionCase kOptionCases[] = {
    {"Help", {"--help"}, 0, "Usage: xsi0 [--help | --version]\n", ""},
    {"Version", {"--version"}, 0, "xsi0 " XSI0_VERSION "\n", ""},
    // Both understood: the first answers.
    {"VersionThenHelp", {"--version", "--help"}, 0, "xsi0 " XSI0_VERSION "\n", ""},
    {"Unknown", {"--bogus"}, 2, "", "xsi0: "},
    {"ShortHelp", {"-h"}, 2, "", "xsi0: "},
    {"VersionWithValue", {"--version=1"}, 2, "", "xsi0: "},
    {"Empty", {""}, 2, "", "xsi0: "},
    // An argument not understood anywhere refuses the whole line.
    {"HelpThenUnknown", {"--help", "extra"}, 2, "", "xsi0: "},
    // An answer that cannot be written is a failure, not a silent success.
    {"HelpToAFullDevice", {"--help"}, 1, "", "xsi0: write error: ", "/dev/full"},
    {"VersionToAFullDevice", {"--version"}, 1, "", "xsi0: write error: ", "/dev/full"},
};

INSTANTIATE_TEST_SUITE_P(, InstalledOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The menu picture, installed ---------------------------------------------------------------

TEST_F(Installed, FromAnEmptyDirectoryTheMenuShowsTheInstalledPictureAndAChoiceWorks) {
    // What the menu should show: the picture of the source tree, drawn with the kit offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 1); // this process only; the game gets the X server
    initwindow(kSize, kSize, "expected", 0, 0, false, false);
    readimagefile(XSI0_BACKGROUND, 0, 0, imagine_dreapta, imagine_jos);
    const Pixels expected = kit_hooks::pixels();
    closegraph(ALL_WINDOWS);

    ASSERT_NO_FATAL_FAILURE(run());
    const auto menu = x_.wait_window(0, kWait);
    ASSERT_TRUE(menu) << "no menu window";
    // Once a press is echoed the menu waits for input, so its picture is on the screen.
    x_.click(100, 900);
    ASSERT_EQ(game_->line(kWait), "The mouse was clicked at: x=100 y=900");
    Pixels seen;
    if (!e2e::eventually([&] { return (seen = x_.screen()) == expected; }, kWait))
        ADD_FAILURE() << "the menu is not the picture of the source tree; "
                      << e2e::keep_failure_picture(seen, "Installed.menu");
    // The choices are visible: not black inside either of them.
    EXPECT_NE(at(seen, 480, 467), 0u);
    EXPECT_NE(at(seen, 480, 610), 0u);

    x_.click(480, 467); // "Doi jucatori"
    ASSERT_EQ(game_->line(kWait), "The mouse was clicked at: x=480 y=467");
    const auto game_window = x_.wait_window(*menu, kWait);
    ASSERT_TRUE(game_window) << "no game window after the press on the first choice";
    x_.close(*game_window);
    EXPECT_EQ(game_->wait_exit(kWait), 0);
}

// ---- The desktop entry -------------------------------------------------------------------------

// The keys of the staged desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry() {
    std::ifstream f(XSI0_DESKTOP_ENTRY);
    std::map<std::string, std::string> keys;
    bool in_group = false;
    for (std::string line; std::getline(f, line);) {
        if (line.starts_with("[")) in_group = line == "[Desktop Entry]";
        const auto eq = line.find('=');
        if (in_group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Docks and task bars find the launcher of an X11 window by its class, which the entry's
// StartupWMClass names; on Wayland by its app_id, the entry's own name. Both are the same.
TEST_F(Installed, TheWindowsClassIsTheOneItsDesktopEntryNames) {
    const auto entry = desktop_entry();
    ASSERT_EQ(entry.count("StartupWMClass"), 1u) << "the desktop entry has no StartupWMClass";
    EXPECT_EQ(entry.at("StartupWMClass"), std::filesystem::path(XSI0_DESKTOP_ENTRY).stem());
    ASSERT_NO_FATAL_FAILURE(run());
    const auto menu = x_.wait_window(0, kWait);
    ASSERT_TRUE(menu) << "no menu window";
    EXPECT_EQ(x_.window_class(*menu), entry.at("StartupWMClass"));
    x_.close(*menu);
    EXPECT_EQ(game_->wait_exit(kWait), 0);
}

// The menu of the installed program started in `folder`, compared with `picture` drawn with the
// kit here; then closed.
void expect_menu_from(e2e::XServer& x, const std::string& folder, const char* picture) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1); // this process only; the game gets the X server
    initwindow(kSize, kSize, "expected", 0, 0, false, false);
    readimagefile(picture, 0, 0, 1000, 800);
    const Pixels expected = kit_hooks::pixels();
    closegraph(ALL_WINDOWS);

    e2e::Game game;
    ASSERT_TRUE(game.start(x.display_name(), e2e::Game::Launch{.picture = false,
                                                                .binary = XSI0_INSTALLED_BINARY,
                                                                .cwd = folder}))
        << game.error();
    const auto menu = x.wait_window(0, kWait);
    ASSERT_TRUE(menu) << "no menu window";
    x.click(100, 900);
    ASSERT_EQ(game.line(kWait), "The mouse was clicked at: x=100 y=900");
    EXPECT_TRUE(e2e::eventually([&] { return x.screen() == expected; }, kWait))
        << "the menu started in " << folder << " is not " << picture;
    x.close(*menu);
    EXPECT_EQ(game.wait_exit(kWait), 0);
}

// Launched from the desktop, the game starts in the entry's Path, the installed data folder,
// and shows its own menu even for a user whose home folder holds a background.jpg (a wallpaper);
// started from a terminal in that folder, it shows that picture, as it always has.
TEST_F(Installed, ADesktopLaunchShowsTheGamesOwnMenuWhateverFolderTheUserIsIn) {
    const auto entry = desktop_entry();
    ASSERT_EQ(entry.count("Path"), 1u) << "the desktop entry has no Path";
    EXPECT_EQ(entry.at("Exec"), "xsi0");
    const std::string data = XSI0_STAGE + entry.at("Path"); // where a launcher starts it
    ASSERT_TRUE(std::filesystem::exists(data + "/background.jpg")) << data;

    // The home folder's picture: one colour, saved as BMP, which the kit reads whatever its name.
    std::string home = (std::filesystem::temp_directory_path() / "xsi0-home-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(home.data()));
    const std::string wallpaper = home + "/background.jpg";
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(s);
    SDL_FillRect(s, nullptr, 0xFFC03020);
    EXPECT_EQ(SDL_SaveBMP(s, wallpaper.c_str()), 0);
    SDL_FreeSurface(s);

    EXPECT_NO_FATAL_FAILURE(expect_menu_from(x_, data, XSI0_BACKGROUND));
    EXPECT_NO_FATAL_FAILURE(expect_menu_from(x_, home, wallpaper.c_str()));
    std::filesystem::remove_all(home);
}

} // namespace
