// Terminal bytes per frame: a full 80 x 25 redraw of a screen like the
// program's main screen, and a frame in which one 13-character number
// changes (target: under 100 bytes), in each colour mode. The byte counts
// are reported as the counters "bytes"; the times are those of Present.
// Each run fails unless a terminal fed the bytes shows the frame named: the
// screen's texts after the redraw, the new number after the change.
#include <benchmark/benchmark.h>

#include <string>

#include "TerminalScreen.h"
#include "pc/linux/Presenter.h"

namespace {

using pc::Cell;
using pc::FrameState;
using pc::linux_machine::ColourMode;
using pc::linux_machine::Presenter;
using pc::linux_machine::PresenterOptions;

void Put(FrameState& f, int row, int column, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
        f.cells[static_cast<size_t>(row * pc::kColumns + column) + i] = Cell{static_cast<uint8_t>(text[i]), attr};
    }
}

// A left menu panel, a right panel with a framed box, Command Bars with
// half-block shadows and a timer display: the mix of colours and box
// characters the program draws.
FrameState MainScreen() {
    FrameState f;
    for (int i = 0; i < 256; ++i) f.dac[static_cast<size_t>(i)] = pc::DefaultDac(static_cast<uint8_t>(i));
    f.cursorRow = 25;
    for (int r = 0; r < pc::kRows; ++r) {
        for (int c = 0; c < pc::kColumns; ++c) {
            f.cells[static_cast<size_t>(r * pc::kColumns + c)] = Cell{' ', static_cast<uint8_t>(c <= 20 ? 0x1F : 0x71)};
        }
    }
    Put(f, 0, 0, std::string(80, '\xCD'), 0x1E);
    Put(f, 1, 22, "   Computer Chronograph                 12:34:56 PM", 0x4F);
    const char* items[] = {"  Time        ", "  Calibrate   ", "  Up Timer    ", "  Down Timer  ", "  Lap Timer   ",
                           "  Game/Split  ", "  Dates       ", "  About       ", "  Quit        "};
    for (int i = 0; i < 9; ++i) Put(f, 3 + 2 * i, 3, items[i], static_cast<uint8_t>(i == 2 ? 0x4E : 0x1E));
    Put(f, 4, 30, "\xC9" + std::string(40, '\xCD') + "\xBB", 0x1F);
    for (int r = 5; r < 15; ++r) Put(f, r, 30, "\xBA" + std::string(40, ' ') + "\xBA", 0x1F);
    Put(f, 15, 30, "\xC8" + std::string(40, '\xCD') + "\xBC", 0x1F);
    Put(f, 7, 34, "Event 1 Elapsed:", 0x1E);
    Put(f, 7, 52, "0:00:00.0000", 0x1F);
    for (int b = 0; b < 4; ++b) {
        const int column = 24 + b * 14;
        Put(f, 21, column, "  Start  ", 0x2F);
        Put(f, 21, column + 9, "\xDC", 0x70);
        Put(f, 22, column + 1, std::string(9, '\xDF'), 0x70);
    }
    return f;
}

void FullRedraw(benchmark::State& state, ColourMode mode) {
    const FrameState frame = MainScreen();
    Presenter presenter(PresenterOptions{mode, true});
    std::string out;
    for (auto _ : state) {
        presenter.Invalidate();
        out.clear();
        presenter.Present(frame, out);
        benchmark::DoNotOptimize(out.data());
    }
    TerminalScreen screen;
    screen.Feed(out);
    if (screen.Row(7).find("Event 1 Elapsed:") == std::string::npos ||
        screen.Row(7).find("0:00:00.0000") == std::string::npos || screen.Row(21).find("Start") == std::string::npos) {
        state.SkipWithError("the redraw does not show the screen");
        return;
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

void NumberChange(benchmark::State& state, ColourMode mode) {
    FrameState a = MainScreen(), b = MainScreen();
    Put(a, 7, 52, "1,234:56:07.8", 0x1F);
    Put(b, 7, 52, "1,234:56:08.9", 0x1F);
    Put(b, 7, 52, "9,876:54:32.1", 0x1F);  // all 13 characters differ but the separators
    Presenter presenter(PresenterOptions{mode, true});
    std::string out;
    presenter.Present(a, out);
    // A terminal beside the presenter: the first frame, then each change.
    TerminalScreen screen;
    screen.Feed(out);
    size_t bytes = 0;
    bool flip = false;
    std::string last;
    for (auto _ : state) {
        out.clear();
        presenter.Present(flip ? a : b, out);
        bytes = out.size();
        flip = !flip;
        benchmark::DoNotOptimize(out.data());
        if (last.empty()) last = out;
    }
    screen.Feed(last);
    if (screen.Row(7).find("9,876:54:32.1") == std::string::npos ||
        screen.Row(7).find("Event 1 Elapsed:") == std::string::npos) {
        state.SkipWithError("the change does not show the new number beside the unchanged text");
        return;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(FullRedraw, truecolour, ColourMode::TrueColour);
BENCHMARK_CAPTURE(FullRedraw, palette256, ColourMode::Palette256);
BENCHMARK_CAPTURE(FullRedraw, basic16, ColourMode::Basic16);
BENCHMARK_CAPTURE(NumberChange, truecolour, ColourMode::TrueColour);
BENCHMARK_CAPTURE(NumberChange, palette256, ColourMode::Palette256);
BENCHMARK_CAPTURE(NumberChange, basic16, ColourMode::Basic16);

}  // namespace

BENCHMARK_MAIN();
