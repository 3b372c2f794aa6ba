// Agents find, count and read elements: the element identity text and its refusals, the fact
// objects, showing the element of a sheet's Element info in 3D in this process, and the element
// operations of the real program over a generated project of 75,000 elements and over the real
// SketchUp and PDF files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.hpp"
#include "control/actions.hpp"
#include "control/element.hpp"
#include "control/elements.hpp"
#include "control/json.hpp"
#include "control/snapshot.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/element_project.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"

namespace agent_elements_test {
namespace {

using agent_process::error_text;
using agent_process::Exchange;
using agent_process::member;
using agent_process::Session;
using agent_process::text_of;
using korvel_base::json::Value;
using korvel_testkit::TempDir;
using namespace std::chrono_literals;
namespace generated = korvel_testkit::element_project;

// The text as a quoted, escaped JSON string. It serves in requests and in expected values alike,
// since the replies are compared as JSON text with their quotes.
std::string json(std::string_view text) { return korvel_base::json::to_text(Value(text)); }

// ---- The element identity text ----

TEST(ElementGuidText, TheFormAndItsThreeRefusals) {
    // Capitals are accepted and the identity is written back in lower case. The first pair, 0A, is
    // byte 0 and the last, F9, is byte 15, so the first group isn't byte-swapped.
    const std::string upper = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const auto parsed = control::element::parse_guid(upper);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ((*parsed)[0], 0x0A);
    EXPECT_EQ((*parsed)[15], 0xF9);
    EXPECT_EQ(control::json::element_identity(*parsed), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

    // Offset 8 holds the first separator and offset 9 the first digit after it. A hyphen at offset
    // 9 is therefore refused as a digit, although the same character is right one place earlier.
    std::string underscore = upper, letter = upper, hyphen = upper;
    underscore[8] = '_';
    letter[9] = 'g';
    hyphen[9] = '-';
    // The form is 36 bytes long and the length is counted in bytes. The é takes two, so it
    // replaces two digits; the run of escaped characters takes eight, replacing the whole first
    // group. Both keep the total at 36 and so get past the length test to the digit test.
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {upper.substr(0, 35), "invalid GUID \"" + upper.substr(0, 35) + "\": need 8-4-4-4-12 hexadecimal form"},
        {upper + "0", "invalid GUID \"" + upper + "0\": need 8-4-4-4-12 hexadecimal form"},
        {"", "invalid GUID \"\": need 8-4-4-4-12 hexadecimal form"},
        {underscore, "invalid GUID separator in \"" + underscore + "\""},
        {letter, "invalid GUID digit in \"" + letter + "\""},
        {hyphen, "invalid GUID digit in \"" + hyphen + "\""},
        // The separators are tested before the digits, a length before both.
        {"g" + upper.substr(1, 7) + "_" + upper.substr(9), "invalid GUID separator in \"g" + upper.substr(1, 7) + "_" +
                                                               upper.substr(9) + "\""},
        // A non-ASCII byte is no digit; the quote keeps the character.
        {"\xC3\xA9" + upper.substr(2), "invalid GUID digit in \"\xC3\xA9" + upper.substr(2) + "\""},
        // Quotes, backslashes and control characters are escaped in the quote.
        {"\"\\\t\r\n\x7f\xC2\x85" + upper.substr(8), "invalid GUID digit in \"\\\"\\\\\\t\\r\\n\\u{7f}\\u{85}" +
                                                            upper.substr(8) + "\""},
        {"\x1b" + upper.substr(1), "invalid GUID digit in \"\\u{1b}" + upper.substr(1) + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto refused = control::element::parse_guid(c.text);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.refusal);
    }
}

TEST(ElementFacts, OneObjectPerFact) {
    namespace fact = korvel_app::element_links::fact;
    using Origin = fact::FaceMaterial::Origin;
    // A value that is absent is written as null and not left out: an element without a tag, and a
    // face with the default material, whose name is the empty string. The source member tells a
    // painted face from one that takes its material from the placement. The whole text is
    // compared, so the order of the keys counts too.
    const struct {
        korvel_app::element_links::ElementFact fact;
        std::string_view written;
    } cases[] = {
        {fact::Tag{"Walls"}, R"({"fact":"tag","value":"Walls"})"},
        {fact::Tag{std::nullopt}, R"({"fact":"tag","value":null})"},
        {fact::Definition{"Chair"}, R"({"fact":"definition","value":"Chair"})"},
        {fact::Placements{12}, R"({"fact":"placements","value":12})"},
        {fact::Material{"Oak"}, R"({"fact":"material","value":"Oak"})"},
        {fact::Side{false}, R"({"fact":"side","value":"front"})"},
        {fact::Side{true}, R"({"fact":"side","value":"back"})"},
        {fact::FaceMaterial{Origin::Named, "Brick"}, R"({"fact":"face_material","source":"painted","value":"Brick"})"},
        {fact::FaceMaterial{Origin::FromPlacement, "Oak"}, R"({"fact":"face_material","source":"placement","value":"Oak"})"},
        {fact::FaceMaterial{Origin::Default, ""}, R"({"fact":"face_material","source":"default","value":null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korvel_base::json::to_text(control::element::fact_object(c.fact)), c.written);
}

// ---- show_element_in_3d in this process: Element info opened through its label ----

class QuietUi final : public control::UiPort {
public:
    // One pixel per point. The repaint requests below do nothing because there are no frames here;
    // the test turns the application itself.
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

TEST(ShowElementIn3dInProcess, SettlesOnTheModelAndRefusesAModelWithoutTheElement) {
    namespace app_ns = korvel_app::application;
    // The key that joins the two tables below: the label names it, and the described element is
    // stored under it.
    const korvel_app::sheet::Guid door{7};
    // Entry 0 the sheet, entry 1 a model with geometry; the sheet's label 0 tags an element that
    // model 1 describes.
    auto source = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::raster_sheet::bxpk_project(
        {{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}}},
        {korvel_testkit::vuve::ModelSpec{.title = "Tower",
                                         .sda_payload = korvel_testkit::resident::standard_payload().build()}}));
    korvel_app::reader::ProjectReader::Options options;
    // Stands in for the reader's own step for elements and returns fixed tables, so the test
    // doesn't depend on what the generated sheet contains. The element is described by entry 1
    // alone, which is what later makes entry 0 a wrong choice. The key is captured by value
    // because the function is moved into the application with the options.
    options.steps.elements = [door](const korvel_app::reader::Document&, std::uint64_t,
                                    const korvel_app::reader::EntryContent&, const std::atomic<bool>&)
        -> std::expected<korvel_app::sheet::SheetTables, korvel_app::failure::Failure> {
        korvel_app::sheet::SheetTables tables;
        tables.described[door] = {{1}, "Door", "", std::nullopt, std::nullopt};
        tables.labels = {korvel_app::sheet::LabelMark{door, {0, 0, 5, 5}, {}}};
        return tables;
    };
    auto app = app_ns::Application::create(korvel_app::reader::project_reading(std::move(options)), std::nullopt,
                                           std::make_shared<app_ns::work::WorkServices>());
    app.execute(app_ns::commands::OpenDocument{
        korvel_app::reader::loading::make_open_job(
            [source](const std::atomic<bool>&) -> std::expected<korvel_app::reader::Document, korvel_app::failure::Failure> {
                // A document that can't be opened becomes a Failure, the error type the open job
                // must return.
                auto document = korvel_app::reader::Document::open(source, 25'165'824);
                if (!document) return std::unexpected(korvel_app::failure::Failure::from_content_error(document.error()));
                return std::move(*document);
            }),
        "/projects/Tower.vuve"});
    // Opening goes on between turns, so each turn polls the application and then sleeps a
    // millisecond. The condition is tested before each turn and once more after the last, so
    // success on turn 10,000 still counts. A condition that never comes true ends the wait after
    // some ten seconds or more and returns false.
    const auto turn_until = [&](auto done) {
        for (int turn = 0; turn < 10000 && !done(); ++turn) {
            app_ns::work::poll(app);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    };
    // Both conditions are needed: the load must have ended, and it must have ended with a sheet on
    // view.
    ASSERT_TRUE(turn_until([&] { return !app.reading().load_pending() && app.sheet_on_view(); }));
    // The revision of the open document is the session number the commands must carry. It is read
    // after the load, when it belongs to this document.
    const std::uint64_t session = app.reading().document_revision;

    // The queue for requests gets no use here: commands go straight to actions::execute, so just
    // the second end of the channel is handed over.
    control::ControlState control = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    QuietUi ui;
    control::HostRecord host{1280, 720};
    // A host whose frames are done and whose viewer has presented what it shows.
    host.completion = control::HostRecord::Completion{1, 100, 0, true};
    host.viewer_ready = true;
    using korvel_control::Command;
    // Occurrence 0 is the sheet. Without a model the action has to find the one that describes the
    // element.
    const auto show = [&](std::optional<std::size_t> model) {
        return control::actions::execute(
            control, Command{Command::ShowElementIn3d{.session = session, .occurrence = 0, .model = model}}, app, ui, host);
    };

    // The sheet is on view but no element has been picked, so there is nothing to show yet.
    auto closed = show(std::nullopt);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "Open Element info with activate_sheet_label first");

    // Picks the label's element; the check makes sure that it is open before the next calls rely
    // on it.
    app.execute(app_ns::commands::PickSheetElement{2, 0, 0});
    ASSERT_TRUE(app.sheet_part_a());
    // The sheet is no model of the element: the application refuses, with its reason.
    auto lacking = show(0);
    ASSERT_FALSE(lacking);
    ASSERT_TRUE(app.notice());
    EXPECT_EQ(app.notice()->key(), "model.lacks_element");
    EXPECT_FALSE(app.model_shown);

    // With no model named, the description of the element leads to entry 1.
    auto shown = show(std::nullopt);
    ASSERT_TRUE(shown) << shown.error().message;
    // Operation 1, although two requests came before: refused ones use up no number.
    EXPECT_EQ(korvel_base::json::to_text(*shown), R"({"operation":1,"status":"queued"})");
    // The reply says no more than "queued". The record keeps what the view must reach before the
    // operation counts as done, here occurrence 1, the model.
    const auto& record = control.operations.at(1);
    EXPECT_TRUE(record.awaiting);
    EXPECT_EQ(record.expected_kind, 0u);
    EXPECT_EQ(record.expected_occurrence, 1u);
    // Each turn first brings the control state up to date from the application, which moves the
    // operation on. Queued and Presented are steps on the way; the wait ends on any other phase,
    // so a failure stops it at once and the next check prints its detail.
    EXPECT_TRUE(turn_until([&] {
        control::snapshot::update(control, app, ui, host);
        return control.operations.at(1).status != control::OperationPhase::Queued &&
               control.operations.at(1).status != control::OperationPhase::Presented;
    }));
    EXPECT_EQ(control.operations.at(1).status, control::OperationPhase::Settled) << control.operations.at(1).detail.value_or("");
    EXPECT_TRUE(app.model_shown);
    ASSERT_TRUE(app.reading().resident_model);
    EXPECT_EQ(app.reading().resident_model->identity, 1u);
}

// ---- The real program over the generated project ----

std::string find(std::uint64_t session, std::string_view filters, std::size_t offset = 0, std::size_t limit = 100) {
    // Builds a search of model 1, since entry 0 of the generated project is its sheet. The filters
    // are bare JSON members without braces: session 5 with "name":"door" gives
    // {"op":"find_elements","session":5,"model":1,"name":"door","offset":0,"limit":100}. The comma
    // goes in with the filters, so that empty filters leave no doubled one.
    std::string out = R"({"op":"find_elements","session":)" + std::to_string(session) + R"(,"model":1)";
    if (!filters.empty()) out += "," + std::string(filters);
    return out + R"(,"offset":)" + std::to_string(offset) + R"(,"limit":)" + std::to_string(limit) + "}";
}

std::string summarize(std::uint64_t session, std::string_view fields) {
    // Built like a search, but without offset and limit: a summary is not paged.
    std::string out = R"({"op":"summarize_elements","session":)" + std::to_string(session) + R"(,"model":1)";
    if (!fields.empty()) out += "," + std::string(fields);
    return out + "}";
}

std::string element(std::uint64_t session, std::string_view guid) {
    // The identity goes through json(), so texts that are no GUID can be sent too and reach the
    // program's own check.
    return R"({"op":"element","session":)" + std::to_string(session) + R"(,"model":1,"element":)" + json(guid) + "}";
}

std::size_t array_size(const Exchange& reply, std::string_view key) {
    // A missing member or one of another type counts as 0, the same as an empty array, so a wrong
    // reply fails the comparison instead of reading through a null pointer.
    const Value* array = member(reply.result(), key);
    return array && array->is_array() ? array->if_array()->size() : 0;
}

// The generated project written to a file and opened in the session; its document session.
std::optional<std::uint64_t> open_generated(Session& s, const TempDir& dir) {
    korvel_testkit::write_file(dir / "tower.vuve", generated::build().bytes);
    auto ack = s.open((dir / "tower.vuve").string());
    // The acknowledgement only says that the open was accepted and gives its operation number;
    // whether the file opened is known from the outcome. Each failure returns an empty optional,
    // which the tests assert on, and an open that did not settle also reports its reply.
    if (!ack || ack->error() != "(none)") return std::nullopt;
    auto done = s.outcome(std::stoull(ack->at("operation")));
    if (!done || done->at("status") != R"("settled")") {
        ADD_FAILURE() << (done ? done->line : std::string("no reply"));
        return std::nullopt;
    }
    // The session is asked for after the open has settled, so it is the one belonging to this
    // file. The tests use this number plus one as a stale session.
    auto state = s.state();
    if (!state) return std::nullopt;
    return std::stoull(text_of(member(state->result(), "session")));
}

TEST(AgentElementsProcess, SearchPagesAndSummaries) {
    TempDir dir;
    Session s;
    ASSERT_FALSE(s.identity().empty());
    const auto opened = open_generated(s, dir);
    ASSERT_TRUE(opened);
    const std::uint64_t sid = *opened;

    // The session is tested before the limit; the limit before anything is asked.
    auto stale = s.query(find(sid + 1, "", 0, 0));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));
    // The nearest values outside 1..100 on either side.
    for (std::size_t limit : {0, 101}) {
        auto refused = s.query(find(sid, "", 0, limit));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error(), error_text("rejected", "Page limit must be 1..100")) << limit;
    }

