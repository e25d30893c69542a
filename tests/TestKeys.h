// The BIOS key words (scan code high, character low) the tests type: kKeyX
// is the capital letter, kKeyLowerX the small one, kKey0 .. kKey9 the digit
// keys of the main block. One set for every test, so a key's case shows
// wherever it is typed.
#pragma once

#include <cstdint>

namespace test_keys {

// US layout, as the simulated keyboard and pc::ScanCodeForChar use it.
constexpr uint16_t kKeyA = 0x1E41;
constexpr uint16_t kKeyB = 0x3042;
constexpr uint16_t kKeyC = 0x2E43;
constexpr uint16_t kKeyD = 0x2044;
constexpr uint16_t kKeyE = 0x1245;
constexpr uint16_t kKeyF = 0x2146;
constexpr uint16_t kKeyG = 0x2247;
constexpr uint16_t kKeyH = 0x2348;
constexpr uint16_t kKeyI = 0x1749;
constexpr uint16_t kKeyJ = 0x244A;
constexpr uint16_t kKeyK = 0x254B;
constexpr uint16_t kKeyL = 0x264C;
constexpr uint16_t kKeyM = 0x324D;
constexpr uint16_t kKeyN = 0x314E;
constexpr uint16_t kKeyO = 0x184F;
constexpr uint16_t kKeyP = 0x1950;
constexpr uint16_t kKeyQ = 0x1051;
constexpr uint16_t kKeyR = 0x1352;
constexpr uint16_t kKeyS = 0x1F53;
constexpr uint16_t kKeyT = 0x1454;
constexpr uint16_t kKeyU = 0x1655;
constexpr uint16_t kKeyV = 0x2F56;
constexpr uint16_t kKeyW = 0x1157;
constexpr uint16_t kKeyX = 0x2D58;
constexpr uint16_t kKeyY = 0x1559;
constexpr uint16_t kKeyZ = 0x2C5A;

constexpr uint16_t kKeyLowerA = 0x1E61;
constexpr uint16_t kKeyLowerB = 0x3062;
constexpr uint16_t kKeyLowerC = 0x2E63;
constexpr uint16_t kKeyLowerD = 0x2064;
constexpr uint16_t kKeyLowerE = 0x1265;
constexpr uint16_t kKeyLowerF = 0x2166;
constexpr uint16_t kKeyLowerG = 0x2267;
constexpr uint16_t kKeyLowerH = 0x2368;
constexpr uint16_t kKeyLowerI = 0x1769;
constexpr uint16_t kKeyLowerJ = 0x246A;
constexpr uint16_t kKeyLowerK = 0x256B;
constexpr uint16_t kKeyLowerL = 0x266C;
constexpr uint16_t kKeyLowerM = 0x326D;
constexpr uint16_t kKeyLowerN = 0x316E;
constexpr uint16_t kKeyLowerO = 0x186F;
constexpr uint16_t kKeyLowerP = 0x1970;
constexpr uint16_t kKeyLowerQ = 0x1071;
constexpr uint16_t kKeyLowerR = 0x1372;
constexpr uint16_t kKeyLowerS = 0x1F73;
constexpr uint16_t kKeyLowerT = 0x1474;
constexpr uint16_t kKeyLowerU = 0x1675;
constexpr uint16_t kKeyLowerV = 0x2F76;
constexpr uint16_t kKeyLowerW = 0x1177;
constexpr uint16_t kKeyLowerX = 0x2D78;
constexpr uint16_t kKeyLowerY = 0x1579;
constexpr uint16_t kKeyLowerZ = 0x2C7A;

constexpr uint16_t kKey0 = 0x0B30;
constexpr uint16_t kKey1 = 0x0231;
constexpr uint16_t kKey2 = 0x0332;
constexpr uint16_t kKey3 = 0x0433;
constexpr uint16_t kKey4 = 0x0534;
constexpr uint16_t kKey5 = 0x0635;
constexpr uint16_t kKey6 = 0x0736;
constexpr uint16_t kKey7 = 0x0837;
constexpr uint16_t kKey8 = 0x0938;
constexpr uint16_t kKey9 = 0x0A39;
// Ctrl with S: S's scan code, the control character.
constexpr uint16_t kKeyCtrlS = 0x1F13;

}  // namespace test_keys
