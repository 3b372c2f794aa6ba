/*
 * Gives checked access to byte ranges of a source, with cancellation and source state tested
 * around the reads. read_range copies in steps, and borrow_range hands out bytes lent by the
 * source where it offers them and falls back to read_range otherwise.
 */
#include "korvel_zres/source.hpp"

#include <algorithm>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"

namespace korvel_zres::source {

using korvel_base::fail;

// An empty callback means that loading cannot be cancelled.
Result<void> ensure_not_canceled(const Cancel& cancel) {
    if (cancel && cancel()) return fail(Error{ErrorKind::Cancelled, "ZRES loading canceled"});
    return {};
}

Result<void> ensure_current(Source& source, const Cancel& cancel) {
    TRY(ensure_not_canceled(cancel));
    return source.check();
}

Result<Bytes> read_range(Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel) {
    TRY(ensure_current(source, cancel));
    if (end < start || end > source.len()) return fail(Error{ErrorKind::Malformed, "ZRES source range outside input"});
    if (end - start > limits::range_bytes)
        return fail(Error{ErrorKind::ResourceLimit, "ZRES source range exceeds hard input budget"});
    Bytes buffer;
    if (auto sized = korvel_base::alloc::resize(buffer, end - start); !sized)
        return fail(Error{ErrorKind::ResourceLimit, "cannot allocate ZRES range: " + sized.error()});
    // Reading in steps lets a cancellation or a failed source check stop a long range part-way.
    // The check after the read keeps bytes out of the result if the source stopped passing it
    // meanwhile.
    for (std::uint64_t at = 0; at < buffer.size();) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(limits::step_bytes, buffer.size() - at));
        TRY(ensure_current(source, cancel));
        TRY(source.read_at(start + at, std::span(buffer).subspan(static_cast<std::size_t>(at), step)));
        TRY(ensure_current(source, cancel));
        at += step;
    }
    TRY(ensure_current(source, cancel));
    return buffer;
}

Result<RangeBytes> borrow_range(Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel) {
    // The checks come after borrowing, so a lent range is passed on only if the source still
    // passes them.
    if (auto lent = source.borrow(start, end)) {
        TRY(ensure_not_canceled(cancel));
        TRY(source.check());
        return RangeBytes{lent, {}};
    }
    return RangeBytes{std::nullopt, TRY(read_range(source, start, end, cancel))};
}

}  // namespace korvel_zres::source
