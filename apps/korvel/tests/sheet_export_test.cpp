// The export threads' body in temporary folders: temporary names, publishing by a second name or
// by replacing the confirmed file, and every way it fails without touching the destination or
// leaving a temporary file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "korvel_testkit/export_reads.hpp"
#include "korvel_testkit/pdf_walker.hpp"
#include "korvel_testkit/testkit.hpp"
#include "sheet_export/names.hpp"
#include "sheet_export/thread.hpp"

namespace sheet_export_test {
namespace {

namespace raster = korvel_content::sheet_raster;
namespace file_io = platform::file_io;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_testkit::TempDir;
using korvel_testkit::export_reads::ScriptedReads;
using korvel_testkit::sheet_pattern::sheet;

// The scan does not go into subfolders and the order of names is unspecified. The iterator throws
// when the folder cannot be opened, so a caller that may have lost its folder checks is_directory
// first.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".tavlix-export-")) names.push_back(entry.path().filename());
    return names;
}

// Uses EXPECT and not ASSERT because a function that returns a value cannot contain ASSERT. If
// nothing is at the path, the test is marked failed and goes on with a default identity.
file_io::FileIdentity identity_of(const std::filesystem::path& path) {
    auto probe = file_io::probe_destination(path);
    auto* present = std::get_if<file_io::Present>(&probe);
    EXPECT_TRUE(present) << path;
    return present ? present->identity : file_io::FileIdentity{};
}

TEST(SheetExportNames, TemporaryFiles) {
    TempDir dir;
    // A local counter and a fixed process number of 4242 make the generated names predictable.
    std::atomic<std::uint64_t> counter = 0;
    auto first = sheet_export::create_temporary_file(dir.path(), counter, 4242);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->path, dir / ".tavlix-export-4242-0.tmp");
    EXPECT_TRUE(first->file);

    // A name that exists is left alone and the next value tried.
    counter = 0;
    // The counter starts at 0 again while the first file still exists, so name 0 is taken and name
    // 1 is created.
    auto second = sheet_export::create_temporary_file(dir.path(), counter, 4242);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, dir / ".tavlix-export-4242-1.tmp");

    // After 16 taken names the 17th is never tried.
    for (int n = 10; n < 26; ++n) korvel_testkit::write_file(dir / sheet_export::temporary_name(4242, n), "stale");
    // The loop above took numbers 10 to 25, which is 16 names. Number 26 is free, so the failure
    // below comes from the limit on tries and not from a full folder.
    counter = 10;
    auto none = sheet_export::create_temporary_file(dir.path(), counter, 4242);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "No temporary export filename is available");
    // The counter moves on by one for each try, taken or not: 10 plus 16 tries gives 26.
    EXPECT_EQ(counter, 26u);
    // Creation must refuse an existing file rather than truncate it, so the stale content is still
    // there.
    EXPECT_EQ(korvel_testkit::read_file(dir / ".tavlix-export-4242-10.tmp"), korvel_testkit::ascii("stale"));

    // A folder that does not exist fails at the first name.
    counter = 0;
    auto missing = sheet_export::create_temporary_file(dir / "gone", counter, 4242);
    ASSERT_FALSE(missing);
    // ENOENT is not a name clash, so another number could not help. The counter at 1 below shows
    // that a single try was made.
    EXPECT_EQ(missing.error().os_code, ENOENT);
    EXPECT_EQ(counter, 1u);

    EXPECT_EQ(sheet_export::export_not_saved(korvel_base::IoError::from_errno(EEXIST)).fmt(),
              "export.not_saved: File exists (os error 17)");
    // The 3000 characters are cut to 2048 bytes, and the ellipsis adds 3 more.
    EXPECT_EQ(sheet_export::export_not_saved(korvel_base::IoError::other(std::string(3000, 'x'))).detail->size(),
              2048u + 3);  // bounded, with the ellipsis
}

// One export into a temporary folder, with its reads scripted.
struct Export {
    TempDir dir;
    // Shared, because start_export is handed this pointer for its own thread, while run() passes
    // the object by reference.
    std::shared_ptr<ScriptedReads> reads = std::make_shared<ScriptedReads>();
    raster::ExportProgress progress;
    // Polled through the lambda in run(). The scripted hooks set it from inside a read, which
    // cancels at a chosen step without depending on timing.
    std::atomic<bool> cancel = false;
    // The defaults are no open project, sheet 1 as PDF and a ledger without a limit. A case
    // changes just the fields it is about.
    sheet_export::ExportJob job{{}, std::nullopt, raster::SingleSheet{1, raster::ExportFormat::Pdf},
                                korvel_content::preparation_budget::PreparationBudget(
                                    korvel_content::reservation::ResourceLedger::unbounded())};

