#pragma once
// A network namespace of the test program's own, so that tests which need
// psr's fixed port 7878 neither meet a running app nor another test program.
// A program that links this moves into its own namespace as it starts, before
// any thread exists, and only its loopback interface is up there. Root may do
// that; other users where the system lets them have a user namespace too.
#include <string>

namespace PrivateNetwork {
// Whether this process runs in a network namespace of its own.
bool entered();
// Why it does not, for the message of a skipped test.
std::string whyNot();
}  // namespace PrivateNetwork

// Skips the current test unless the program has its own network namespace.
#define REQUIRE_PRIVATE_NETWORK()                                                  \
    do {                                                                           \
        if (!PrivateNetwork::entered())                                            \
            GTEST_SKIP() << "needs port 7878 in a private network namespace, and " \
                         << PrivateNetwork::whyNot();                              \
    } while (false)
