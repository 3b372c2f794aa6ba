#pragma once
// What the benchmarks that drive a real `tavlix --agent-stdio` share: one request line written
// and its reply line read back and parsed (a benchmark whose session stops answering aborts), and
// the members of a reply read as text.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"

namespace agent_child {

using korvel_base::json::Value;

inline const Value* member(const Value* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    return object->if_object()->find(key);
}

// The reply to `line`; its text in `reply_line` when asked for.
inline Value ask(korvel_testkit::Child& child, const std::string& line, std::string* reply_line = nullptr,
                 std::chrono::seconds wait = std::chrono::seconds(120)) {
    if (!child.write(line + "\n")) std::abort();
    auto reply = child.read_line(wait);
    if (!reply) std::abort();
    if (reply_line) *reply_line = *reply;
    auto value = korvel_base::json::parse(*reply);
    if (!value) std::abort();
    return std::move(*value);
}

inline const Value* result_member(const Value& reply, std::string_view key) { return member(member(&reply, "result"), key); }
// A value's JSON text; empty for none.
inline std::string text_of(const Value* value) { return value ? korvel_base::json::to_text(*value) : std::string(); }
// The text of the reply's result member `key`; empty when it has none.
inline std::string text_at(const Value& reply, std::string_view key) { return text_of(result_member(reply, key)); }

}  // namespace agent_child
