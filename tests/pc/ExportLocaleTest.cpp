// The export's local time zone: the offset from UTC in force at a local
// date and time, by the zone's own rules (summer time included), taken
// from TZ as the C library reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "pc/linux/ExportLocale.h"

namespace {

using pc::LocalDateTime;
using pc::linux_machine::LocalUtcOffsetSeconds;

class ExportLocaleZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(ExportLocaleZone, OffsetsFollowTheZonesRules) {
    struct Case {
        const char* tz;
        LocalDateTime local;
        int32_t offset;
    };
    // POSIX rules, so that no time zone database is needed.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {1995, 7, 4, 12, 0, 1}, 7'200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {1995, 1, 4, 12, 0, 1}, 3'600},
        {"EST5EDT,M3.2.0,M11.1.0", {1995, 7, 4, 23, 59, 51}, -14'400},
        {"EST5EDT,M3.2.0,M11.1.0", {1995, 12, 31, 23, 59, 59}, -18'000},
        {"<+0530>-5:30", {2024, 2, 29, 6, 30, 0}, 19'800},
        {"UTC0", {1970, 1, 1, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        EXPECT_EQ(LocalUtcOffsetSeconds(c.local), std::optional<int32_t>(c.offset))
            << c.tz << " " << c.local.year << "-" << c.local.month << "-" << c.local.day;
    }
}

}  // namespace
