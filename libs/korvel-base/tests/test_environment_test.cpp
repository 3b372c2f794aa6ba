// The test runner's environment: a test started by the runner has every variable of its sandbox,
// not the first alone.

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace {

TEST(TestEnvironment, RunnerGivesEverySandboxVariable) {
    const char* local = std::getenv("LOCALAPPDATA");
    if (!local || !std::string_view(local).ends_with("testing/home/localappdata"))
        GTEST_SKIP() << "not started by the test runner";
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "KORVEL_SOURCE_DIR", "KORVEL_BINARY_DIR",
                             "KORVEL_REAL_FIXTURES"}) {
        const char* value = std::getenv(name);
        EXPECT_TRUE(value && *value) << name << " is not set";
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config) EXPECT_TRUE(std::string_view(config).ends_with("testing/home/config")) << config;
}

}  // namespace
