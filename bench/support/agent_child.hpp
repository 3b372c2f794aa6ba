#pragma once
// What the benchmarks that drive a real `tavlix --agent-stdio` share: one request line written
// and its reply line read back and parsed (a benchmark whose session stops answering aborts), and
// the members of a reply read as text.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// The echo child's answer to `line` (which ends in a line feed), the line written on its own thread
// while the answer is read: a line longer than the two pipes and the child's buffer hold would
// otherwise stall both ends, the child waiting for its answer to be read and the benchmark for its
// line to be taken. A benchmark whose echo stops answering aborts.
inline std::string ask_echo(korvel_testkit::Child& child, const std::string& line, std::chrono::seconds wait = std::chrono::seconds(120)) {
    bool written = false;
    std::thread writer([&] { written = child.write(line); });
    auto reply = child.read_line(wait);
    writer.join();
    if (!written || !reply) std::abort();
    return std::move(*reply);
}

inline const Value* result_member(const Value& reply, std::string_view key) { return member(member(&reply, "result"), key); }
// A value's JSON text; empty for none.
inline std::string text_of(const Value* value) { return value ? korvel_base::json::to_text(*value) : std::string(); }
// The text of the reply's result member `key`; empty when it has none.
inline std::string text_at(const Value& reply, std::string_view key) { return text_of(result_member(reply, key)); }

// Opens `file` in the session at its first entry and polls the opening until it settles, each
// request waiting up to `wait` for its reply: the document session, or none when it fails.
inline std::optional<std::string> open_document(korvel_testkit::Child& session, const std::filesystem::path& file,
                                                std::chrono::seconds wait) {
    const Value capabilities = ask(session, R"({"api":1,"command":{"op":"capabilities"}})", nullptr, wait);
    const std::string instance = korvel_base::json::to_text(*capabilities.if_object()->find("instance"));
    const Value ack = ask(session,
                          R"({"api":1,"instance":)" + instance + R"(,"command":{"op":"open","path":)" +
                              korvel_base::json::to_text(Value(file.string())) + "}}",
                          nullptr, wait);
    const std::string poll = R"({"api":1,"command":{"op":"operation","operation":)" + text_of(result_member(ack, "operation")) + "}}";
    std::string status;
    for (int i = 0; i < 100'000 && status != R"("settled")" && status != R"("failed")"; ++i) {
        status = text_of(result_member(ask(session, poll, nullptr, wait), "status"));
        if (status != R"("settled")" && status != R"("failed")") std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (status != R"("settled")") return std::nullopt;
    return text_of(result_member(ask(session, R"({"api":1,"command":{"op":"state"}})", nullptr, wait), "session"));
}

}  // namespace agent_child
