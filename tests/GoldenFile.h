// Golden files: the expected output of a test, kept beside it in golden/.
// HX16_UPDATE_GOLDEN=1 rewrites the file from the actual output (and fails,
// so a rewrite is never taken for a pass).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// The golden file `name` beside the test source `testFile` (__FILE__).
inline std::string GoldenPath(const char* testFile, const char* name) {
    const std::string here = testFile;
    return here.substr(0, here.find_last_of('/')) + "/golden/" + name;
}

inline void ExpectGoldenAt(const std::string& actual, const std::string& path) {
    if (std::getenv("HX16_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        FAIL() << "golden rewritten: " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

}  // namespace testing_support

// Compares with the golden file `name` beside the calling test's source.
#define HX_EXPECT_GOLDEN(actual, name) \
    ::testing_support::ExpectGoldenAt((actual), ::testing_support::GoldenPath(__FILE__, (name)))
