#pragma once
// Resources of an opened ZRES store by inventory index. A resource is raw (its bytes are the
// content) or wrapped: "QLZ", version byte 1 and one QuickLZ block filling the rest. Its decoded
// length is learnt from its first 13 bytes alone and charged against the loading operation's two
// cumulative budgets before anything large is read; then it is either handed out for streaming
// (spool.hpp) or loaded and decoded whole.

#include <cstdint>

#include "korvel_zres/error.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres {

namespace limits {
inline constexpr std::uint64_t encoded_budget_bytes = 0x8000000;   // 128 MiB
inline constexpr std::uint64_t decoded_budget_bytes = 0x40000000;  // 1 GiB
inline constexpr std::uint64_t encoded_resource_bytes = 0x8000000;
inline constexpr std::uint64_t decoded_resource_bytes = 0x40000000;
inline constexpr std::uint64_t wrapper_bytes = 4;
inline constexpr std::uint64_t probe_bytes = 13;  // the wrapper and a long QuickLZ header
}  // namespace limits

// The byte budgets of one loading operation over a ZRES store: every resource it opens or loads
// is paid from them, and they never grow (a failed operation keeps what it charged).
struct Budgets {
    std::uint64_t encoded = 0;  // encoded bytes left
    std::uint64_t decoded = 0;  // decoded bytes left
    bool operator==(const Budgets&) const = default;
};

// The budgets a caller asked for, each capped at its limit.
Budgets clamp_budgets(std::uint64_t encoded, std::uint64_t decoded);

struct Probe {
    std::uint64_t decoded_len = 0;
    bool wrapped = false;
    bool operator==(const Probe&) const = default;
};

// An opened resource: it borrows the store's source and reads nothing by itself.
struct ResourceHandle {
    source::Source* source = nullptr;
    Entry entry;
    std::uint64_t decoded_len = 0;
    bool wrapped = false;
};

// The decoded length of [start, end) of the source and whether it is wrapped, from its first bytes.
Result<Probe> probe_resource(source::Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel);
// Charges the encoded length, probes, then charges the decoded length.
Result<Probe> charge_resource(source::Source& source, std::uint64_t start, std::uint64_t end, Budgets& budgets,
                              const Cancel& cancel);
Result<ResourceHandle> open_resource(Store& store, std::size_t index, Budgets& budgets, const Cancel& cancel);
// The resource's decoded content.
Result<Bytes> load_resource_with_progress(Store& store, std::size_t index, Budgets& budgets, const Cancel& cancel);
// What the decoder asks while it decodes a loaded resource: cancellation, then the source's check.
Result<void> progress_check(source::Source& source, const Cancel& cancel);

// `error` named by its resource: "ZRES resource " + the quoted name + ": " + its message.
Error resource_failure(std::string_view name, Error error);

}  // namespace korvel_zres
