// What "make install" lays out, from an install of this build into a
// throwaway DESTDIR: programs, manual pages, completions and the user unit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "HostHarness.h"

namespace {

// Reads the whole file through its stream buffer; a path that cannot be opened yields an empty
// string, so the later find checks fail on it rather than passing.
std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Only whether stat succeeds matters; stat follows symbolic links, so a link whose target is
// missing counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The commands "palisor --help" lists.
std::vector<std::string> palisorCommands(const TestHome& home) {
    std::vector<std::string> commands;
    std::string overview = palisor(home, {"--help"}).out;
    // A command is a lowercase word after a newline and two spaces, followed by two spaces: "\n
    // unlock  Opens…" gives "unlock". Lines indented otherwise, or whose word is followed by one
    // space, are not taken, and the first line of the output can never match.
    std::regex line("\n  ([a-z][a-z-]*)  ");
    for (auto it = std::sregex_iterator(overview.begin(), overview.end(), line);
         it != std::sregex_iterator(); ++it)
        commands.push_back((*it)[1]);
    return commands;
}

TEST(Install, LaysOutProgramsPagesCompletionsAndTheUnit) {
    TestHome home;
    std::string root = home.path() + "/root";
    // The paths are passed as positional parameters ("sh" fills $0), so spaces in them are not
    // split again, and DESTDIR is set for the cmake install alone, not for this test process.
    RunResult installed = run(home, "/bin/sh",
                              {"-c", "DESTDIR=\"$1\" exec \"$2\" --install \"$3\"", "sh", root,
                               CMAKE_COMMAND, BUILD_DIRECTORY});
    ASSERT_EQ(installed.status, 0) << installed.err;
    std::string prefix = INSTALL_PREFIX;
    // The install puts DESTDIR in front of the prefix: with prefix /usr the programs land in
    // root/usr/bin.
    std::string usr = root + prefix;
    // The zsh completion directory depends on the prefix, so both this list and the later read of
    // _palisor use it.
    std::string zshDirectory =
        prefix == "/usr" ? "share/zsh/vendor-completions/" : "share/zsh/site-functions/";
    for (const std::string& file : std::vector<std::string>{
             "bin/palisor", "bin/psr", "share/man/man1/palisor.1.gz", "share/man/man1/psr.1.gz",
             "share/bash-completion/completions/palisor", "share/bash-completion/completions/psr",
             zshDirectory + "_palisor", zshDirectory + "_psr",
             "share/fish/vendor_completions.d/palisor.fish",
             "share/fish/vendor_completions.d/psr.fish", "lib/systemd/user/palisor.service",
             "share/doc/palisor/copyright"})
        EXPECT_TRUE(exists(usr + "/" + file)) << file;

    std::string unit = contents(usr + "/lib/systemd/user/palisor.service");
    // The surrounding newlines demand that ExecStart be a whole line naming the installed program
    // under the prefix, started locked.
    EXPECT_NE(unit.find("\nExecStart=" + prefix + "/bin/palisor serve --locked\n"),
              std::string::npos)
        << unit;

    // systemd finds nothing to object to (with ExecStart pointing at this
    // build's palisor, as the installed one is not in place).
    if (exists("/usr/bin/systemd-analyze")) {
        std::string copy = home.path() + "/palisor.service";
        // Only the path up to the first space is replaced, so the "serve --locked" arguments stay
        // in the checked copy.
        std::ofstream(copy) << std::regex_replace(unit, std::regex("ExecStart=[^ ]+"),
                                                  std::string("ExecStart=") + PALISOR_BINARY);
        RunResult verified = run(home, "/usr/bin/systemd-analyze", {"verify", "--man=no", copy});
        EXPECT_EQ(verified.status, 0) << verified.err;
        // Unknown or misspelt keys are only warned about, naming the file.
        EXPECT_EQ(verified.err.find("palisor.service:"), std::string::npos) << verified.err;
    }

    // Every command of the overview is completed by every shell and has its
    // section in the manual page.
    std::vector<std::string> commands = palisorCommands(home);
    // Guards the loop below: if the pattern stopped matching the help text, the loop would check
    // nothing and pass.
    ASSERT_GT(commands.size(), 20u);
    std::string bash = usr + "/share/bash-completion/completions/palisor";
    // Calls the completion function as if the user pressed Tab on an empty first argument after
    // "palisor", printing one offered word per line.
    RunResult offered = run(home, "/bin/bash",
                            {"-c",
                             "source \"$1\"; COMP_WORDS=(palisor ''); COMP_CWORD=1; _palisor; "
                             "printf '%s\\n' \"${COMPREPLY[@]}\"",
                             "bash", bash});
    std::string zsh = contents(usr + "/" + zshDirectory + "_palisor");
    std::string fish = contents(usr + "/share/fish/vendor_completions.d/palisor.fish");
    RunResult page =
        run(home, "/bin/sh", {"-c", "zcat \"$1\"", "sh", usr + "/share/man/man1/palisor.1.gz"});
    for (const std::string& command : commands) {
        // Matching between newlines checks whole words, so "get" would not be satisfied by
        // "generate"; the newline put in front lets the first reply line match too.
        EXPECT_NE(("\n" + offered.out).find("\n" + command + "\n"), std::string::npos) << command;
        EXPECT_NE(zsh.find("'" + command + ":"), std::string::npos) << command;
        EXPECT_NE(fish.find("-a " + command + " "), std::string::npos) << command;
        // The version command has no section of its own in the page.
        if (command != "version") {
            EXPECT_NE(page.out.find(".SS palisor " + command + "\n"), std::string::npos) << command;
        }
    }
    // The pages render.
    if (exists("/usr/bin/man")) {
        // man -l renders the compressed local file instead of looking the page up by name.
        for (std::string program : {"palisor", "psr"}) {
            RunResult rendered =
                run(home, "/usr/bin/man", {"-l", usr + "/share/man/man1/" + program + ".1.gz"});
            EXPECT_EQ(rendered.status, 0) << rendered.err;
            EXPECT_NE(rendered.out.find("SEE ALSO"), std::string::npos) << program;
        }
    }
    RunResult psrOffered = run(
        home, "/bin/bash",
        {"-c", "source \"$1\"; COMP_WORDS=(psr ge); COMP_CWORD=1; _psr; echo \"${COMPREPLY[@]}\"",
         "bash", usr + "/share/bash-completion/completions/psr"});
    // With the word "ge", exactly these two commands are offered in this order; echo joins them
    // with one space.
    EXPECT_EQ(psrOffered.out, "get generate\n");
}

}  // namespace