    // A new search answers "loading" until its scan has ended; pages of the ready answer come
    // from it without a new scan.
    int loading = 0;
    // Asks again while the answer is "loading" and counts those answers. At least one is expected,
    // which shows that the first request starts the scan and doesn't wait for it.
    auto doors = s.until_ready(find(sid, R"("name":"door")"), &loading);
    ASSERT_TRUE(doors);
    EXPECT_GE(loading, 1);
    ASSERT_EQ(doors->at("status"), R"("ready")") << doors->line;
    EXPECT_EQ(doors->at("total"), "250");
    EXPECT_EQ(doors->at("complete"), "true");
    EXPECT_EQ(doors->at("scanned"), std::to_string(generated::default_elements));
    EXPECT_EQ(doors->at("not_elements"), "1") << "the model's own document is listed too";
    EXPECT_EQ(doors->at("unreadable"), "0");
    EXPECT_EQ(doors->at("fields"), json(control::elements::texts::search_fields));
    EXPECT_EQ(doors->at("storeys"),
              R"([{"floor":0,"name":"Ground"},{"floor":1,"name":"First"},{"floor":2,"name":"Second"}])");
    // The default limit of 100 cuts the 250 matches to a first page. The size is asserted because
    // the next check reads the second entry.
    ASSERT_EQ(array_size(*doors, "entries"), 100u);
    EXPECT_EQ(text_of(&(*member(doors->result(), "entries")->if_array())[1]),
              R"({"element":")" + generated::element_guid(1) +
                  R"(","floor":1,"layer":3,"name":"Door 1","storey":"First","type":"DOOR"})");
    // Of 250 matches, offset 200 leaves 50. An offset equal to the total is still allowed and
    // gives an empty page; 251 is the first one refused.
    const struct {
        std::size_t offset;
        std::size_t entries;
    } pages[] = {{200, 50}, {250, 0}};
    for (const auto& page : pages) {
        // A plain query and not until_ready: a new scan would answer "loading" here and fail the
        // next check.
        auto reply = s.query(find(sid, R"("name":"door")", page.offset));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->at("status"), R"("ready")") << "paging does not scan again: " << reply->line;
        EXPECT_EQ(array_size(*reply, "entries"), page.entries) << page.offset;
        EXPECT_EQ(reply->at("offset"), std::to_string(page.offset));
        EXPECT_EQ(reply->at("total"), "250");
    }
    auto past = s.query(find(sid, R"("name":"door")", 251));
    ASSERT_TRUE(past);
    EXPECT_EQ(past->error(), error_text("rejected", "Page offset exceeds the matches"));

    // A type in capitals matches "Wal2"; the 50,001st wall ends the scan.
    auto walls = s.until_ready(find(sid, R"("kind":"WAL2")", 0, 1));
    ASSERT_TRUE(walls);
    EXPECT_EQ(walls->at("total"), "50000") << walls->line;
    EXPECT_EQ(walls->at("complete"), "false");
    // "É" against "é": the name matches in full lower case, the type only in ASCII case.
    auto by_name = s.until_ready(find(sid, R"("name":"étage")"));
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->at("total"), "1") << by_name->line;
    auto by_kind = s.until_ready(find(sid, R"("kind":"étage")"));
    ASSERT_TRUE(by_kind);
    EXPECT_EQ(by_kind->at("total"), "0") << by_kind->line;
    // With a property filter each match names its property.
    auto loads = s.until_ready(find(sid, R"("property":"LOAD","value":"2.5")"));
    ASSERT_TRUE(loads);
    ASSERT_EQ(loads->at("total"), "2") << loads->line;
    EXPECT_EQ(text_of(member(&(*member(loads->result(), "entries")->if_array())[0], "property")),
              R"({"block":"Structure","unit":"kN","value":"2.5"})");

    // Summaries. The grouping is checked first, for a stale session too.
    auto grouping = s.query(summarize(sid + 1, R"("group_by":"type","group_property":"Mark")"));
    ASSERT_TRUE(grouping);
    EXPECT_EQ(grouping->error(), error_text("rejected", "group_property needs group_by property"));
    auto stale_summary = s.query(summarize(sid + 1, ""));
    ASSERT_TRUE(stale_summary);
    EXPECT_EQ(stale_summary->error(), error_text("rejected", "Stale document session"));

    // Without group_by all matches fall into one group whose key is null. Its count, 250, agrees
    // with the total of the search for doors.
    auto one_group = s.until_ready(summarize(sid, R"("kind":"door")"));
    ASSERT_TRUE(one_group);
    EXPECT_EQ(one_group->at("groups"), R"([{"count":250,"group":null,"missing":0,"sums":[],"unparsed":[]}])")
        << one_group->line;
    EXPECT_EQ(one_group->at("distinct_groups"), "1");
    EXPECT_EQ(one_group->at("max_groups"), "1000");
    EXPECT_EQ(one_group->at("ungrouped"), "0");
    EXPECT_EQ(one_group->at("fields"), json(control::elements::texts::summary_fields));

    // Four beams: three loads can be read as numbers and add up to 7.5 kN, while "1,000" is listed
    // as unparsed and left out of the sum. None lacks the property, so 3 + 1 + 0 accounts for the
    // count of 4.
    auto sums = s.until_ready(summarize(sid, R"("kind":"BEAM","sum":"load")"));
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->at("groups"),
              R"([{"count":4,"group":null,"missing":0,"sums":[{"total":7.5,"unit":"kN","values":3}],"unparsed":["1,000"]}])")
        << sums->line;

    // The list stops at the limit of 1,000 groups, but distinct_groups still says 1500, so a
    // reader can tell that it was cut.
    auto marks = s.until_ready(summarize(sid, R"("kind":"SLAB","group_by":"property","group_property":"mark")"));
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->at("distinct_groups"), "1500") << marks->line.substr(0, 400);
    EXPECT_EQ(array_size(*marks, "groups"), 1000u);
    EXPECT_EQ(marks->at("ungrouped"), "500");
    EXPECT_EQ(text_of(member(&(*member(marks->result(), "groups")->if_array())[0], "group")), R"("S-250")")
        << "equal counts keep the order of the scan";
    s.finish_and_validate();
}

