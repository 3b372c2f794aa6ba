// Element information of a sheet element through the real element read: PickSheetElement starts
// the "element-info" work item, and the pump keeps its typed reply, a missing element's reply or
// the failure of a poisoned element session in the information.

#include <gtest/gtest.h>

#include "korvel_app/application/work.hpp"
#include "korvel_content/lib.hpp"
#include "work_support.hpp"

namespace element_info_work_test {
namespace {

using namespace korvel_app;
using namespace work_support;
namespace work = application::work;
namespace cmd = application::commands;
namespace writer = korvel_testkit::raster_sheet;

const sheet::Guid described{7}, unknown{8};

// The sheet's tables as read: labels 0 and 1 tag an element that model 0 describes.
reader::ProjectReader::Options labelled() {
    reader::ProjectReader::Options options;
    options.steps.elements = [](const reader::Document&, std::uint64_t, const reader::EntryContent&,
                                const std::atomic<bool>&) -> std::expected<sheet::SheetTables, failure::Failure> {
        sheet::SheetTables tables;
        tables.described[described] = {{0}, "Door", "", std::nullopt, std::nullopt};
        tables.described[unknown] = {{0}, "Window", "", std::nullopt, std::nullopt};
        tables.labels = {sheet::LabelMark{described, {0, 0, 5, 5}, {}}, sheet::LabelMark{unknown, {0, 0, 5, 5}, {}}};
        return tables;
    };
    return options;
}

const application::ElementInfo* settled(application::Application& app) {
    for (int turn = 0; turn < 5000 && app.element_info &&
                       std::holds_alternative<application::ElementInfo::Loading>(app.element_info->state);
         ++turn) {
        work::poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return app.sheet_part_a();
}

TEST(ElementInfoWork, TheReplyOfTheReadIsKeptTyped) {
    auto opened = open_project(writer::bxpk_project(small_sheets(1)), labelled());
    auto& app = opened.app;
    ASSERT_TRUE(app.sheet_on_view());
    // The sheet project has no model 0 element documents: the read's reply is a soft failure.
    app.work_slots->steps.session_run = [](const reader::DocumentSession&, std::uint64_t model, const sheet::Guid& guid,
                                           std::optional<element_links::HitDetails> details,
                                           const work::CancelProbe&) -> work::ElementInfoResult {
        EXPECT_EQ(model, 0u);
        EXPECT_FALSE(details);
        if (guid == unknown) return element_links::ElementReply(element_links::reply::Missing{"No such element"});
        auto record = std::make_shared<element_links::ElementRecord>();
        record->name = "Door";
        record->guid = guid;
        return element_links::ElementReply(element_links::reply::Found{std::move(record)});
    };
    app.execute(cmd::PickSheetElement{2, 0, 0});
    const auto* info = settled(app);
    ASSERT_TRUE(info);
    const auto* reply = std::get_if<element_links::ElementReply>(&info->state);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(element_links::record_of(*reply));
    EXPECT_EQ(element_links::record_of(*reply)->name, "Door");

    app.execute(cmd::PickSheetElement{2, 1, 0});
    info = settled(app);
    ASSERT_TRUE(info);
    reply = std::get_if<element_links::ElementReply>(&info->state);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(std::holds_alternative<element_links::reply::Missing>(*reply));
    EXPECT_EQ(std::get<element_links::reply::Missing>(*reply).text, "No such element");
}

TEST(ElementInfoWork, ThePlainReadOfAPoisonedSessionIsInternal) {
    auto opened = open_project(writer::bxpk_project(small_sheets(1)), labelled());
    auto& app = opened.app;
    // Without an element in the project the real read gives a reply of its own kind.
    app.execute(cmd::PickSheetElement{2, 0, 0});
    const auto* info = settled(app);
    ASSERT_TRUE(info);
    EXPECT_FALSE(std::holds_alternative<application::ElementInfo::Loading>(info->state));

    app.reader->session()->poison();
    app.execute(cmd::PickSheetElement{2, 1, 0});
    info = settled(app);
    ASSERT_TRUE(info);
    const auto* failed = std::get_if<failure::Failure>(&info->state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->fmt(), "internal: element session lock poisoned");
}

}  // namespace
}  // namespace element_info_work_test
