/*
 * Loads a source into memory within a byte budget, runs the decoder under its own limits, and
 * reports trouble as SkpFailure values. Both budget checks go through read_within_budget, which
 * probes the header, compares the length with the budget and leaves allocation and reading to
 * read_prefix. They differ in the buffer type, which also selects the fill overload. Decoder
 * errors pass through failure_from_error, which picks the failure kind.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "korvel_base/result.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/decode/vff/records.hpp"

namespace korvel_skp::geometry {

namespace limits {
// The first major version of the file format that this reader does not know.
inline constexpr std::uint32_t newer_major = 27;
}  // namespace limits

// An unset callback counts as not cancelled.
std::expected<void, SkpFailure> check_cancelled(const SkpCancel& cancel) {
    if (cancel && cancel()) return std::unexpected(SkpFailure{SkpFailureKind::Cancelled, std::string(texts::reading_cancelled)});
    return {};
}

namespace {

std::expected<void, SkpFailure> fill(const SkpSource& source, Bytes& bytes) { return source.read_at(0, bytes); }

// A scene's file has its pages mapped a step at a time, each just before the read fills it: in
// one call rather than faulted in one by one as the read comes to them, while the step still lies
// in the processor's cache when the read writes it, and without holding the process's map for the
// whole file, so a helper that starts meanwhile is not kept waiting.
constexpr std::size_t file_read_step = 256 << 10;

std::expected<void, SkpFailure> fill(const SkpSource& source, SceneFileBytes& bytes) {
    const std::size_t count = static_cast<std::size_t>(bytes.bytes().size());
    for (std::size_t at = 0; at < count; at += file_read_step) {
        // The last step is cut to what is left: 600 KiB are read as 256, 256 and 88 KiB. A failed
        // populate does not end the loop, since mapping the pages early only spares the read the
        // work of faulting them in.
        const std::size_t n = std::min(file_read_step, count - at);
        (void)bytes.populate(at, at + n);
        TRY(source.read_at(at, {bytes.data() + at, n}));
    }
    return {};
}

// The first min(length, limit) bytes of the source into the buffer `allocate` makes, with the
// source checked unchanged before and after the read.
template <class Buffer, class Allocate>
std::expected<Buffer, SkpFailure> read_prefix(const SkpSource& source, std::uint64_t limit, const Allocate& allocate) {
    TRY(source.check_unchanged());
    // The buffer gets the smaller of the two sizes: with a limit of 4096, a source of 5000 bytes
    // gives 4096 and one of 100 bytes gives 100.
    const std::uint64_t count = std::min(source.length(), limit);
    std::expected<Buffer, std::string> buffer = allocate(count);
    if (!buffer)
        return std::unexpected(SkpFailure{SkpFailureKind::OverBudget,
                                          "cannot allocate " + std::to_string(count) + " source bytes: " + buffer.error()});
    TRY(fill(source, *buffer));
    // Bytes read while the source was changing could mix two states of it, so the filled buffer is
    // given up if this check fails.
    TRY(source.check_unchanged());
    return std::move(*buffer);
}

// The whole file into the buffer `allocate` makes (told the probed header too), once its header
// has been probed and its length checked against `file_bytes`, between cancel checks.
template <class Buffer, class Allocate>
std::expected<Buffer, SkpFailure> read_within_budget(const SkpSource& source, const SkpBudgets& budgets, const SkpCancel& cancel,
                                                     const Allocate& allocate) {
    TRY(check_cancelled(cancel));
    const SkpHeader probed = TRY(header::probe_file_header(source));
    const std::uint64_t length = source.length();
    // Compared before the buffer is allocated, so a file over the budget costs no more than the
    // header probe. A length equal to the budget passes.
    if (length > budgets.file_bytes)
        return std::unexpected(SkpFailure{SkpFailureKind::OverBudget,
                                          "SketchUp file has " + std::to_string(length) + " bytes; the budget is " +
                                              std::to_string(budgets.file_bytes) + " bytes"});
    TRY(check_cancelled(cancel));
    // The length already fits, yet the budget is passed on as the limit: read_prefix asks the
    // source for its length again, and this keeps the allocation within the budget whatever the
    // answer.
    auto bytes = TRY(read_prefix<Buffer>(source, budgets.file_bytes, [&](std::uint64_t count) { return allocate(count, probed); }));
    TRY(check_cancelled(cancel));
    return bytes;
}

// An exception thrown while the buffer is made becomes a string here, because read_prefix expects
// allocators to return their errors; it then reports OverBudget.
std::expected<Bytes, std::string> plain_bytes(std::uint64_t count) {
    try {
        return Bytes(static_cast<std::size_t>(count));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace

std::expected<Bytes, SkpFailure> check_file_budget(const SkpSource& source, const SkpBudgets& budgets,
                                                   const SkpCancel& cancel) {
    return read_within_budget<Bytes>(source, budgets, cancel, [](std::uint64_t count, const SkpHeader&) { return plain_bytes(count); });
}

std::optional<SceneFileBytes> SceneFileBytes::heap_block(std::uint64_t size) {
    SceneFileBytes out;
    // Zero bytes is a success without a block. held_ stays null, so populate handles such an
    // object through own_.
    if (size == 0) return out;
    if (size > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    // Without an initializer the bytes are left unset, so the block is not written once here and
    // again by the read. They must not be looked at before fill has run.
    out.held_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!out.held_) return std::nullopt;
    out.size_ = size;
    return out;
}

bool SceneFileBytes::populate(std::uint64_t from, std::uint64_t to) {
    if (!held_) return own_.populate(from, to);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(held_.get());
    // madvise needs a page-aligned start, and the block begins wherever the allocator put it, so
    // the start is rounded up and the end down to whole pages. With 4096-byte pages, a base of
    // 0x1010 and the range 0 to 0x3000, the pages from 0x2000 up to 0x4000 are mapped; the partly
    // covered pages at the edges are faulted in by the read. The mask relies on the page size
    // being a power of two.
    const std::uintptr_t first = (base + from + page - 1) & ~(page - 1);
    const std::uintptr_t last = (base + std::min(to, size_)) & ~(page - 1);
    // A range without a whole page in it has nothing to map and counts as done.
    if (last <= first) return true;
    return ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
}

std::expected<SceneFileBytes, SkpFailure> check_file_budget_for_scene(const SkpSource& source, const SkpBudgets& budgets,
                                                                      const SkpCancel& cancel) {
    return read_within_budget<SceneFileBytes>(
        source, budgets, cancel, [](std::uint64_t count, const SkpHeader& probed) -> std::expected<SceneFileBytes, std::string> {
            // Files with the marker go into zip::ReleasableBytes, the others into a plain heap
            // block. Either way a failed allocation leaves this empty, and the text of
            // std::bad_alloc is given as the reason.
            std::optional<SceneFileBytes> buffer;
            if (!probed.vff_marker)
                buffer = SceneFileBytes::heap_block(count);
            else if (auto own = zip::ReleasableBytes::make(count))
                buffer.emplace(std::move(*own));
            if (!buffer) return std::unexpected(std::string(std::bad_alloc().what()));
            return std::move(*buffer);
        });
}

// Makes no header probe, budget check or cancel check. A source longer than the limit is cut to
// it, where check_file_budget would refuse it.
std::expected<Bytes, SkpFailure> read_source_prefix(const SkpSource& source, std::uint64_t limit) {
    return read_prefix<Bytes>(source, limit, plain_bytes);
}

std::expected<Bytes, SkpFailure> read_source_prefix(const SkpSource& source, std::uint64_t limit,
                                                    const PrefixAllocator& allocate) {
    return read_prefix<Bytes>(source, limit, allocate);
}

// The version gives the first answer and a known cause overrides it. A general error is Malformed
// for major version 26 and Unsupported for 27, but an exhausted limit is OverBudget and a
// cancellation is Cancelled for both.
SkpFailure failure_from_error(const SkpHeader& header, const SkpError& error) {
    SkpFailureKind kind = header.major >= limits::newer_major ? SkpFailureKind::Unsupported : SkpFailureKind::Malformed;
    if (error.source) {
        if (const auto* zip = std::get_if<SkpErrorKind>(error.source.get())) {
            if (*zip == SkpErrorKind::OutputLimit) kind = SkpFailureKind::OverBudget;
            if (*zip == SkpErrorKind::Cancelled) kind = SkpFailureKind::Cancelled;
        } else if (const auto* decoded = std::get_if<DecodeError>(error.source.get())) {
            if (decoded->kind() == DecodeErrorKind::ResourceLimit) kind = SkpFailureKind::OverBudget;
            if (decoded->kind() == DecodeErrorKind::Cancelled) kind = SkpFailureKind::Cancelled;
        }
    }
    return SkpFailure{kind, "SketchUp " + header.version + ": " + error.text()};
}

// Ties the default node budget to the decoder's own limit: changing only one of them stops the
// build.
static_assert(SkpBudgets{}.record_nodes == decode::vff::records::limits::model_nodes);

std::expected<decode::DecodedModel, SkpFailure> decode_checked(const SkpHeader& header, std::uint64_t decoded_bytes,
                                                               const SkpCancel& cancel, std::uint64_t record_nodes,
                                                               zip::InputRelease release_input, std::uint32_t threads) {
    // Limits, cancel callback and release hook reach the decoder in this one object. It is local,
    // so it is gone once this function returns.
    zip::ExtractionBudget budget{cancel, decoded_bytes, record_nodes, std::move(release_input), threads};
    auto model = decode::decode_model(header, budget);
    if (!model) return std::unexpected(failure_from_error(header, *model.error()));
    return std::move(*model);
}

}  // namespace korvel_skp::geometry