    // The path can be set only once dir exists. Leaving destination.replaces unset asks for a new
    // file, so a file already at the path is a failure. The 700 by 600 sheet is read as four
    // tiles, the number the progress checks rely on.
    Export() {
        reads->sheets[1] = {sheet(700, 600)};
        job.destination.path = dir / "Plan.pdf";
    }
    // Runs the export body directly on the test's own thread, so the hooks in reads fire before
    // this returns and need no synchronisation.
    sheet_export::ExportResult run() {
        return sheet_export::export_thread(job, *reads, [this] { return cancel.load(); }, progress);
    }
};

TEST(SheetExportThread, CreatesNewFilesAsPdfAndPng) {
    Export pdf;
    auto written = pdf.run();
    ASSERT_TRUE(written) << written.error().fmt();
    EXPECT_EQ(*written, pdf.dir / "Plan.pdf");
    const auto doc = korvel_testkit::pdf::walk(korvel_testkit::read_file(*written));
    // Each tile becomes an image object of its own in the page's resources, hence four entries,
    // the same number that progress.done reaches.
    EXPECT_EQ(doc.object(3).value.at("Resources").at("XObject").dict().size(), 4u);
    // Publishing must also remove the temporary name, so the finished file is the sole one left
    // from the export.
    EXPECT_EQ(temporary_files(pdf.dir.path()), std::vector<std::string>{});
    EXPECT_EQ(pdf.progress.done, 4u);

    Export png;
    png.job.destination.path = png.dir / "Plan.png";
    // The format is part of the job and is set together with the path's extension.
    png.job.sheets = raster::SingleSheet{1, raster::ExportFormat::Png};
    ASSERT_TRUE(png.run());
    const auto bytes = korvel_testkit::read_file(png.dir / "Plan.png");
    // The first eight bytes are the PNG signature.
    EXPECT_EQ(korvel_testkit::to_hex(korvel_testkit::Bytes(bytes.begin(), bytes.begin() + 8)), "89504e470d0a1a0a");
    EXPECT_EQ(temporary_files(png.dir.path()), std::vector<std::string>{});
}

TEST(SheetExportThread, ReplacesOnlyTheConfirmedFile) {
    Export replace;
    korvel_testkit::write_file(replace.job.destination.path, "old export");
    // The identity is taken after the file is written, so it stands for this very file and not
    // just for its path.
    replace.job.destination.replaces = identity_of(replace.job.destination.path);
    ASSERT_TRUE(replace.run());
    // A PDF begins with a percent sign and the old content with an o, so one byte shows that the
    // file was replaced.
    EXPECT_EQ(korvel_testkit::read_file(replace.job.destination.path)[0], '%');
    EXPECT_EQ(temporary_files(replace.dir.path()), std::vector<std::string>{});
}

