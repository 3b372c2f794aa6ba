// A project file on disk as a byte source: identity, positional reads and change detection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/source/file.hpp"

namespace file_source_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::TempDir;
using namespace korvel_vuve;
using source::FileIdentity;
using source::FileSource;

constexpr std::string_view changed_text = "Project file changed while open; reopen the project";

// The identity is read from the open descriptor before the descriptor is moved into the source, so
// later checks compare against the very file that was opened and not against whatever the path
// names by then.
std::shared_ptr<FileSource> open_source(const std::filesystem::path& path) {
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    auto identity = source::identity_of(fd.get());
    EXPECT_TRUE(identity) << identity.error().text();
    return std::make_shared<FileSource>(std::move(fd), *identity);
}

// The five values differ from one another, so two fields swapped in the text would show. The order
// is volume, file index, size, last write, creation.
TEST(FileIdentity, TextForm) {
    FileIdentity id;
    id.volume_serial_number = 7;
    id.file_index = 42;
    id.size = 1000;
    id.last_write_time = 5;
    id.creation_time = 3;
    EXPECT_EQ(id.text(), "7-42-1000-5-3");
}

TEST(FileIdentity, OfARealFile) {
    TempDir dir;
    korvel_testkit::write_file(dir / "p.vuve", ascii("0123456789"));
    korvel_base::UniqueFd fd(::open((dir / "p.vuve").c_str(), O_RDONLY | O_CLOEXEC));
    auto id = source::identity_of(fd.get());
    ASSERT_TRUE(id);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "p.vuve").c_str(), &st), 0);
    EXPECT_EQ(id->size, 10u);
    EXPECT_EQ(id->file_index, st.st_ino);
    EXPECT_EQ(id->volume_serial_number, st.st_dev);
    // The identity counts time in 100 ns ticks from 1601, so the Unix time is first turned into
    // ticks (1 s and 500 ns give 10,000,005) and then shifted by the ticks between 1601 and 1970.
    const std::uint64_t unix_ticks = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100;
    EXPECT_EQ(id->last_write_time, unix_ticks + 116'444'736'000'000'000u);
    // The stat structure has no creation time to compare with, so the test asks just for a value
    // that was filled in.
    EXPECT_NE(id->creation_time, 0u);
}

TEST(FileIdentity, FoldersAndLinksAreNotRegularFiles) {
    TempDir dir;
    korvel_testkit::write_file(dir / "target", ascii("x"));
    std::filesystem::create_symlink(dir / "target", dir / "link");
    korvel_base::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_PATH with O_NOFOLLOW yields a descriptor for the link itself. Without O_NOFOLLOW it would
    // reach the regular file "x" behind the link, and identity_of would have no reason to refuse
    // it.
    korvel_base::UniqueFd link(::open((dir / "link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    for (int fd : {folder.get(), link.get()}) {
        auto id = source::identity_of(fd);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().text(), "Choose a regular local file");
    }
}

TEST(FileSource, ReadsAtAbsolutePositionsWithinItsLength) {
    TempDir dir;
    korvel_testkit::write_file(dir / "p.vuve", ascii("0123456789"));
    auto file = open_source(dir / "p.vuve");
    EXPECT_EQ(file->len(), 10u);
    Bytes three(3);
    ASSERT_TRUE(file->read_exact_at(7, three));
    EXPECT_EQ(three, ascii("789"));
    // An empty read at the very end stays in range, as 10 + 0 does not pass the length of 10,
    // while one byte from the same position does.
    Bytes none;
    EXPECT_TRUE(file->read_exact_at(10, none));
    Bytes one(1);
    auto past = file->read_exact_at(10, one);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind, VuveErrorKind::Malformed);
    EXPECT_EQ(past.error().message, "Project read outside source range");
    // UINT64_MAX + 1 wraps to 0, so a range check that simply added position and length would let
    // this read through.
    auto overflow = file->read_exact_at(UINT64_MAX, one);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message, "Project read outside source range");
}

TEST(FileSource, ConcurrentReadersShareOneHandle) {
    TempDir dir;
    Bytes content(1 << 16);
    // The period of 251 does not divide the chunk size: 4096 leaves 80, so neighbouring chunks
    // start at different values and a chunk read from the wrong position is noticed.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i % 251);
    korvel_testkit::write_file(dir / "p.vuve", content);
    auto file = open_source(dir / "p.vuve");
    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            Bytes chunk(4096);
            // The file holds 16 chunks. Thread t reads chunks t, t + 4, t + 8 and t + 12, so the
            // four threads interleave over the whole file, and reads that moved a shared file
            // position would disturb one another.
            for (std::uint64_t at = t * 4096; at + chunk.size() <= content.size(); at += 4 * 4096) {
                if (!file->read_exact_at(at, chunk) || !std::equal(chunk.begin(), chunk.end(), content.begin() + at))
                    ++mismatches;
            }
        });
    }
    for (auto& r : readers) r.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(FileSource, ByteIdenticalReplacementIsAChange) {
    TempDir dir;
    const Bytes content = ascii("same bytes, other file");
    korvel_testkit::write_file(dir / "p.vuve", content);
    auto file = open_source(dir / "p.vuve");
    ASSERT_TRUE(file->ensure_unchanged());

    // After the rename the open descriptor still refers to the old file, whose bytes are as before
    // but which has lost its name. The source was given a descriptor and an identity but no path,
    // so comparing contents could not reveal the swap.
    korvel_testkit::write_file(dir / "copy", content);
    std::filesystem::rename(dir / "copy", dir / "p.vuve");
    Bytes buffer(4);
    auto read = file->read_exact_at(0, buffer);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, VuveErrorKind::SourceChanged);
    EXPECT_EQ(read.error().message, changed_text);
    EXPECT_TRUE(file->changed());
}

TEST(FileSource, RewriteInPlaceIsAChangeAndStaysOne) {
    TempDir dir;
    const Bytes content = ascii("project bytes");
    const auto path = dir / "p.vuve";
    korvel_testkit::write_file(path, content);
    auto file = open_source(path);

    // The same bytes written again, with the clock moved on as it would have between two saves.
    korvel_testkit::write_file(path, content);
    // UTIME_OMIT leaves the access time alone. The modification time goes five seconds ahead
    // because two writes in quick succession can fall on the same timestamp, and with equal size
    // and bytes the rewrite might then go unnoticed.
    struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    auto check = file->ensure_unchanged();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message, changed_text);

    // Touching it again does not make the source usable again.
    struct timespec back[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, path.c_str(), back, 0);
    EXPECT_FALSE(file->ensure_unchanged());
    // Even an empty read is refused once the change has been seen, so the zero-length case must
    // not return early ahead of the change check.
    Bytes none;
    EXPECT_FALSE(file->read_exact_at(0, none));
}

TEST(FileSource, DeletedFileIsAChange) {
    TempDir dir;
    korvel_testkit::write_file(dir / "p.vuve", ascii("bytes"));
    auto file = open_source(dir / "p.vuve");
    // The open descriptor keeps the deleted file's data readable, so a successful read proves
    // nothing here and the deletion has to be detected separately.
    std::filesystem::remove(dir / "p.vuve");
    auto check = file->ensure_unchanged();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace file_source_test
