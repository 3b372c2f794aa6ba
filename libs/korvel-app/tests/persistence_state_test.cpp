/*
 * These tests pin down how four JSON state stores (settings, recents, window, agent access) are
 * read, changed and locked on disk. Reads go through read_state_file, which yields a variant of
 * outcomes that message_of flattens into text for table comparison. Store writers take a change
 * rather than a whole document: they start from what is on disk, or from defaults when nothing is
 * there, merge the change in, and replace the file under a lock file kept beside it. Several tests
 * therefore plant a file first, write through the store, and compare the resulting bytes. The last
 * tests exercise the lower layer directly, namely the byte replacement and the lock.
 */
#include "korvel_app/persistence/state.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "korvel_app/persistence/files.hpp"
#include "korvel_app/persistence/window.hpp"
#include "korvel_app/settings/storage.hpp"
#include "korvel_base/json.hpp"
#include "korvel_testkit/testkit.hpp"

namespace persistence_state_test {
using namespace korvel_app;
using namespace korvel_app::persistence;
using korvel_testkit::TempDir;
using korvel_testkit::file_text;
using korvel_testkit::folder_names;
namespace settings = korvel_app::settings;

namespace {

// Each refusal gets its own prefix, so a table entry checks both the variant alternative and its
// text. The final return takes whatever alternative remains, so a new one added to StateRead would
// show up here as "loaded" until it gets its own branch.
std::string message_of(const StateRead& read) {
    if (auto* invalid = std::get_if<Invalid>(&read)) return "invalid: " + invalid->message;
    if (auto* unreadable = std::get_if<Unreadable>(&read)) return "unreadable: " + unreadable->message;
    if (auto* newer = std::get_if<Newer>(&read)) return "newer: " + std::to_string(newer->version);
    if (std::holds_alternative<Defaulted>(read)) return "defaulted";
    return "loaded";
}

// One small change through the store's own writer.
std::expected<void, failure::Failure> write_any(StateStore store, const std::filesystem::path& path) {
    switch (store) {
    case StateStore::Settings: {
        // Settings are saved as the difference between next and a base, so next has to differ from
        // the defaults in some member for this to count as a change.
        settings::Settings next;
        next.show_fps = true;
        return write_settings(path, store, next, settings::Settings{});
    }
    case StateStore::Recents: return write_recents(path, store, std::vector<history::RecentOp>{history::Remember{"/a"}});
    case StateStore::Window: return write_window(path, store, {{"maximized", true}});
    case StateStore::AgentAccess: return write_agent_access(path, store, true);
    }
    // Reached only when store holds a value outside the four enumerators; nothing is written and
    // success is returned.
    return {};
}

}  // namespace

TEST(StateFileRead, MissingFilesGiveDefaultsAndCreateNothing) {
    TempDir dir;
    auto settings_read = read_state_file(dir / "settings.json", StateStore::Settings);
    ASSERT_TRUE(std::holds_alternative<Defaulted>(settings_read));
    // The settings default is compared with the storage serializer's output, so adding a setting
    // needs no edit here, unlike the literal texts below.
    EXPECT_EQ(document_text(std::get<Defaulted>(settings_read).document),
              settings::storage::settings_document_text(settings::Settings{}));
    // These literals fix the member order and the compact form as well as the values. A window
    // default has no size and no maximized member; both are absent rather than null or false.
    const std::pair<StateStore, const char*> defaults[] = {
        {StateStore::Recents, R"({"data":{"entries":[]},"schema_version":1,"store":"recents"})"},
        {StateStore::Window, R"({"data":{"fullscreen":false},"schema_version":1,"store":"window"})"},
        {StateStore::AgentAccess, R"({"data":{"enabled":false,"folders":[]},"schema_version":1,"store":"agent_access"})"},
    };
    for (const auto& [store, text] : defaults) {
        auto read = read_state_file(dir / std::string(file_name(store)), store);
        ASSERT_TRUE(std::holds_alternative<Defaulted>(read)) << text;
        EXPECT_EQ(document_text(std::get<Defaulted>(read).document), text);
    }
    // Reading must leave no trace: neither the store file nor a lock file may appear.
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(StateFileRead, RefusalsCarryTheFile) {
    TempDir dir;
    const auto path = dir / "window.json";
    const std::string valid = R"({"data":{"fullscreen":false},"schema_version":1,"store":"window"})";
    // Invalid results end with the path of the offending file. Newer and Unreadable results don't
    // carry it, as the expected texts show.
    const std::string suffix = "; file: " + path.string();
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    // The size limit is inclusive: padding to 262144 bytes still loads and one more byte is
    // refused. In the nesting case the 13 characters before the first '[' already open two levels,
    // so the 15th '[' stands at column 28 and opens level 17, which is one too many. The newer
    // case has a number as its data, yet reports the version, so the schema version is judged
    // before the payload.
    const Case cases[] = {
        {"valid", valid, "loaded"},
        {"exactly 262144 bytes", valid + std::string(262144 - valid.size(), '\n'), "loaded"},
        {"262145 bytes", valid + std::string(262145 - valid.size(), '\n'), "invalid: State document exceeds size limit" + suffix},
        {"far too large", valid + std::string(600000, ' '), "invalid: State document exceeds size limit" + suffix},
        {"nesting", R"({"data":{"a":)" + std::string(16, '[') + std::string(16, ']') + R"(},"schema_version":1,"store":"window"})",
         "invalid: State nesting exceeds limit at line 1 column 28" + suffix},
        {"syntax", R"({"data":{)", "invalid: EOF while parsing an object at line 1 column 9" + suffix},
        {"other store", R"({"data":{},"schema_version":1,"store":"settings"})", "invalid: Invalid state store identifier" + suffix},
        {"schema 0", R"({"data":{},"schema_version":0,"store":"window"})", "invalid: Invalid state schema or payload" + suffix},
        {"newer", R"({"data":5,"schema_version":2,"store":"window"})", "newer: 2"},
        {"small window", R"({"data":{"size":[700,900]},"schema_version":1,"store":"window"})", "invalid: Invalid window size" + suffix},
        {"mode not a boolean", R"({"data":{"maximized":1},"schema_version":1,"store":"window"})", "invalid: Invalid window mode" + suffix},
    };
    for (const auto& c : cases) {
        korvel_testkit::write_file(path, c.content);
        EXPECT_EQ(message_of(read_state_file(path, StateStore::Window)), c.expected) << c.name;
    }
    // The file has to go first, because a directory can't be created under a name already taken by
    // a file. Opening or reading a directory fails in the system, not in the parser, hence
    // unreadable rather than invalid.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(message_of(read_state_file(path, StateStore::Window)), "unreadable: Is a directory (os error 21)");
}

TEST(StateFileRead, StoreValidationOfEachStore) {
    TempDir dir;
    struct Case {
        StateStore store;
        std::string content;
        std::string expected;
    };
    // Path hex must be lower case, so "2F61" is refused although the same digits in lower case are
    // what the recents writer produces. For agent access the switch must be a boolean, while a
    // folders entry that is a number doesn't stop the document from loading.
    const Case cases[] = {
        {StateStore::Settings, R"({"data":{"theme":"Dark"},"schema_version":1,"store":"settings"})",
         "invalid: Unknown theme; original protected"},
        {StateStore::Recents, R"({"data":{"entries":[{"bytes":"2F61","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})",
         "invalid: Invalid path hex"},
        {StateStore::AgentAccess, R"({"data":{"enabled":"yes"},"schema_version":1,"store":"agent_access"})",
         "invalid: Invalid agent access switch"},
        {StateStore::AgentAccess, R"({"data":{"folders":[1]},"schema_version":1,"store":"agent_access"})", "loaded"},
    };
    for (const auto& c : cases) {
        const auto path = dir / std::string(file_name(c.store));
        korvel_testkit::write_file(path, c.content);
        // A loaded result has no message, so the path is appended to refusals only.
        const std::string expected = c.expected == "loaded" ? c.expected : c.expected + "; file: " + path.string();
        EXPECT_EQ(message_of(read_state_file(path, c.store)), expected) << c.content;
    }
}

