// A fuzzer's seed corpus and every input it ever found a fault with, run
// as regular tests: each must come back clean, in every build. Built once
// for each target, against its library and its folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/FuzzInput.h"

namespace mvs::fuzz {
namespace {

std::vector<std::filesystem::path> Inputs(const char* folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusTest : public testing::TestWithParam<const char*> {};

TEST_P(CorpusTest, EveryInputReturnsCleanly) {
    const std::vector<std::filesystem::path> files = Inputs(GetParam());
    ASSERT_FALSE(files.empty()) << "no inputs in " << GetParam();
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(stream), {}};
        EXPECT_EQ(RunInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << file.filename();
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusTest, testing::Values(MVS_FUZZ_CORPUS, MVS_FUZZ_CRASHES),
                         [](const auto& p) { return p.index == 0 ? "Seeds" : "FoundFaults"; });

}  // namespace
}  // namespace mvs::fuzz
