/*
 * Opens single resources from a Store and loads them into memory, unwrapping QLZ data where it
 * finds the wrapper. Opening goes through open_checked to charge_resource and probe_resource,
 * which reads just the first bytes to learn the decoded size; the payload is read after both
 * budgets have been charged. The caller's Budgets are changed in place, so when they are passed on
 * from call to call the limits apply to the sum of the resources and not to one alone.
 */
#include "korvel_zres/resource.hpp"

#include <algorithm>

#include "korvel_base/bytes.hpp"
#include "korvel_base/quote.hpp"
#include "korvel_base/result.hpp"
#include "korvel_qlz/binary.hpp"
#include "korvel_qlz/qlz.hpp"

namespace korvel_zres {

using korvel_base::fail;

namespace {

constexpr std::string_view wrapper_magic = "QLZ";
constexpr std::uint8_t wrapper_version = 1;

bool starts_wrapped(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= wrapper_magic.size() &&
           korvel_base::bytes::as_text(bytes.first(wrapper_magic.size())) == wrapper_magic;
}

// Opening steps 1 to 4, the charge named by the resource.
Result<ResourceHandle> open_checked(Store& store, std::size_t index, Budgets& budgets, const Cancel& cancel) {
    TRY(source::ensure_not_canceled(cancel));
    TRY(store.source->check());
    if (index >= store.inventory.size())
        return fail(Error{ErrorKind::Missing, "ZRES resource index outside inventory"});
    const Entry& entry = store.inventory[index];
    auto charged = charge_resource(*store.source, entry.start, entry.end, budgets, cancel);
    if (!charged) return fail(resource_failure(entry.name, std::move(charged).error()));
    return ResourceHandle{store.source, entry, charged->decoded_len, charged->wrapped};
}

// Relies on the wrapped flag and decoded length found by the probe, so the handle must come from a
// successful opening. Raw bytes are returned as read; wrapped ones go to the decoder without the
// wrapper.
Result<Bytes> decode_loaded(const ResourceHandle& handle, const Cancel& cancel) {
    Bytes bytes = TRY(source::read_range(*handle.source, handle.entry.start, handle.entry.end, cancel));
    if (!handle.wrapped) return bytes;
    if (bytes.size() <= wrapper_magic.size()) return fail(Error{ErrorKind::Malformed, "truncated QLZ wrapper"});
    const auto block = std::span<const std::uint8_t>(bytes).subspan(limits::wrapper_bytes);
    return korvel_qlz::binary::decode_with_progress<Error>(block, handle.decoded_len,
                                                           [&] { return progress_check(*handle.source, cancel); });
}

}  // namespace

// A caller can lower the budgets but not raise them above the fixed limits.
Budgets clamp_budgets(std::uint64_t encoded, std::uint64_t decoded) {
    return Budgets{std::min(encoded, limits::encoded_budget_bytes), std::min(decoded, limits::decoded_budget_bytes)};
}

Error resource_failure(std::string_view name, Error error) {
    error.message = "ZRES resource " + korvel_base::quote_text(name) + ": " + error.message;
    return error;
}

Result<Probe> probe_resource(source::Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel) {
    // A reversed range counts as empty, which keeps the unsigned subtraction from wrapping.
    const std::uint64_t encoded = end >= start ? end - start : 0;
    if (encoded > limits::encoded_resource_bytes)
        return fail(Error{ErrorKind::ResourceLimit, "ZRES encoded resource limit exceeded"});
    const Bytes head = TRY(source::read_range(source, start, start + std::min(encoded, limits::probe_bytes), cancel));
    // Without the magic the data is raw and its decoded size equals its encoded size.
    if (!starts_wrapped(head)) return Probe{encoded, false};
    if (head.size() < limits::wrapper_bytes || head[3] != wrapper_version)
        return fail(Error{ErrorKind::Unsupported, "unsupported QLZ wrapper; need version 1"});
    auto decoded = korvel_qlz::decoded_len(std::span(head).subspan(limits::wrapper_bytes), encoded - limits::wrapper_bytes,
                                           limits::decoded_resource_bytes);
    if (!decoded) return fail(Error(decoded.error()));
    return Probe{*decoded, true};
}

Result<Probe> charge_resource(source::Source& source, std::uint64_t start, std::uint64_t end, Budgets& budgets,
                              const Cancel& cancel) {
    const std::uint64_t encoded = end >= start ? end - start : 0;
    if (budgets.encoded < encoded) return fail(Error{ErrorKind::ResourceLimit, "ZRES cumulative encoded budget exhausted"});
    // This charge is not given back if a later step fails. With 100 left in both budgets, a
    // 60-byte wrapped resource that announces 500 decoded bytes is refused, leaving 40 encoded and
    // 100 decoded.
    budgets.encoded -= encoded;
    const Probe probe = TRY(probe_resource(source, start, end, cancel));
    if (budgets.decoded < probe.decoded_len)
        return fail(Error{ErrorKind::ResourceLimit, "ZRES cumulative decoded budget exhausted"});
    budgets.decoded -= probe.decoded_len;
    return probe;
}

Result<ResourceHandle> open_resource(Store& store, std::size_t index, Budgets& budgets, const Cancel& cancel) {
    return open_checked(store, index, budgets, cancel);
}

Result<Bytes> load_resource_with_progress(Store& store, std::size_t index, Budgets& budgets, const Cancel& cancel) {
    const ResourceHandle handle = TRY(open_checked(store, index, budgets, cancel));
    auto decoded = decode_loaded(handle, cancel);
    // Opening errors return as they are, because open_checked has already added the resource name
    // where it had looked one up; here the name is added to read and decode errors.
    if (!decoded) return fail(resource_failure(handle.entry.name, std::move(decoded).error()));
    return std::move(*decoded);
}

Result<void> progress_check(source::Source& source, const Cancel& cancel) {
    return source::ensure_current(source, cancel);
}

}  // namespace korvel_zres
