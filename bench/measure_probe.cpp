// measure_probe: the timed half of bench/measure.sh. In an X server of its own, through the
// end-to-end harness, it starts the game, plays scripted sessions with XTEST and prints the table
// of figures that measure.sh shows:
//
//   - process start until the menu picture is on screen (a pixel inside the upper choice, read
//     as fast as the server answers);
//   - press until its echo line is read from the game's standard output: presses in the menu at
//     a spot that starts nothing, presses in the game window off the grid, and the moves of a won
//     two-player game; each press is released once echoed and the next comes SPACING_MS later,
//     so the game has gone idle in between; a press with no echo within 1 s is counted as lost;
//   - the "two players" press until the grid is on screen, and the final key until the process
//     has ended (with its exit status);
//   - CPU use over CPU_S idle seconds in the menu, in a two-player game waiting for a press and
//     in the final key wait, in one run (the first that gets through all three): ns on CPU from
//     /proc/<pid>/task/*/schedstat, utime+stime ticks from /proc/<pid>/stat, context switches
//     (wake-ups) from the threads' status, and Xvfb's CPU meanwhile;
//   - CPU per press, in that run: the game's CPU across PRESS_CPU ignored presses one every
//     PRESS_CPU_SPACING_MS, less the idle rate of the same state, per press;
//   - peak memory as /usr/bin/time -v reports it for the whole game, with VmRSS and the threads
//     at the final key wait;
//   - yardsticks: bare_x11, a plain Xlib window, for the start-up and the presses, once; and
//     bare_sdl, the least the game must do to show its menu through SDL2 and libjpeg-turbo, for
//     the start-up, once a run, before the game in odd runs and after it in even ones.
//
// Every program starts under /usr/bin/time -v, so each start costs the same fork and exec.
// Usage: measure_probe GAME [GAME...], several games (builds to compare) taking turns within each
// run, a table each. The knobs come from the environment: RUNS=5 MENU_PRESSES=20
// GAME_PRESSES=10 SPACING_MS=150 CPU_S=5 PRESS_CPU=10 PRESS_CPU_SPACING_MS=500. The exit status
// is 0 unless the set-up fails; what goes wrong in a run is listed under the table.

#include "e2e_harness.h"
#include "geometry.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Ms;

int knob(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

const int kRuns = std::max(1, knob("RUNS", 5));
const int kMenuPresses = knob("MENU_PRESSES", 20);
const int kGamePresses = knob("GAME_PRESSES", 10);
const int kSpacingMs = knob("SPACING_MS", 150);
const int kCpuS = knob("CPU_S", 5);
const int kPressCpu = knob("PRESS_CPU", 10);
const int kPressCpuSpacingMs = knob("PRESS_CPU_SPACING_MS", 500);

// ---- Where it looks and presses ------------------------------------------------------------

struct Point {
    int x, y;
};

// Inside the upper choice of the menu, which is not black once the menu picture shows; in the
// game window inside a cell of the grid's bottom row, black, beside a grid line.
constexpr Point kProbe{(alegeri_stinga + doi_jucatori_dreapta) / 2, doi_jucatori_sus + 50};
constexpr Point kGridLine{grila_stinga + latura, kProbe.y};
static_assert(kProbe.y <= doi_jucatori_jos && kProbe.x > kGridLine.x &&
              kProbe.x < grila_stinga + 2 * latura && kProbe.y > grila_sus + 2 * latura &&
              kProbe.y < grila_jos);
// A spot in the menu that starts nothing, and one in the game window off the grid.
constexpr Point kMenuSpot{100, 100};
constexpr Point kOffGrid{100, 700};
static_assert(kMenuSpot.x < alegeri_stinga && kOffGrid.x < grila_stinga &&
              kOffGrid.y < inaltime_fereastra);

// The middle of a square, 1 to 9 row by row.
Point middle(int square) {
    return {grila_stinga + latura * ((square - 1) % 3) + latura / 2,
            grila_sus + latura * ((square - 1) / 3) + latura / 2};
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void sleep_ms(long long ms) {
    if (ms > 0) std::this_thread::sleep_for(Ms(ms));
}

std::string format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// ---- Under Wine ----------------------------------------------------------------------------

// With --wine, every program (the game's .exe, the bare yardstick's) is started by that loader,
// in the Wine prefix of WINEPREFIX, whose wineserver runs for as long as the probe does.
struct Wine {
    std::string loader;   // /usr/lib/wine/wine64; empty: programs run as they are
    std::string prefix;   // WINEPREFIX
    pid_t server = -1;    // its wineserver
    std::string bare_exe; // the bare-SDL2 yardstick built for Windows
};
Wine wine;

// ---- /proc ---------------------------------------------------------------------------------

// The number after `key` in a file of such lines (/proc status, time's report), or -1.
long long status_field(const fs::path& file, const std::string& key) {
    std::ifstream f(file);
    for (std::string l; std::getline(f, l);)
        if (l.starts_with(key)) return std::atoll(l.c_str() + key.size());
    return -1;
}

// A process's CPU, all threads: ns on a CPU, utime+stime ticks (ended threads included), and
// voluntary and involuntary context switches, a count of wake-ups.
struct Cpu {
    long long ns = 0, ticks = 0, switches = 0;
};

Cpu cpu_of(pid_t pid) {
    Cpu c;
    if (pid <= 0) return c;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc / "stat");
    std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields 14 and 15, counted after the name, which may hold spaces.
    if (const auto close = s.rfind(')'); close != std::string::npos) {
        std::istringstream rest(s.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i < 14 && rest >> field; ++i) {
        }
        if (rest >> utime >> stime) c.ticks = utime + stime;
    }
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream sched(task.path() / "schedstat");
        long long ns = 0;
        if (sched >> ns) c.ns += ns;
        for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"})
            c.switches += std::max(0LL, status_field(task.path() / "status", key));
    }
    return c;
}

