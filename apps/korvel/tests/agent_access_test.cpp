// The agent-access switch read from its state file as agent control reads it.
#include "control/agent_access.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/testkit.hpp"

namespace agent_access_test {
namespace {

using korvel_app::failure::UserFailure;

TEST(AgentAccessFile, SwitchOrUnreadableWithItsReason) {
    struct Case {
        const char* name;
        const char* data;  // the members after "store" and "schema_version"; null: no file
        std::optional<bool> enabled;
        const char* failure;  // how the failure's detail begins when it fails (the file's path follows)
    };
    const Case cases[] = {
        {"no file is the default, off", nullptr, false, nullptr},
        {"an empty data object is off", R"(,"data":{})", false, nullptr},
        {"on", R"(,"data":{"enabled":true})", true, nullptr},
        {"off", R"(,"data":{"enabled":false,"folders":[]})", false, nullptr},
        {"a string switch", R"(,"data":{"enabled":"yes"})", std::nullopt, "Invalid agent access switch"},
        {"a number switch", R"(,"data":{"enabled":1})", std::nullopt, "Invalid agent access switch"},
        // The state reader refuses a document without its data before the switch is read.
        {"no data", "", std::nullopt, "Invalid state schema or payload"},
    };
    for (const auto& c : cases) {
        korvel_testkit::TempDir dir;
        const auto path = dir / "agent-access.json";
        if (c.data)
            korvel_testkit::write_file(path, std::string(R"({"store":"agent_access","schema_version":1)") + c.data + "}");
        const auto read = control::agent_access::read_file(path);
        if (c.enabled) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().fmt();
            EXPECT_EQ(*read, *c.enabled) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().code, UserFailure::StateUnreadable) << c.name;
            ASSERT_TRUE(read.error().detail) << c.name;
            EXPECT_TRUE(read.error().detail->starts_with(c.failure)) << c.name << ": " << *read.error().detail;
        }
    }
}

TEST(AgentAccessFile, FailuresOfTheFileItselfPassUnchanged) {
    korvel_testkit::TempDir dir;
    const auto path = dir / "agent-access.json";
    korvel_testkit::write_file(path, R"({"store":"agent_access","schema_version":7,"data":{"enabled":true}})");
    auto read = control::agent_access::read_file(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, UserFailure::StateNewer);
    EXPECT_EQ(read.error().detail, "schema 7");

    korvel_testkit::write_file(path, R"({"store":"settings","schema_version":1,"data":{}})");
    read = control::agent_access::read_file(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, UserFailure::StateUnreadable);
    ASSERT_TRUE(read.error().detail);
    EXPECT_LE(read.error().detail->size(), 2051u);
}

}  // namespace
}  // namespace agent_access_test
