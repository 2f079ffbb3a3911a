// Every kept input of every fuzz target goes through the target's check: the
// seed corpus (valid inputs, which must also pass) and the inputs that once
// crashed a parser or broke one of its promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/checks/FuzzChecks.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    if (fs::is_directory(directory))
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class KeptInputs : public testing::TestWithParam<FuzzChecks::Target> {};

TEST_P(KeptInputs, PassTheirCheck) {
    const FuzzChecks::Target target = GetParam();
    std::vector<fs::path> seeds = filesIn(fs::path(PALISOR_FUZZ_CORPUS) / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << target.name;
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& kept : filesIn(fs::path(PALISOR_KEPT_INPUTS) / target.name))
        inputs.push_back(kept);

    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        try {
            target.check(contents(input));
        } catch (const FuzzChecks::Violation& violation) {
            ADD_FAILURE() << violation.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, KeptInputs,
                         testing::ValuesIn(FuzzChecks::targets().begin(),
                                           FuzzChecks::targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
