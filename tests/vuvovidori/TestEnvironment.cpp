#include "tests/vuvovidori/TestEnvironment.h"

namespace {

// Runs before main, so before ICU first reads the default time zone.
const bool environmentReady = [] {
    setenv("TZ", "America/New_York", 1);
    LocaleVariables::clear();
    // The fake range server is on loopback; a proxy from the caller's
    // environment must not stand in between.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"}) {
        unsetenv(name);
    }
    return true;
}();

}  // namespace
