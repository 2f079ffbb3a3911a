// palisor's command line as a user meets it: help, wrong usage, failures.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "HostHarness.h"

namespace {

// Every command the help must describe; a command missing here goes unchecked by the help test.
const char* const commands[] = {"init",    "serve",   "list",   "import",       "export",
                                "share",   "receive", "report", "agent-access", "settings",
                                "trash",   "restore", "passwd", "strengthen",   "rename",
                                "status",  "unlock",  "lock",   "approve",      "deny",
                                "clients", "revoke",  "code",   "new-code"};

TEST(PalisorCommandLine, HelpExplainsEveryCommand) {
    TestHome home;
    RunResult overview = palisor(home, {"--help"});
    EXPECT_EQ(overview.status, 0);
    for (std::string command : commands) {
        // Matching "\n  " plus the command plus a space finds it only as its own entry at the
        // start of an indented overview line.
        EXPECT_NE(overview.out.find("\n  " + command + " "), std::string::npos) << command;
        RunResult one = palisor(home, {command, "--help"});
        EXPECT_EQ(one.status, 0) << command;
        // rfind with position 0 is a starts-with test: each command's help must begin with its own
        // usage line.
        EXPECT_EQ(one.out.rfind("Usage: palisor " + command, 0), 0u) << one.out;
        EXPECT_NE(one.out.find("--password-stdin"), std::string::npos) << command;
    }
}

// Each case is a usage error: status 2, nothing on standard output and exactly one line on
// standard error, beginning with the program name. 4294967296 is one more than the largest 32-bit
// unsigned value, and 70000 is above the highest port, 65535.
TEST(PalisorCommandLine, WrongUsageIsOneLineWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list", "--bogus"},
        {"list", "extra"},
        {"list", "--vault"},
        {"init", "--iterations", "0"},
        {"init", "--iterations", "4294967296"},
        {"init", "--name", "A", "--name", "B"},
        {"import"},
        {"export"},
        {"export", "--csv", "--json"},
        {"share", "GitHub"},
        {"share", "GitHub", "--out", "f", "--expires-in", "soon"},
        {"agent-access", "GitHub", "maybe"},
        {"settings", "autoLockMinutes"},
        {"settings", "colour", "red"},
        {"settings", "autoLockMinutes", "-1"},
        {"settings", "travelMode", "yes please"},
        {"settings", "autofill.colour", "on"},
        {"settings", "autofill.generate", "maybe"},
        {"serve", "--disable", "robots"},
        {"serve", "--port", "70000"},
        {"strengthen"},
        {"rename"},
        {"report", "--range-api", "http://127.0.0.1:1/"},
    };
    TestHome home;  // no vault: usage is checked before anything is opened
    for (const auto& args : cases) {
        RunResult result = palisor(home, args);
        std::string shown;
        // The words joined with spaces, used only to name the case in failure messages.
        for (const std::string& word : args)
            shown += word + " ";
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.out, "") << shown;
        // Exactly one newline means the message fits on one line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("palisor", 0), 0u) << result.err;
    }
}

TEST(PalisorCommandLine, FailuresShowTheMessageWithStatusOne) {
    TestHome home;
    RunResult missing = palisor(home, {"list", "--password-stdin"}, "pw\n");
    EXPECT_EQ(missing.status, 1);
    // The message names the full vault path in the test home.
    EXPECT_NE(missing.err.find("There is no vault at " + home.vaultPath()), std::string::npos);

    // With a vault in place, the failures that follow are about the password and the input.
    initVault(home);
    RunResult wrong = palisor(home, {"list", "--password-stdin"}, "not it\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "Wrong master password or Secret Key.\n");
    EXPECT_EQ(wrong.out, "");

    // Standard input is a pipe, not a terminal: secrets come only with --password-stdin.
    RunResult noTerminal = palisor(home, {"list"}, testPassword + "\n");
    EXPECT_EQ(noTerminal.status, 1);
    EXPECT_NE(noTerminal.err.find("--password-stdin"), std::string::npos);

    // passwd reads the current password and then a new one; the input holds only one line, so
    // standard input ends first.
    RunResult noAnswer = palisor(home, {"passwd", "--password-stdin"}, testPassword + "\n");
    EXPECT_EQ(noAnswer.status, 1);
    EXPECT_EQ(noAnswer.err, "Standard input ended before the new master password was given.\n");
}

// Output that cannot be written is a failure, not a success.
TEST(PalisorCommandLine, UnwritableOutputFails) {
    TestHome home;
    // The binary's path is passed as $0 of the shell script, so it needs no quoting; /dev/full
    // makes every write fail with "No space left on device".
    RunResult full =
        run(home, "/bin/sh", {"-c", std::string("exec \"$0\" --help >/dev/full"), PALISOR_BINARY});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Could not write to standard output (No space left on device).\n");
}

TEST(PalisorCommandLine, PasswordPromptInterruptedAtTheTerminalGivesTheEchoBack) {
    TestHome home;
    initVault(home);
    Process list(home, PALISOR_BINARY, {"list"}, true);
    // With a terminal the prompt goes to standard error, and echo must be off while it waits.
    ASSERT_TRUE(list.waitFor("Master password: ", true));
    EXPECT_FALSE(list.terminalEchoes());
    list.signal(SIGINT);
    // decodeStatus reports a death by SIGINT as 128 plus the signal number; echo must be back on
    // afterwards.
    EXPECT_EQ(list.wait(), 128 + SIGINT);
    EXPECT_TRUE(list.terminalEchoes());
}

}  // namespace
