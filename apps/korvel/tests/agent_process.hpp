#pragma once
// A headless session of the real program for the agent checks: requests written as JSON lines,
// replies read back, and at the end every request's command checked against the schema that the
// session's own capabilities reply gave.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"
#include "schema_validator.hpp"

namespace agent_process {

using korvel_base::json::Value;

inline std::string text_of(const Value* value) {
    return value ? korvel_base::json::to_text(*value) : std::string("(none)");
}

inline const Value* member(const Value* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    return object->if_object()->find(key);
}

inline constexpr std::string_view hint = "Inspect state/capabilities; do not automatically replay mutations.";

// The error object of a refusal without a reason.
inline std::string error_text(std::string_view code, std::string_view detail) {
    return R"({"code":")" + std::string(code) + R"(","detail":)" + korvel_base::json::to_text(Value(detail)) +
           R"(,"hint":")" + std::string(hint) + R"("})";
}

struct Exchange {
    Value reply;
    std::string line;
    const Value* result() const { return member(&reply, "result"); }
    std::string error() const { return text_of(member(&reply, "error")); }
    std::string at(std::string_view key) const { return text_of(member(result(), key)); }
};

class Session {
public:
    // `env` adds (value) or removes (nullopt) variables of the session's environment, such as a
    // LOCALAPPDATA of its own for a test that changes the settings. `launch`, when given, is the
    // program and arguments that start the session in place of the built program itself (a shell
    // that sets limits first, say).
    explicit Session(const std::map<std::string, std::optional<std::string>>& env = {},
                     const std::vector<std::string>& launch = {})
        : child_(launch.empty() ? korvel_testkit::built_program("apps/korvel/tavlix") : std::filesystem::path(launch.front()),
                 launch.empty() ? std::vector<std::string>{"--agent-stdio"}
                                : std::vector<std::string>(launch.begin() + 1, launch.end()),
                 env) {
        auto capabilities = ask(R"({"api":1,"command":{"op":"capabilities"}})");
        if (!capabilities) return;
        static const std::regex identity_form(R"re("instance":"([0-9]+-[0-9]+)")re");
        std::smatch m;
        if (std::regex_search(capabilities->line, m, identity_form)) identity_ = m[1].str();
        schema_ = *member(capabilities->result(), "commands");
    }

    std::optional<Exchange> ask(const std::string& request) {
        using namespace std::chrono_literals;
        sent_.push_back(request);
        if (!child_.write(request + "\n")) return std::nullopt;
        auto line = child_.read_line(60s);
        if (!line) return std::nullopt;
        if (line->ends_with("\n")) line->pop_back();
        auto value = korvel_base::json::parse(*line);
        if (!value || !value->is_object()) return std::nullopt;
        return Exchange{std::move(*value), *line};
    }
    // A query: the command object's text.
    std::optional<Exchange> query(std::string_view command) {
        return ask(R"({"api":1,"command":)" + std::string(command) + "}");
    }
    std::optional<Exchange> mutate(std::string_view command) {
        return ask(R"({"api":1,"instance":")" + identity_ + R"(","command":)" + std::string(command) + "}");
    }
    // Sends the requests in one write, so that they wait in the queue together, then reads their
    // replies in order.
    std::vector<Exchange> ask_together(const std::vector<std::string>& requests) {
        using namespace std::chrono_literals;
        std::string lines;
        for (const std::string& request : requests) {
            sent_.push_back(request);
            lines += request + "\n";
        }
        std::vector<Exchange> replies;
        if (!child_.write(lines)) return replies;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            auto line = child_.read_line(60s);
            if (!line) break;
            if (line->ends_with("\n")) line->pop_back();
            auto value = korvel_base::json::parse(*line);
            if (!value || !value->is_object()) break;
            replies.push_back(Exchange{std::move(*value), *line});
        }
        return replies;
    }
    std::string open_request(const std::string& path) const {
        return R"({"api":1,"instance":")" + identity_ + R"(","command":{"op":"open","path":)" +
               korvel_base::json::to_text(Value(path)) + "}}";
    }
    // `open` of the path, with the target occurrence's JSON when one is given.
    std::optional<Exchange> open(const std::string& path, std::string_view target = {}) {
        std::string command = R"({"op":"open","path":)" + korvel_base::json::to_text(Value(path));
        if (!target.empty()) command += R"(,"target":)" + std::string(target);
        return mutate(command + "}");
    }
    std::optional<Exchange> list(std::uint64_t session, std::uint64_t offset, std::uint64_t limit) {
        return query(R"({"op":"list","session":)" + std::to_string(session) + R"(,"offset":)" + std::to_string(offset) +
                     R"(,"limit":)" + std::to_string(limit) + "}");
    }
    std::optional<Exchange> state() { return query(R"({"op":"state"})"); }

    // Polls the operation until it leaves "queued" and "presented" (or 60 s pass).
    std::optional<Exchange> outcome(std::uint64_t id) {
        using namespace std::chrono_literals;
        std::optional<Exchange> polled;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            polled = query(R"({"op":"operation","operation":)" + std::to_string(id) + "}");
            if (!polled) return polled;
            const std::string status = polled->at("status");
            if (status != R"("queued")" && status != R"("presented")") return polled;
            std::this_thread::sleep_for(10ms);
        }
        return polled;
    }
    // Repeats the query while it answers {"status": "loading"} (at most 60 s); the replies
    // before the last are counted.
    std::optional<Exchange> until_ready(std::string_view command, int* loading = nullptr) {
        using namespace std::chrono_literals;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (true) {
            auto reply = query(command);
            if (!reply || reply->at("status") != R"("loading")" || std::chrono::steady_clock::now() > until) return reply;
            if (loading) ++*loading;
            std::this_thread::sleep_for(5ms);
        }
    }

    const Value& schema() const { return schema_; }
    pid_t pid() const { return child_.pid(); }
    const std::string& identity() const { return identity_; }

    // Ends the session and checks every request's command against the session's schema.
    void finish_and_validate() {
        child_.close_input();
        EXPECT_EQ(child_.wait(), 0) << child_.err();
        std::vector<std::string> commands;
        for (const std::string& request : sent_) {
            const auto parsed = korvel_base::json::parse(request);
            commands.push_back(korvel_base::json::to_text(*member(&*parsed, "command")));
        }
        auto verdicts = korvel_control::testing::validate_with_python(schema_, commands);
        if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
        ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
        for (std::size_t i = 0; i < commands.size(); ++i)
            EXPECT_TRUE(verdicts.valid[i]) << commands[i] << ": " << verdicts.reasons[i];
    }

private:
    korvel_testkit::Child child_;
    std::string identity_;
    Value schema_;
    std::vector<std::string> sent_;
};

}  // namespace agent_process