// Invalid and Unreadable share the code state.unreadable; a newer schema keeps its own code, so
// callers can tell the two situations apart.
TEST(StateFileRead, ConvertedToFailures) {
    EXPECT_EQ(state_value_convert(Newer{2}).error().fmt(), "state.newer: schema 2");
    EXPECT_EQ(state_value_convert(Invalid{"bad"}).error().fmt(), "state.unreadable: bad");
    EXPECT_EQ(state_value_convert(Unreadable{"gone (os error 5)"}).error().fmt(), "state.unreadable: gone (os error 5)");
    // Long details are cut: a message of 3000 characters ends up as a detail of 2051 bytes.
    auto long_text = state_value_convert(Invalid{std::string(3000, 'x')}).error();
    EXPECT_EQ(long_text.detail->size(), 2051u);
}

TEST(StateWrite, FirstSaveCreatesTheFileAndItsLock) {
    TempDir dir;
    // The "state" folder doesn't exist yet, so the first save has to create it before it can place
    // the lock and the file.
    const auto path = dir / "state" / "settings.json";
    settings::Settings next;
    next.theme = settings::Theme::Dark;
    ASSERT_TRUE(write_settings(path, StateStore::Settings, next, settings::Settings{}));
    // The lock file stays behind after the save; it is part of the expected folder content, not a
    // leftover.
    EXPECT_EQ(folder_names(path.parent_path()), (std::vector<std::string>{".settings.json.lock", "settings.json"}));
    EXPECT_EQ(file_text(path), settings::storage::settings_document_text(next));
}

