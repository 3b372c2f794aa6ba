#pragma once
// The SketchUp reader's outward stages: the file read within its budget, the cancellation query
// and the rule that turns a decoder error into the outward failure.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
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

// A file's bytes as a scene's reading holds them. A packaged file's are in memory of their own,
// whose pages go back as the decoder is done with them. An older file's, read back and forth to
// the decoding's end, are a block of the heap: given back then, its pages are already made for
// the scene's own blocks, which would otherwise take fresh ones (and a caller that ends with the
// scene has no mapping of them left to undo).
class SceneFileBytes {
public:
    SceneFileBytes() = default;
    explicit SceneFileBytes(zip::ReleasableBytes own) : own_(std::move(own)) {}
    // A heap block for `size` bytes, or nothing when it cannot be had.
    static std::optional<SceneFileBytes> heap_block(std::uint64_t size);

    std::span<const std::uint8_t> bytes() const { return held_ ? std::span<const std::uint8_t>(held_.get(), size_) : own_.bytes(); }
    std::uint8_t* data() { return held_ ? held_.get() : own_.data(); }
    // Gives back the pages wholly inside `part` of memory of its own; a heap block stays whole.
    void release(std::span<const std::uint8_t> part) {
        if (!held_) own_.release(part);
    }
    // Maps the pages of [from, to) as if written, so that writing them later faults no more: of
    // memory of its own rounded out to whole pages, of a heap block the pages wholly inside it
    // (its neighbours' bytes are left as they are). False when the system cannot.
    bool populate(std::uint64_t from, std::uint64_t to);

private:
    zip::ReleasableBytes own_;
    std::unique_ptr<std::uint8_t[]> held_;
    std::uint64_t size_ = 0;
};

// `check_file_budget` into the memory `SceneFileBytes` gives the file's road (its header as probed).
std::expected<SceneFileBytes, SkpFailure> check_file_budget_for_scene(const SkpSource& source, const SkpBudgets& budgets,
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
