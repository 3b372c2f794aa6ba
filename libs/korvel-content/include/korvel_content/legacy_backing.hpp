#pragma once
// Where a legacy model's decoded Export.bin lives while the model is built: a RAM spool that
// takes the bytes once, in order, up to the length it was admitted for and lends them to the
// ZRES readers; the adapter that lets those readers use a disk spool of the content package; and
// the size a built legacy model really holds, to which its lease is shrunk.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/lib/stores.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_vuve/model/legacy/resident.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_zres/error.hpp"

namespace korvel_content::legacy_backing {

namespace texts {
inline constexpr std::string_view exceeds_admitted = "Legacy export exceeds admitted RAM backing";
inline constexpr std::string_view length_differs = "Legacy export length differs from header";
inline constexpr std::string_view range_outside = "ZRES source range outside input";
inline constexpr std::string_view range_overflow = "ZRES source range overflow";
}  // namespace texts

namespace limits {
// Kept beside a legacy model's measured tables.
inline constexpr std::uint64_t headroom_bytes = 2'097'152;
// Per allocated slot of the model's list of meshes.
inline constexpr std::uint64_t mesh_slot_bytes = 168;
}  // namespace limits

// The decoded export in memory. The buffer is allocated whole up front, so that appending never
// allocates; the lease pays for it and goes with the spool.
class RamSpool final : public korvel_vuve::model::legacy::LegacySpool {
public:
    RamSpool(std::vector<std::uint8_t> buffer, std::uint64_t admitted, std::optional<reservation::Lease> lease);

    // The bytes written so far.
    std::uint64_t len() const override { return bytes_.size(); }
    korvel_zres::Result<void> check() override { return {}; }
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t start, std::uint64_t end) const override;
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    // Appends when the bytes fit within the admitted length, else appends nothing.
    korvel_zres::Result<void> append(std::span<const std::uint8_t> bytes) override { return write(bytes); }
    korvel_zres::Result<void> seal() override { return finish(); }

    korvel_zres::Result<void> write(std::span<const std::uint8_t> bytes);
    // Success when exactly the admitted length was written.
    korvel_zres::Result<void> finish();

    std::uint64_t admitted() const { return admitted_; }
    const std::optional<reservation::Lease>& lease() const { return lease_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t admitted_;
    std::optional<reservation::Lease> lease_;
};

// The ZRES source kind of a content failure kind.
korvel_zres::ErrorKind zres_kind(ContentErrorKind kind);

// A disk spool of the content package as the ZRES readers' spool: every operation is passed on,
// a failure keeps its text with its kind translated; it never lends its bytes.
class ErrorKindAdapter final : public korvel_vuve::model::legacy::LegacySpool {
public:
    explicit ErrorKindAdapter(std::unique_ptr<lib::ModelSpool> spool) : spool_(std::move(spool)) {}

    std::uint64_t len() const override { return spool_->len(); }
    korvel_zres::Result<void> check() override;
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t, std::uint64_t) const override {
        return std::nullopt;
    }
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    korvel_zres::Result<void> append(std::span<const std::uint8_t> bytes) override;
    korvel_zres::Result<void> seal() override;

private:
    std::unique_ptr<lib::ModelSpool> spool_;
};

// The heap bytes a built legacy model holds: per mesh, 24 bytes per allocated position and normal,
// 8 per texture coordinate, 24 per material range and 12 per triangle (capacities, not lengths),
// plus 168 per allocated slot of the mesh list, plus 2 MiB of headroom. Saturates, though what it
// counts is allocated memory and cannot come near.
std::uint64_t heap_bytes(const korvel_vuve::model::ResidentModel& model);

// Shrinks the lease to the model's heap bytes; the lease's own refusal (it never grows) is
// returned unchanged.
korvel_vuve::VuveResult<void> byte_size(const korvel_vuve::model::ResidentModel& model,
                                        korvel_vuve::model::ModelLease& lease);

}  // namespace korvel_content::legacy_backing