TEST(StateWrite, TwoWritersKeepBothChanges) {
    TempDir dir;
    const auto path = dir / "settings.json";
    const settings::Settings base;
    // Each writer knows only the base and its own change; the file on disk gathers both.
    settings::Settings first = base;
    first.theme = settings::Theme::Dark;
    settings::Settings second = base;
    second.frame_limit = 60;
    ASSERT_TRUE(write_settings(path, StateStore::Settings, first, base));
    // The theme in second equals the one in base, so it isn't part of this change and Dark stays
    // on disk. Writing second as a whole would put the default theme back.
    ASSERT_TRUE(write_settings(path, StateStore::Settings, second, base));
    auto read = settings::storage::read_settings(file_text(path));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->theme, settings::Theme::Dark);
    EXPECT_EQ(read->frame_limit, 60);

    // The same at once from many threads, each through its own lock file descriptor.
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs. Everything else is captured by reference and outlives the threads, which are
        // joined below.
        writers.emplace_back([&, i] {
            settings::Settings changed = base;
            // Every thread changes a different member, so no two changes compete and all eight
            // must be found afterwards, whatever order the threads take the lock in.
            switch (i) {
            case 0: changed.show_fps = true; break;
            case 1: changed.show_cache = true; break;
            case 2: changed.invert_mouse_y = true; break;
            case 3: changed.explore_gravity = true; break;
            case 4: changed.arrow_keys_walk = true; break;
            case 5: changed.explore_coached = true; break;
            case 6: changed.prefetch_rings = 4; break;
            default: changed.mouse_sensitivity = 20; break;
            }
            if (!write_settings(path, StateStore::Settings, changed, base)) ++failures;
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    read = settings::storage::read_settings(file_text(path));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->show_fps && read->show_cache && read->invert_mouse_y && read->explore_gravity &&
                read->arrow_keys_walk && read->explore_coached);
    EXPECT_EQ(read->prefetch_rings, 4);
    EXPECT_EQ(read->mouse_sensitivity, 20);
    // The theme and frame limit from the two earlier writes must survive too, since none of the
    // eight threads changed them relative to base.
    EXPECT_EQ(read->theme, settings::Theme::Dark);
    EXPECT_EQ(read->frame_limit, 60);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{".settings.json.lock", "settings.json"}));
}