TEST(SheetExportThread, FailuresLeaveTheDestinationAndNoTemporaryFile) {
    struct Case {
        const char* name;
        // Prepares the folder and job; what it leaves at the destination must stay so.
        std::function<void(Export&)> arrange;
        // Compared with the whole formatted failure: the code, then the detail after a colon if
        // there is one.
        std::string failure;
    };
    const Case cases[] = {
        {"create onto an existing file",
         [](Export& e) { korvel_testkit::write_file(e.job.destination.path, "someone else's"); },
         "export.not_saved: File exists (os error 17)"},
        {"replace after a swap",
         [](Export& e) {
             korvel_testkit::write_file(e.job.destination.path, "confirmed");
             // The identity belongs to the file removed on the next line. The file written after
             // that has the same path but was never confirmed, so it must survive.
             e.job.destination.replaces = identity_of(e.job.destination.path);
             std::filesystem::remove(e.job.destination.path);
             korvel_testkit::write_file(e.job.destination.path, "newer file");
         },
         "export.not_saved"},
        {"replace after a delete",
         [](Export& e) {
             korvel_testkit::write_file(e.job.destination.path, "confirmed");
             e.job.destination.replaces = identity_of(e.job.destination.path);
             // With nothing left at the path, replacing must fail and must not fall back to
             // creating a new file.
             std::filesystem::remove(e.job.destination.path);
         },
         "export.not_saved"},
        {"16 stale temporary files",
         [](Export& e) {
             // The next names this process will try.
             TempDir probe;
             // Called without a counter or process number, this draws from the same numbering as
             // the export itself, so the name shows where the numbering stands.
             auto made = sheet_export::create_temporary_file(probe.path());
             // A failed ASSERT leaves just this lambda, so the loop below checks for a fatal
             // failure after arranging.
             ASSERT_TRUE(made);
             const std::string name = made->path.filename();
             // The text after the last dash is the number, and stoull stops at the dot: a name
             // ending in "-7.tmp" gives 7, and the loop then takes 8 to 23.
             const std::uint64_t used = std::stoull(name.substr(name.rfind('-') + 1));
             for (std::uint64_t n = used + 1; n <= used + 16; ++n)
                 korvel_testkit::write_file(e.dir / sheet_export::temporary_name(static_cast<std::uint32_t>(::getpid()), n),
                                            "stale");
         },
         "export.not_saved: No temporary export filename is available"},
        {"a missing folder", [](Export& e) { e.job.destination.path = e.dir / "gone" / "Plan.pdf"; },
         "export.destination.unavailable: No such file or directory (os error 2)"},
        {"a file for a folder",
         [](Export& e) {
             // The parent of the destination exists but is an ordinary file, which gives ENOTDIR
             // instead of ENOENT.
             korvel_testkit::write_file(e.dir / "file", "x");
             e.job.destination.path = e.dir / "file" / "Plan.pdf";
         },
         "export.destination.unavailable: Not a directory (os error 20)"},
        {"no folder at all", [](Export& e) { e.job.destination.path = "Plan.pdf"; }, "export.destination.unavailable"},
        {"cancelled before publishing", [](Export& e) { e.reads->on_unchanged_check = [&e] { e.cancel = true; }; },
         "cancelled"},
        {"cancelled during the run", [](Export& e) { e.reads->on_tile = [&e](auto, auto) { e.cancel = true; }; },
         "cancelled"},
        {"the project file changed",
         [](Export& e) { e.reads->changed = Failure::with_detail(UserFailure::SourceChanged, "reopen the project"); },
         "source.changed: reopen the project"},
        {"a tile unavailable",
         [](Export& e) {
             // One of the four tiles cannot be read. The tile's own failure comes out unchanged,
             // not wrapped as export.not_saved.
             e.reads->sheets[1].tile_failures.emplace(std::pair{1u, 1u}, Failure(UserFailure::ContentDamaged));
         },
         "content.damaged"},
        {"the open project as a new destination",
         [](Export& e) {
             korvel_testkit::write_file(e.job.destination.path, "the project");
             // This destination would also fail as an existing file. The expected text shows that
             // the check against the open project comes first.
             e.job.project = identity_of(e.job.destination.path);
         },
         "export.destination.unavailable: The destination is the open project file"},
        {"the open project confirmed for replacing",
         [](Export& e) {
             korvel_testkit::write_file(e.job.destination.path, "the project");
             e.job.project = identity_of(e.job.destination.path);
             // The confirmed identity matches the file at the path, so the replace check alone
             // would let it through. The project must be refused even when the user confirmed it.
             e.job.destination.replaces = e.job.project;
         },
         "export.destination.unavailable: The destination is the open project file"},
    };
    for (const auto& c : cases) {
        // A fresh folder, job and script for each case, so no hook or file carries over.
        Export e;
        c.arrange(e);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.name;
        const auto folder = e.job.destination.path.parent_path();
        // Stays empty when nothing is at the destination, also when its parent is missing or is a
        // file. The check after the run then demands that nothing has appeared there.
        std::optional<korvel_testkit::Bytes> before;
        if (std::filesystem::exists(e.job.destination.path)) before = korvel_testkit::read_file(e.job.destination.path);
        auto result = e.run();
        // Must be an ASSERT, since error() may not be called on a result that holds a value.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().fmt(), c.failure) << c.name;
        if (before)
            EXPECT_EQ(korvel_testkit::read_file(e.job.destination.path), *before) << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(e.job.destination.path)) << c.name;
        // The planted files are the only temporary names allowed to remain. One left by the export
        // would hold something other than "stale".
        if (std::filesystem::is_directory(e.dir.path()))
            for (const auto& name : temporary_files(e.dir.path()))
                EXPECT_EQ(korvel_testkit::read_file(e.dir / name), korvel_testkit::ascii("stale")) << c.name << " " << name;
    }
}

TEST(SheetExportThread, AgentExportsRunOnTheirOwnThread) {
    Export e;
    std::optional<std::string> thread;
    // Runs inside a tile read, so it records the name of the thread that does the export. The test
    // reads the value after join(), which orders the two accesses.
    e.reads->on_tile = [&](auto, auto) { thread = korvel_base::current_thread_name(); };
    auto progress = std::make_shared<platform::export_job::ExportProgress>();
    auto started = sheet_export::start_export(*korvel_base::system_spawner(), std::string(sheet_export::agent_export_thread),
                                              e.job, e.reads, progress);
    ASSERT_TRUE(started);
    // There are three results to tell apart: started says whether the thread was spawned, ended
    // whether it could be joined, and *ended holds the export's own outcome.
    auto ended = started->join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(*ended) << ended->error().fmt();
    EXPECT_EQ(thread, "tavlix-agent-export");
    EXPECT_EQ(progress->done, 4u);

    // Cancelled through the progress's flag.
    Export cancelled;
    auto flagged = std::make_shared<platform::export_job::ExportProgress>();
    // Set before the thread starts, so the outcome does not depend on how fast it runs. The cancel
    // member of Export plays no part here, as run() is not called.
    flagged->cancel_requested = true;
    auto refused = sheet_export::start_export(*korvel_base::system_spawner(), "tavlix-sheet-export", cancelled.job,
                                              cancelled.reads, flagged);
    ASSERT_TRUE(refused);
    auto result = refused->join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::unexpected(Failure(UserFailure::Cancelled)));
}

}  // namespace
}  // namespace sheet_export_test
