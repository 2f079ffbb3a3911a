#pragma once
// The process environment the report's tests run in. Every test program run
// starts in the New York time zone (a zone with an offset and summer time, so
// that "local midnight" is visibly not UTC), with no locale variables (en_US
// formatting) and no proxy. LocaleVariables lets one test name a locale.
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

// Sets locale variables for one scope; on leaving, every locale variable is
// unset again.
class LocaleVariables {
  public:
    explicit LocaleVariables(std::initializer_list<std::pair<const char*, const char*>> values) {
        clear();
        for (const auto& [name, value] : values)
            setenv(name, value, 1);
    }
    ~LocaleVariables() { clear(); }
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;

    static void clear() {
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"})
            unsetenv(name);
    }
};