TEST(StateWrite, UnknownMembersSurvive) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // The unknown members sit at two levels, one beside data and one inside it, because merging
    // has to preserve both.
    korvel_testkit::write_file(
        path, R"({"data":{"future":{"a":[1,2]},"theme":"light"},"note":"kept","schema_version":1,"store":"settings"})");
    settings::Settings next;
    next.show_fps = true;
    ASSERT_TRUE(write_settings(path, StateStore::Settings, next, settings::Settings{}));
    const auto document = *korvel_base::json::parse(file_text(path));
    EXPECT_EQ(*document.get("note")->if_string(), "kept");
    EXPECT_EQ(korvel_base::json::to_text(*document.get("data")->get("future")), R"({"a":[1,2]})");
    EXPECT_TRUE(*document.get("data")->get("show_fps")->if_bool());
    // Only the changed member was written; others stay as the file had them (here: absent).
    EXPECT_EQ(document.get("data")->get("frame_limit"), nullptr);
}

TEST(StateWrite, BackgroundColourTravelsWithItsMode) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // Another instance switched the background to follow the theme meanwhile.
    korvel_testkit::write_file(
        path, R"({"data":{"drawing_background":null,"drawing_background_mode":"theme"},"schema_version":1,"store":"settings"})");
    settings::Settings base;
    // Base and next both hold a custom colour and differ only in its value, while the file says
    // the mode is "theme". If just the colour were written, the file would keep that mode beside
    // it, so the colour and the mode have to be saved together.
    base.drawing_background.custom = settings::Rgb{1, 2, 3};
    settings::Settings next = base;
    next.drawing_background.custom = settings::Rgb{4, 5, 6};
    ASSERT_TRUE(write_settings(path, StateStore::Settings, next, base));
    auto read = settings::storage::read_settings(file_text(path));
    // The streamed error is evaluated only when the assertion fails, which matters because error()
    // may not be called on a result that holds a value.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->drawing_background.custom, (settings::Rgb{4, 5, 6}));
}

TEST(StateWrite, ProtectedFilesKeepTheirBytes) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    // X, N and P are placeholders filled in per store below: the store identifier, the error
    // column and the file path.
    const Case cases[] = {
        {"newer", R"({"data":5,"schema_version":2,"store":"X"})", "state.newer: schema 2"},
        {"invalid", R"({"data":{},"schema_version":1,"store":"X"} trailing)",
         "state.unreadable: trailing characters at line 1 column N; file: P"},
    };
    for (const auto& c : cases) {
        for (StateStore store : {StateStore::Settings, StateStore::Recents, StateStore::Window, StateStore::AgentAccess}) {
            const auto path = dir / std::string(file_name(store));
            std::string content = c.content;
            content.replace(content.find('X'), 1, identifier(store));
            korvel_testkit::write_file(path, content);
            const auto outcome = write_any(store, path);
            ASSERT_FALSE(outcome) << c.name;
            std::string expected = c.expected;
            // Columns count from 1 and find counts from 0, and the match begins at the space
            // before the word, hence the 2. For the window store the space is at index 47, so the
            // error is reported at column 49.
            if (auto n = expected.find("column N"); n != std::string::npos)
                expected.replace(n, 8, "column " + std::to_string(content.find(" trailing") + 2));
            // The text "; file: " is 8 characters long, so the placeholder P sits at p + 8.
            if (auto p = expected.find("; file: P"); p != std::string::npos) expected.replace(p + 8, 1, path.string());
            EXPECT_EQ(outcome.error().fmt(), expected) << c.name << " " << identifier(store);
            // The writer reads the existing document before changing anything, so a file it can't
            // accept must come out byte for byte as it was.
            EXPECT_EQ(file_text(path), content) << c.name;
        }
    }
    // Refused writes must not leave names starting with ".state-" in the folder either.
    EXPECT_EQ(std::ranges::count_if(folder_names(dir.path()), [](const std::string& n) { return n.starts_with(".state-"); }), 0);
}

