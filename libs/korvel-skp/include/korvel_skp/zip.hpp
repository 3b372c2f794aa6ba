#pragma once
// The ZIP package inside a newer .skp file: found behind the header and "VFF", read from the
// file's bytes in memory, its members looked up by name (ASCII case folded) and extracted with
// Deflate, CRC-32 checks, an output budget and cancellation. Every failure is one `SkpErrorKind`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_skp/error.hpp"
#include "korvel_skp/header.hpp"

namespace korvel_skp::zip {

namespace limits {
// The local header of the first member must start at this file offset or before.
inline constexpr std::uint64_t last_container_start = 4095;
inline constexpr std::size_t entry_name_bytes = 511;
// A member above this size whose compression ratio reaches `ratio_limit` is refused unread.
inline constexpr std::uint64_t ratio_checked_bytes = 1'048'575;
inline constexpr std::uint64_t ratio_limit = 1001;
inline constexpr std::size_t inflate_window = 16'384;
}  // namespace limits

template <class T>
using ZipResult = std::expected<T, SkpErrorKind>;
using Bytes = std::vector<std::uint8_t>;

struct ZipArchive {
    std::span<const std::uint8_t> archive;  // from the first local header to the end of the file
    std::uint64_t archive_start = 0;        // its offset in the file
    std::span<const std::uint8_t> central;  // the central directory
    std::uint64_t central_offset = 0;       // its offset in the archive
    std::vector<std::uint64_t> entry_offsets;  // of each entry within the central directory
    std::vector<std::uint32_t> name_index;     // entry numbers sorted by case-folded name

    std::size_t entry_count() const { return entry_offsets.size(); }
};

struct ZipEntryStat {
    std::string name;  // the bytes up to the first zero byte, at most 511
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t local_header_offset = 0;
    bool is_directory = false;
};

// Told of file bytes that an extraction has read and that nothing reads again, so that a caller
// holding the file in memory of its own may give their pages back.
using InputRelease = std::function<void(std::span<const std::uint8_t>)>;

// The output bytes left for one model's extractions and the caller's stop question. Each
// extraction takes its declared size before it decompresses, and keeps it taken on failure.
struct ExtractionBudget {
    std::function<bool()> cancel;
    std::uint64_t remaining = 0;
    // The record budget of the packaged model's record trees (`SkpBudgets::record_nodes`).
    std::uint64_t record_nodes = 16'000'000;
    // Where set, a one-pass extraction (`extract_entry_releasable`) hands over its compressed
    // bytes as it reads them, when no other member and not the directory lie among them: a
    // member read once is not read again.
    InputRelease release_input;
    // The most threads the reading may use, the caller's included (`SkpBudgets::threads`): 1 keeps
    // everything on the caller's thread.
    std::uint32_t threads = 0;

    bool cancelled() const { return cancel && cancel(); }
};

ZipResult<ZipArchive> open_archive(const SkpHeader& header);
std::optional<std::uint32_t> locate_entry(const ZipArchive& archive, std::string_view name);
ZipResult<ZipEntryStat> entry_stat(const ZipArchive& archive, std::uint32_t entry);
ZipResult<Bytes> extract_entry(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget& budget);

// The bytes of a large member read once from front to back: memory of its own, whose pages wholly
// before an offset can be given back once nothing is read there any more (they then read as 0).
class ReleasableBytes {
public:
    ReleasableBytes() = default;
    ~ReleasableBytes();
    ReleasableBytes(ReleasableBytes&& other) noexcept;
    ReleasableBytes& operator=(ReleasableBytes&& other) noexcept;
    ReleasableBytes(const ReleasableBytes&) = delete;
    ReleasableBytes& operator=(const ReleasableBytes&) = delete;