TEST(AgentElementsProcess, ElementsProjectAndShowingInThreeD) {
    TempDir dir;
    Session s;
    ASSERT_FALSE(s.identity().empty());
    // Nothing is open yet, and session 0 is refused like any stale one: it is no way to ask about
    // an empty program.
    auto none = s.query(R"({"op":"project_info","session":0})");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->error(), error_text("rejected", "Stale document session"));
    const auto opened = open_generated(s, dir);
    ASSERT_TRUE(opened);
    const std::uint64_t sid = *opened;
    // A second build, used just for its layout texts. They have to be the same as in the file on
    // disk, or the links expected below would not match.
    const auto project = generated::build(0);

    // The whole object is compared, so a new or renamed member fails here. One model, one sheet
    // and no folder make the total of 2.
    auto info = s.query(R"({"op":"project_info","session":)" + std::to_string(sid) + "}");
    ASSERT_TRUE(info);
    EXPECT_EQ(korvel_base::json::to_text(*info->result()),
              R"({"author":null,"entries":{"folders":0,"models":1,"sheets":1,"total":2},"format":"vuve","hint":)" +
                  json(control::elements::texts::project_hint) +
                  R"(,"name":"tower.vuve","project":"Harbour","title":"Harbour Tower"})")
        << info->line;

    // The column with its links, asked in capitals and answered in lower case.
    const std::string column = generated::element_guid(generated::linked);
    std::string upper = column;
    // The cast matters because toupper is undefined for a negative char. Digits and hyphens pass
    // through unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto read = s.until_ready(element(sid, upper));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->at("status"), R"("ready")") << read->line;
    EXPECT_EQ(read->at("fields"), json(control::elements::texts::search_fields));
    EXPECT_EQ(read->at("links"), json(control::elements::texts::links_note));
    // Two layouts in the same form of address: the first belongs to the project's sheet, the
    // second to no sheet in the file.
    const std::string plan = "vuvadozizezarir://show2ddocument?layoutGuid=" + project.sheet_layout;
    const std::string other = "vuvadozizezarir://show2ddocument?layoutGuid=" + project.unpublished_layout;
    // The delimiter j is needed because the text itself contains a closing bracket followed by a
    // quote, as after "/site", which would end a plain raw string. The three links cover the
    // cases: a published layout leads to entry 0, a web address has no entries at all, and an
    // unpublished layout has an empty list with a reason. The links are also kept in the blocks as
    // they were written, with the text in square brackets.
    const std::string expected =
        R"j({"blocks":[{"name":"Links","properties":[)j"
        R"j({"key":"Plan","unit":"","value":"See [Ground plan]()j" + plan + R"j()"},)j"
        R"j({"key":"Site","unit":"","value":"[Site](https://example.com/site)"},)j"
        R"j({"key":"Elsewhere","unit":"","value":"[Other]()j" + other + R"j()"}]}],)j"
        R"j("element":")j" + column + R"j(","face":[],"facts":[],"floor":)j" + std::to_string(generated::linked % 3) +
        R"j(,"layer":3,"links":[)j"
        R"j({"address":")j" + plan +
        R"j(","block":"Links","entries":[0],"hypermodel":null,"key":"Plan","kind":"layout","layout":")j" +
        project.sheet_layout + R"j(","reason":null,"text":"Ground plan"},)j"
        R"j({"address":"https://example.com/site","block":"Links","key":"Site","kind":"web","text":"Site"},)j"
        R"j({"address":")j" + other +
        R"j(","block":"Links","entries":[],"hypermodel":null,"key":"Elsewhere","kind":"layout","layout":")j" +
        project.unpublished_layout + R"j(","reason":"This file publishes no sheet with that layout","text":"Other"}],)j"
        R"j("name":"Linked column","type":"COLM"})j";
    EXPECT_EQ(read->at("element"), expected);

    // An element the model does not publish is "missing", a successful reply.
    auto missing = s.until_ready(element(sid, korvel_testkit::vuve::guid_text(0xDEAD)));
    // Scanned for like any other element, so the answer may be "loading" first. The status carries
    // the result and the reason explains it; the error stays "(none)".
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error(), "(none)") << missing->line;
    EXPECT_EQ(missing->at("status"), R"("missing")");
    EXPECT_NE(missing->at("reason"), "null");

    // The identity text is checked before anything is asked, each refusal quoting it.
    std::string underscore = column, letter = column, hyphen = column;
    // The same three changes as in the test of parse_guid, made to an identity that does exist, so
    // the form alone can be the cause of the refusal.
    underscore[8] = '_';
    letter[9] = 'g';
    hyphen[9] = '-';
    const struct {
        std::string text;
        std::string detail;
    } refused[] = {
        {column.substr(0, 35), "invalid GUID \"" + column.substr(0, 35) + "\": need 8-4-4-4-12 hexadecimal form"},
        {column + "0", "invalid GUID \"" + column + "0\": need 8-4-4-4-12 hexadecimal form"},
        {underscore, "invalid GUID separator in \"" + underscore + "\""},
        {letter, "invalid GUID digit in \"" + letter + "\""},
        {hyphen, "invalid GUID digit in \"" + hyphen + "\""},
    };
    for (const auto& r : refused) {
        // One query is enough, since a refusal comes in the first reply and no "loading" goes
        // before it.
        auto reply = s.query(element(sid, r.text));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(), error_text("rejected", r.detail));
    }
    // "x" is no GUID either, yet the reply names the session, which is therefore tested before the
    // identity.
    auto stale_element = s.query(element(sid + 1, "x"));
    ASSERT_TRUE(stale_element);
    EXPECT_EQ(stale_element->error(), error_text("rejected", "Stale document session"));

    // Showing in 3D: a stale session first, then Element info, then the sheet on view.
    const auto show = [&](std::uint64_t session) {
        return s.mutate(R"({"op":"show_element_in_3d","session":)" + std::to_string(session) + R"(,"occurrence":0})");
    };
    // Element info is closed as well, so this reply shows that the session is tested first.
    auto stale_show = show(sid + 1);
    ASSERT_TRUE(stale_show);
    EXPECT_EQ(stale_show->error(), error_text("rejected", "Stale document session"));
    auto closed = show(sid);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->error(), error_text("rejected", "Open Element info with activate_sheet_label first"));
    // Going home takes the sheet off the view. Element info is still not open, yet the next reply
    // names the sheet: that condition is tested ahead of Element info.
    auto home = s.mutate(R"({"op":"home"})");
    ASSERT_TRUE(home);
    ASSERT_EQ(home->error(), "(none)") << home->line;
    auto not_shown = show(sid);
    ASSERT_TRUE(not_shown);
    EXPECT_EQ(not_shown->error(), error_text("rejected", "Sheet links need the active sheet occurrence"));
    s.finish_and_validate();
}