TEST(StateWrite, DocumentGrownPastTheLimitIsRefused) {
    TempDir dir;
    const auto path = dir / "window.json";
    std::string content = R"({"data":{"pad":""},"schema_version":1,"store":"window"})";
    // The first match is the closing quote of pad followed by a brace, so the padding lands inside
    // the string and the JSON stays valid. The content starts at 55 bytes, which makes 262089
    // letters.
    content.insert(content.find(R"("})") + 0, std::string(262144 - content.size(), 'p'));
    ASSERT_EQ(content.size(), 262144u);
    korvel_testkit::write_file(path, content);
    auto written = write_window(path, StateStore::Window, {{"maximized", true}});
    ASSERT_FALSE(written);
    // The file itself is exactly at the limit and still readable; it is the added maximized member
    // that pushes the new document over. The message has no path, unlike a refusal that comes from
    // reading the file.
    EXPECT_EQ(written.error().fmt(), "state.unreadable: State document exceeds size limit");
    EXPECT_EQ(file_text(path), content);
}

TEST(StateWrite, AgentAccessKeepsFolders) {
    TempDir dir;
    const auto path = dir / "agent-access.json";
    ASSERT_TRUE(write_agent_access(path, StateStore::AgentAccess, true));
    EXPECT_EQ(file_text(path), R"({"data":{"enabled":true,"folders":[]},"schema_version":1,"store":"agent_access"})");
    korvel_testkit::write_file(
        path, R"({"data":{"enabled":true,"folders":["/home/a"],"x":1},"schema_version":1,"store":"agent_access"})");
    // Switching access off touches the enabled member alone; the folder list and the unknown x
    // stay.
    ASSERT_TRUE(write_agent_access(path, StateStore::AgentAccess, false));
    EXPECT_EQ(file_text(path),
              R"({"data":{"enabled":false,"folders":["/home/a"],"x":1},"schema_version":1,"store":"agent_access"})");
    const auto document = *korvel_base::json::parse(R"({"schema_version":1})");
    // A document without data is an error, but data without the switch means access is off.
    EXPECT_EQ(agent_access::read(document).error(), "Missing data");
    EXPECT_EQ(agent_access::read(*korvel_base::json::parse(R"({"data":{}})")).value(), false);
}

TEST(StateWrite, RecentsKeepStoredRecords) {
    TempDir dir;
    const auto path = dir / "recents.json";
    using history::RecentOp;
    // Operations run in order and the latest remembered path goes to the front, so remembering /a
    // and then /b stores /b first.
    const std::vector<RecentOp> first{history::Remember{"/a"}, history::Remember{"/b"}};
    ASSERT_TRUE(write_recents(path, StateStore::Recents, first));
    EXPECT_EQ(file_text(path),
              R"({"data":{"entries":[{"bytes":"2f62","encoding":"unix-hex"},{"bytes":"2f61","encoding":"unix-hex"}]},)"
              R"("schema_version":1,"store":"recents"})");
    // Another version added a title to an entry; it stays as long as the entry does.
    korvel_testkit::write_file(
        path, R"({"data":{"entries":[{"bytes":"2f62","encoding":"unix-hex","title":"B"},{"bytes":"2f61","encoding":"unix-hex"}],)"
              R"("other":true},"schema_version":1,"store":"recents"})");
    // Starting from /b, /a: remembering /c gives /c, /b, /a; forgetting /a gives /c, /b;
    // remembering /b moves it to the front, giving /b, /c. The moved entry must be the stored
    // record and not a fresh one, or its title would be lost.
    const std::vector<RecentOp> second{history::Remember{"/c"}, history::Forget{"/a"}, history::Remember{"/b"}};
    ASSERT_TRUE(write_recents(path, StateStore::Recents, second));
    EXPECT_EQ(file_text(path),
              R"({"data":{"entries":[{"bytes":"2f62","encoding":"unix-hex","title":"B"},{"bytes":"2f63","encoding":"unix-hex"}],)"
              R"("other":true},"schema_version":1,"store":"recents"})");
    // Clear drops what the file held and the later Remember still applies, which leaves /d alone.
    const std::vector<RecentOp> third{history::Clear{}, history::Remember{"/d"}};
    ASSERT_TRUE(write_recents(path, StateStore::Recents, third));
    EXPECT_EQ(*history::read_recents(file_text(path)), history::RecentList{"/d"});
}