    // Memory for `size` bytes, or nothing when it cannot be had.
    static std::optional<ReleasableBytes> make(std::uint64_t size);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::uint8_t* data() { return data_; }
    // Gives back the pages that end at or before `offset`.
    void release_before(std::uint64_t offset);
    // Gives back the pages wholly inside `part`, a part of these bytes.
    void release(std::span<const std::uint8_t> part);
    // Maps the pages of [from, to) (rounded out to whole pages) as if written, so that writing
    // them later faults no more; false when the system cannot.
    bool populate(std::uint64_t from, std::uint64_t to);

private:
    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t mapped_ = 0;
    std::uint64_t released_ = 0;
};
ZipResult<ReleasableBytes> extract_entry_releasable(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget& budget);

// A deflated member inflated on the thread "korvel-skp-inflate" into memory of its own, while the
// caller reads the front of what has come. The worker never asks the caller's stop question: it
// stops when the member is dropped. It charges a copy of the budget, whose rest `finish` gives;
// it reads only the archive (which must outlive the member) and its own memory, and hands over no
// input. `after` runs on the worker over the whole output once it has inflated and checked.
class StreamedMember {
public:
    ~StreamedMember();
    StreamedMember(const StreamedMember&) = delete;
    StreamedMember& operator=(const StreamedMember&) = delete;

    // The member started, or nothing when it is not a deflated member of `minimum` to `maximum`
    // bytes within the budget, or its memory or its thread cannot be had: the caller then reads it
    // on its own thread.
    static std::unique_ptr<StreamedMember> start(const ZipArchive& archive, std::uint32_t entry, const ExtractionBudget& budget,
                                                 std::uint64_t minimum, std::uint64_t maximum,
                                                 std::function<void(std::span<const std::uint8_t>)> after = {});

    // The member's whole memory: only the bytes before `wait_for` said they are there may be read.
    std::span<const std::uint8_t> bytes() const { return bytes_.bytes(); }
    // Waits until the bytes before `end` have come: false when the inflation ended without them.
    bool wait_for(std::uint64_t end);
    // Whether the inflation has ended (well or not).
    bool ended() const;
    // Gives back the pages before `offset`, which the caller no longer reads.
    void release_before(std::uint64_t offset) { bytes_.release_before(offset); }
    // Waits for the end: the bytes, checked whole, or the failure; the budget's rest after the
    // member goes to `remaining`.
    ZipResult<ReleasableBytes> finish(std::uint64_t& remaining);

private:
    StreamedMember() = default;
    void run(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget budget);
    // The page worker's body: the member's pages mapped ahead of the inflation, a huge page at a
    // time, until the inflation ends.
    void populate();

    static constexpr std::uint64_t ended_bit = std::uint64_t{1} << 63;
    ReleasableBytes bytes_;
    std::function<void(std::span<const std::uint8_t>)> after_;
    static constexpr std::uint64_t no_wish = ~std::uint64_t{0};
    std::atomic<std::uint64_t> produced_{0};  // the bytes there, with `ended_bit` once it ends
    std::atomic<std::uint64_t> wanted_{no_wish};  // the end the reader waits for
    std::atomic<bool> stop_{false};
    ZipResult<void> result_;  // the worker's, read once it has ended
    std::uint64_t remaining_ = 0;
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

// The archive and the names of its members (entries that are not folders and whose directory
// record reads), in directory order; failures are "No ZIP container found" or "Invalid ZIP
// container" at stage zip_extract, caused by the kind.
struct Container {
    ZipArchive archive;
    std::vector<std::string> members;
};
std::expected<Container, SkpErrorPtr> find_container(const SkpHeader& header);
// A member that must be there.
std::expected<Bytes, SkpErrorPtr> extract_member(const ZipArchive& archive, std::string_view name,
                                                 ExtractionBudget& budget);
std::expected<ReleasableBytes, SkpErrorPtr> extract_member_releasable(const ZipArchive& archive, std::string_view name,
                                                                      ExtractionBudget& budget);
// A member that may be missing or unreadable; only a budget overrun or a cancellation fails.
std::expected<std::optional<Bytes>, SkpErrorPtr> extract_optional_member(const ZipArchive& archive,
                                                                         std::string_view name,
                                                                         ExtractionBudget& budget);

}  // namespace korvel_skp::zip