// ---- The real files ----

// Every real SketchUp file that opens: no published identity, ready searches with no VUVe
// fields whose total is an ungrouped summary's count, and one found element read with its facts;
// every PDF: no elements; a file that does not open fails as the open does.
TEST(AgentElementsRealFiles, SketchUpElementsAndEmptyPdfs) {
    // Without the real files the test is skipped and not failed, so it can run on a machine that
    // doesn't have them.
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<std::filesystem::path> files;
    // The files lie in a folder named after their kind, which is also their extension without the
    // dot.
    for (std::string_view kind : {"pdf", "skp"})
        for (const std::string& name : korvel_testkit::real_fixture_names(kind, std::string(".") + std::string(kind)))
            files.push_back(*root / kind / name);
    if (files.empty()) GTEST_SKIP() << "no real PDF or SketchUp files under " << root->string();
    // One program opens all the files in turn, so each open also has to replace the document
    // before it.
    Session s;
    std::uint64_t id = 0;
    std::size_t models = 0, pdfs = 0;
    for (const auto& file : files) {
        const bool skp = file.extension() == ".skp";
        SCOPED_TRACE(file.filename().string());
        auto ack = s.open(file.string());
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->error(), "(none)") << ack->line;
        // The opens are the operations of this session and are numbered from 1. The number goes up
        // before the outcome is looked at, so a file that fails to open still takes one and the
        // next file waits for the right operation.
        auto done = s.outcome(++id);
        ASSERT_TRUE(done);
        // A file that can't be opened is no failure of this test as long as the program says so,
        // with status "failed" and a detail. The loop then goes on with the next file.
        if (done->at("status") != R"("settled")") {
            EXPECT_EQ(done->at("status"), R"("failed")") << done->line;
            EXPECT_NE(done->at("detail"), "null") << done->line;
            continue;
        }
        auto state = s.state();
        ASSERT_TRUE(state);
        const std::uint64_t sid = std::stoull(text_of(member(state->result(), "session")));
        auto info = s.query(R"({"op":"project_info","session":)" + std::to_string(sid) + "}");
        ASSERT_TRUE(info);
        ASSERT_EQ(info->error(), "(none)") << info->line;
        EXPECT_EQ(info->at("format"), skp ? R"("sketchup")" : R"("pdf")");
        for (std::string_view key : {"title", "project", "author"}) EXPECT_EQ(info->at(key), "null") << key;
        // Model 0 here, because the file itself is the first entry; in the generated project the
        // sheet comes first and the model is 1.
        const std::string prefix = R"({"op":"find_elements","session":)" + std::to_string(sid) + R"(,"model":0)";
        auto found = s.until_ready(prefix + R"(,"limit":100})");
        ASSERT_TRUE(found);
        ASSERT_EQ(found->at("status"), R"("ready")") << found->line;
        // A search in a PDF is answered and not refused: it is ready and complete after scanning
        // nothing.
        if (!skp) {
            ++pdfs;
            EXPECT_EQ(found->at("scanned"), "0");
            EXPECT_EQ(found->at("complete"), "true");
            EXPECT_EQ(found->at("total"), "0");
            continue;
        }
        ++models;
        const Value* entries = member(found->result(), "entries");
        ASSERT_TRUE(entries && entries->is_array());
        for (const Value& match : *entries->if_array())
            for (std::string_view key : {"type", "floor", "layer"}) EXPECT_EQ(text_of(member(&match, key)), "null") << key;
        // With no filter and no grouping, the summary covers the same elements as the search
        // above, so the two numbers can be compared.
        auto summary = s.until_ready(R"({"op":"summarize_elements","session":)" + std::to_string(sid) + R"(,"model":0})");
        ASSERT_TRUE(summary);
        ASSERT_EQ(summary->at("status"), R"("ready")") << summary->line;
        const Value* groups = member(summary->result(), "groups");
        ASSERT_TRUE(groups && groups->is_array() && groups->if_array()->size() <= 1) << summary->line;
        // A file without elements has no group at all, and that counts as 0. Both sides are JSON
        // text, so "0" is compared with the total as it is written.
        const std::string count = groups->if_array()->empty() ? "0" : text_of(member(&(*groups->if_array())[0], "count"));
        EXPECT_EQ(found->at("total"), count);
        // Nothing to read in a model without elements; the file has passed by now.
        if (entries->if_array()->empty()) continue;
        // The text keeps its JSON quotes, so it goes into the next request as it is; passing it
        // through json() would quote it twice.
        const std::string guid = text_of(member(&(*entries->if_array())[0], "element"));
        auto read = s.until_ready(R"({"op":"element","session":)" + std::to_string(sid) + R"(,"model":0,"element":)" +
                                  guid + "}");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->at("status"), R"("ready")") << read->line;
        const Value* details = member(read->result(), "element");
        EXPECT_EQ(text_of(member(details, "element")), guid);
        const Value* facts = member(details, "facts");
        ASSERT_TRUE(facts && facts->is_array());
        // A SketchUp element is described by its facts, where the column of the generated project
        // has none and is described by its property blocks.
        EXPECT_FALSE(facts->if_array()->empty()) << read->line.substr(0, 400);
        for (std::string_view key : {"type", "floor", "layer"}) EXPECT_EQ(text_of(member(details, key)), "null") << key;
    }
    // At least one file of each kind must have opened. Otherwise a run in which all opens failed
    // would pass without having looked at an element.
    EXPECT_GT(models, 0u);
    EXPECT_GT(pdfs, 0u);
    s.finish_and_validate();
}

}  // namespace
}  // namespace agent_elements_test