TEST(StateFiles, AtomicReplacement) {
    TempDir dir;
    const auto target = dir / "deep" / "state.json";
    ASSERT_TRUE(write_state_bytes(target, "first"));
    ASSERT_TRUE(write_state_bytes(target, "second"));
    EXPECT_EQ(file_text(target), "second");
    // Plain byte replacement takes no lock, so unlike after a store write there is no lock file
    // here.
    EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"state.json"});

    // A rename that fails leaves the target as it was and no temporary file behind.
    const auto blocked = dir / "blocked.json";
    std::filesystem::create_directory(blocked);
    // A regular file can't be renamed over a directory, which makes the last step of the
    // replacement fail after the data has been prepared. The inner file shows that the directory
    // was left untouched.
    korvel_testkit::write_file(blocked / "inside", "x");
    auto refused = write_state_bytes(blocked, "data");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Is a directory (os error 21)");
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"blocked.json", "deep"}));
    EXPECT_EQ(folder_names(blocked), std::vector<std::string>{"inside"});

    // A bare file name has an empty parent path, so there is no folder to work in and the call is
    // refused instead of falling back to the current directory.
    EXPECT_EQ(write_state_bytes("state.json", "x").error().message, "State directory unavailable");
}

TEST(StateFiles, LockFiles) {
    TempDir dir;
    EXPECT_EQ(*lock_file_path(dir / "settings.json"), dir / ".settings.json.lock");
    EXPECT_EQ(lock_state_file("settings.json").error(), "State parent unavailable");
    // Appending an empty component leaves a trailing separator, so the path has a parent but no
    // file name.
    EXPECT_EQ(lock_state_file(dir.path() / "").error(), "State name unavailable");

    auto held = try_lock_exclusive(dir / "cache" / "folder");
    ASSERT_TRUE(held) << held.error();
    // The second attempt fails within the same process, so the lock belongs to the holder returned
    // above and not to the process as a whole.
    auto again = try_lock_exclusive(dir / "cache" / "folder");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Cache busy or unavailable: lock acquisition failed because the operation would block");

    // Another process sees the lock too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 0 if it got the lock, 3 if it was refused. It
    // leaves with _exit so that no destructors run, since the TempDir copy in the child must not
    // clean up the folder the parent still uses.
    if (child == 0) _exit(try_lock_exclusive(dir / "cache" / "folder") ? 0 : 3);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // Assigning an error destroys the lock held in the expected, and that releases it.
    held = std::unexpected(std::string("released"));
    EXPECT_TRUE(try_lock_exclusive(dir / "cache" / "folder"));
}

TEST(StateFiles, WritersWaitForTheLock) {
    TempDir dir;
    const auto path = dir / "window.json";
    // This takes the same lock that write_window uses for this path, so the writer thread has to
    // block.
    auto held = try_lock_exclusive(path);
    ASSERT_TRUE(held);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_TRUE(write_window(path, StateStore::Window, {{"maximized", true}}));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // No target file may exist yet: the writer must get the lock before it creates or replaces
    // anything.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The release has to come before join, otherwise the writer would wait for the lock and this
    // thread for the writer, forever.
    held = std::unexpected(std::string("released"));
    writer.join();
    // With no file on disk the change was merged into the defaults, which is where the fullscreen
    // member comes from.
    EXPECT_EQ(file_text(path), R"({"data":{"fullscreen":false,"maximized":true},"schema_version":1,"store":"window"})");
}
}  // namespace persistence_state_test
