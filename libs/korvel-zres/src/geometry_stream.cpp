/*
 * Walks the element stream of an export from start to end and hands each decoded mesh to a sink.
 * The position moves only by the element header size and by record sizes computed from mesh
 * headers, while the index supplies the limits, totals and expected element starts. Whole-stream
 * checks come after the last mesh, so a sink may already have received meshes when the scan fails
 * and should treat them as provisional until it succeeds.
 */
#include "korvel_zres/geometry_stream.hpp"

#include "korvel_base/result.hpp"
#include "korvel_zres/geometry_index.hpp"

namespace korvel_zres::geometry_stream {

using korvel_base::fail;

namespace {

Error outside() { return Error{ErrorKind::Malformed, "legacy record outside ELM range"}; }

// The index's offsets, each of which must be met as the start of an element.
class OffsetCursor {
public:
    // Holds a reference, so the offset list must outlive the cursor.
    explicit OffsetCursor(const std::vector<std::uint32_t>& offsets) : offsets_(offsets) {}

    // Expects rising positions and sorted offsets. With offsets 100 and 500, visits at 100, 300
    // and 500 match both, and the unlisted 300 is tolerated. Had the second offset been 250, it
    // would stay pending for good and done() would remain false.
    void visit(std::uint64_t h) {
        if (!pending_ && next_ < offsets_.size()) {
            pending_ = true;
            at_ = offsets_[next_++];
        }
        if (pending_ && at_ == h) pending_ = false;
    }
    bool done() const { return !pending_ && next_ == offsets_.size(); }

private:
    const std::vector<std::uint32_t>& offsets_;
    std::size_t next_ = 0;
    bool pending_ = false;
    std::uint64_t at_ = 0;
};

}  // namespace

// Estimates the memory one mesh needs as its record size plus a cost per vertex and per index.
// Four vertices and six indices add 176 + 24 + 467 = 667 bytes to the record size; nullopt means
// the sum overflowed.
std::optional<std::uint64_t> working_bytes(const geometry::LegacyMeshHeader& header) {
    std::uint64_t total = 0;
    if (__builtin_add_overflow(header.record_size, 44ull * header.vertex_count + 4ull * header.index_count + 467, &total))
        return std::nullopt;
    return total;
}

Result<void> scan_elements(std::span<const std::uint8_t> offsets, source::Source& exported,
                           std::uint64_t mesh_allowance, const MeshSink& sink, const Cancel& cancel) {
    if (offsets.size() > limits::offsets_bytes || exported.len() > limits::export_bytes)
        return fail(Error{ErrorKind::ResourceLimit, "legacy scan input exceeds budget"});
    const geometry_index::ElementIndex index = TRY(geometry_index::build_element_index(offsets, exported, cancel));

    std::uint64_t h = index.start, meshes = 0;
    bool any_triangle = false;
    OffsetCursor cursor(index.offsets);
    for (std::uint64_t k = 0; k < index.elements; ++k) {
        TRY(source::ensure_current(exported, cancel));
        cursor.visit(h);
        if (h + geometry::limits::element_header_bytes > index.end) return fail(outside());
        const source::RangeBytes header_bytes =
            TRY(source::borrow_range(exported, h, h + geometry::limits::element_header_bytes, cancel));
        const geometry::LegacyElementHeader header =
            TRY(geometry::read_element_header(header_bytes.view(), index.profile, k));
        // meshes never exceeds limits::meshes because of this test, so the subtraction can't wrap.
        // It runs before any of the element's meshes is read.
        if (header.mesh_count > limits::meshes - meshes)
            return fail(Error{ErrorKind::ResourceLimit, "legacy mesh budget exceeded"});
        h += geometry::limits::element_header_bytes;

        for (std::uint64_t i = 0; i < header.mesh_count; ++i) {
            TRY(source::ensure_current(exported, cancel));
            if (h + geometry::limits::mesh_header_bytes > index.end) return fail(outside());
            // The lambda limits the lifetime of the borrowed header range, which ends before the
            // full record is borrowed.
            const geometry::LegacyMeshHeader mesh_header = TRY([&]() -> Result<geometry::LegacyMeshHeader> {
                const source::RangeBytes bytes =
                    TRY(source::borrow_range(exported, h, h + geometry::limits::mesh_header_bytes, cancel));
                return geometry::read_mesh_header(bytes.view());
            }());
            const auto working = working_bytes(mesh_header);
            if (!working) return fail(Error{ErrorKind::ResourceLimit, "legacy mesh size overflow"});
            // The allowance applies to each mesh separately and is tested before the record body
            // is fetched.
            if (*working > mesh_allowance)
                return fail(Error{ErrorKind::ResourceLimit, "legacy mesh needs " + std::to_string(*working) +
                                                                " working bytes; allowance " +
                                                                std::to_string(mesh_allowance)});
            if (h + mesh_header.record_size > index.end) return fail(outside());
            // The borrowed record is likewise gone before the sink runs; the sink gets the decoded
            // mesh by move.
            geometry::LegacyMesh mesh = TRY([&]() -> Result<geometry::LegacyMesh> {
                const source::RangeBytes record =
                    TRY(source::borrow_range(exported, h, h + mesh_header.record_size, cancel));
                return geometry::decode_record(record.view(), header.key, header.kind, i, mesh_header, cancel);
            }());
            any_triangle = any_triangle || mesh.has_triangles;
            ++meshes;
            // An error from the sink stops the scan at once.
            TRY(sink(std::move(mesh)));
            h += mesh_header.record_size;
        }
    }
    // The walk must land exactly on the end, meet every indexed offset as an element start and
    // match the anchor's mesh total.
    if (h != index.end || !cursor.done() || meshes != index.meshes)
        return fail(Error{ErrorKind::Malformed, "legacy element stream/offset/count mismatch"});
    if (!any_triangle) return fail(Error{ErrorKind::Malformed, "empty legacy triangle geometry"});
    return source::ensure_current(exported, cancel);
}

}  // namespace korvel_zres::geometry_stream
