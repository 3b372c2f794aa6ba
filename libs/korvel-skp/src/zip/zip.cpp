#include "korvel_skp/zip.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <new>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/zip/directory.hpp"
#include "zip/inflate.hpp"
#include "zip/records.hpp"

namespace korvel_skp::zip {

namespace {

std::uint64_t page_bytes() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

constexpr std::uint32_t wide_marker = 0xFFFF'FFFFu;
constexpr std::uint16_t zip64_extra_id = 1;
constexpr std::uint16_t masked_directory_flag = 0x2000;
// Encrypted, patched data, strong encryption.
constexpr std::uint16_t unsupported_flags = 0x61;

using records::entry_header_bytes;
using records::local_header_bytes;
using records::signature_at;

// Sums of sizes and offsets read from the file; ZIP64 values can make them wrap.
bool add(std::uint64_t& sum, std::uint64_t value) { return !__builtin_add_overflow(sum, value, &sum); }

struct EntryFields {
    std::uint16_t flags, method;
    std::uint32_t crc32, compressed, uncompressed;
    std::uint16_t name_length, extra_length, comment_length, disk;
    std::uint32_t external_attributes, local_offset;
};

EntryFields entry_fields(std::span<const std::uint8_t> at) {
    return EntryFields{le16(at, 8),  le16(at, 10), le32(at, 16), le32(at, 20), le32(at, 24), le16(at, 28),
                       le16(at, 30), le16(at, 32), le16(at, 34), le32(at, 38), le32(at, 42)};
}

bool any_wide(const EntryFields& f) {
    return f.compressed == wide_marker || f.uncompressed == wide_marker || f.local_offset == wide_marker;
}

char fold(std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Byte order with ASCII letters folded to lower case; a prefix sorts first.
int compare_names(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::uint8_t>(fold(a[i])), y = static_cast<std::uint8_t>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::span<const std::uint8_t> raw_name(const ZipArchive& archive, std::uint32_t entry) {
    const std::uint64_t at = archive.entry_offsets[entry];
    return archive.central.subspan(at + entry_header_bytes, le16(archive.central, at + 28));
}

void sift_down(const ZipArchive& archive, std::vector<std::uint32_t>& index, std::size_t root, std::size_t end) {
    for (;;) {
        std::size_t child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && compare_names(raw_name(archive, index[child]), raw_name(archive, index[child + 1])) < 0)
            ++child;
        if (compare_names(raw_name(archive, index[root]), raw_name(archive, index[child])) >= 0) return;
        std::swap(index[root], index[child]);
        root = child;
    }
}

void heap_sort_names(const ZipArchive& archive, std::vector<std::uint32_t>& index) {
    const std::size_t n = index.size();
    for (std::size_t i = n / 2; i-- > 0;) sift_down(archive, index, i, n);
    for (std::size_t end = n; end > 1; --end) {
        std::swap(index[0], index[end - 1]);
        sift_down(archive, index, 0, end - 1);
    }
}

// The extra field of an entry whose sizes or offset are marked wide: walked until its ZIP64
// record; read where it stands, from the archive when it runs past the central directory.
ZipResult<bool> check_zip64_extra(const ZipArchive& archive, std::uint64_t at, const EntryFields& f) {
    const std::uint64_t extra_at = at + entry_header_bytes + f.name_length;
    std::span<const std::uint8_t> extra;
    if (extra_at <= archive.central.size() && archive.central.size() - extra_at >= f.extra_length) {
        extra = archive.central.subspan(extra_at, f.extra_length);
    } else {
        const std::uint64_t in_archive = archive.central_offset + extra_at;
        if (in_archive > archive.archive.size() || archive.archive.size() - in_archive < f.extra_length)
            return std::unexpected(SkpErrorKind::FileReadFailed);
        extra = archive.archive.subspan(in_archive, f.extra_length);
    }
    while (!extra.empty()) {
        if (extra.size() < 4) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        const std::uint16_t id = le16(extra, 0), size = le16(extra, 2);
        if (size > extra.size() - 4) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        if (id == zip64_extra_id) return true;
        extra = extra.subspan(4 + size);
    }
    return false;
}

ZipResult<void> walk_entries(ZipArchive& archive, std::uint32_t count, std::uint32_t end_disk) {
    const auto central = archive.central;
    std::uint64_t at = 0;
    bool zip64_seen = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (central.size() - at < entry_header_bytes || !signature_at(central, at, 0x01, 0x02))
            return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        const EntryFields f = entry_fields(central.subspan(at));
        if (!zip64_seen && f.extra_length > 0 && any_wide(f)) zip64_seen = TRY(check_zip64_extra(archive, at, f));
        if (f.compressed != wide_marker && f.uncompressed != wide_marker) {
            if (f.method == 0 && f.compressed != f.uncompressed) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
            if (f.uncompressed != 0 && f.compressed == 0) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        }
        if (f.disk == 0xFFFF || (f.disk != 1 && f.disk != end_disk)) return std::unexpected(SkpErrorKind::UnsupportedMultidisk);
        if (f.compressed != wide_marker &&
            std::uint64_t{f.local_offset} + local_header_bytes + f.compressed > archive.archive.size())
            return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        if (f.flags & masked_directory_flag) return std::unexpected(SkpErrorKind::UnsupportedEncryption);
        const std::uint64_t entry_bytes = entry_header_bytes + f.name_length + f.extra_length + f.comment_length;
        if (entry_bytes > central.size() - at) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        archive.entry_offsets.push_back(at);
        at += entry_bytes;
    }
    return {};
}

// Raw Deflate straight into a buffer of exactly `expected` bytes, in steps of at most 16 KiB;
// once the buffer is full, one byte more is asked for, so an overlong stream shows at once. The
// buffer grows step by step, so each step is cleared while it is in the cache, and `crc` takes
// each step's bytes as they come.
// `Out` gives the place of the next step (`step(written, ask)`) and the buffer's start (`base()`),
// is told what it holds (`hold(written)`), and reserves the whole size first (`reserve(expected)`,
// false when it cannot).
template <class Out>
ZipResult<void> inflate_into(std::span<const std::uint8_t> input, std::uint64_t expected, const ExtractionBudget& budget,
                             std::uint32_t& crc, Out& out) {
    const auto decoder = inflate::make_decoder(input);
    if (!decoder) return std::unexpected(SkpErrorKind::DecompressionFailed);

    // The size was held to the output budget and the ratio guard before this call.
    if (!out.reserve(expected)) return std::unexpected(SkpErrorKind::OutputLimit);
    crc = 0;
    std::uint64_t written = 0;
    std::uint64_t consumed = 0;
    for (;;) {
        if (budget.cancelled()) return std::unexpected(SkpErrorKind::Cancelled);
        const std::uint64_t left = expected - written;
        const std::uint64_t ask = std::min<std::uint64_t>(limits::inflate_window, left);
        std::uint8_t* const place = left == 0 ? out.base() + written : out.step(written, ask);
        const auto result = inflate::step(*decoder, place - written, written, ask);
        if (result.status == inflate::StepStatus::Failed) return std::unexpected(SkpErrorKind::DecompressionFailed);
        const std::uint64_t now = inflate::consumed(*decoder);
        const std::uint64_t used = now - consumed;
        const std::uint64_t produced = result.produced;
        const bool ended = result.status == inflate::StepStatus::End;
        if (!ended && used == 0 && produced == 0) return std::unexpected(SkpErrorKind::DecompressionFailed);
        if (produced > left) return std::unexpected(SkpErrorKind::UnexpectedDecompressedSize);
        crc = libdeflate_crc32(crc, place, static_cast<std::size_t>(produced));
        consumed = now;
        written += produced;
        out.hold(written);
        out.read(input.first(consumed));
        if (ended) {
            if (consumed != input.size()) return std::unexpected(SkpErrorKind::DecompressionFailed);
            if (written != expected) return std::unexpected(SkpErrorKind::UnexpectedDecompressedSize);
            return {};
        }
    }
}

// A vector grown step by step, so that each step is cleared while it is in the cache.
struct GrowingOut {
    Bytes bytes;
    bool reserve(std::uint64_t size) {
        try {
            bytes.reserve(static_cast<std::size_t>(size));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    std::uint8_t* step(std::uint64_t written, std::uint64_t ask) {
        bytes.resize(static_cast<std::size_t>(written + ask));
        return bytes.data() + written;
    }
    std::uint8_t* base() { return bytes.data(); }
    void hold(std::uint64_t written) { bytes.resize(static_cast<std::size_t>(written)); }
    void read(std::span<const std::uint8_t>) {}
    static constexpr bool releases_input = false;
};

// The stretch a page worker maps at a time.
constexpr std::uint64_t populate_step = 2 << 20;
// A member read once of this size or more has its pages mapped ahead of the inflation on a thread
// of its own ("korvel-skp-pages"): below it, starting the thread costs about what it saves.
constexpr std::uint64_t pages_ahead_minimum = 8 << 20;
// How far that thread maps ahead of what the inflation has written: the pages mapped and not yet
// written stay a few steps, so that the member's memory grows as it would without the thread.
constexpr std::uint64_t pages_ahead_lead = 8 * populate_step;

// The thread that maps a one-pass member's pages ahead of its inflation. The inflation tells it
// what it has written (`wrote`); it ends on `end`, which the inflation calls however it ends, so
// that no page is mapped again after the member is handed on and its pages given back.
class PagesAhead {
public:
    PagesAhead() = default;
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;
    ~PagesAhead() { end(); }

    // Starts the thread over `bytes`; without it (the system refused) the inflation maps its pages itself.
    void start(ReleasableBytes& bytes) {
        state_ = std::make_unique<State>();
        State* const state = state_.get();
        ReleasableBytes* const target = &bytes;
        if (auto handle = korvel_base::spawn("korvel-skp-pages", [state, target] { map_ahead(*state, *target); }))
            handle_.emplace(std::move(*handle));
        else
            state_.reset();
    }

    void wrote(std::uint64_t written) {
        if (!state_) return;
        const std::uint64_t before = state_->written.exchange(written, std::memory_order_relaxed);
        // Woken once a step, not at every piece the inflation writes.
        if (before / populate_step != written / populate_step) state_->written.notify_all();
    }

    void end() {
        if (!state_) return;
        state_->written.fetch_or(ended_bit);
        state_->written.notify_all();
        if (handle_) (void)handle_->join();
        handle_.reset();
        state_.reset();
    }

private:
    static constexpr std::uint64_t ended_bit = std::uint64_t{1} << 63;
    struct State {
        std::atomic<std::uint64_t> written{0};
    };

    static void map_ahead(State& state, ReleasableBytes& bytes) {
        const std::uint64_t size = bytes.bytes().size();
        for (std::uint64_t at = 0; at < size; at += populate_step) {
            const std::uint64_t end = std::min(size, at + populate_step);
            std::uint64_t now = state.written.load();
            while ((now & ended_bit) == 0 && (now & ~ended_bit) + pages_ahead_lead < end) {
                state.written.wait(now);
                now = state.written.load();
            }
            if ((now & ended_bit) != 0) return;
            // Pages the inflation has already written need nothing.
            if (now >= end) continue;
            if (!bytes.populate(at, end)) return;
        }
    }

    std::unique_ptr<State> state_;
    std::optional<korvel_base::JoinHandle<void>> handle_;
};

// Memory of its own, written in place (its pages come cleared). A large member's pages are
// mapped ahead on a thread of its own unless one thread is asked for (`threads` 1): a fresh
// page's zeroing is what its first write costs.
struct ReleasableOut {
    std::optional<ReleasableBytes> bytes;
    std::uint32_t threads = 0;
    PagesAhead pages;
    bool reserve(std::uint64_t size) {
        pages.end();  // never left mapping memory that is given up here
        bytes = ReleasableBytes::make(size);
        if (bytes && size >= pages_ahead_minimum && threads != 1) pages.start(*bytes);
        return bytes.has_value();
    }
    std::uint8_t* step(std::uint64_t written, std::uint64_t) { return bytes->data() + written; }
    std::uint8_t* base() { return bytes->data(); }
    void hold(std::uint64_t written) { pages.wrote(written); }
    // The input read so far, handed over a few megabytes at a time when it may be.
    void read(std::span<const std::uint8_t> done) {
        if (!release || done.size() < handed + step_bytes) return;
        (*release)(done);
        handed = done.size();
    }
    static constexpr bool releases_input = true;
    static constexpr std::size_t step_bytes = 4 << 20;
    const InputRelease* release = nullptr;
    std::size_t handed = 0;
};

// Memory made whole beforehand, written in place, each step's end published to the reader on
// the other thread.
struct StreamOut {
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::atomic<std::uint64_t>* produced = nullptr;
    const std::atomic<std::uint64_t>* wanted = nullptr;
    bool reserve(std::uint64_t whole) const { return whole == size; }
    std::uint8_t* step(std::uint64_t written, std::uint64_t) const { return data + written; }
    std::uint8_t* base() const { return data; }
    // The reader is woken only once the bytes it waits for have come, not at every step.
    void hold(std::uint64_t written) const {
        produced->store(written);
        if (written >= wanted->load()) produced->notify_all();
    }
    void read(std::span<const std::uint8_t>) const {}
    static constexpr bool releases_input = false;
};

std::string lossy(std::string_view bytes) { return korvel_base::utf8::decode_lossy(bytes); }

}  // namespace

ZipResult<ZipArchive> open_archive(const SkpHeader& header) {
    const auto data = header.data;
    const std::uint64_t after = header.header_length;
    if (data.size() < after || data.size() - after < 3 || data[after] != 'V' || data[after + 1] != 'F' ||
        data[after + 2] != 'F')
        return std::unexpected(SkpErrorKind::MissingContainer);
    std::optional<std::uint64_t> start;
    for (std::uint64_t at = after + 3; at <= limits::last_container_start; ++at) {
        if (at > data.size() || data.size() - at < 4) break;
        if (signature_at(data, at, 0x03, 0x04)) {
            start = at;
            break;
        }
    }
    if (!start) return std::unexpected(SkpErrorKind::MissingContainer);

    ZipArchive archive;
    archive.archive = data.subspan(*start);
    archive.archive_start = *start;
    const auto directory = TRY(directory::locate_central_directory(archive.archive));
    if (directory.end > archive.archive.size() || directory.end < directory.offset)
        return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    archive.central_offset = directory.offset;
    archive.central = archive.archive.subspan(directory.offset, directory.end - directory.offset);
    try {
        archive.entry_offsets.reserve(directory.entries);
    } catch (const std::exception&) {
        return std::unexpected(SkpErrorKind::TooManyFiles);
    }
    TRY(walk_entries(archive, directory.entries, directory.disk));
    try {
        archive.name_index.resize(archive.entry_offsets.size());
    } catch (const std::exception&) {
        return std::unexpected(SkpErrorKind::TooManyFiles);
    }
    for (std::uint32_t i = 0; i < archive.name_index.size(); ++i) archive.name_index[i] = i;
    heap_sort_names(archive, archive.name_index);
    return archive;
}

std::optional<std::uint32_t> locate_entry(const ZipArchive& archive, std::string_view name) {
    name = name.substr(0, name.find('\0'));
    const auto wanted = korvel_base::bytes::of_text(name);
    std::int64_t low = 0, high = static_cast<std::int64_t>(archive.name_index.size()) - 1;
    while (low <= high) {
        const std::int64_t middle = low + (high - low) / 2;
        const std::uint32_t entry = archive.name_index[static_cast<std::size_t>(middle)];
        const int order = compare_names(raw_name(archive, entry), wanted);
        if (order == 0) return entry;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return std::nullopt;
}

ZipResult<ZipEntryStat> entry_stat(const ZipArchive& archive, std::uint32_t entry) {
    if (entry >= archive.entry_count() || archive.entry_offsets[entry] > archive.central.size())
        return std::unexpected(SkpErrorKind::InvalidParameter);
    const std::uint64_t at = archive.entry_offsets[entry];
    const auto central = archive.central;
    if (central.size() - at < entry_header_bytes) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    const EntryFields f = entry_fields(central.subspan(at));
    if (central.size() - at - entry_header_bytes < f.name_length) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    const auto name = central.subspan(at + entry_header_bytes, f.name_length);

    ZipEntryStat stat;
    std::string_view text = korvel_base::bytes::as_text(name);
    text = text.substr(0, std::min(text.find('\0'), limits::entry_name_bytes));
    stat.name = std::string(text);
    stat.crc32 = f.crc32;
    stat.compressed_size = f.compressed;
    stat.uncompressed_size = f.uncompressed;
    stat.flags = f.flags;
    stat.method = f.method;
    stat.local_header_offset = f.local_offset;
    stat.is_directory = (!name.empty() && name.back() == '/') || (f.external_attributes & 0x10);

    if (f.extra_length > 0 && any_wide(f)) {
        const std::uint64_t extra_at = at + entry_header_bytes + f.name_length;
        if (central.size() - extra_at < f.extra_length) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        auto extra = central.subspan(extra_at, f.extra_length);
        while (extra.size() >= 4) {
            const std::uint16_t id = le16(extra, 0), size = le16(extra, 2);
            if (size > extra.size() - 4) break;
            if (id == zip64_extra_id) {
                auto values = extra.subspan(4, size);
                auto replace = [&](std::uint32_t narrow, std::uint64_t& field) -> ZipResult<void> {
                    if (narrow != wide_marker) return {};
                    if (values.size() < 8) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
                    field = le64(values, 0);
                    values = values.subspan(8);
                    return {};
                };
                TRY(replace(f.uncompressed, stat.uncompressed_size));
                TRY(replace(f.compressed, stat.compressed_size));
                TRY(replace(f.local_offset, stat.local_header_offset));
                break;
            }
            extra = extra.subspan(4 + size);
        }
    }
    return stat;
}

namespace {

// Whether the compressed bytes [data_at, data_end) of `entry` are its own: no other member's
// local header or data and not the directory lie there. An entry whose place does not read
// counts as lying anywhere.
ZipResult<bool> read_alone(const ZipArchive& archive, std::uint32_t entry, std::uint64_t data_at, std::uint64_t data_end) {
    if (data_end > archive.central_offset) return false;
    for (std::uint32_t other = 0; other < archive.entry_count(); ++other) {
        if (other == entry) continue;
        const auto stat = entry_stat(archive, other);
        if (!stat) return false;
        std::uint64_t start = stat->local_header_offset, end = start;
        if (!add(end, local_header_bytes) || end > archive.archive.size()) return false;
        if (!add(end, le16(archive.archive, start + 26)) || !add(end, le16(archive.archive, start + 28)) ||
            !add(end, stat->compressed_size))
            return false;
        if (start < data_end && data_at < end) return false;
    }
    return true;
}

// One member's bytes into `out`, which `store(input)` fills with a stored member's bytes.
template <class Out>
ZipResult<void> extract_into(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget& budget, Out& out) {
    if (budget.cancelled()) return std::unexpected(SkpErrorKind::Cancelled);
    const ZipEntryStat stat = TRY(entry_stat(archive, entry));
    if (stat.is_directory || stat.compressed_size == 0) {
        if (stat.uncompressed_size != 0) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        if (!out.reserve(0)) return std::unexpected(SkpErrorKind::OutputLimit);
        return {};
    }
    if (stat.flags & unsupported_flags) return std::unexpected(SkpErrorKind::UnsupportedEncryption);

    const auto bytes = archive.archive;
    const std::uint64_t directory_at = archive.central_offset;
    if (directory_at > bytes.size()) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    std::uint64_t header_end = stat.local_header_offset;
    if (!add(header_end, local_header_bytes)) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    if (header_end > directory_at) return std::unexpected(SkpErrorKind::FileReadFailed);
    const std::uint64_t local = stat.local_header_offset;
    if (!signature_at(bytes, local, 0x03, 0x04)) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    std::uint64_t data_at = header_end;
    if (!add(data_at, le16(bytes, local + 26)) || !add(data_at, le16(bytes, local + 28)))
        return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    std::uint64_t data_end = data_at;
    if (!add(data_end, stat.compressed_size) || data_end > directory_at)
        return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);

    const std::uint64_t size = stat.uncompressed_size;
    if (size > limits::ratio_checked_bytes && size / stat.compressed_size >= limits::ratio_limit)
        return std::unexpected(SkpErrorKind::OutputLimit);
    if (size > budget.remaining) return std::unexpected(SkpErrorKind::OutputLimit);
    budget.remaining -= size;

    const auto input = bytes.subspan(data_at, stat.compressed_size);
    if constexpr (Out::releases_input)
        if (budget.release_input && TRY(read_alone(archive, entry, data_at, data_end))) out.release = &budget.release_input;
    std::uint32_t crc = 0;
    if (stat.method == 0) {
        if (stat.compressed_size != size) return std::unexpected(SkpErrorKind::UnexpectedDecompressedSize);
        if (!out.reserve(size)) return std::unexpected(SkpErrorKind::OutputLimit);
        if (size != 0) {
            std::uint8_t* const place = out.step(0, size);
            std::copy(input.begin(), input.end(), place);
            out.hold(size);
            crc = libdeflate_crc32(0, place, static_cast<std::size_t>(size));
        }
    } else if (stat.method == 8) {
        TRY(inflate_into(input, size, budget, crc, out));
    } else {
        return std::unexpected(SkpErrorKind::UnsupportedMethod);
    }
    if constexpr (Out::releases_input)
        if (out.release) (*out.release)(input);
    if (budget.cancelled()) return std::unexpected(SkpErrorKind::Cancelled);
    if (crc != stat.crc32) return std::unexpected(SkpErrorKind::CrcCheckFailed);
    return {};
}

}  // namespace

ZipResult<Bytes> extract_entry(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget& budget) {
    GrowingOut out;
    TRY(extract_into(archive, entry, budget, out));
    return std::move(out.bytes);
}

ZipResult<ReleasableBytes> extract_entry_releasable(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget& budget) {
    ReleasableOut out;
    out.threads = budget.threads;
    const ZipResult<void> extracted = extract_into(archive, entry, budget, out);
    // The page thread is done with before the bytes go to a reader, which gives pages back.
    out.pages.end();
    TRY(extracted);
    return std::move(*out.bytes);
}

struct StreamedMember::Worker {
    std::optional<korvel_base::JoinHandle<void>> handle;
    // The thread that maps the member's pages ahead of the inflation, and its stop.
    std::optional<korvel_base::JoinHandle<void>> pages;
    std::atomic<bool> pages_stop{false};

