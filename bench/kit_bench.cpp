// What the game loop costs the kit on every pass, and what loading the menu picture costs.
// Run from an optimised build: build-bench/bench/kit_bench (see README).

#include "drawing/canvas.h"
#include "geometry.h"
#include "graphics.h"
#include "hooks/hooks.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The kit calls of a pass of the game's loop before the first move, as afiseaza_tabla and
// scrie_turn make them: the empty board's nine outlines and the turn message.
void grid_and_status_line() {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rectangle(grila_stinga + latura * j, grila_sus + latura * i,
                      grila_stinga + latura * (j + 1), grila_sus + latura * (i + 1));
    settextstyle(8, 0, 3);
    outtextxy(mesaj_stinga, mesaj_sus, "Este randul jucatorului 1");
}

void UnchangedRedraw(benchmark::State& state) {
    initwindow(latime_fereastra, inaltime_fereastra);
    grid_and_status_line();
    ismouseclick(WM_LBUTTONDOWN); // shown once; from here on nothing changes
    const auto presents = kit_hooks::presents();
    for (auto _ : state)
        grid_and_status_line();
    state.counters["presents"] = static_cast<double>(kit_hooks::presents() - presents);
    closegraph();
}
BENCHMARK(UnchangedRedraw);

// Drawing onto a fresh window; with `Arg(1)` also polling once, which shows the result.
void FirstDraw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        closegraph();
        initwindow(latime_fereastra, inaltime_fereastra);
        state.ResumeTiming();
        grid_and_status_line();
        if (state.range(0)) ismouseclick(WM_LBUTTONDOWN);
    }
    closegraph();
}
BENCHMARK(FirstDraw)->Arg(0)->Arg(1);

void MenuPicture(benchmark::State& state) {
    initwindow(latime_fereastra, inaltime_fereastra);
    for (auto _ : state)
        readimagefile(XSI0_MENU_PICTURE, 0, 0, imagine_dreapta, imagine_jos);
    closegraph();
}
BENCHMARK(MenuPicture)->Unit(benchmark::kMillisecond);

// Hostile pictures from the fuzz seeds: a refusal must come quickly, however much the file claims.
void HostilePicture(benchmark::State& state, const char* seed) {
    const std::string path = std::string(XSI0_FUZZ_SEEDS) + "/" + seed;
    initwindow(latime_fereastra, inaltime_fereastra);
    for (auto _ : state)
        readimagefile(path.c_str(), 0, 0, imagine_dreapta, imagine_jos);
    closegraph();
}
BENCHMARK_CAPTURE(HostilePicture, scan_bomb, "hidden-scan-bomb-7000x7000.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HostilePicture, claims_60000x60000, "huge-60000x60000.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HostilePicture, claims_100000x100000, "huge-100000x100000.png")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HostilePicture, over_budget_progressive, "over-budget-progressive-5100x5100.jpg")
    ->Unit(benchmark::kMillisecond);

// Shapes reaching far off a small canvas: the cost must follow the canvas, not the shape.
void HugeLine(benchmark::State& state) {
    kit::Canvas canvas(100, 100);
    for (auto _ : state) {
        canvas.line(INT_MIN, 0, INT_MAX, 1, kit::kWhite);
        canvas.line(INT_MAX, INT_MIN, 40, 60, kit::kWhite);
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(HugeLine);

void HugeCircle(benchmark::State& state) {
    kit::Canvas canvas(100, 100);
    for (auto _ : state) {
        canvas.circle(50, 50, 1000000000, kit::kWhite);
        canvas.circle(50, 1000000050, 1000000000, kit::kWhite); // its top arc crosses
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(HugeCircle);

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    kit_hooks::idle_waits(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
