#pragma once
// The PNG files made by other programs (../shared/fixtures/real/png), and the check of a reader's
// outcome on one of them against a table of expected failure texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/error.hpp"

namespace real_png {

// Every .png of the folder in name order; empty when the folder is absent.
inline std::vector<std::filesystem::path> files() {
    std::vector<std::filesystem::path> out;
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "png")) return out;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "png"))
        if (entry.path().extension() == ".png") out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

inline constexpr const char* skip_text = "no real fixtures folder (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";

// `expected` maps a file name to its failure text, empty for a file that decodes; a file the
// table does not know must decode or fail with a text about the PNG.
template <class T>
void expect_outcome(const korvel_vuve::VuveResult<T>& outcome, const std::map<std::string, std::string>& expected,
                    const std::string& name) {
    const auto known = expected.find(name);
    if (outcome) {
        EXPECT_TRUE(known == expected.end() || known->second.empty()) << "decoded, expected " << known->second;
    } else if (known != expected.end()) {
        EXPECT_EQ(outcome.error().message, known->second);
    } else {
        EXPECT_TRUE(outcome.error().message.starts_with("PNG")) << outcome.error().message;
    }
}

}  // namespace real_png
