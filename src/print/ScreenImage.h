// The screen image file HX16.PRN: F6 appends a text image of the whole
// screen to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dosio/DosCalls.h"
#include "pc/Machine.h"
#include "screen/Services.h"

namespace print {

// One image: 25 lines of the 80 character bytes of a screen row (CP437,
// attributes dropped, control-range characters kept) and CR LF.
constexpr size_t kImageLineBytes = pc::kColumns + 2;
constexpr size_t kImageBytes = pc::kRows * kImageLineBytes;  // 2,050
using ScreenImage = std::array<uint8_t, kImageBytes>;

constexpr const char* kPrnFileName = "HX16.PRN";

// Copies the text of the screen into an image.
void CaptureScreenImage(pc::Machine& machine, ScreenImage& image);

// F6: appends an image of the screen to the file at prnPath, creating it
// (after the disk-space check) when it does not exist. Does nothing without
// the F6 permission or during a critical error; errors are shown by the
// checked DOS calls. Returns true when the image was written.
bool SaveScreenImage(dosio::DosIo& dos, screen::SharedFlags& flags, const char* prnPath);

}  // namespace print
