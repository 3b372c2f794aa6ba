// Handing links to the desktop and asking it for files: the link check, the launcher's one
// argument and detached streams, and the file chooser's dialogs (fake programs on PATH stand in
// for the desktop's).
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "korvel_l10n/localization.hpp"
#include "korvel_testkit/fake_program.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/open_link.hpp"
#include "platform/picker.hpp"
#include "platform/process.hpp"

namespace launch_test {
namespace {

using korvel_testkit::TempDir;
namespace open_link = platform::open_link;
namespace picker = platform::picker;

// Waits until `done` holds, up to a few seconds.
template <class F>
bool eventually(F done) {
    // The limit is ten seconds on the steady clock, so a change of the wall clock neither shortens
    // nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The deadline is looked at only after `done` has failed, so the condition is tested at
        // least once; running out of time gives false, which fails the caller's expectation
        // instead of hanging the test.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(OpenLink, OnlyPlainWebLinksPass) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // These are 20 bytes, so below 2028 letters make a link of 2048 bytes, the longest that
    // passes, and 2029 make one of 2049, which is refused.
    const std::string host = "https://example.com/";
    const Case cases[] = {
        {"https://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"Http://x", true},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https:///example.com", false},
        {"http://", false},  // shorter than 8 bytes
        {"http:/x", false},
        {host + std::string(2048 - host.size(), 'a'), true},
        {host + std::string(2049 - host.size(), 'a'), false},
        {"https://example.com/a b", false},
        {"https://example.com/a\tb", false},
        {"https://example.com/a\u00A0b", false},
        {"https://example.com/a\u2028b", false},
        {"https://example.com/\x7F", false},
        {"https://example.com/\u0085", false},
        {"https://example.com/\n", false},
        {"http://\u00E9xample.com", false},  // its 9th byte is inside the character
        {"https://\u00E9xample.com", true},
        {"https://example.com/\xFF", false},
        {"https://example.com/?q=\";&|$(id)`x`", true},
    };
    for (const auto& c : cases) {
        const auto checked = open_link::check(c.text);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.text;
        if (checked) {
            EXPECT_EQ(*checked, c.text);
        }
    }
}

// Puts a fake `xdg-open` on PATH that reports how it was started in a file named `launched` beside
// itself. Tests open a link and then wait for that file, or check that it never appears.
class Launcher : public testing::Test {
protected:
    // The script writes to `launched.part` and renames it, so a waiting test can't read half a
    // report. `$$` stays the script's own shell inside `$(...)`, so the streams read are the ones
    // it was launched with. SIGPIPE is signal 13, which is bit 12 of the mask, hence 0x1000.
    void SetUp() override {
        // The program ignores SIGPIPE; the launched program must not inherit that.
        previous_ = std::signal(SIGPIPE, SIG_IGN);
        // The link, then the three standard streams and the ignored-signal mask.
        korvel_testkit::write_fake_program(
            dir_.path(), "xdg-open",
            "out=\"$(dirname \"$0\")/launched\"\n"
            "streams=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n"
            "ignored=$(( 0x$(awk '/^SigIgn/ {print $2}' /proc/$$/status) & 0x1000 ))\n"  // SIGPIPE's bit
            "printf '%s\\n' \"$1\" \"$#\" \"$streams\" \"SIGPIPE ignored: $ignored\" > \"$out.part\"\n"
            "mv \"$out.part\" \"$out\"");
    }
    // The signal disposition belongs to the whole process, so it is put back for the tests that
    // run after this one.
    void TearDown() override { std::signal(SIGPIPE, previous_); }

    // Must stay declared before `path_`, whose initializer reads the directory's path.
    TempDir dir_;
    korvel_testkit::ScopedEnv path_{"PATH", korvel_testkit::path_with(dir_.path())};
    void (*previous_)(int) = nullptr;
};

TEST_F(Launcher, LinkReachesTheLauncherUnchangedAsItsOneArgument) {
    // `${IFS}` stands where a space would be, because the link check refuses spaces. If any shell
    // parsed this text, the `touch` would leave a file named `pwned`.
    const std::string link = "https://example.com/?q=\";&|$(touch${IFS}pwned)`id`'x'";
    ASSERT_TRUE(open_link::open(link));
    const auto launched = korvel_testkit::wait_for_file(dir_ / "launched");
    ASSERT_TRUE(launched);
    // In order: the link, the argument count, the targets of descriptors 0, 1 and 2, and the
    // masked SIGPIPE bit, which is 0 when the signal is not ignored.
    EXPECT_EQ(*launched, link + "\n1\n/dev/null\n/dev/null\n/dev/null\nSIGPIPE ignored: 0\n");
    // The `touch` has a relative path, so its file would land in the working directory of
    // whichever shell ran it; both likely places are checked.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(Launcher, RefusedLinksStartNothing) {
    auto refused = open_link::open("file:///etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Only web links can be opened");
    // A launched program would write its file some time after `open` returns, so the test gives it
    // a moment before taking the absence as proof.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "launched"));
}

// The spawner turns down the thread that would wait for the child. The link has been handed over
// by then, so `open` still succeeds and the child's pid goes to the adopted list, from where
// `reap_adopted` collects it.
TEST_F(Launcher, AWaiterThatCannotStartLeavesTheLaunchStandingAndTheChildIsReapedLater) {
    korvel_base::RefusingSpawner refusing;
    ASSERT_TRUE(open_link::open("https://example.com/", refusing));
    EXPECT_EQ(refusing.refused(), std::vector<std::string>{"web-link"});
    ASSERT_TRUE(korvel_testkit::wait_for_file(dir_ / "launched"));
    const auto adopted = platform::process::adopted();
    ASSERT_EQ(adopted.size(), 1u);
    // Taken now, because reaping empties the list and the pid is needed for the last check.
    const pid_t pid = adopted.front();
    // The script's file appears before the script exits, so a single reaping attempt could come
    // too early; it is repeated until the list is empty.
    EXPECT_TRUE(eventually([&] {
        platform::process::reap_adopted();
        return platform::process::adopted().empty();
    }));
    // Signal 0 only probes for the process, and the probe would still succeed on a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped: no zombie is left
}

TEST(OpenLinkSpawn, AMissingLauncherIsAFailure) {
    TempDir empty;
    // PATH holds nothing but an empty directory, so the search for the launcher ends in ENOENT,
    // error 2.
    korvel_testkit::ScopedEnv path("PATH", empty.path().string());
    auto failed = open_link::open("https://example.com/");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Cannot open the link: No such file or directory (os error 2)");
}

TEST(Picker, DialogArguments) {
    const auto open = picker::open_dialog_arguments({"Open a file", "Projects"});
    // The bracket pairs make the pattern match either letter case, so both `a.pdf` and `A.PDF` are
    // shown.
    EXPECT_EQ(open, (std::vector<std::string>{"--file-selection", "--title=Open a file",
                                              "--file-filter=Projects | *.[vV][uU][vV][eE] *.[sS][kK][pP] *.[pP][dD][fF]"}));
    // The last parameter picks the filter: true gives PNG, false gives PDF.
    EXPECT_EQ(picker::save_dialog_arguments("Export", "Plan.png", true),
              (std::vector<std::string>{"--file-selection", "--save", "--title=Export", "--filename=Plan.png",
                                        "--file-filter=PNG | *.[pP][nN][gG]"}));
    EXPECT_EQ(picker::save_dialog_arguments("Export", "-Plan.pdf", false).back(), "--file-filter=PDF | *.[pP][dD][fF]");
}

TEST(Picker, StartFailures) {
    TempDir dir;
    {
        // The block limits this PATH to the first case, where the empty directory makes the
        // chooser impossible to find.
        korvel_testkit::ScopedEnv path("PATH", dir.path().string());
        auto missing = picker::spawn_open({"Open", "Projects"});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().fmt(), "picker.missing: zenity");
    }
    korvel_testkit::write_fake_program(dir.path(), "zenity", "exit 1");
    korvel_testkit::ScopedEnv path("PATH", korvel_testkit::path_with(dir.path()));
    // Here the chooser exists but its thread is refused. Unlike a link, whose launch stands
    // without a waiter, a dialog that nobody can wait for is a failure.
    korvel_base::RefusingSpawner refusing;
    auto refused = picker::spawn_save("Export", "Plan.pdf", false, refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fmt(), "picker.failed: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(refusing.refused(), std::vector<std::string>{"tavlix-file-picker"});
}

TEST(Picker, AnswersArePolledOnce) {
    {
        auto [tx, rx] = korvel_base::Channel<picker::Answer>::one_slot();
        picker::Dialog dialog(std::move(rx));
        // Sender and dialog share this thread, so a `poll` that blocked would hang the test here.
        EXPECT_TRUE(std::holds_alternative<picker::Waiting>(dialog.poll()));
        ASSERT_TRUE(tx.send(std::filesystem::path("/tmp/a.vuve")));
        const auto answer = dialog.poll();
        ASSERT_TRUE(std::holds_alternative<picker::Chosen>(answer));
        EXPECT_EQ(std::get<picker::Chosen>(answer).path, "/tmp/a.vuve");
    }
    // The second channel's sender is destroyed without sending. `poll` must then report a failure,
    // since `Waiting` would keep the caller polling for an answer that can't come.
    auto [tx, rx] = korvel_base::Channel<picker::Answer>::one_slot();
    picker::Dialog dialog(std::move(rx));
    { auto gone = std::move(tx); }
    const auto closed = dialog.poll();
    ASSERT_TRUE(std::holds_alternative<korvel_app::failure::Failure>(closed));
    EXPECT_EQ(std::get<korvel_app::failure::Failure>(closed).fmt(), "picker.failed: picker closed unexpectedly");
}

TEST(Picker, DroppingAShownDialogClosesTheChooser) {
    TempDir dir;
    // `exec` lets `sleep` take over the shell's pid, so the pid written to the file is that of the
    // process that stays alive.
    korvel_testkit::write_fake_program(dir.path(), "zenity",
                                       "echo $$ > \"$(dirname \"$0\")/pid.part\"; mv \"$(dirname \"$0\")/pid.part\" "
                                       "\"$(dirname \"$0\")/pid\"; exec sleep 30");
    korvel_testkit::ScopedEnv path("PATH", korvel_testkit::path_with(dir.path()));
    auto dialog = picker::spawn_open({"Open", "Projects"});
    ASSERT_TRUE(dialog);
    const auto pid_text = korvel_testkit::wait_for_file(dir / "pid");
    ASSERT_TRUE(pid_text);
    const pid_t pid = std::stoi(*pid_text);
    EXPECT_TRUE(std::holds_alternative<picker::Waiting>(dialog->poll()));
    { auto dropped = std::move(*dialog); }
    // The probe fails only once the process has ended and been reaped. The ten-second limit is
    // shorter than the 30-second sleep, so a chooser left to finish by itself can't pass.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) == -1; }));
}

TEST(Picker, OpenProjectDialogRequest) {
    auto formatter = localization::regional_formatter("en-US");
    ASSERT_TRUE(formatter);
    auto english = localization::Localization::load(*formatter);
    ASSERT_TRUE(english);
    // The slot starts filled so that a request left alone can be told from one that was replaced.
    std::optional<picker::OpenDialogRequest> slot = picker::OpenDialogRequest{"old", "old"};
    std::uint8_t marker = 4;
    // With true the marker becomes 255 and the slot keeps its old request; with false, below, the
    // marker stays and the slot gets the localized title and filter name.
    picker::open_project_dialog(marker, true, **english, slot);
    EXPECT_EQ(marker, 255);
    EXPECT_EQ(slot, (picker::OpenDialogRequest{"old", "old"}));
    marker = 3;
    picker::open_project_dialog(marker, false, **english, slot);
    EXPECT_EQ(marker, 3);
    EXPECT_EQ(slot, (picker::OpenDialogRequest{"Open a local VUVe, SketchUp or PDF file", "VUVe, SketchUp and PDF files"}));
}

}  // namespace
}  // namespace launch_test
