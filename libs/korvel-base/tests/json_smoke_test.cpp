/*
 * Decodes a two-field record from text and writes a small object back, touching the path from JSON
 * to struct and from tree to JSON once each.
 */
#include <gtest/gtest.h>

#include "korvel_base/json.hpp"

using namespace korvel_base::json;

namespace {

struct Agent {
    std::string name;
    std::string session;
};
constexpr Field agent_fields[] = {{"name", Presence::Required}, {"session", Presence::Required}};
constexpr RecordShape agent_shape{"struct Agent", agent_fields};

JsonResult<Agent> read_agent(Input in) {
    Agent agent;
    // The callback gets the index into agent_fields, so 0 must stay name there; the order in the
    // text is free, as the first document with session ahead shows.
    TRY(read_record(in, agent_shape, [&](std::size_t field, Input value) -> JsonResult<void> {
        (field == 0 ? agent.name : agent.session) = TRY(read_string(value));
        return {};
    }));
    return agent;
}

}  // namespace

TEST(JsonSmoke, RecordAndWriter) {
    auto ok = decode(R"({"session":"s","name":"n"})", read_agent);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->name, "n");
    auto bad = decode(R"({"name":"n"})", read_agent);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "missing field `session` at line 1 column 12");
    Object o;
    o["b"] = 2.0;
    o["a"] = 0.1f;
    EXPECT_EQ(to_text(Value(std::move(o))), R"({"a":0.10000000149011612,"b":2.0})");
}
