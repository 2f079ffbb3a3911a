// The psr binary as a process: its fixed port 7878 (reached in the program's
// private network namespace) and how it ends when its standard output cannot
// be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "PsrHarness.h"
#include "tests/support/PrivateNetwork.h"

TEST(PsrBinary, TalksToPort7878) {
    REQUIRE_PRIVATE_NETWORK();
    TempHome home;
    home.writeToken("tok");
    PsrResult absent = runPsrBinary(home, {"generate"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "Palisor isn't running (Connection refused). Open the app first.\n");

    ScriptedServer server([](const Received&) { return json(200, R"({"password":"s3cret"})"); },
                          7878);
    PsrResult result = runPsrBinary(home, {"generate"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "s3cret\n");
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].header("host"), "127.0.0.1:7878");
}

// Output that cannot be written is a failure; a reader that went away ends
// psr quietly, by SIGPIPE as other command-line tools end.
TEST(PsrBinary, UnwritableOutputFailsAndAClosedPipeEndsQuietly) {
    TempHome home;
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    PsrResult onFullDisk = runPsrBinary(home, {"help"}, {}, full);
    ::close(full);
    EXPECT_EQ(onFullDisk.status, 1);
    EXPECT_EQ(onFullDisk.err, "Could not write to standard output (No space left on device).\n");

    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    PsrResult closed = runPsrBinary(home, {"help"}, {}, pipe[1]);
    ::close(pipe[1]);
    EXPECT_EQ(closed.status, 128 + SIGPIPE);
    EXPECT_EQ(closed.err, "");
}
