#pragma once
// The SketchUp reader's outward stages: the file read within its budget, the cancellation query
// and the rule that turns a decoder error into the outward failure.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/error.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/source.hpp"
#include "korvel_skp/zip.hpp"

namespace korvel_skp::geometry {

using Bytes = std::vector<std::uint8_t>;

// "SketchUp reading cancelled" (Cancelled) when the caller asks to stop.
std::expected<void, SkpFailure> check_cancelled(const SkpCancel& cancel);

// The whole file, after its header has been probed and its size checked against `file_bytes`.
std::expected<Bytes, SkpFailure> check_file_budget(const SkpSource& source, const SkpBudgets& budgets,
                                                   const SkpCancel& cancel);

// Makes the zero-filled buffer of `count` bytes, or gives the reason it cannot be had.
using PrefixAllocator = std::function<std::expected<Bytes, std::string>(std::uint64_t count)>;
// The first min(length, limit) bytes of the source, with the source checked unchanged before and
// after the read. The allocator is replaceable so that a refused allocation can be shown.
std::expected<Bytes, SkpFailure> read_source_prefix(const SkpSource& source, std::uint64_t limit);
std::expected<Bytes, SkpFailure> read_source_prefix(const SkpSource& source, std::uint64_t limit,
                                                    const PrefixAllocator& allocate);

// "SketchUp VERSION: " and the error's text form. A ZIP budget overrun or a decoder resource
// failure is OverBudget, a cancellation Cancelled; anything else counts against the file: Malformed
// below major version 27, Unsupported from 27 on.
SkpFailure failure_from_error(const SkpHeader& header, const SkpError& error);

// The model decoded within `decoded_bytes` of package output and `record_nodes` records of
// packaged record trees, or the outward failure. `release_input` is told of the file bytes a
// one-pass extraction has read (`zip::ExtractionBudget::release_input`).
std::expected<decode::DecodedModel, SkpFailure> decode_checked(const SkpHeader& header, std::uint64_t decoded_bytes,
                                                               const SkpCancel& cancel,
                                                               std::uint64_t record_nodes = SkpBudgets{}.record_nodes,
                                                               zip::InputRelease release_input = {},
                                                               std::uint32_t threads = SkpBudgets{}.threads);

// `check_file_budget` into memory of its own, whose pages can be given back as the decoder is
// done with them.
std::expected<zip::ReleasableBytes, SkpFailure> check_file_budget_releasable(const SkpSource& source, const SkpBudgets& budgets,
                                                                             const SkpCancel& cancel);

// The decoded object a reference of the older format holds; nothing for a point or an empty
// reference.
inline std::optional<decode::legacy::SharedObject> class_object_helper_a(decode::legacy::ObjectRef ref) {
    return ref.object();
}
// The starting value of an object of the older format before a class reader fills it.
inline decode::legacy::LegacyObject class_object_helper_b() { return decode::legacy::LegacyObject{}; }

// `count` object tags that must all refer back to objects read before; their numbers in order.
// The first other tag fails with "expected a back-ref" (Runtime); a short read keeps its own
// failure.
decode::legacy::DecodeResult<std::vector<std::uint64_t>> back_reference(decode::legacy::LegacyCursor& cursor,
                                                                        std::uint64_t count);

// A face side's material of the older format: nothing for a negative reference, otherwise the
// reference itself. When the archive holds a material under it, its name is entered in
// `material_names` under the reference.
std::optional<std::uint64_t> decode_helper(std::int64_t material, const decode::legacy::LegacyArchive& archive,
                                           std::map<std::uint64_t, std::string>& material_names);

}  // namespace korvel_skp::geometry
