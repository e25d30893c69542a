// Environment variables set or unset for one test and put back after it,
// so that a test that depends on the locale or the time zone says which
// one, whatever the user running the suite has set (an ordinary user's
// `su -` gives the POSIX locale and no TZ).
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace test_environment {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // A UTF-8 locale for everything the program reads from the environment.
    static constexpr const char* kUtf8Locale = "C.UTF-8";

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->value) {
                ::setenv(it->name.c_str(), it->value->c_str(), 1);
            } else {
                ::unsetenv(it->name.c_str());
            }
        }
        ::tzset();
        // Code under test may have taken the locale from the environment
        // (setlocale(LC_ALL, "")); a program starts in the C locale.
        if (localeSet_) std::setlocale(LC_ALL, "C");
    }
    // value std::nullopt: unset.
    ScopedEnvironment& Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
        if (name == "TZ") ::tzset();
        if (name.rfind("LC_", 0) == 0 || name == "LANG") localeSet_ = true;
        return *this;
    }
    // LC_ALL names the locale, whatever LANG and the LC_ categories say.
    ScopedEnvironment& Locale(const std::string& name) { return Set("LC_ALL", name); }
    ScopedEnvironment& TimeZone(const std::string& zone) { return Set("TZ", zone); }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved_;
    bool localeSet_ = false;
};

}  // namespace test_environment
