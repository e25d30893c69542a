// BIOS key words (scan code high, character low) the program compares with.
#pragma once

#include <cstdint>

namespace pc::keys {

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kKeypadEnter = 0xE00D;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kCtrlBackspace = 0x0E7F;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kPgUp = 0x4900;
constexpr uint16_t kPgDn = 0x5100;
constexpr uint16_t kHome = 0x4700;
constexpr uint16_t kEnd = 0x4F00;
constexpr uint16_t kIns = 0x5200;
constexpr uint16_t kDel = 0x5300;
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kF2 = 0x3C00;
constexpr uint16_t kF3 = 0x3D00;
constexpr uint16_t kF4 = 0x3E00;
constexpr uint16_t kF5 = 0x3F00;
constexpr uint16_t kF6 = 0x4000;
constexpr uint16_t kF7 = 0x4100;
constexpr uint16_t kF8 = 0x4200;
constexpr uint16_t kF9 = 0x4300;
constexpr uint16_t kF10 = 0x4400;
// Mouse events carry this key word (InputEvent).
constexpr uint16_t kMouse = 0xFFFF;

constexpr uint8_t ScanOf(uint16_t keyWord) { return static_cast<uint8_t>(keyWord >> 8); }
constexpr uint8_t CharOf(uint16_t keyWord) { return static_cast<uint8_t>(keyWord & 0xFF); }

}  // namespace pc::keys

namespace pc {

// The scan code the keyboard sends for a typed ASCII character (US layout),
// 0 if none.
uint8_t ScanCodeForChar(uint8_t ch);

}  // namespace pc

// Keyboard scan codes (US layout) the program tests keys by.
namespace pc::scan {

constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScan1 = 0x02;
constexpr uint8_t kScan2 = 0x03;
constexpr uint8_t kScanQ = 0x10;
constexpr uint8_t kScanR = 0x13;
constexpr uint8_t kScanT = 0x14;
constexpr uint8_t kScanI = 0x17;
constexpr uint8_t kScanO = 0x18;
constexpr uint8_t kScanP = 0x19;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanS = 0x1F;
constexpr uint8_t kScanD = 0x20;
constexpr uint8_t kScanH = 0x23;
constexpr uint8_t kScanL = 0x26;
constexpr uint8_t kScanC = 0x2E;
constexpr uint8_t kScanB = 0x30;
constexpr uint8_t kScanN = 0x31;
constexpr uint8_t kScanY = 0x15;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF10 = 0x44;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanDown = 0x50;
// The numeric keypad's 1 and 2 (End and Down Arrow) serve as the timers' 1 and 2.
constexpr uint8_t kScanKeypad1 = 0x4F;
constexpr uint8_t kScanKeypad2 = kScanDown;
constexpr uint8_t kScanPgDn = 0x51;

}  // namespace pc::scan
