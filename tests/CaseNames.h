// Names for the rows of a case table, from a row's own label: GoogleTest
// takes only letters, digits and '_' in a name, so every other run of
// characters becomes one '_'. The CTest name is then the label, readable
// and the same in every build.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace test_names {

inline std::string FromLabel(std::string_view label) {
    std::string name;
    bool gap = false;
    for (char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (gap && !name.empty()) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// The name generator of a case table whose rows carry a `name` that is
// already a test name.
struct ByName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

}  // namespace test_names
