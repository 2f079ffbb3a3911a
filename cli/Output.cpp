#include "cli/Output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Output {

void line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void error(std::string_view message) {
    std::string whole(message);
    whole += '\n';
    std::string_view rest = whole;
    while (!rest.empty()) {
        ssize_t wrote = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return;
        }
        rest.remove_prefix(size_t(wrote));
    }
}

void fail(std::string_view message) {
    error(message);
    std::exit(1);
}

}  // namespace Output