// The process whose parent is `parent`, or -1.
pid_t child_of(pid_t parent) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = s.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(s.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) return std::stoi(name);
    }
    return -1;
}

// Every process started in the Wine prefix (the game, wineserver, and Wine's own services.exe,
// explorer.exe and the rest), found by the WINEPREFIX they were started with.
std::vector<pid_t> wine_processes() {
    std::vector<pid_t> pids;
    if (wine.prefix.empty()) return pids;
    const std::string mark = "WINEPREFIX=" + wine.prefix;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream env(e.path() / "environ");
        for (std::string v; std::getline(env, v, '\0');)
            if (v == mark) {
                pids.push_back(std::stoi(name));
                break;
            }
    }
    return pids;
}

// ---- A program under /usr/bin/time -v --------------------------------------------------------

class Program {
  public:
    // Starts `path` with `args` in a fresh directory holding the menu picture; time's report
    // goes to `report`.
    bool start(const e2e::XServer& x, const std::string& path, std::vector<std::string> args,
               const fs::path& report) {
        report_ = report;
        args.insert(args.begin(), path);
        if (!wine.loader.empty()) {
            args.insert(args.begin(), wine.loader);
            // The one before may have just ended: its windows and, unless something else of the
            // prefix still runs, Wine's own processes wind down first.
            sleep_ms(1000);
        }
        args.insert(args.begin(), {"-v", "-o", report.string()});
        return game_.start(x.display_name(),
                           e2e::Game::Launch{.binary = "/usr/bin/time", .args = args});
    }
    Clock::time_point started() const { return game_.started(); }
    e2e::Game& io() { return game_; } // its standard output, its exit and its stderr

    // The program itself, time's child; found once it is up.
    pid_t pid() {
        for (int i = 0; pid_ <= 0 && i < 1000 && alive(); ++i) {
            pid_ = child_of(game_.pid());
            if (pid_ <= 0) sleep_ms(1);
        }
        return pid_;
    }
    bool alive() { return !game_.wait_exit(0ms); }
    // Only while time still runs: until time has reaped it, the program's number is its own.
    void kill() {
        if (alive() && pid() > 0) ::kill(pid_, SIGKILL);
        game_.wait_exit(5s);
    }
    // "Maximum resident set size" from time's report, once the program has ended.
    std::optional<long long> peak_kb() const {
        const long long kb = status_field(report_, "\tMaximum resident set size (kbytes): ");
        return kb >= 0 ? std::optional(kb) : std::nullopt;
    }

  private:
    e2e::Game game_;
    fs::path report_;
    pid_t pid_ = -1;
};

// Polls as fast as the server answers until the screen at `at` is not black; its colour then.
std::optional<std::uint32_t> wait_nonblack(e2e::XServer& x, Program& p, Point at, Ms limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (const std::uint32_t c = x.pixel(at.x, at.y)) return c;
        if (!p.alive()) break;
    }
    return std::nullopt;
}

// ---- One session of the game ---------------------------------------------------------------

struct IdleCpu {
    double wall_ns, game_ns, ticks, switches, xvfb_ns;
    double server_ns = 0, others_ns = 0; // under Wine: wineserver, Wine's other processes
};
// Under Wine, beside the game's: the bare yardstick's, waiting in SDL_WaitEvent, and Wine's alone
// with no program of ours running, what any program's figures stand on.
std::optional<IdleCpu> bare_idle, wine_alone;

IdleCpu measure_wine_alone(int seconds) {
    std::map<pid_t, long long> others;
    for (pid_t o : wine_processes())
        if (o != wine.server) others[o] = -cpu_of(o).ns;
    const Cpu w0 = cpu_of(wine.server);
    const auto t0 = Clock::now();
    sleep_ms(seconds * 1000LL);
    const auto t1 = Clock::now();
    const Cpu w1 = cpu_of(wine.server);
    double others_ns = 0;
    for (const auto& [o, minus_ns] : others)
        if (const long long ns = cpu_of(o).ns; ns > 0) others_ns += double(ns + minus_ns);
    return {std::chrono::duration<double, std::nano>(t1 - t0).count(), 0, 0, 0, 0,
            double(w1.ns - w0.ns), others_ns};
}

struct PressCpu {
    double wall_ns, game_ns;
    int presses;
};

