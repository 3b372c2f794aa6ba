#pragma once
// Projects for the metadata reader tests: generated packages opened over a memory source.

#include <memory>
#include <stdexcept>
#include <string>

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/project.hpp"

namespace metadata_fixture {

using korvel_testkit::Bytes;

struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    std::unique_ptr<korvel_vuve::VuveProject> project;
    const korvel_vuve::VuveProject& operator*() const { return *project; }
    const korvel_vuve::VuveProject* operator->() const { return project.get(); }
};

inline Opened open_bytes(Bytes bytes) {
    auto source = std::make_shared<korvel_testkit::MemorySource>(std::move(bytes));
    auto opened = korvel_vuve::bxcn::open_source(*source);
    if (!opened) throw std::runtime_error("project did not open: " + opened.error().diagnostic_text());
    auto project = std::make_unique<korvel_vuve::VuveProject>(
        korvel_vuve::VuveProject{.source = source, .opened = std::move(*opened)});
    return {source, std::move(project)};
}

inline Opened open_project(const korvel_testkit::vuve::ProjectBuilder& builder) { return open_bytes(builder.build()); }

// The message of a failure, or "(ok)".
template <class T>
std::string message_of(const korvel_vuve::VuveResult<T>& result) {
    return result ? std::string("(ok)") : result.error().message;
}

// The GUID of `guid_text(n)` in upper case, as some producers name their documents.
inline std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace metadata_fixture
