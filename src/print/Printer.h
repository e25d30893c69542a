// Printing on LPT1. Every character goes through the BIOS printer service
// after the printer's status has been found ready; a printer that is not
// ready holds the job in the Printer Error Reporting System (PERS) until the
// user retries with the printer ready again or cancels. Also here: the
// deferred Print Screen, printing the screen image file (F7), and the pieces
// every print job shares: the progress box with its Quit bar, the
// per-character stop check and the page pause.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dosio/DosCalls.h"
#include "pc/Machine.h"
#include "print/ScreenImage.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace print {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;

constexpr uint16_t kPrinterErrorHelpTopic = 12;

// A print job polls the input before every character, but takes a pass of
// the input wait (one that never waits: the job goes out as fast as the
// port takes it) only when a key is waiting, the left button is down, or
// this many characters have gone out since the last pass.
constexpr uint16_t kPollInterval = 256;

// Screen codes below 20h are not sent as they are: the arrows print as
// > < U D, every other control code as a blank.
uint8_t PrintableChar(uint8_t screenCode);

// None of time-out, I/O error and out of paper, and at least one of
// selected, acknowledge and not busy.
bool PrinterReady(uint8_t status);

// The PERS conditions, the first that applies wins.
enum class PrinterCondition : int8_t {
    None = -1,  // the printer is taken as ready
    Timeout = 0,
    IoError = 1,
    NotSelected = 2,
    OutOfPaper = 3,
    Busy = 4,
};
PrinterCondition ConditionOf(uint8_t status);
// The condition's message and its column in the PERS box.
const char* ConditionMessage(PrinterCondition condition);
uint8_t ConditionColumn(PrinterCondition condition);

// The result of CheckPrinterStatus: the PERS choice, or ready (no box shown).
enum class PersChoice : uint16_t { Retry = 0, Cancel = 1, Ready = 0xFFFF };

class Printer {
public:
    Printer(pc::Machine& machine, screen::Input& input, dosio::DosIo& dos);
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Redraws the Time screen's gauges after the PERS box closed over them.
    void SetGaugeRedraw(std::function<void()> redraw) { redrawGauges_ = std::move(redraw); }
    // The path of HX16.PRN and the pause-after-each-page switch (/P).
    void Configure(const std::string& prnPath, bool pausePages);
    bool PausePages() const { return pausePages_; }

    // ---- Printer output ----
    // Sends the character once the printer is ready; false when the user
    // cancelled in the PERS. The character is sent once, never twice.
    bool PrintChar(uint8_t ch);
    // CR, then count LF; false as soon as one fails.
    bool PrintNewLines(int count);
    // Each character until the NUL, polling the input before each: Esc (or
    // the progress box's Quit bar) and the Q Hot Key end it with false.
    bool PrintString(const char* text);
    // Reads the status; when a PERS condition applies shows the PERS and
    // returns the choice, otherwise Ready.
    PersChoice CheckPrinterStatus();
    // Every print job ends with one of these. FinishJob hands the job to a
    // spooling printer; when the printer does not take it the PERS shows
    // why, Retry hands it on again and Cancel abandons it (false).
    // AbandonJob drops what a stopped or cancelled job has sent so far.
    bool FinishJob();
    void AbandonJob();

    // ---- Print Screen ----
    // The idle pass's deferred Print Screen: prints the text screen when one
    // was requested and nothing is being printed.
    void PrintScreenJob();
    // The BIOS print-screen status byte: 1 while a print screen runs.
    uint8_t BiosPrintScreenStatus() const { return biosPrintScreenStatus_; }

    // ---- Print jobs ----
    // F7: prints every image of HX16.PRN, two a page, and deletes the file
    // once all of it has been printed.
    void PrintScreenImageFile();
    // The progress box naming the current file, with its Quit bar. The
    // caller closes it with ClosePrintProgress.
    void OpenPrintProgress();
    void ClosePrintProgress();
    bool ProgressOpen() const { return progressOpen_; }
    // The Command Bar protocol on the progress box's Quit bar: a release on
    // it comes back as Esc; every other event comes back unchanged.
    screen::InputEvent PrintStopCheck(const screen::InputEvent& event);
    // "Printing Paused." with a Continue bar; only C or the bar goes on.
    void PausePrinting();

    // Box geometry (screen coordinates).
    static constexpr int kPersTop = 7, kPersLeft = 31, kPersBottom = 17, kPersRight = 70;
    static constexpr int kProgressTop = 7, kProgressLeft = 33, kProgressBottom = 17, kProgressRight = 68;
    static constexpr int kPauseTop = 14, kPauseLeft = 55, kPauseBottom = 19, kPauseRight = 76;

private:
    // Shows the PERS box for the condition and returns Retry or Cancel.
    PersChoice ShowPers(PrinterCondition condition);
    // Polls the input before a character; true when the job is to stop.
    bool StopPolled(bool enterStops);
    // One image of the buffer; false when stopped or cancelled.
    bool PrintImage(uint16_t& imageCount);
    void DrawQuitBar(bool pressed);

    pc::Machine& machine_;
    screen::Input& input_;
    screen::Screen& screen_;
    screen::SharedFlags& flags_;
    dosio::DosIo& dos_;
    std::function<void()> redrawGauges_;
    std::string prnPath_;
    bool pausePages_ = false;

    uint16_t sincePoll_ = kPollInterval;  // characters since the last pass of the wait
    uint8_t biosPrintScreenStatus_ = 0;
    std::array<uint8_t, pc::kCells> screenCopy_{};
    ScreenImage image_{};  // one image of HX16.PRN at a time

    std::array<pc::Cell, screen::SaveCells(kProgressTop, kProgressLeft, kProgressBottom, kProgressRight, true)>
        progressSave_{};
    screen::WindowRecord progressBox_;
    bool progressOpen_ = false;
    bool quitPressed_ = false;
};

}  // namespace print
