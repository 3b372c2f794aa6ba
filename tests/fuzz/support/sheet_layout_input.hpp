#pragma once
// The fixed project of the sheet metadata targets: sheet 0 whose layout member is the input
// (its PublisherItem id must be 00000000-0000-0000-0000-000000000001 to be read), and sheet 1
// with a layout that publishes a drawing and a view point, so that links can resolve.

#include <memory>
#include <string>

#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/project.hpp"

namespace korvel_fuzz {

inline const std::string& published_target_layout() {
    static const std::string text = [] {
        korvel_testkit::layout::Layout sheet;
        sheet.id = korvel_testkit::vuve::guid_text(2);
        korvel_testkit::layout::Drawing drawing;
        drawing.id = "00000000-0000-0000-0000-0000000d0001";
        drawing.views[0].view_point_id = "00000000-0000-0000-0000-0000000d0002";
        sheet.drawings = {drawing};
        return sheet.text();
    }();
    return text;
}

struct LayoutProject {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    std::unique_ptr<korvel_vuve::VuveProject> project;  // none when the project does not open
};

inline LayoutProject layout_project(std::string_view layout) {
    korvel_testkit::vuve::ProjectBuilder builder;
    korvel_testkit::vuve::SheetSpec first;
    first.layout_text = [&](const std::string&) { return std::string(layout); };
    builder.add_sheet(first);
    korvel_testkit::vuve::SheetSpec second;
    second.layout_text = [](const std::string&) { return published_target_layout(); };
    builder.add_sheet(second);
    LayoutProject out{std::make_shared<korvel_testkit::MemorySource>(builder.build()), nullptr};
    auto opened = korvel_vuve::bxcn::open_source(*out.source);
    if (opened)
        out.project = std::make_unique<korvel_vuve::VuveProject>(
            korvel_vuve::VuveProject{.source = out.source, .opened = std::move(*opened)});
    return out;
}

}  // namespace korvel_fuzz