struct Session {
    std::optional<double> startup_ms, select_ms, switch_ms, exit_ms;
    std::string pixel, exit_status;
    std::map<std::string, std::vector<double>> press_ms; // by phase
    std::map<std::string, int> lost;                     // by phase
    std::map<std::string, IdleCpu> cpu;                  // by state
    std::map<std::string, PressCpu> press_cpu;           // by state
    std::optional<long long> peak_kb, rss_kb, threads;
    std::vector<std::string> seen; // whatever was unexpected, in order
};

class Probe {
  public:
    Probe(e2e::XServer& x, fs::path scratch) : x_(x), scratch_(std::move(scratch)) {}

    Session game(const std::string& binary, int cpu_s);
    // bare_x11's start until the probe pixel shows, then `presses` presses at kMenuSpot.
    Session plain_client(int presses);
    std::optional<double> yardstick(Program& p, const char* path, Session& s);
    // Where a program's windows have their drawing area's top left on the screen, from one start
    // of it that is not timed; (0, 0) with no window manager on Linux. Nothing, with the reason
    // in `why`, when its window did not show.
    std::optional<Point> find_origin(const std::string& path, bool yardstick, std::string& why);
    void set_origin(Point origin) { origin_ = origin; }
    void idle_cpu(Program& p, Session& s, const std::string& state, int seconds);

  private:
    // The screen at a point of the program's drawing area, and the pointer put there.
    Point on_screen(Point at) const { return {origin_.x + at.x, origin_.y + at.y}; }
    std::uint32_t pixel(Point at) { return x_.pixel(on_screen(at).x, on_screen(at).y); }
    void move(Point at) { x_.move(on_screen(at).x, on_screen(at).y); }

    std::optional<double> press(Program& p, Session& s, const char* phase, Point at,
                                Clock::time_point* pressed_at = nullptr);
    void press_cpu(Program& p, Session& s, const std::string& state, Point at);
    bool wait_grid(Program& p, Ms limit);

    e2e::XServer& x_;
    fs::path scratch_;
    int started_ = 0;
    Point origin_{0, 0};
};

// Presses the left button at `at`, where the pointer already is, waits for the echo line and
// releases. The time from the press to its echo, or nothing when none came within 1 s.
std::optional<double> Probe::press(Program& p, Session& s, const char* phase, Point at,
                                   Clock::time_point* pressed_at) {
    const auto t0 = Clock::now();
    x_.hold(on_screen(at).x, on_screen(at).y);
    if (pressed_at) *pressed_at = t0;
    std::optional<double> ms;
    for (;;) {
        const auto l = p.io().line(1s);
        if (!l) {
            ++s.lost[phase];
            s.seen.push_back(format("lost %s %d %d", phase, at.x, at.y));
            break;
        }
        int ex = 0, ey = 0;
        if (std::sscanf(l->c_str(), "The mouse was clicked at: x=%d y=%d", &ex, &ey) == 2) {
            ms = ms_since(t0);
            if (ex != at.x || ey != at.y)
                s.seen.push_back(
                    format("note press at (%d,%d) echoed as (%d,%d)", at.x, at.y, ex, ey));
            break;
        }
        s.seen.push_back("note other output on stdout: " + l->substr(0, 200));
    }
    x_.release();
    return ms;
}

void Probe::idle_cpu(Program& p, Session& s, const std::string& state, int seconds) {
    if (seconds <= 0 || !p.alive()) return;
    // Under Wine the other processes of the prefix, those there at both ends of the wait.
    std::map<pid_t, long long> others;
    for (pid_t o : wine_processes())
        if (o != p.pid() && o != wine.server) others[o] = -cpu_of(o).ns;
    const Cpu g0 = cpu_of(p.pid()), x0 = cpu_of(x_.pid()), w0 = cpu_of(wine.server);
    const auto t0 = Clock::now();
    sleep_ms(seconds * 1000LL);
    const auto t1 = Clock::now();
    const Cpu g1 = cpu_of(p.pid()), x1 = cpu_of(x_.pid()), w1 = cpu_of(wine.server);
    double others_ns = 0;
    for (const auto& [o, minus_ns] : others)
        if (const long long ns = cpu_of(o).ns; ns > 0) others_ns += double(ns + minus_ns);
    if (!p.alive()) return;
    s.cpu[state] = {std::chrono::duration<double, std::nano>(t1 - t0).count(),
                    double(g1.ns - g0.ns),
                    double(g1.ticks - g0.ticks),
                    double(g1.switches - g0.switches),
                    double(x1.ns - x0.ns),
                    double(w1.ns - w0.ns),
                    others_ns};
}

// The game's CPU across presses at `at`, one every kPressCpuSpacingMs from the first, each
// released once echoed; the table takes off the idle rate of the same state.
void Probe::press_cpu(Program& p, Session& s, const std::string& state, Point at) {
    if (kPressCpu <= 0 || !p.alive()) return;
    const std::string phase = "cpu_" + state;
    move(at);
    sleep_ms(kPressCpuSpacingMs);
    const Cpu g0 = cpu_of(p.pid());
    const auto t0 = Clock::now();
    for (int i = 0; i < kPressCpu && p.alive(); ++i) {
        press(p, s, phase.c_str(), at);
        sleep_ms(
            std::chrono::duration_cast<Ms>(t0 + Ms(kPressCpuSpacingMs) * (i + 1) - Clock::now())
                .count());
    }
    const auto t1 = Clock::now();
    const Cpu g1 = cpu_of(p.pid());
    if (!p.alive()) return;
    s.press_cpu[state] = {std::chrono::duration<double, std::nano>(t1 - t0).count(),
                          double(g1.ns - g0.ns), kPressCpu};
}

