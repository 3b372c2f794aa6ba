// The streaming XML selection reader under each of its six selection profiles, picked by the
// first byte: through a byte source (the member lies between guard bytes that must never be read)
// and over the same bytes in memory.
//
// Invariants: a failure has a text; the source is read only inside the member; the two ways give
// the same selection or the same failure; a selection keeps its output budget and drawing limit,
// and its drawing ranges lie in the member, in document order.

#include <string>

#include "fuzz_check.hpp"
#include "guarded_source.hpp"
#include "korvel_vuve/xml/stream.hpp"

namespace stream = korvel_vuve::xml::stream;

namespace {

constexpr stream::SelectionProfile profiles[] = {
    stream::SelectionProfile::Publication, stream::SelectionProfile::PageExtent,
    stream::SelectionProfile::Drawings,    stream::SelectionProfile::SheetLinks,
    stream::SelectionProfile::ElementScan, stream::SelectionProfile::ElementGeometry,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(profiles));
    const stream::SelectionProfile profile = profiles[input.choice];

    const korvel_fuzz::GuardedSource source(input.data, input.size);
    korvel_vuve::BxpkMember member;
    member.path = {"fuzz.xml"};
    member.offset = source.start();
    member.length = input.size;
    const korvel_vuve::NeverCancelled never;
    auto selected = stream::read_selected(source, member, profile, never);
    auto in_memory = stream::read_selected_bytes(input.text(), profile);

    if (!selected) {
        FUZZ_CHECK(!selected.error().message.empty());
        FUZZ_CHECK_MSG(!in_memory, "only the source read failed: " + selected.error().diagnostic_text());
        FUZZ_CHECK_MSG(in_memory.error().message == selected.error().message,
                       selected.error().diagnostic_text() + " / " + in_memory.error().diagnostic_text());
        return 0;
    }
    FUZZ_CHECK_MSG(in_memory, "only the memory read failed: " + in_memory.error().diagnostic_text());
    FUZZ_CHECK(in_memory->text == selected->text);
    FUZZ_CHECK(in_memory->drawings == selected->drawings);

    FUZZ_CHECK(selected->text.size() <= stream::output_budget(profile));
    FUZZ_CHECK(selected->drawings.size() <= stream::limits::drawings);
    std::uint64_t previous_end = 0;
    for (const stream::DrawingRange& drawing : selected->drawings) {
        FUZZ_CHECK(drawing.start < drawing.end && drawing.end <= input.size);
        FUZZ_CHECK(drawing.start >= previous_end);
        previous_end = drawing.end;
    }
    return 0;
}
