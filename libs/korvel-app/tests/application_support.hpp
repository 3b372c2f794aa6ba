/*
 * Runs an Application by commands and completes its loads by hand. A load takes two steps: the
 * reader is told to finish, then a loaded command makes the application take the result. The
 * application owns the reader, and Session keeps a plain pointer to it for tests to script and
 * inspect, valid only as long as the application lives.
 */
#pragma once
// A session of the application core over the scripted reader, with the steps tests repeat.

#include <memory>
#include <string>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "scripted_reader.hpp"

namespace korvel_app::testing {

using namespace korvel_app::application;
namespace cmd = korvel_app::application::commands;

inline reader::CatalogEntry sheet_entry(std::string title) {
    reader::CatalogEntry e;
    e.sheet = true;
    e.title = std::move(title);
    return e;
}
inline reader::CatalogEntry model_entry(std::string title) {
    reader::CatalogEntry e;
    e.model = true;
    e.title = std::move(title);
    return e;
}

// Titles count from 0 and match the catalog index, so a model appended after n sheets has index n.
inline std::vector<reader::CatalogEntry> sheets(std::size_t n) {
    std::vector<reader::CatalogEntry> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(sheet_entry("Sheet " + std::to_string(i)));
    return out;
}

struct Session {
    // Must stay declared before app. Members are initialised in this order, and make() writes the
    // pointer while app is being built; declared later, it would be reset to null afterwards.
    ScriptedReader* reader = nullptr;
    Application app;

    explicit Session(std::shared_ptr<Services> services = nullptr) : app(make(reader, std::move(services))) {}

    static Application make(ScriptedReader*& out, std::shared_ptr<Services> services) {
        auto owned = std::make_unique<ScriptedReader>();
        // Taken before ownership moves into the application, since `owned` is null after that.
        out = owned.get();
        return Application::create(std::move(owned), std::nullopt, std::move(services));
    }

    void run(Command command) { app.execute(std::move(command)); }

    // Opens a document with the catalog; with `first`, its first content is loaded and taken.
    void open(std::vector<reader::CatalogEntry> catalog, std::optional<std::uint64_t> first_sheet = 0) {
        // By default entry 0 is opened, so it should be a sheet. With nullopt just the catalog is
        // finished and no content is loaded.
        if (first_sheet)
            run(cmd::OpenDocumentAt{nullptr, "/projects/tower.vuve", {reader::ContentKind::Sheet, *first_sheet}});
        else
            run(cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
        reader->finish_open(std::move(catalog));
        if (first_sheet) finish_sheet();
    }

    void finish_sheet(std::shared_ptr<const sheet::SheetTables> tables = std::make_shared<sheet::SheetTables>(),
                      std::shared_ptr<const sheet::SheetLinks> links = std::make_shared<sheet::SheetLinks>()) {
        // The reader must hold the result before SheetLoaded runs, as that command carries no data
        // itself.
        reader->finish_sheet(std::move(tables), std::move(links));
        run(cmd::SheetLoaded{});
    }

    void finish_model(std::shared_ptr<reader::ResidentModel> model = nullptr) {
        reader->finish_model(std::move(model));
        run(cmd::ModelLoaded{});
    }

    // Selects and activates an entry and lets its load finish.
    void show_sheet(std::uint64_t index) {
        // ActivateEntry names no entry and acts on the selection, so the selection has to come
        // first.
        run(cmd::SelectEntry{index});
        run(cmd::ActivateEntry{});
        finish_sheet();
    }
    void show_model(std::uint64_t index, std::shared_ptr<reader::ResidentModel> model = nullptr) {
        run(cmd::SelectEntry{index});
        run(cmd::ActivateEntry{});
        finish_model(std::move(model));
    }

    std::optional<std::string_view> notice_key() const {
        if (!app.notice()) return std::nullopt;
        return app.notice()->key();
    }
};

}  // namespace korvel_app::testing