// Until the game window's grid shows: inside a cell black, on the grid line beside it not.
bool Probe::wait_grid(Program& p, Ms limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pixel(kProbe) == 0 && pixel(kGridLine) != 0)
            return true;
        if (!p.alive()) break;
    }
    return false;
}

Session Probe::game(const std::string& binary, int cpu_s) {
    Session s;
    Program p;
    auto fail = [&](const std::string& why) {
        s.seen.push_back("error " + why);
        p.kill();
        return s;
    };
    auto still_running = [&, noted = false]() mutable {
        if (p.alive()) return true;
        if (!noted)
            s.seen.push_back(
                format("note game ended early with status %d", p.io().wait_exit(0ms).value_or(-1)));
        noted = true;
        return false;
    };
    // The pointer waits over the window's place before it opens (focus follows it).
    move(kMenuSpot);
    if (!p.start(x_, binary, {}, scratch_ / format("time%d.txt", ++started_)))
        return fail("cannot start the game: " + p.io().error());

    // 1. Start until the menu picture is on screen.
    const auto shown = wait_nonblack(x_, p, on_screen(kProbe), 10s);
    if (!shown) return fail("the menu picture did not show within 10 s");
    s.startup_ms = ms_since(p.started());
    s.pixel = format("#%06x", *shown);
    if (p.pid() <= 0) return fail("the game's process was not found");

    // 2. Presses in the menu at a spot that starts nothing: each is echoed and ignored.
    sleep_ms(kSpacingMs);
    for (int i = 0; i < kMenuPresses && still_running(); ++i) {
        if (const auto ms = press(p, s, "menu", kMenuSpot)) s.press_ms["menu"].push_back(*ms);
        sleep_ms(kSpacingMs);
    }
    idle_cpu(p, s, "menu", cpu_s);
    if (cpu_s > 0) press_cpu(p, s, "menu", kMenuSpot);

    // 3. "Two players", then the game window's grid.
    move(kProbe);
    sleep_ms(kSpacingMs);
    Clock::time_point selected;
    auto ms = press(p, s, "select", kProbe, &selected);
    for (int tries = 1; !ms && tries < 3 && still_running(); ++tries) {
        sleep_ms(kSpacingMs);
        ms = press(p, s, "select", kProbe, &selected);
    }
    if (!ms) return fail("the two-player press was not echoed (3 tries)");
    s.select_ms = *ms;
    move(kOffGrid); // off the grid, still over the window
    if (!wait_grid(p, 5s)) return fail("the grid did not show within 5 s of the two-player press");
    s.switch_ms = ms_since(selected);

    // 4. Presses in the game window off the grid: echoed, no move.
    sleep_ms(kSpacingMs);
    for (int i = 0; i < kGamePresses && still_running(); ++i) {
        if (const auto got = press(p, s, "game", kOffGrid)) s.press_ms["game"].push_back(*got);
        sleep_ms(kSpacingMs);
    }
    idle_cpu(p, s, "game", cpu_s);
    if (cpu_s > 0) press_cpu(p, s, "game", kOffGrid);

    // 5. A won game: the first player takes the top row, the second two squares below it. A move
    // whose press is lost is pressed again, up to three tries, so the game still ends.
    for (int square : {1, 4, 2, 5, 3}) {
        const Point at = middle(square);
        move(at);
        std::optional<double> got;
        for (int tries = 0; tries < 3 && !got && still_running(); ++tries) {
            sleep_ms(kSpacingMs);
            got = press(p, s, "move", at);
        }
        if (got) s.press_ms["move"].push_back(*got);
    }
    move(kOffGrid);
    sleep_ms(kSpacingMs);
    if (!still_running()) return fail("the game ended before the final key");

    // 6. The final key wait: memory and CPU, then a key and the time until the process is gone.
    const fs::path status = "/proc/" + std::to_string(p.pid()) + "/status";
    s.rss_kb = status_field(status, "VmRSS:");
    s.threads = status_field(status, "Threads:");
    idle_cpu(p, s, "final", cpu_s);
    if (!still_running()) return fail("the game ended before the final key");
    // A pidfd becomes readable the moment the process has ended.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, p.pid(), 0));
    const auto key = Clock::now();
    x_.type_key();
    pollfd e{ended, POLLIN, 0};
    const bool gone = ended >= 0 && ::poll(&e, 1, 3000) > 0;
    const double exit_ms = ms_since(key);
    if (ended >= 0) ::close(ended);
    if (const auto st = p.io().wait_exit(1s); gone && st) {
        s.exit_ms = exit_ms;
        // time answers for a program ended by a signal with 128 and its number.
        s.exit_status = *st > 128 ? format("signal%d", *st - 128) : std::to_string(*st);
        s.peak_kb = p.peak_kb();
    } else {
        s.seen.push_back("note the game was still running 3 s after the final key");
        p.kill();
    }
    for (const auto& l : p.io().rest())
        s.seen.push_back("note other output on stdout: " + l.substr(0, 200));
    std::istringstream err(p.io().stderr_text());
    for (std::string l; std::getline(err, l);)
        s.seen.push_back("game stderr: " + l);
    return s;
}

