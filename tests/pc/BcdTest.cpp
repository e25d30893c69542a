// Packed BCD both ways, over every two-digit value, and what ToBcd keeps
// of a larger one.
#include <gtest/gtest.h>

#include "pc/Bcd.h"

namespace {

TEST(Bcd, EveryTwoDigitValueGoesThereAndBack) {
    for (unsigned v = 0; v < 100; ++v) {
        const uint8_t bcd = pc::ToBcd(v);
        EXPECT_EQ(bcd, ((v / 10) << 4) + v % 10) << v;
        EXPECT_EQ(pc::FromBcd(bcd), v) << v;
    }
    EXPECT_EQ(pc::ToBcd(1995), 0x95);  // the last two digits
    EXPECT_EQ(pc::FromBcd(0x59), 59u);
}

}  // namespace
