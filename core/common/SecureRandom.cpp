/*
 * Fills buffers from getrandom, looping until every byte is written. bytes and next64 are thin
 * wrappers around fill.
 */
#include "core/common/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SecureRandom {

void fill(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // getrandom may write fewer bytes than asked, so the rest are requested on the next pass.
        ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            // A call interrupted by a signal is simply repeated.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "palisor: the system's secure random source failed: %s\n",
                         std::strerror(errno));
            std::abort();
        }
        out += got;
        count -= size_t(got);
    }
}

std::string bytes(std::size_t count) {
    std::string result(count, '\0');
    fill(result.data(), count);
    return result;
}

std::uint64_t next64() {
    std::uint64_t value;
    fill(&value, sizeof value);
    return value;
}

}  // namespace SecureRandom