// Starts a yardstick with the game's window size and times it until the probe pixel shows;
// nothing, with the reason in `seen`, when it did not show.
std::optional<double> Probe::yardstick(Program& p, const char* path, Session& s) {
    move(kMenuSpot);
    if (!p.start(x_, path, {std::to_string(latime_fereastra), std::to_string(inaltime_fereastra)},
                 scratch_ / format("time%d.txt", ++started_))) {
        s.seen.push_back(format("error cannot start %s: %s", path, p.io().error().c_str()));
        return std::nullopt;
    }
    const bool shown = wait_nonblack(x_, p, on_screen(kProbe), 10s).has_value();
    const double ms = ms_since(p.started());
    if (shown) return ms;
    s.seen.push_back(format("error %s showed nothing within 10 s", path));
    p.kill();
    return std::nullopt;
}

Session Probe::plain_client(int presses) {
    Session s;
    Program p;
    s.startup_ms = yardstick(p, XSI0_BARE_X11, s);
    sleep_ms(kSpacingMs);
    for (int i = 0; s.startup_ms && i < presses && p.alive(); ++i) {
        if (const auto ms = press(p, s, "base", kMenuSpot)) s.press_ms["base"].push_back(*ms);
        sleep_ms(kSpacingMs);
    }
    p.kill();
    return s;
}

std::optional<Point> Probe::find_origin(const std::string& path, bool yardstick,
                                        std::string& why) {
    Program p;
    std::vector<std::string> args;
    if (yardstick) args = {std::to_string(latime_fereastra), std::to_string(inaltime_fereastra)};
    x_.move(kMenuSpot.x, kMenuSpot.y);
    if (!p.start(x_, path, args, scratch_ / format("time%d.txt", ++started_))) {
        why = "cannot start " + path + ": " + p.io().error();
        return std::nullopt;
    }
    // The window is placed (by the program, then its frame by the window manager) as it maps;
    // its place is taken once it has kept it a while.
    std::optional<Point> at;
    if (const auto w = x_.wait_window(0, 20s)) {
        std::optional<e2e::XServer::Geometry> last;
        for (int steady = 0; steady < 10 && p.alive(); sleep_ms(50)) {
            const auto place = x_.placement(*w);
            if (!place) break;
            steady = last && *last == place->window ? steady + 1 : 0;
            last = place->window;
        }
        if (last) at = Point{last->x, last->y};
    }
    if (!at) why = path + " showed no window titled \"Windows BGI\" within 20 s";
    p.kill();
    return at;
}

// ---- The table -----------------------------------------------------------------------------

struct Stats {
    std::string median = "n/a", min = "n/a", max = "n/a";
    std::size_t n = 0;
    std::optional<double> median_value;
};

Stats stats(std::vector<double> v) {
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median_value = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.median = format("%.2f", *s.median_value);
    s.min = format("%.2f", v.front());
    s.max = format("%.2f", v.back());
    return s;
}

void row(const std::string& figure, const std::string& median, const std::string& min,
         const std::string& max, const std::string& unit, const std::string& n,
         const std::string& notes) {
    std::printf("%-44s %10s %10s %10s  %-6s %4s  %s\n", figure.c_str(), median.c_str(), min.c_str(),
                max.c_str(), unit.c_str(), n.c_str(), notes.c_str());
}

void row(const std::string& figure, const Stats& s, const std::string& unit,
         const std::string& notes) {
    row(figure, s.median, s.min, s.max, unit, std::to_string(s.n), notes);
}

template <class Get> std::vector<double> over(const std::vector<Session>& runs, Get get) {
    std::vector<double> v;
    for (const Session& s : runs)
        if (const std::optional<double> x = get(s)) v.push_back(*x);
    return v;
}

std::vector<double> presses(const std::vector<Session>& runs, const std::string& phase) {
    std::vector<double> v;
    for (const Session& s : runs)
        if (const auto it = s.press_ms.find(phase); it != s.press_ms.end())
            v.insert(v.end(), it->second.begin(), it->second.end());
    return v;
}

std::string lost(const std::vector<Session>& runs, const std::string& phase) {
    int n = 0;
    for (const Session& s : runs)
        if (const auto it = s.lost.find(phase); it != s.lost.end()) n += it->second;
    return "lost: " + std::to_string(n);
}

