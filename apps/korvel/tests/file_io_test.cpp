// Local file helpers and the opening of a project file into a document.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "korvel_testkit/pdf_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "platform/file_io.hpp"
#include "platform/pdfium.hpp"
#include "runtime/catalog.hpp"

namespace file_io_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::TempDir;
namespace file_io = platform::file_io;

// Acceptance rests on what the path leads to, not on its name. Two kinds of refusal have to stay
// apart: a folder or a missing name comes back as the system's own error text with its number,
// while a device or a pipe, which the system would open, gets the helper's own message.
TEST(FileIo, OpenRegularFile) {
    TempDir dir;
    korvel_testkit::write_file(dir / "a.vuve", ascii("abc"));
    std::filesystem::create_symlink(dir / "a.vuve", dir / "link.vuve");
    // Nobody ever opens this pipe for writing. A plain blocking open for reading would wait for a
    // writer, so the helper has to return without waiting or the loop below would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    EXPECT_TRUE(file_io::open_regular_file(dir / "a.vuve"));
    EXPECT_TRUE(file_io::open_regular_file(dir / "link.vuve"));  // a link to a file opens the file
    auto folder = file_io::open_regular_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
    for (const auto& path : {std::filesystem::path("/dev/null"), dir / "pipe"}) {
        auto refused = file_io::open_regular_file(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().text(), "Choose a regular local file");
    }
    auto missing = file_io::open_regular_file(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(FileIo, IdentityTextAndSameFile) {
    TempDir dir;
    const auto path = dir / "a.vuve";
    korvel_testkit::write_file(path, ascii("abc"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    auto text = file_io::file_identity_text(path);
    ASSERT_TRUE(text);
    // The text starts with device, inode and size, joined by dashes; the 3 is the length of "abc".
    // Only this prefix is compared, because the part behind it is not worked out here.
    EXPECT_TRUE(text->starts_with(std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-3-")) << *text;

    auto fd = file_io::open_regular_file(path);
    // Taken from the descriptor, the identity belongs to the file that was opened, whatever the
    // name points to later.
    auto identity = file_io::file_identity(fd->get());
    ASSERT_TRUE(identity);
    EXPECT_TRUE(file_io::is_same_file(path, *identity));

    // The same bytes under the same name, but another file.
    korvel_testkit::write_file(dir / "copy", ascii("abc"));
    // Both files exist until the rename, so they cannot share an inode number. Name, size and
    // bytes all match afterwards, which leaves the identity as the only thing that can tell them
    // apart.
    std::filesystem::rename(dir / "copy", path);
    EXPECT_FALSE(file_io::is_same_file(path, *identity));
    // A name that leads nowhere is simply not the same file; the caller gets false and no separate
    // error.
    EXPECT_FALSE(file_io::is_same_file(dir / "gone", *identity));
}

// A probe has three outcomes: Absent for a free name, Present with the identity of a regular file,
// and an IoError for anything that must not be written over.
TEST(FileIo, ProbeDestination) {
    TempDir dir;
    korvel_testkit::write_file(dir / "out.pdf", ascii("x"));
    std::filesystem::create_symlink(dir / "out.pdf", dir / "link.pdf");
    EXPECT_TRUE(std::holds_alternative<file_io::Absent>(file_io::probe_destination(dir / "new.pdf")));
    auto present = file_io::probe_destination(dir / "out.pdf");
    ASSERT_TRUE(std::holds_alternative<file_io::Present>(present));
    EXPECT_EQ(std::get<file_io::Present>(present).identity.size, 1u);
    // The link leads to a regular file and is still refused. This is stricter than
    // open_regular_file, which follows such a link.
    for (const auto& path : {dir / "link.pdf", dir.path()}) {
        auto refused = file_io::probe_destination(path);
        ASSERT_TRUE(std::holds_alternative<korvel_base::IoError>(refused)) << path;
        EXPECT_EQ(std::get<korvel_base::IoError>(refused).text(), "Choose a regular file as the export destination");
    }
}

TEST(OpenCatalog, SourceKeyChangesWithTheFileVersion) {
    korvel_vuve::source::FileIdentity id;
    id.volume_serial_number = 0x801;
    id.file_index = 255;
    id.size = 4096;
    id.last_write_time = 0x1d9b0a1c2d3e4f5;
    id.creation_time = 0;
    // Each field is written in hexadecimal without padding and joined by dashes: 255 becomes ff,
    // 4096 becomes 1000, and a zero time stays as a single 0.
    EXPECT_EQ(runtime::source_key(id), "801-ff-1000-1d9b0a1c2d3e4f5-0");

    TempDir dir;
    const auto path = dir / "p.vuve";
    korvel_testkit::write_file(path, ascii("bytes"));
    // Every call opens the path afresh, so the key describes the file as it is at that moment and
    // not as it was at the first call.
    auto key_of = [&] {
        auto fd = file_io::open_regular_file(path);
        return runtime::source_key(*file_io::file_identity(fd->get()));
    };
    const std::string first = key_of();
    EXPECT_EQ(key_of(), first);
    korvel_testkit::write_file(path, ascii("bytes"));
    // The rewrite leaves the size at five bytes, and two quick writes may get the same time stamp.
    // Setting the modification time ten seconds ahead makes the difference certain; UTIME_OMIT
    // leaves the access time alone.
    struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_NE(key_of(), first);
}

// This test program runs in tavlix's output folder, where the page helper and the PDF library
// are installed, so its documents open PDFs as tavlix does.
TEST(SourceKey, PdfDocumentsNameTheirEngine) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "S"});
    TempDir dir;
    korvel_testkit::write_file(dir / "drawing.pdf", korvel_testkit::pdf::one_page(200, 100));
    korvel_testkit::write_file(dir / "p.vuve", project.build());
    // The skip covers the project file too, although its expected keys name no engine.
    if (!platform::pdfium::discovery()) GTEST_SKIP() << "no page helper and PDF library beside the test program";

    for (const std::string name : {"drawing.pdf", "p.vuve"}) {
        auto fd = file_io::open_regular_file(dir / name);
        const auto identity = *file_io::file_identity(fd->get());
        auto document = runtime::open_catalog((dir / name).string());
        ASSERT_TRUE(document) << document.error().fmt();
        const std::string plain = runtime::source_key(identity);
        const bool is_pdf = name == "drawing.pdf";
        // The engine's name stands before the file's key here but behind it in the cache
        // namespace, so the two strings for one PDF differ in order: "pdf1-pdfium8166-" plus the
        // key, against the key plus "-pdf1-pdfium8166". A project file gets the bare key in both.
        EXPECT_EQ(runtime::source_key(identity, *document), (is_pdf ? "pdf1-pdfium8166-" : "") + plain) << name;
        EXPECT_EQ(runtime::cache_namespace(identity, *document), plain + (is_pdf ? "-pdf1-pdfium8166" : "")) << name;
        EXPECT_EQ(document->renderer_identity(), is_pdf ? std::optional<std::string>("pdf1-pdfium8166") : std::nullopt);
    }
}

TEST(OpenCatalog, OpensTheDocumentAndRefusesFoldersAndLinksByHandle) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "S", .pages = 2});
    TempDir dir;
    korvel_testkit::write_file(dir / "p.vuve", project.build());
    auto document = runtime::open_catalog((dir / "p.vuve").string());
    ASSERT_TRUE(document) << document.error().fmt();
    // The catalog counts pages, not sheets: the one sheet with two pages gives two entries.
    EXPECT_EQ(document->catalog().size(), 2u);
    EXPECT_TRUE(document->revalidate());

    std::filesystem::create_symlink(dir / "p.vuve", dir / "link");
    // O_PATH with O_NOFOLLOW gives a descriptor for the link itself. Without O_PATH the open would
    // fail on the link, and without O_NOFOLLOW it would reach p.vuve, so neither would put a link
    // in front of open_source_file.
    for (const auto& [path, flags] : {std::pair{dir.path(), O_RDONLY | O_DIRECTORY}, std::pair{dir / "link", O_PATH | O_NOFOLLOW}}) {
        korvel_base::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // Only the descriptor is handed over, with its ownership, so the refusal has to come from
        // what the descriptor refers to; there is no path to look at.
        auto file = runtime::open_source_file(std::move(fd));
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().fmt(), "source.unavailable: Choose a regular local file");
    }
}

}  // namespace
}  // namespace file_io_test