    void end_pages() {
        pages_stop.store(true, std::memory_order_relaxed);
        if (pages) {
            (void)pages->join();
            pages.reset();
        }
    }
};

void StreamedMember::populate() {
    const std::uint64_t size = bytes_.bytes().size();
    for (std::uint64_t at = 0; at < size && !worker_->pages_stop.load(std::memory_order_relaxed); at += populate_step) {
        const std::uint64_t end = std::min(size, at + populate_step);
        // Pages the inflation has already written need nothing.
        if ((produced_.load(std::memory_order_relaxed) & ~ended_bit) >= end) continue;
        if (!bytes_.populate(at, end)) return;
    }
}

std::unique_ptr<StreamedMember> StreamedMember::start(const ZipArchive& archive, std::uint32_t entry, const ExtractionBudget& budget,
                                                      std::uint64_t minimum, std::uint64_t maximum,
                                                      std::function<void(std::span<const std::uint8_t>)> after) {
    const auto stat = entry_stat(archive, entry);
    if (!stat || stat->is_directory || stat->method != 8 || stat->compressed_size == 0 || stat->uncompressed_size == 0 ||
        stat->uncompressed_size < minimum || stat->uncompressed_size > maximum || stat->uncompressed_size > budget.remaining)
        return nullptr;
    auto bytes = ReleasableBytes::make(stat->uncompressed_size);
    if (!bytes) return nullptr;
    std::unique_ptr<StreamedMember> member(new StreamedMember());
    member->bytes_ = std::move(*bytes);
    member->after_ = std::move(after);
    // Made before the thread, so that nothing can fail between its start and its handle's keeping.
    member->worker_ = std::make_unique<Worker>();
    StreamedMember* const self = member.get();
    // A fresh page costs its zeroing where it is first written: the pages are mapped on a thread
    // of their own ahead of the inflation, which then writes into pages already there. Without
    // that thread the inflation maps them itself.
    if (auto pages = korvel_base::spawn("korvel-skp-pages", [self] { self->populate(); })) member->worker_->pages.emplace(std::move(*pages));
    ExtractionBudget own{[self] { return self->stop_.load(std::memory_order_relaxed); }, budget.remaining, budget.record_nodes, {}, 1};
    auto handle = korvel_base::spawn("korvel-skp-inflate",
                                     [self, &archive, entry, own = std::move(own)]() mutable { self->run(archive, entry, std::move(own)); });
    if (!handle) return nullptr;
    member->worker_->handle.emplace(std::move(*handle));
    return member;
}

void StreamedMember::run(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget budget) {
    // The end is published however the body leaves, so that a waiting reader always wakes.
    struct Ended {
        std::atomic<std::uint64_t>& produced;
        ~Ended() {
            produced.fetch_or(ended_bit, std::memory_order_release);
            produced.notify_all();
        }
    } ended{produced_};
    result_ = std::unexpected(SkpErrorKind::DecompressionFailed);
    StreamOut out{bytes_.data(), bytes_.bytes().size(), &produced_, &wanted_};
    const ZipResult<void> inflated = extract_into(archive, entry, budget, out);
    // The page worker is done with before the end is told, since the reader may then give pages back.
    worker_->end_pages();
    if (inflated && after_) after_(bytes_.bytes());
    remaining_ = budget.remaining;
    result_ = inflated;
}

StreamedMember::~StreamedMember() {
    stop_.store(true, std::memory_order_relaxed);
    if (worker_ && worker_->handle) (void)worker_->handle->join();
    if (worker_) worker_->end_pages();
}

bool StreamedMember::wait_for(std::uint64_t end) {
    // The wish is told before the bytes are looked at, and the worker looks at the wish after it
    // has told the bytes: one of the two sees the other's.
    wanted_.store(end);
    for (;;) {
        const std::uint64_t now = produced_.load();
        if ((now & ~ended_bit) >= end || (now & ended_bit) != 0) {
            wanted_.store(no_wish);
            return (now & ~ended_bit) >= end;
        }
        produced_.wait(now);
    }
}

bool StreamedMember::ended() const { return (produced_.load(std::memory_order_acquire) & ended_bit) != 0; }

ZipResult<ReleasableBytes> StreamedMember::finish(std::uint64_t& remaining) {
    if (worker_ && worker_->handle) {
        const auto joined = worker_->handle->join();
        worker_->end_pages();
        worker_.reset();
        if (!joined) return std::unexpected(SkpErrorKind::DecompressionFailed);
    }
    if (!result_) return std::unexpected(result_.error());
    remaining = remaining_;
    return std::move(bytes_);
}

ReleasableBytes::~ReleasableBytes() {
    if (mapped_ != 0) ::munmap(data_, mapped_);
}

ReleasableBytes::ReleasableBytes(ReleasableBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)) {}

ReleasableBytes& ReleasableBytes::operator=(ReleasableBytes&& other) noexcept {
    if (this != &other) {
        if (mapped_ != 0) ::munmap(data_, mapped_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        released_ = std::exchange(other.released_, 0);
    }
    return *this;
}

std::optional<ReleasableBytes> ReleasableBytes::make(std::uint64_t size) {
    ReleasableBytes out;
    if (size == 0) return out;
    const std::uint64_t page = page_bytes();
    if (size > std::numeric_limits<std::uint64_t>::max() - page) return std::nullopt;
    const std::uint64_t mapped = (size + page - 1) / page * page;
    // Ordinary pages, not huge ones: a fresh huge page may first have to be gathered by
    // compacting memory, and on a machine whose memory is in use that made the first writes of a
    // buffer of hundreds of megabytes several times slower than faulting in its small pages.
    void* region = ::mmap(nullptr, static_cast<std::size_t>(mapped), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return std::nullopt;
    out.data_ = static_cast<std::uint8_t*>(region);
    out.size_ = size;
    out.mapped_ = mapped;
    return out;
}

void ReleasableBytes::release(std::span<const std::uint8_t> part) {
    if (part.empty() || part.data() < data_ || part.data() + part.size() > data_ + size_) return;
    const std::uint64_t page = page_bytes();
    const auto from = static_cast<std::uint64_t>(part.data() - data_);
    const std::uint64_t first = (from + page - 1) / page * page;
    const std::uint64_t last = (from + part.size()) / page * page;
    if (last > first) ::madvise(data_ + first, static_cast<std::size_t>(last - first), MADV_DONTNEED);
}

bool ReleasableBytes::populate(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t page = page_bytes();
    const std::uint64_t first = from / page * page;
    const std::uint64_t last = std::min((to + page - 1) / page * page, mapped_);
    if (last <= first) return true;
    return ::madvise(data_ + first, static_cast<std::size_t>(last - first), MADV_POPULATE_WRITE) == 0;
}

void ReleasableBytes::release_before(std::uint64_t offset) {
    const std::uint64_t page = page_bytes();
    const std::uint64_t end = std::min(offset, size_) / page * page;
    if (end <= released_) return;
    ::madvise(data_ + released_, static_cast<std::size_t>(end - released_), MADV_DONTNEED);
    released_ = end;
}



std::expected<Container, SkpErrorPtr> find_container(const SkpHeader& header) {
    auto archive = open_archive(header);
    if (!archive) {
        auto error = decode::new_error(archive.error() == SkpErrorKind::MissingContainer ? "No ZIP container found"
                                                                                          : "Invalid ZIP container");
        error->stage = SkpStage::ZipExtract;
        error->source = std::make_shared<const SkpErrorSource>(archive.error());
        return std::unexpected(std::move(error));
    }
    Container out{std::move(*archive), {}};
    for (std::uint32_t i = 0; i < out.archive.entry_count(); ++i) {
        auto stat = entry_stat(out.archive, i);
        if (stat && !stat->is_directory) out.members.push_back(std::move(stat->name));
    }
    return out;
}

namespace {

// The entry of a member that must be there.
std::expected<std::uint32_t, SkpErrorPtr> required_entry(const ZipArchive& archive, std::string_view name) {
    if (const auto entry = locate_entry(archive, name)) return *entry;
    auto error = decode::error_from_string(lossy(name) + " not found in ZIP container");
    error->stage = SkpStage::ZipExtract;
    return std::unexpected(std::move(error));
}

}  // namespace

std::expected<ReleasableBytes, SkpErrorPtr> extract_member_releasable(const ZipArchive& archive, std::string_view name,
                                                                      ExtractionBudget& budget) {
    auto entry = required_entry(archive, name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto bytes = extract_entry_releasable(archive, *entry, budget);
    if (!bytes) return std::unexpected(decode::error_with_context(korvel_base::bytes::of_text(name), bytes.error()));
    return std::move(*bytes);
}

std::expected<Bytes, SkpErrorPtr> extract_member(const ZipArchive& archive, std::string_view name,
                                                 ExtractionBudget& budget) {
    auto entry = required_entry(archive, name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto bytes = extract_entry(archive, *entry, budget);
    if (!bytes) return std::unexpected(decode::error_with_context(korvel_base::bytes::of_text(name), bytes.error()));
    return std::move(*bytes);
}

std::expected<std::optional<Bytes>, SkpErrorPtr> extract_optional_member(const ZipArchive& archive,
                                                                         std::string_view name,
                                                                         ExtractionBudget& budget) {
    const auto entry = locate_entry(archive, name);
    if (!entry) return std::optional<Bytes>{};
    auto bytes = extract_entry(archive, *entry, budget);
    if (bytes) return std::optional<Bytes>(std::move(*bytes));
    if (bytes.error() == SkpErrorKind::OutputLimit || bytes.error() == SkpErrorKind::Cancelled)
        return std::unexpected(decode::error_with_context(korvel_base::bytes::of_text(name), bytes.error()));
    return std::optional<Bytes>{};
}

}  // namespace korvel_skp::zip