void print_table(const std::vector<Session>& runs, const Session& plain,
                 const std::vector<double>& plain_starts,
                 const std::vector<std::optional<double>>& bare, const std::string& bare_note,
                 int cpu_run) {
    row("figure", "median", "min", "max", "unit", "n", "notes");
    row("--------------------------------------------", "------", "------", "------", "------",
        "----", "-----");

    const Stats start = stats(over(runs, [](const Session& s) { return s.startup_ms; }));
    const char* bare_label = wine.loader.empty() ? "  yardstick: bare SDL2 + turbojpeg picture"
                                                 : "  yardstick: bare SDL2 + libjpeg (Windows)";
    std::string notes = "runs: ";
    std::set<std::string> pixels;
    for (const Session& s : runs) {
        if (s.startup_ms) notes += format("%.1f ", *s.startup_ms);
        if (!s.pixel.empty()) pixels.insert(s.pixel);
    }
    notes += "pixel ";
    for (const auto& p : pixels)
        notes += p + " ";
    row("start -> menu picture on screen", start, "ms", notes);

    std::vector<double> plain_start;
    if (plain.startup_ms) plain_start.push_back(*plain.startup_ms);
    plain_start.insert(plain_start.end(), plain_starts.begin(), plain_starts.end());
    const Stats plain_stats = stats(plain_start);
    row("  yardstick: plain Xlib window on screen", plain_stats, "ms",
        plain_start.size() > 1
            ? format("one start a run, beside the game's; game/plain %.2f (medians)",
                     start.median_value && plain_stats.median_value
                         ? *start.median_value / *plain_stats.median_value
                         : 0.0)
            : std::string("one run"));

    if (bare_note.empty()) {
        std::vector<double> b, paired;
        for (std::size_t r = 0; r < bare.size(); ++r) {
            if (!bare[r]) continue;
            b.push_back(*bare[r]);
            if (runs[r].startup_ms && *bare[r] > 0)
                paired.push_back(*runs[r].startup_ms / *bare[r]);
        }
        const Stats bs = stats(b), ps = stats(paired);
        const std::string ratio = start.median_value && bs.median_value && *bs.median_value > 0
                                      ? format("%.2f", *start.median_value / *bs.median_value)
                                      : "n/a";
        row(bare_label, bs, "ms",
            "game/bare " + ratio +
                "; run by run (each game start over the bare start next to it, median) " +
                ps.median + "; interleaved with the runs");
    } else {
        row(bare_label, "n/a", "", "", "", "", bare_note);
    }

    row("menu press (ignored spot) -> echo", stats(presses(runs, "menu")), "ms",
        lost(runs, "menu"));
    row("  yardstick: plain Xlib client press -> echo", stats(presses({plain}, "base")), "ms",
        lost({plain}, "base") + "; blocks in XNextEvent");
    row("menu \"two players\" press -> echo",
        stats(over(runs, [](const Session& s) { return s.select_ms; })), "ms",
        lost(runs, "select"));
    row("menu \"two players\" press -> grid on screen",
        stats(over(runs, [](const Session& s) { return s.switch_ms; })), "ms", "");
    row("game window press (off the grid) -> echo", stats(presses(runs, "game")), "ms",
        lost(runs, "game"));
    row("game move press (free cell) -> echo", stats(presses(runs, "move")), "ms",
        lost(runs, "move"));

    std::map<std::string, int> statuses;
    for (const Session& s : runs)
        if (s.exit_ms) ++statuses[s.exit_status];
    notes = "exit status: ";
    for (const auto& [status, n] : statuses)
        notes += status + " x" + std::to_string(n) + " ";
    row("final key -> process ended", stats(over(runs, [](const Session& s) { return s.exit_ms; })),
        "ms", notes);

    notes = "VmRSS ";
    std::set<long long> threads;
    for (const Session& s : runs) {
        if (s.rss_kb) notes += format("%.1f ", *s.rss_kb / 1024.0);
        if (s.threads) threads.insert(*s.threads);
    }
    notes += "MiB at the final key wait; threads ";
    for (long long t : threads)
        notes += std::to_string(t) + " ";
    row("peak memory (/usr/bin/time -v), whole game",
        stats(over(runs,
                   [](const Session& s) -> std::optional<double> {
                       if (!s.peak_kb) return std::nullopt;
                       return *s.peak_kb / 1024.0;
                   })),
        "MiB", notes);

    std::printf("\n%-44s %10s %10s %10s %10s %12s",
                format("CPU over %d s idle (run %s)", kCpuS,
                       cpu_run ? std::to_string(cpu_run).c_str() : "none")
                    .c_str(),
                "game %", "(ticks) %", "wakeups/s", "Xvfb %", "ms/press");
    const bool on_wine = !wine.loader.empty();
    if (on_wine) std::printf(" %12s %14s %12s", "wineserver %", "game+server %", "Wine rest %");
    std::printf("\n%-44s %10s %10s %10s %10s %12s", "--------------------------------------------",
                "------", "------", "------", "------", "--------");
    if (on_wine) std::printf(" %12s %14s %12s", "------", "------", "------");
    std::printf("\n");
    const long tck = ::sysconf(_SC_CLK_TCK);
    auto idle_row = [&](const char* label, const IdleCpu& i, const std::string& per) {
        const double w = i.wall_ns / 1e9;
        std::printf("%-44s %10.3f %10.2f %10.1f %10.3f %12s", label, i.game_ns / i.wall_ns * 100,
                    i.ticks / double(tck) / w * 100, i.switches / w, i.xvfb_ns / i.wall_ns * 100,
                    per.c_str());
        if (on_wine)
            std::printf(" %12.3f %14.3f %12.3f", i.server_ns / i.wall_ns * 100,
                        (i.game_ns + i.server_ns) / i.wall_ns * 100, i.others_ns / i.wall_ns * 100);
        std::printf("\n");
    };
    const Session& c = runs[cpu_run ? cpu_run - 1 : 0];
    for (const auto& [state, label] :
         {std::pair<std::string, const char*>{"menu", "menu, waiting for a press"},
          {"game", "two-player game, waiting for a press"},
          {"final", "after the win, waiting for a key"}}) {
        const auto idle = c.cpu.find(state);
        if (idle == c.cpu.end()) {
            std::printf("%-44s %10s\n", label, "n/a");
            continue;
        }
        const IdleCpu& i = idle->second;
        std::string per = "n/a";
        if (const auto p = c.press_cpu.find(state); p != c.press_cpu.end() && p->second.presses)
            per = format("%.3f", (p->second.game_ns - i.game_ns / i.wall_ns * p->second.wall_ns) /
                                     p->second.presses / 1e6);
        idle_row(label, i, per);
    }
    if (on_wine) {
        if (bare_idle) idle_row("  bare yardstick, waiting in SDL_WaitEvent", *bare_idle, "n/a");
        if (wine_alone) {
            const IdleCpu& i = *wine_alone;
            std::printf("%-44s %10s %10s %10s %10s %12s %12.3f %14s %12.3f\n",
                        "  no program: Wine's own alone", "", "", "", "", "",
                        i.server_ns / i.wall_ns * 100, "", i.others_ns / i.wall_ns * 100);
        }
    }
    std::printf("(%% of one core; game %% from schedstat ns over all threads, ticks %% from "
                "utime+stime at 1/%ld s; wakeups = context switches; ms/press: CPU across %d "
                "presses %d ms apart less the idle rate, per press)\n",
                tck, kPressCpu, kPressCpuSpacingMs);
    if (on_wine)
        std::printf("(under Wine: the game %% is its own process's; wineserver's beside it, and the "
                    "rest of the prefix's processes, services.exe, explorer.exe and the others, "
                    "those there through the whole wait)\n");
}

