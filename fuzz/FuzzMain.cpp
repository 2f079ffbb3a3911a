// The libFuzzer entry of one target: FUZZ_TARGET names the check (see
// fuzz/checks/FuzzChecks.h). A broken promise throws out of the check and
// aborts the run, which libFuzzer reports as a crash with the input kept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/checks/FuzzChecks.h"

namespace {
FuzzChecks::Target target() {
    for (const FuzzChecks::Target& t : FuzzChecks::targets())
        if (t.name == FUZZ_TARGET) return t;
    std::fprintf(stderr, "no check named %s\n", FUZZ_TARGET);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzChecks::Target check = target();
    check.check(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
