// The request envelope and agent identity as an agent sends them on one line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "korvel_control/request.hpp"

namespace korvel_control {
namespace request_test {
namespace {

using C = Command;

// Builds the expected request. The command comes second here but fourth in Request, so that the
// optional members can be left off; each default stands for a member that is absent or null in the
// line.
Request request(std::uint32_t api, Command command, std::optional<std::string> instance = std::nullopt,
                std::optional<std::uint64_t> revision = std::nullopt, std::optional<Agent> agent = std::nullopt) {
    return Request{api, std::move(instance), revision, std::move(command), std::move(agent)};
}

// A row with a decoded request expects success and its refusal is not looked at; a row with
// nullopt expects exactly that refusal text.
struct DecodeRow {
    std::string_view name;
    std::string_view line;
    std::optional<Request> decoded;
    std::string refusal;  // with its position
};

// Kept without a position so that both the table and the FieldKeys test can use it. It must be
// defined above envelope_rows, which appends a column to it during static initialisation.
const std::string unknown_request_field =
    "unknown field `Api`, expected one of `api`, `instance`, `revision`, `command`, `agent`";

// Columns count from 1 and mostly mark the last character read: in {"api":1.0 the number ends at
// column 10. A missing field is reported at the closing brace. A bad argument inside the command
// is reported at the end of the command object, column 39 in that row, not at the key x. In array
// form the agent may be left off, so four elements pass and three fail. The api and revision rows
// at 0 and at the largest value only show that the number fits its type; no version is judged
// here.
const DecodeRow envelope_rows[] = {
    {"object form", R"({"api":1,"command":{"op":"state"}})", request(1, {C::State{}}), ""},
    {"nulls are absent", R"({"api":1,"instance":null,"revision":null,"agent":null,"command":{"op":"state"}})",
     request(1, {C::State{}}), ""},
    {"every member",
     R"({"api":1,"instance":"4242-1734400000000000000","revision":7,"command":{"op":"home"},"agent":{"name":"Planner","session":"s-1"}})",
     request(1, {C::Home{}}, "4242-1734400000000000000", 7, Agent{"Planner", "s-1"}), ""},
    {"keys in any order", R"({"command":{"op":"home"},"revision":0,"api":4294967295})",
     request(4294967295u, {C::Home{}}, std::nullopt, 0), ""},
    {"largest revision", R"({"api":0,"revision":18446744073709551615,"command":["state"]})",
     request(0, {C::State{}}, std::nullopt, UINT64_MAX), ""},
    {"agent in array form", R"({"api":1,"agent":["P","s"],"command":{"op":"state"}})",
     request(1, {C::State{}}, std::nullopt, std::nullopt, Agent{"P", "s"}), ""},
    {"instance and agent texts are not judged here", R"({"api":1,"instance":"","agent":{"session":"","name":"\t"},"command":{"op":"state"}})",
     request(1, {C::State{}}, "", std::nullopt, Agent{"\t", ""}), ""},
    {"CRLF line", "{\"api\":1,\"command\":{\"op\":\"state\"}}\r\n", request(1, {C::State{}}), ""},
    {"four elements", R"([1,null,null,{"op":"state"}])", request(1, {C::State{}}), ""},
    {"five elements", R"([1,"i",3,{"op":"home"},{"name":"P","session":"s"}])",
     request(1, {C::Home{}}, "i", 3, Agent{"P", "s"}), ""},
    {"five elements, agent null", R"([1,null,null,["state"],null])", request(1, {C::State{}}), ""},

    // Form of the envelope.
    {"three elements", R"([1,null,null])", std::nullopt,
     "invalid length 3, expected struct Request with 5 elements at line 1 column 13"},
    {"empty array", R"([])", std::nullopt, "invalid length 0, expected struct Request with 5 elements at line 1 column 2"},
    {"command read as revision", R"([1,null,{"op":"state"}])", std::nullopt,
     "invalid type: map, expected u64 at line 1 column 8"},
    {"six elements", R"([1,null,null,{"op":"state"},null,1])", std::nullopt, "trailing characters at line 1 column 34"},
    {"number", "42", std::nullopt, "invalid type: integer `42`, expected struct Request at line 1 column 2"},
    {"string", R"("api")", std::nullopt, "invalid type: string \"api\", expected struct Request at line 1 column 5"},
    {"null", "null", std::nullopt, "invalid type: null, expected struct Request at line 1 column 4"},
    {"missing api", R"({"command":{"op":"state"}})", std::nullopt, "missing field `api` at line 1 column 26"},
    {"missing command", R"({"api":1})", std::nullopt, "missing field `command` at line 1 column 9"},
    {"api missing first", R"({})", std::nullopt, "missing field `api` at line 1 column 2"},
    {"duplicate api", R"({"api":1,"api":1,"command":{"op":"state"}})", std::nullopt,
     "duplicate field `api` at line 1 column 14"},
    {"duplicate after null", R"({"api":1,"revision":null,"revision":2,"command":{"op":"state"}})", std::nullopt,
     "duplicate field `revision` at line 1 column 35"},
    {"key case is kept", R"({"Api":1,"command":{"op":"state"}})", std::nullopt, unknown_request_field + " at line 1 column 6"},

    // Members.
    {"api 1.0", R"({"api":1.0,"command":{"op":"state"}})", std::nullopt,
     "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
    {"api 1e0", R"({"api":1e0,"command":{"op":"state"}})", std::nullopt,
     "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
    {"api beyond u32", R"({"api":4294967296,"command":{"op":"state"}})", std::nullopt,
     "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
    {"api negative", R"({"api":-1,"command":{"op":"state"}})", std::nullopt,
     "invalid value: integer `-1`, expected u32 at line 1 column 9"},
    {"api digits in a string", R"({"api":"1","command":{"op":"state"}})", std::nullopt,
     "invalid type: string \"1\", expected u32 at line 1 column 10"},
    {"api boolean", R"({"api":true,"command":{"op":"state"}})", std::nullopt,
     "invalid type: boolean `true`, expected u32 at line 1 column 11"},
    {"revision negative", R"({"api":1,"revision":-1,"command":{"op":"state"}})", std::nullopt,
     "invalid value: integer `-1`, expected u64 at line 1 column 22"},
    {"revision fraction", R"({"api":1,"revision":1.5,"command":{"op":"state"}})", std::nullopt,
     "invalid type: floating point `1.5`, expected u64 at line 1 column 23"},
    {"instance number", R"({"api":1,"instance":5,"command":{"op":"state"}})", std::nullopt,
     "invalid type: integer `5`, expected a string at line 1 column 21"},
    {"argument refusal behind the operation object", R"({"api":1,"command":{"op":"state","x":1},"agent":null})",
     std::nullopt, "unknown field `x`, there are no fields at line 1 column 39"},

    // The agent.
    {"agent without session", R"({"api":1,"agent":{"name":"P"},"command":{"op":"state"}})", std::nullopt,
     "missing field `session` at line 1 column 29"},
    {"agent without name", R"({"api":1,"agent":{"session":"s"},"command":{"op":"state"}})", std::nullopt,
     "missing field `name` at line 1 column 32"},
    {"agent unknown member", R"({"api":1,"agent":{"name":"P","id":1},"command":{"op":"state"}})", std::nullopt,
     "unknown field `id`, expected `name` or `session` at line 1 column 33"},
    {"agent one element", R"({"api":1,"agent":["P"],"command":{"op":"state"}})", std::nullopt,
     "invalid length 1, expected struct Agent with 2 elements at line 1 column 22"},
    {"agent three elements", R"({"api":1,"agent":["P","s","t"],"command":{"op":"state"}})", std::nullopt,
     "trailing characters at line 1 column 27"},
    {"agent number", R"({"api":1,"agent":7,"command":{"op":"state"}})", std::nullopt,
     "invalid type: integer `7`, expected struct Agent at line 1 column 18"},
    {"agent name number", R"({"api":1,"agent":{"name":7,"session":"s"},"command":{"op":"state"}})", std::nullopt,
     "invalid type: integer `7`, expected a string at line 1 column 26"},
    {"agent duplicate name", R"({"api":1,"agent":{"name":"a","name":"b","session":"s"},"command":{"op":"state"}})",
     std::nullopt, "duplicate field `name` at line 1 column 35"},
};

TEST(Request, Envelope) {
    for (const DecodeRow& row : envelope_rows) {
        // Adds the row's name and line to every failure in this round, which the comparison of
        // whole requests below would not show.
        SCOPED_TRACE(std::string(row.name) + ": " + std::string(row.line));
        const auto decoded = decode_request(row.line);
        if (row.decoded) {
            // The message is evaluated only when the assertion fails, so error() is not called on
            // a successful result. ASSERT is needed because the next line dereferences the value,
            // and it ends the test for the remaining rows too.
            ASSERT_TRUE(decoded) << decoded.error().text();
            EXPECT_TRUE(*decoded == *row.decoded);
            // Without this, a row that decoded as expected would fall through to the refusal
            // checks and fail.
            continue;
        }
        // Stops before error() is read from a result that holds a request.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().text(), row.refusal);
    }
}

// An unknown operation is refused by the operation reader, its text passed on unchanged.
TEST(Request, CommandRefusalsComeBackUnchanged) {
    const std::string_view line = R"({"api":1,"command":{"op":"states"}})";
    const auto from_request = decode_request(line);
    // The same command without its envelope, giving the message and column to compare with.
    const auto alone = decode_command_text(R"({"op":"states"})");
    ASSERT_FALSE(from_request);
    ASSERT_FALSE(alone);
    // Compares the message without its position, since the positions differ by the envelope in
    // front.
    EXPECT_EQ(from_request.error().message, alone.error().message);
    // The prefix {"api":1,"command": has 19 characters, so the column must be 19 higher than for
    // the command alone. The literal has to stay the exact beginning of the line above.
    EXPECT_EQ(from_request.error().column, alone.error().column + std::string_view(R"({"api":1,"command":)").size());
}

TEST(Request, FieldKeys) {
    // A key maps to its place in the order listed by the refusal: api is 0 and agent is 4. Case
    // matters, so Api is unknown.
    EXPECT_EQ(decode::request_fields("api"), 0u);
    EXPECT_EQ(decode::request_fields("agent"), 4u);
    const auto unknown = decode::request_fields("Api");
    ASSERT_FALSE(unknown);
    // Looked up outside any line, the refusal carries no position, unlike the same text in the
    // envelope table.
    EXPECT_EQ(unknown.error().text(), unknown_request_field);
}

// ---- Agent::validate ----

std::string repeat(std::string_view piece, std::size_t n) {
    // Repeats whole pieces, so n counts characters and not bytes when the piece is one multi-byte
    // character: 64 times a two-byte letter gives 128 bytes.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The range is written with an en dash, not a hyphen, and the texts are compared exactly, so
// retyping it with a hyphen breaks the rows.
constexpr std::string_view bad_name = "Agent name must be 1–64 printable characters";
constexpr std::string_view bad_session = "Agent session must be 1–64 printable characters";

// Owns its name and agent as strings because some are put together at run time, while the failure
// only views one of the constants above.
struct AgentRow {
    std::string name;
    Agent agent;
    std::string_view failure;  // empty: passes
};

TEST(Agent, Validate) {
    // The length limit counts characters: 64 four-byte characters are 256 bytes and pass, 65 plain
    // letters fail. Leading spaces count too, as 3 + 61 = 64 shows. Spaces are allowed around or
    // inside a word, but a name made only of white space fails, including U+00A0 and the wide
    // spaces. U+200B is not white space, so it passes even alone. Control characters fail wherever
    // they stand, and so does broken UTF-8. With both members bad, the name is reported, so it has
    // to be checked first.
    const AgentRow rows[] = {
        {"plain", {"Planner", "s-1"}, ""},
        {"64 two-byte characters", {repeat("é", 64), "s"}, ""},
        {"65 two-byte characters", {repeat("é", 65), "s"}, bad_name},
        {"64 four-byte characters", {repeat("🙂", 64), "s"}, ""},
        {"64 with leading spaces", {"   " + repeat("a", 61), "s"}, ""},
        {"65 ASCII", {repeat("a", 65), "s"}, bad_name},
        {"spaces around a word", {" word ", "s"}, ""},
        {"empty", {"", "s"}, bad_name},
        {"only spaces", {"   ", "s"}, bad_name},
        {"only U+00A0", {"\u00a0", "s"}, bad_name},
        {"only ideographic and em spaces", {"\u3000\u2003", "s"}, bad_name},
        {"zero width space is not white space", {"\u200b", "s"}, ""},
        {"trailing tab", {"name\t", "s"}, bad_name},
        {"trailing line feed", {"name\n", "s"}, bad_name},
        {"tab inside", {"na\tme", "s"}, bad_name},
        {"delete", {"a\x7f", "s"}, bad_name},
        {"C1 control U+0085", {"a\u0085", "s"}, bad_name},
        {"U+00A0 inside is printable", {"a\u00a0b", "s"}, ""},
        {"ill-formed UTF-8", {"a\xff", "s"}, bad_name},
        {"empty session", {"Planner", ""}, bad_session},
        {"session of 65", {"Planner", repeat("s", 65)}, bad_session},
        {"session with a control", {"Planner", "s\x01"}, bad_session},
        {"both bad names the name", {"", ""}, bad_name},
    };
    for (const AgentRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Checks an agent built in C++. The envelope table shows that decoding alone accepts an
        // empty session and a tab as name, so these rules take effect only where validate() is
        // called.
        const auto valid = row.agent.validate();
        if (row.failure.empty()) {
            // As the text is streamed only on failure, error() is not touched when the agent is
            // valid.
            EXPECT_TRUE(valid) << valid.error();
        } else {
            // Guards the read of error() on the next line; a wrongly accepted agent ends the test
            // here.
            ASSERT_FALSE(valid);
            EXPECT_EQ(valid.error(), row.failure);
        }
    }
}

}  // namespace
}  // namespace request_test
}  // namespace korvel_control
