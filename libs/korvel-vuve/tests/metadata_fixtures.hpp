#pragma once
// Shared by the sheet metadata tests: small XML documents kept with their text, and projects of
// sheets whose layouts the layout builder writes.

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/metadata/placement.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::testing {

// A parsed document that owns its text.
class ParsedXml {
public:
    explicit ParsedXml(std::string text, const xml::Limits& limits = xml::limits::standard)
        : text_(std::make_unique<std::string>(std::move(text))) {
        auto parsed = xml::parse_document(*text_, limits);
        if (!parsed) throw std::runtime_error("test document: " + parsed.error().diagnostic_text());
        document_.emplace(std::move(*parsed));
    }
    xml::Node root() const { return document_->root_element(); }
    // The first element named `name` among the root's descendants, depth first.
    xml::Node find(std::string_view name) const {
        for (std::uint32_t i = 0; i < document_->node_count(); ++i) {
            const xml::Node node = document_->node(i);
            if (node.is_element() && node.local_name() == name) return node;
        }
        throw std::runtime_error("test document has no " + std::string(name));
    }

private:
    std::unique_ptr<std::string> text_;
    std::optional<xml::Document> document_;
};

struct OpenedProject {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    std::unique_ptr<VuveProject> project;
};

inline OpenedProject open_project(korvel_testkit::Bytes bytes) {
    auto source = std::make_shared<korvel_testkit::MemorySource>(std::move(bytes));
    auto opened = bxcn::open_source(*source);
    if (!opened) throw std::runtime_error("project did not open: " + opened.error().diagnostic_text());
    return {source, std::make_unique<VuveProject>(VuveProject{.source = source, .opened = std::move(*opened)})};
}

using korvel_testkit::layout::sheet_spec;

// "Kind: message" of each failure, for comparing issue lists.
inline std::vector<std::string> messages(const std::vector<VuveError>& errors) {
    std::vector<std::string> out;
    for (const VuveError& e : errors) out.push_back(std::string(kind_name(e.kind)) + ": " + e.message);
    return out;
}

}  // namespace korvel_vuve::testing

namespace korvel_vuve {
inline void PrintTo(const VuveError& e, std::ostream* out) { *out << e.diagnostic_text(); }
}  // namespace korvel_vuve

namespace korvel_vuve::metadata {
// Readable points in test failures.
inline void PrintTo(const Point& p, std::ostream* out) { *out << '(' << p.x << ", " << p.y << ')'; }
}  // namespace korvel_vuve::metadata
