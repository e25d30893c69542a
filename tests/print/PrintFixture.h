// A simulated machine with the screen library, the checked DOS calls and the
// printer routines, a Print Screen hook that records the request as the
// program's does, and services that run the deferred Print Screen, count
// Quick Help and beeps.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DosStack.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "print/Printer.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace print_test {

constexpr const char* kPrnPath = "C:\\HX16\\HX16.PRN";
constexpr uint8_t kReady = pc::kPrinterSelected | pc::kPrinterNotBusy;

// Long enough for any job of these tests to finish in virtual time.
constexpr pc::Nanos kJobTime = pc::sim::Seconds(2000);

struct PrintServices : screen::Services {
    explicit PrintServices(screen::SharedFlags& flags) : flags_(flags) {}
    void PrintScreenCheck() override {
        if (printer != nullptr) printer->PrintScreenJob();
    }
    void QuickHelp() override {
        ++helpOpened;
        helpTopic = flags_.helpTopic;
    }
    void Beep() override {
        ++beeps;
        if (onBeep) onBeep();
    }

    print::Printer* printer = nullptr;
    std::function<void()> onBeep;  // what happens while the tones sound
    int helpOpened = 0;
    uint16_t helpTopic = 0xFFFF;
    int beeps = 0;

private:
    screen::SharedFlags& flags_;
};

// Machine: the simulated machine, or one derived from it.
template <class Machine>
class BasicPrintFixture : public ::testing::Test, protected test_stack::DosStack<Machine, PrintServices> {
protected:
    using Stack = test_stack::DosStack<Machine, PrintServices>;
    using Stack::dos;
    using Stack::flags;
    using Stack::info;
    using Stack::input;
    using Stack::m;
    using Stack::screen;
    using Stack::services;

    void SetUp() override {
        screen.DetectVideo(info, false);
        dos.CriticalErrors().Install();
        services.printer = &printer;
        printer.Configure(kPrnPath, false);
        m.SetVector(pc::kVecPrintScreen, pc::InterruptHandler{&BasicPrintFixture::PrintScreenHook, this});
    }

    static void PrintScreenHook(void* context) {
        auto* self = static_cast<BasicPrintFixture*>(context);
        if (!self->flags.printerErrorScreenUp && self->flags.notPrinting) self->flags.printScreenRequested.store(true);
    }

    pc::sim::SimPrinter& Device() { return m.PrinterDevice(); }
    const std::string& Printed() { return m.PrinterDevice().Bytes(); }

    // Runs body against the script; false when the script ran out first.
    bool Run(const std::function<void()>& body) { return m.RunUntilScriptEnd(body); }
    // Idles through the script (the input wait's idle pass runs the deferred
    // Print Screen) until it ends.
    void IdleThroughScript() {
        m.RunUntilScriptEnd([&] {
            for (;;) input.WaitInput(screen::WaitMode::Wait);
        });
    }

    // The status from now on is whatever f says, given the bytes printed so far.
    void StatusByBytesPrinted(std::function<uint8_t(size_t)> f) {
        pc::sim::SimPrinter& device = Device();
        device.SetStatusScript([&device, f = std::move(f)](uint64_t) { return f(device.Bytes().size()); });
    }
    // A plain status from now on (the script removed).
    void SetStatus(uint8_t status) {
        Device().SetStatusScript({});
        Device().SetStatus(status);
    }

    std::string Cells(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    bool PersShown() {
        return Cells(print::Printer::kPersTop + 1, print::Printer::kPersLeft + 5, 30) ==
               "Printer Error Reporting System";
    }
    std::string PersMessage() { return Cells(print::Printer::kPersTop + 5, print::Printer::kPersLeft + 1, 38); }

    print::Printer printer{m, input, dos};
};
using PrintFixture = BasicPrintFixture<pc::sim::SimMachine>;

// A screen row of text padded with blanks to 80 characters.
inline std::string Row80(const std::string& text) {
    std::string row = text.substr(0, 80);
    row.resize(80, ' ');
    return row;
}

// One image of HX16.PRN whose rows read "IMAGE n ROW r".
inline std::string Image(int n) {
    std::string image;
    for (int r = 0; r < pc::kRows; ++r) {
        image += Row80("IMAGE " + std::to_string(n) + " ROW " + std::to_string(r));
        image += "\r\n";
    }
    return image;
}

// What the printer receives for that image: CR and four LF, then each row
// with CR LF.
inline std::string PrintedImage(int n) {
    std::string out = "\r\n\n\n\n";
    for (int r = 0; r < pc::kRows; ++r)
        out += Row80("IMAGE " + std::to_string(n) + " ROW " + std::to_string(r)) + "\r\n";
    return out;
}

}  // namespace print_test
