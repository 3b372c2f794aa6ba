// The agents switch in the windowed program under the virtual X server, tried as a user tries it:
// the top bar's agents button, the switch in its pop-down, the notice under it and the connection
// prompt, with the state folder in a temporary LOCALAPPDATA; what the window shows read from its
// accessibility records. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace window_check;

constexpr std::string_view switch_label = "Let AI agents use Tavlix";
constexpr std::string_view unavailable_here = "Agent control of this window is unavailable in this build";
constexpr std::string_view live_refused = "Live local control is unavailable in this build";

// A placed value is isolated by direction marks in the shown text.
std::string plain(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\u2068") == 0 || text.compare(i, 3, "\u2069") == 0) {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

class WindowAgents : public ProgramWindow {
protected:
    fs::path store() const { return state_ / "Tavlix" / "agent-access.json"; }

    // Starts the program and opens the agents pop-down.
    void open_panel(const std::vector<std::string>& args = {}) {
        launch(args, "AI agents");
        ASSERT_TRUE(press("AI agents"));
        ASSERT_TRUE(eventually([&] { return shown(switch_label).has_value(); })) << errors();
    }
    // The first shown record whose text (marks left out) holds `part`.
    std::optional<Record> holding(std::string_view part) const {
        for (const auto& r : records())
            if (plain(r.label).find(part) != std::string::npos) return r;
        return std::nullopt;
    }
    bool notice_reads(std::string_view prefix, std::string_view text) {
        return eventually([&] {
            const auto r = holding(prefix);
            return r && plain(r->label) == std::string(prefix) + std::string(text);
        }, 20s);
    }
    bool switched_on() const {
        const auto r = shown(switch_label);
        return r && (r->toggled.value_or(false) || r->checked.value_or(false));
    }
    // Flips the switch and waits for it to show the new position.
    void flip() {
        // Two clicks in one place within the double-click time would be one double click.
        std::this_thread::sleep_for(700ms);
        const bool was = switched_on();
        ASSERT_TRUE(press(switch_label));
        ASSERT_TRUE(eventually([&] { return switched_on() != was; }, 20s)) << "the switch did not move";
    }
};

constexpr std::string_view cannot_connect = "AI agents can't connect: ";
constexpr std::string_view not_saved = "Your AI agent choices can't be saved: ";

TEST_F(WindowAgents, FirstRunSwitchOnAndRestart) {
    ASSERT_FALSE(fs::exists(store()));
    open_panel();
    EXPECT_FALSE(switched_on());
    EXPECT_FALSE(holding(cannot_connect));
    EXPECT_FALSE(holding(not_saved));

    flip();
    EXPECT_TRUE(notice_reads(cannot_connect, unavailable_here));
    EXPECT_TRUE(eventually([&] {
        return read_text(store()) == R"({"data":{"enabled":true,"folders":[]},"schema_version":1,"store":"agent_access"})";
    }, 10s)) << read_text(store());

    // Started again, the pop-down shows the switch on and the notice in the first frame it is drawn.
    open_panel();
    EXPECT_TRUE(switched_on());
    const auto lines = last_lines(records_, 100000);
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(switch_label) != std::string::npos;
    });
    ASSERT_NE(first, lines.end());
    EXPECT_NE(plain(*first).find(std::string(cannot_connect) + std::string(unavailable_here)), std::string::npos);
}

TEST_F(WindowAgents, UnreadableSwitchFileIsLeftAlone) {
    const std::string text = R"({"data":{"enabled":"yes","folders":["/home/a"]},"schema_version":1,"store":"agent_access"})";
    fs::create_directories(store().parent_path());
    korvel_testkit::write_file(store(), text);
    open_panel();
    EXPECT_FALSE(switched_on());
    const auto notice = holding(not_saved);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(plain(notice->label).starts_with(std::string(not_saved) + "state.unreadable: Invalid agent access switch"))
        << notice->label;

    flip();
    EXPECT_TRUE(notice_reads(cannot_connect, unavailable_here)) << "a start attempt replaces the notice";
    EXPECT_EQ(read_text(store()), text);
}

TEST_F(WindowAgents, CommandLineAsksForAgents) {
    open_panel({"--agent-access"});
    EXPECT_FALSE(switched_on());
    EXPECT_TRUE(notice_reads(cannot_connect, unavailable_here));

    const fs::path socket = state_ / "tavlix.sock";
    open_panel({"--control-socket", socket.string()});
    EXPECT_FALSE(switched_on());
    EXPECT_TRUE(notice_reads(cannot_connect, live_refused));
    flip();
    EXPECT_TRUE(notice_reads(cannot_connect, live_refused));
    // Turned off, the path is forgotten: the next start is the default endpoint's.
    flip();
    flip();
    EXPECT_TRUE(notice_reads(cannot_connect, unavailable_here));
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(WindowAgents, PromptNamesTheClientBesideTheProgram) {
    const korvel_testkit::TempDir install;
    const fs::path built = korvel_testkit::built_program("apps/korvel/tavlix");
    for (const fs::path name : {"tavlix", "libtavlix-window.so"}) {
        std::error_code linked;
        fs::create_hard_link(built.parent_path() / name, install / name.string(), linked);
        if (linked) fs::copy_file(built.parent_path() / name, install / name.string());
    }
    program_ = install / "tavlix";
    const fs::path client = install / "tavlix-cli";
    korvel_testkit::write_file(client, std::string_view("#!/bin/sh\n"));
    const std::string prompt = "Connect yourself to Tavlix: run " + fs::canonical(client).string() + " --help and follow it.";

    open_panel();
    EXPECT_FALSE(holding("Connect yourself to Tavlix")) << "no prompt while the switch is off";
    flip();
    EXPECT_TRUE(eventually([&] { return holding(prompt).has_value(); }, 20s)) << prompt;

    // A folder or a symbolic link of that name is no client.
    fs::remove(client);
    fs::create_directory(client);
    open_panel();
    EXPECT_TRUE(switched_on());
    EXPECT_FALSE(holding("Connect yourself to Tavlix"));
    fs::remove(client);
    korvel_testkit::write_file(install / "elsewhere", std::string_view("#!/bin/sh\n"));
    fs::create_symlink(install / "elsewhere", client);
    open_panel();
    EXPECT_TRUE(switched_on());
    EXPECT_FALSE(holding("Connect yourself to Tavlix"));
}

}  // namespace
