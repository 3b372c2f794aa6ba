/*
 * Gives the sheets of an export request their display titles. The request's selection is copied
 * into the dialog's titled form, fill_titles completes it from the catalog, and the titles are
 * gathered by entry index for with_titles to read back.
 */
#include "host/export.hpp"

#include <map>

#include "korvel_base/overloaded.hpp"
#include "ui/dialogs/sheet_export/draft.hpp"

namespace host::export_ {

korvel_app::reader::export_::ExportRequest localize_titles(
    korvel_app::reader::export_::ExportRequest request, const std::vector<korvel_app::reader::CatalogEntry>& catalog,
    const std::function<std::string(const korvel_app::reader::CatalogEntry&)>& title_of) {
    using Request = korvel_app::reader::export_::ExportRequest;
    namespace se = ::ui::sheet_export;
    // The visit copies indices and titles, so `selection` no longer depends on the request, which
    // is moved from at the end.
    se::TitledSelection selection = std::visit(
        korvel_base::Overloaded{
            [](const Request::SingleSheet& one) -> se::TitledSelection { return se::SingleSelection{one.entry, {}}; },
            [](const Request::SheetList& list) -> se::TitledSelection {
                std::vector<se::TitledEntry> entries;
                for (const auto& [entry, title] : list.sheets) entries.push_back({entry, title});
                return entries;
            },
        },
        request.selection());
    selection = se::fill_titles(std::move(selection), catalog, title_of);
    std::map<std::uint64_t, std::string> titles;
    if (const auto* one = std::get_if<se::SingleSelection>(&selection))
        titles[one->index] = one->title;
    else
        for (const auto& entry : std::get<std::vector<se::TitledEntry>>(selection)) titles[entry.index] = entry.title;
    // An index missing from the map gives an empty title, because operator[] inserts one instead
    // of failing.
    return std::move(request).with_titles([&](std::uint64_t entry) { return titles[entry]; });
}

}  // namespace host::export_
