// The export's local time zone: the offset from UTC in force at a local
// date and time, by the zone's own rules (summer time included), taken
// from TZ as the C library reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <unistd.h>

#include "pc/linux/ExportLocale.h"

namespace {

using pc::LocalDateTime;
using pc::linux_machine::LocalUtcOffsetSeconds;
using pc::linux_machine::UseExportZone;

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

// --tz: names of the zone database, zone files and POSIX rules are taken
// and then rule the offsets; anything else is refused and leaves TZ as it
// was, where the C library would quietly have used UTC.
TEST_F(ExportLocaleZone, NamedZonesAreCheckedBeforeTheyAreUsed) {
    struct Case {
        const char* zone;
        bool known;
    };
    const Case cases[] = {
        {"UTC", true},
        {"EST5EDT,M3.2.0,M11.1.0", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"<+0530>-5:30", true},
        {"JST-9", true},
        {"Mars/Olympus_Mons", false},
        {"Europe/Berlinn", false},
        {"/etc/passwd", false},
        {"../../../etc/passwd", false},
        {"XYZ", false},  // a name without its offset, and no such zone
        {"5EDT", false},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", "UTC0", 1);
        std::string problem;
        EXPECT_EQ(UseExportZone(c.zone, problem), c.known) << c.zone;
        EXPECT_EQ(problem.empty(), c.known) << c.zone << ": " << problem;
        EXPECT_STREQ(std::getenv("TZ"), c.known ? c.zone : "UTC0") << c.zone;
    }
    if (::access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no time zone database (tzdata)";
    std::string problem;
    ASSERT_TRUE(UseExportZone("America/New_York", problem)) << problem;
    EXPECT_EQ(LocalUtcOffsetSeconds({1995, 1, 4, 9, 5, 3}), std::optional<int32_t>(-18'000));
    EXPECT_EQ(LocalUtcOffsetSeconds({1995, 7, 4, 9, 5, 3}), std::optional<int32_t>(-14'400));
    ASSERT_TRUE(UseExportZone("/usr/share/zoneinfo/Europe/Berlin", problem)) << problem;
    EXPECT_EQ(LocalUtcOffsetSeconds({1995, 7, 4, 9, 5, 3}), std::optional<int32_t>(7'200));
}

}  // namespace
