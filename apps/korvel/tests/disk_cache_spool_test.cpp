// Model spools in the disk tile cache folder: the shared quota, reading back, sealing and a file
// changed behind the spool's back.

#include "platform/disk_cache/spool.hpp"

#include <gtest/gtest.h>

#include "disk_cache_fixture.hpp"

namespace disk_cache_spool_test {
namespace {

namespace fs = std::filesystem;
namespace dc = platform::disk_cache;
using disk_cache_fixture::Folder;
using korvel_content::ContentErrorKind;

// Takes spools, the temporary files of a disk cache, from creation through appending, reading and
// sealing to release. A create call has three results: a spool, success with a null pointer while
// the cache is disabled, or an error. Live spools of one cache draw on a shared byte counter, held
// against the limit from set_limits, so the order in which tests change limits and drop spools
// matters.
constexpr std::uint64_t mib = 1'048'576;

// The cast keeps the low eight bits, so 256 would become 0.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(DiskCacheSpool, QuotaIsSharedByLiveSpools) {
    Folder f;
    auto cache = f.cache();
    cache->set_limits(1024 * mib, true);
    dc::spool::ModelSpoolSource source(cache);

    // The hint is reserved at once: 600 of 1024 MiB are taken before a byte is written.
    auto first = source.create(600 * mib);
    ASSERT_TRUE(first && *first) << first.error().text();
    // 600 + 600 = 1200 MiB passes the limit of 1024.
    const auto second = source.create(600 * mib);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), korvel_content::ContentError(ContentErrorKind::ResourceLimit,
                                                           "Model preparation temporary-disk quota exhausted"));
    EXPECT_EQ(f.files(), 1u);  // the refused spool's file is gone again
    // Copied out now, because the path is still needed after the spool is destroyed.
    const fs::path path = dynamic_cast<dc::spool::ModelSpool&>(**first).path();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(path.filename().string().rfind(".tmp-model-spool-", 0), 0u);
    EXPECT_EQ(cache->spool_quota()->load(), 600 * mib);

    // Destroying the spool must delete its file and give back its 600 MiB, or the next create
    // would be refused.
    first->reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(cache->spool_quota()->load(), 0u);
    auto again = source.create(600 * mib);
    ASSERT_TRUE(again && *again);

    // Appending past the hint reserves the difference; nothing more fits once the quota is spent.
    cache->set_limits(600 * mib + 10, true);
    // A hint of 0 reserves nothing. The spool in again is still alive, so 10 bytes are left.
    auto small = source.create(0);
    ASSERT_TRUE(small && *small);
    EXPECT_TRUE((*small)->append(bytes({1, 2, 3})));
    EXPECT_EQ(cache->spool_quota()->load(), 600 * mib + 3);
    EXPECT_TRUE((*small)->append({}));
    EXPECT_EQ((*small)->len(), 3u);
    // 3 + 8 = 11 bytes, one more than the 10 available. A refused append must leave the length
    // alone.
    const auto over = (*small)->append(std::vector<std::uint8_t>(8));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_EQ((*small)->len(), 3u);
}

