/*
 * Offers byte storage that reports korvel_zres errors, either in memory or by forwarding to a
 * content spool, and works out the heap size of a resident model for its lease. The in-memory
 * spool is filled front to back by write, up to a length fixed at construction, and finish
 * confirms that exactly this length arrived. Its reads reach only the bytes written so far.
 */
#include "korvel_content/legacy_backing.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace korvel_content::legacy_backing {

namespace {

korvel_zres::Error zres_error(korvel_zres::ErrorKind kind, std::string_view text) {
    return korvel_zres::Error(kind, std::string(text));
}

korvel_zres::Result<void> translated(ContentResult<void> result) {
    if (result) return {};
    // Only the kind and the message cross over; several content kinds fold into one, so the
    // original kind can't be recovered.
    return std::unexpected(korvel_zres::Error(zres_kind(result.error().kind), std::move(result.error().message)));
}

// A sum past 64 bits sticks at the maximum instead of wrapping to a small, believable figure.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

RamSpool::RamSpool(std::vector<std::uint8_t> buffer, std::uint64_t admitted, std::optional<reservation::Lease> lease)
    : bytes_(std::move(buffer)), admitted_(admitted), lease_(std::move(lease)) {
    // clear keeps the capacity, so writes fill the allocation handed in and size() counts the
    // bytes written.
    bytes_.clear();
}

std::optional<std::span<const std::uint8_t>> RamSpool::borrow(std::uint64_t start, std::uint64_t end) const {
    // Testing start > end first keeps end - start from wrapping. With 10 bytes written, (4, 10)
    // gives six bytes, (10, 10) an empty span and (4, 11) nothing.
    if (start > end || end > bytes_.size()) return std::nullopt;
    return std::span(bytes_).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

korvel_zres::Result<void> RamSpool::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::uint64_t end = 0;
    // A wrapped end could pass the size check that follows, so overflow is refused first.
    if (__builtin_add_overflow(offset, buffer.size(), &end))
        return std::unexpected(zres_error(korvel_zres::ErrorKind::Malformed, texts::range_overflow));
    if (end > bytes_.size()) return std::unexpected(zres_error(korvel_zres::ErrorKind::Malformed, texts::range_outside));
    // memcpy must not be given a null pointer even for zero bytes, and an empty span may hold one.
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return {};
}

korvel_zres::Result<void> RamSpool::write(std::span<const std::uint8_t> bytes) {
    // The subtraction can't wrap because this check keeps the size within admitted_. With 6 of 10
    // bytes written, 4 more fit, while 5 are refused and none of them is stored.
    if (bytes.size() > admitted_ - bytes_.size())
        return std::unexpected(zres_error(korvel_zres::ErrorKind::ResourceLimit, texts::exceeds_admitted));
    // The buffer was allocated for the admitted length: this never reallocates.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

korvel_zres::Result<void> RamSpool::finish() {
    // write already refuses any excess, so this catches data that ended early.
    if (bytes_.size() != admitted_)
        return std::unexpected(zres_error(korvel_zres::ErrorKind::Malformed, texts::length_differs));
    return {};
}

korvel_zres::ErrorKind zres_kind(ContentErrorKind kind) {
    using Z = korvel_zres::ErrorKind;
    // Indexed by the content kind's value.
    static constexpr std::array<Z, 12> table = {
        Z::Cancelled,    // Cancelled
        Z::Io,           // Io
        Z::SourceChanged,  // SourceChanged
        Z::Missing,      // Missing
        Z::Malformed,    // Ambiguous
        Z::Malformed,    // Malformed
        Z::Unsupported,  // Unsupported
        Z::ResourceLimit,  // WorkLimit
        Z::ResourceLimit,  // ResourceLimit
        Z::Unsupported,  // PasswordRequired
        Z::Unsupported,  // EngineUnavailable
        Z::Malformed,    // Internal
    };
    // The table must keep the enumeration's order, since a kind inserted in the middle would shift
    // every later mapping.
    const auto index = static_cast<std::size_t>(kind);
    return index < table.size() ? table[index] : Z::Malformed;
}

korvel_zres::Result<void> ErrorKindAdapter::check() { return translated(spool_->validate()); }

korvel_zres::Result<void> ErrorKindAdapter::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return translated(spool_->read_at(offset, buffer));
}

korvel_zres::Result<void> ErrorKindAdapter::append(std::span<const std::uint8_t> bytes) {
    return translated(spool_->append(bytes));
}

korvel_zres::Result<void> ErrorKindAdapter::seal() { return translated(spool_->seal()); }

// Counts capacity, not size, because that is what the vectors hold allocated: room for 1,000
// positions adds 24,000 bytes even when 900 are in use.
std::uint64_t heap_bytes(const korvel_vuve::model::ResidentModel& model) {
    std::uint64_t total = 0;
    for (const auto& mesh : model.definitions) {
        total = saturating_add(total, saturating_mul(24, mesh.positions.capacity()));
        total = saturating_add(total, saturating_mul(24, mesh.normals.capacity()));
        total = saturating_add(total, saturating_mul(8, mesh.uvs.capacity()));
        total = saturating_add(total, saturating_mul(24, mesh.material_ranges.capacity()));
        total = saturating_add(total, saturating_mul(12, mesh.triangles.capacity()));
    }
    total = saturating_add(total, saturating_mul(limits::mesh_slot_bytes, model.definitions.capacity()));
    return saturating_add(total, limits::headroom_bytes);
}

// Call this once the model's vectors have stopped growing, since later growth isn't in the figure
// given to the lease.
korvel_vuve::VuveResult<void> byte_size(const korvel_vuve::model::ResidentModel& model,
                                        korvel_vuve::model::ModelLease& lease) {
    return lease.reduce(heap_bytes(model));
}

}  // namespace korvel_content::legacy_backing