// What goes on the report after the tables: the machine's load, and whatever was unexpected.
void print_end(const Session& plain, const std::vector<Session>& runs) {
    std::ifstream load("/proc/loadavg");
    std::string a, b, c;
    load >> a >> b >> c;
    std::printf("\nload average %s %s %s at the end (other work on the machine shows as spread in "
                "the timings)\n",
                a.c_str(), b.c_str(), c.c_str());
    std::vector<std::string> seen;
    for (const auto& l : plain.seen)
        seen.push_back("yardstick: " + l);
    for (std::size_t r = 0; r < runs.size(); ++r)
        for (const auto& l : runs[r].seen)
            seen.push_back(format("run %zu: ", r + 1) + l);
    if (!seen.empty()) std::printf("\nseen during the runs:\n");
    for (std::size_t i = 0; i < seen.size() && i < 40; ++i)
        std::printf("%s\n", seen[i].c_str());
}

void say(const std::string& what) {
    std::fprintf(stderr, "measure: %s\n", what.c_str());
}

// The time reports, removed however the probe ends.
struct Scratch {
    fs::path dir;
    ~Scratch() {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
};

} // namespace

int main(int argc, char** argv) {
    // The Windows build's options: the loader, the prefix's wineserver and the yardstick built
    // for Windows, and the X display to use.
    int first = 1, display = -1;
    for (; first + 1 < argc && std::string_view(argv[first]).starts_with("--"); first += 2) {
        const std::string_view option = argv[first];
        const char* value = argv[first + 1];
        if (option == "--wine") wine.loader = value;
        else if (option == "--wineserver") wine.server = std::atoi(value);
        else if (option == "--bare") wine.bare_exe = fs::absolute(value);
        else if (option == "--display") display = std::atoi(value);
        else first = argc; // unknown: the usage
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: measure_probe [--display N] [--wine LOADER --wineserver PID "
                             "--bare BARE.exe] GAME [GAME...]\n");
        return 64;
    }
    if (!wine.loader.empty()) {
        const char* prefix = std::getenv("WINEPREFIX");
        if (!prefix || !*prefix || wine.server <= 0 || wine.bare_exe.empty()) {
            say("--wine needs WINEPREFIX, --wineserver and --bare");
            return 64;
        }
        wine.prefix = prefix;
    }
    std::vector<std::string> binaries;
    for (int i = first; i < argc; ++i) {
        binaries.push_back(fs::absolute(argv[i]));
        if (::access(binaries.back().c_str(), wine.loader.empty() ? X_OK : R_OK) != 0) {
            say("not an executable file: " + binaries.back());
            return 1;
        }
    }
    if (::access("/usr/bin/time", X_OK) != 0) {
        say("/usr/bin/time is missing (Debian package time)");
        return 1;
    }
    std::string dir = (fs::temp_directory_path() / "xsi0-measure-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        say("cannot make a folder in " + fs::temp_directory_path().string());
        return 1;
    }
    const Scratch scratch{dir};
    e2e::XServer x;
    if (!x.start(1280, 1024, display)) {
        say("cannot start the X server: " + x.error());
        return 1;
    }
    // Wine's windows take their frames from the X window manager: openbox, as in the tests.
    e2e::WindowManager wm;
    if (!wine.loader.empty() && !wm.start(x.display_name())) {
        say("cannot start openbox: " + wm.error());
        return 1;
    }
    const auto info = x.info();
    const int r = info.release;
    std::printf("Xvfb     %s %d.%d.%d (VendorRelease %d), display %s %dx%dx%d\n",
                info.vendor.c_str(), r / 100000 % 100, r / 1000 % 100, r % 1000, r,
                x.display_name().c_str(), info.width, info.height, info.depth);
    std::printf("runs     %d sessions; %d menu + %d game-window presses + 5 moves each, %d ms "
                "apart; CPU over %d s per state and over %d presses %d ms apart in one run\n\n",
                kRuns, kMenuPresses, kGamePresses, kSpacingMs, kCpuS, kPressCpu,
                kPressCpuSpacingMs);
    if (!wine.loader.empty())
        std::printf("wine     %s, WINEPREFIX %s, wineserver %d kept running; under openbox\n\n",
                    wine.loader.c_str(), wine.prefix.c_str(), wine.server);

    Probe probe(x, scratch.dir);
    const std::string bare_path = wine.loader.empty() ? XSI0_BARE_SDL : wine.bare_exe;
    std::string bare_note =
        !bare_path.empty() ? "" : "skipped: built without libturbojpeg (libturbojpeg0-dev)";
    // The plain Xlib window is a Linux program: no yardstick for a Windows build.
    Session plain;
    if (wine.loader.empty()) {
        say("yardstick client");
        plain = probe.plain_client(kMenuPresses);
    }
    // Where each program's drawing area is on the screen: under a window manager, within its
    // frame, which the program places.
    Point bare_origin{0, 0};
    std::vector<Point> origins(binaries.size(), Point{0, 0});
    if (!wine.loader.empty()) {
        std::string why;
        for (std::size_t g = 0; g < binaries.size(); ++g) {
            say("where the windows of " + binaries[g] + " are");
            const auto at = probe.find_origin(binaries[g], false, why);
            if (!at) {
                say(why);
                return 1;
            }
            origins[g] = *at;
            std::printf("origin   %s: drawing area at (%d, %d)\n", binaries[g].c_str(), at->x,
                        at->y);
        }
        if (bare_note.empty()) {
            say("where the bare yardstick's window is");
            if (const auto at = probe.find_origin(bare_path, true, why)) {
                bare_origin = *at;
                std::printf("origin   %s: drawing area at (%d, %d)\n\n", bare_path.c_str(),
                            at->x, at->y);
            } else {
                bare_note = "skipped: " + why;
            }
        }
    }
    if (!bare_note.empty()) say("bare-SDL2 yardstick " + bare_note);
    if (!wine.loader.empty() && kCpuS > 0) {
        say("Wine's own CPU with no program of ours");
        sleep_ms(1000);
        wine_alone = measure_wine_alone(kCpuS);
    }
    // One start of the bare-SDL2 yardstick; a failure is said, not fatal.
    auto bare_start = [&](int run) -> std::optional<double> {
        if (!bare_note.empty()) return std::nullopt;
        Program p;
        Session s;
        probe.set_origin(bare_origin);
        const auto ms = probe.yardstick(p, bare_path.c_str(), s);
        if (ms && !wine.loader.empty() && !bare_idle) {
            probe.idle_cpu(p, s, "bare", kCpuS);
            if (s.cpu.count("bare")) bare_idle = s.cpu["bare"];
        }
        p.kill();
        if (!ms)
            say(format("the bare-SDL2 yardstick failed in run %d: %s", run, s.seen.back().c_str()));
        return ms;
    };

    // Several games (builds to compare) take turns within each run, beside the same yardsticks;
    // with more than one, the plain Xlib window also starts once a run.
    const std::size_t games = binaries.size();
    std::vector<std::vector<Session>> runs(games);
    std::vector<std::optional<double>> bare(kRuns);
    std::vector<double> plain_starts;
    std::vector<int> cpu_run(games, 0); // the first run that got through all three states
    for (int run = 1; run <= kRuns; ++run) {
        say(format("run %d/%d", run, kRuns));
        // The bare start before the game in odd runs and after it in even ones, so a drift in
        // the machine's load falls on both alike.
        if (run % 2 == 1) bare[run - 1] = bare_start(run);
        if (games > 1 && wine.loader.empty())
            if (const auto ms = probe.plain_client(0).startup_ms) plain_starts.push_back(*ms);
        for (std::size_t g = 0; g < games; ++g) {
            const std::size_t turn = (g + static_cast<std::size_t>(run)) % games; // each first by turns
            probe.set_origin(origins[turn]);
            runs[turn].push_back(probe.game(binaries[turn], cpu_run[turn] ? 0 : kCpuS));
            if (!cpu_run[turn] && runs[turn].back().cpu.count("final")) cpu_run[turn] = run;
        }
        if (run % 2 == 0) bare[run - 1] = bare_start(run);
    }
    for (std::size_t g = 0; g < games; ++g) {
        if (games > 1) std::printf("%sgame %zu: %s\n", g ? "\n" : "", g + 1, binaries[g].c_str());
        print_table(runs[g], plain, plain_starts, bare, bare_note, cpu_run[g]);
    }
    std::vector<Session> all;
    for (const auto& r : runs)
        all.insert(all.end(), r.begin(), r.end());
    print_end(plain, all);
    return 0;
}