TEST(DiskCacheSpool, ReadSealAndOutsideChanges) {
    Folder f;
    auto cache = f.cache();
    dc::spool::ModelSpoolSource source(cache);
    auto made = source.create(8);
    ASSERT_TRUE(made && *made) << made.error().text();
    auto& spool = **made;
    ASSERT_TRUE(spool.append(bytes({10, 11, 12, 13})));
    // 4 + 2 = 6 bytes, fewer than the hint of 8: the ranges below go by what was appended, not by
    // what was reserved.
    ASSERT_TRUE(spool.append(bytes({14, 15})));

    std::vector<std::uint8_t> out(3);
    // Bytes 2 to 4 cross the seam between the two appends.
    ASSERT_TRUE(spool.read_at(2, out));
    EXPECT_EQ(out, bytes({12, 13, 14}));
    // An empty read at the end, offset 6, fits. UINT64_MAX + 1 wraps to 0, so a check that merely
    // compared the sum with the length would accept it.
    const struct {
        std::uint64_t offset;
        std::size_t length;
        bool fits;
    } reads[] = {{6, 0, true}, {6, 1, false}, {0, 6, true}, {0, 7, false}, {UINT64_MAX, 1, false}};
    for (const auto& r : reads) {
        std::vector<std::uint8_t> buffer(r.length);
        const auto read = spool.read_at(r.offset, buffer);
        EXPECT_EQ(read.has_value(), r.fits) << r.offset << "+" << r.length;
        if (!r.fits)
            EXPECT_EQ(read.error(), korvel_content::ContentError(ContentErrorKind::Malformed, "Spool read outside range"));
    }

    ASSERT_TRUE(spool.seal());
    EXPECT_EQ(spool.append(bytes({1})).error(),
              korvel_content::ContentError(ContentErrorKind::Io, "Cannot append to sealed legacy spool"));
    ASSERT_TRUE(spool.read_at(0, out));

    // Someone extends the file: the next read sees it.
    const fs::path path = dynamic_cast<dc::spool::ModelSpool&>(spool).path();
    fs::resize_file(path, 7);
    // Bytes 0 to 2 are as they were, yet the read fails: a seventh byte in the file spoils the
    // whole spool.
    const auto changed = spool.read_at(0, out);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(),
              korvel_content::ContentError(ContentErrorKind::SourceChanged, "Temporary geometry spool changed"));
}

TEST(DiskCacheSpool, ExtendedBeforeSealingStaysSealedAndChanged) {
    Folder f;
    dc::spool::ModelSpoolSource source(f.cache());
    auto made = source.create(8);
    ASSERT_TRUE(made && *made) << made.error().text();
    auto& spool = **made;
    ASSERT_TRUE(spool.append(bytes({1, 2, 3})));
    fs::resize_file(dynamic_cast<dc::spool::ModelSpool&>(spool).path(), 5);
    EXPECT_EQ(spool.seal().error(),
              korvel_content::ContentError(ContentErrorKind::SourceChanged, "Temporary geometry spool changed"));
    // The failed seal still closed the spool, so append reports the sealing and not the change.
    EXPECT_EQ(spool.append(bytes({4})).error(),
              korvel_content::ContentError(ContentErrorKind::Io, "Cannot append to sealed legacy spool"));
    std::vector<std::uint8_t> out(1);
    EXPECT_EQ(spool.read_at(0, out).error().kind, ContentErrorKind::SourceChanged);
}

TEST(DiskCacheSpool, NoSpoolWhileDisabledAndNoneWhileUnavailable) {
    Folder f;
    auto cache = f.cache();
    dc::spool::ModelSpoolSource source(cache);
    cache->set_limits(mib, false);
    const auto disabled = source.create(1);
    // Disabled is no error, so a caller must test the pointer as well as the result.
    ASSERT_TRUE(disabled);
    EXPECT_EQ(*disabled, nullptr);

    cache->set_limits(mib, true);
    const korvel_content::ContentError unavailable(ContentErrorKind::Io,
                                                   "Legacy model spool storage is disabled, busy or unavailable");
    ASSERT_TRUE(cache->begin_clearing());
    EXPECT_EQ(source.create(1).error(), unavailable);
    cache->end_clearing();

    // A second cache on the same folder can take its lock here because the first has not opened
    // the folder yet.
    auto owner = f.cache();
    ASSERT_TRUE(dc::maintain(*owner));
    dc::spool::ModelSpoolSource busy(f.cache());
    EXPECT_EQ(busy.create(1).error(), unavailable);
    EXPECT_EQ(f.files(), 0u);

    // A spool left by an earlier run is deleted by the next scan.
    owner.reset();
    f.place(".tmp-model-spool-4", 10);
    ASSERT_TRUE(dc::maintain(*cache));
    EXPECT_EQ(f.files(), 0u);
}

}  // namespace
}  // namespace disk_cache_spool_test
