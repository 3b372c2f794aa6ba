// The operation catalogue, the mutation test and the headless session's refusals.

#include <gtest/gtest.h>

#include <string>

#include "korvel_control/catalog.hpp"

namespace korvel_control {
namespace catalog_test {
namespace {

using C = Command;
using enum OperationEffect;
using enum OperationRequirement;

// Every variant, default-built, in declaration order.
template <std::size_t... I>
std::array<Command, sizeof...(I)> all_commands(std::index_sequence<I...>) {
    return {Command{std::variant_alternative_t<I, Command::Value>{}}...};
}
const auto every_command = all_commands(std::make_index_sequence<Command::operation_count>{});

// Compares addresses as well as names: the lookup must return the very row in `OPERATIONS` that
// `rows_of_variants` gives for the command's variant index, not an equal copy. That mapping is
// needed because the rows need not stand in variant order.
TEST(Catalog, EachCommandFindsItsOwnRow) {
    for (const Command& command : every_command) {
        const OperationSpec& spec = operation_spec(command);
        EXPECT_EQ(spec.op, command.op());
        EXPECT_EQ(&spec, &OPERATIONS[catalog_detail::rows_of_variants[command.index()]]);
    }
    // Row order is the catalogue's own.
    EXPECT_EQ(OPERATIONS[10].op, "home");
    // These positions are pinned, so inserting a row ahead of one of them shifts it and fails the
    // test.
    EXPECT_EQ(OPERATIONS[22].op, "appearance");
    EXPECT_EQ(OPERATIONS[43].op, "show_element_in_3d");
}

// Each comparison adds 0 or 1. A row has a single effect, so 22 mutations, 21 reads and 1 export
// cover 44 rows, while one row may count under several requirements. Adding an operation means
// updating the totals it touches.
TEST(Catalog, Totals) {
    std::size_t tools = 0, reads = 0, mutations = 0, exports = 0, windows = 0, gpus = 0, stills = 0;
    for (const OperationSpec& spec : OPERATIONS) {
        tools += spec.tool.has_value();
        reads += spec.effect == Read;
        mutations += spec.effect == Mutation;
        exports += spec.effect == Export;
        windows += spec.needs(Window);
        gpus += spec.needs(GpuRenderer);
        stills += spec.needs(RayTracedStills);
    }
    EXPECT_EQ(tools, 14u);
    EXPECT_EQ(mutations, 22u);
    EXPECT_EQ(reads, 21u);
    EXPECT_EQ(exports, 1u);
    EXPECT_EQ(windows, 5u);
    EXPECT_EQ(gpus, 2u);
    EXPECT_EQ(stills, 1u);
}

// The client's command is the wire name in kebab-case, but for three.
TEST(Catalog, ClientNames) {
    // Starts from the wire name and swaps each underscore for a hyphen, so "render_still" is
    // expected as "render-still".
    for (const OperationSpec& spec : OPERATIONS) {
        std::string kebab(spec.op);
        for (char& c : kebab)
            if (c == '_') c = '-';
        if (spec.op == "operation")
            EXPECT_EQ(spec.cli, "wait");
        else if (spec.op == "show_link_in_3d")
            EXPECT_EQ(spec.cli, "link-3d");
        else if (spec.op == "show_element_in_3d")
            EXPECT_EQ(spec.cli, "element-3d");
        else
            EXPECT_EQ(spec.cli, kebab);
    }
    // Tool names follow no such rule: they are set row by row, and a row may have none.
    EXPECT_EQ(operation_spec_of<C::StillStatus>().tool, "get_job");
    EXPECT_EQ(operation_spec_of<C::Viewpoint>().tool, "get_view");
    EXPECT_FALSE(operation_spec_of<C::Capabilities>().tool);
}

TEST(Catalog, IsMutation) {
    // Builds a `render_options` command with at most one preference set, since its answer depends
    // on the content and not on the operation alone.
    const auto options = [](std::optional<bool> mipmaps) {
        C::RenderOptions command;
        command.options.mipmaps = mipmaps;
        return Command{command};
    };
    // Setting `mipmaps` to false counts as a change just as true would: what matters is that a
    // value is present.
    const std::pair<Command, bool> rows[] = {
        {options(std::nullopt), false},   // a query of the preferences
        {options(false), true},
        {Command{C::ExportSheets{}}, false},
        {Command{C::Home{}}, true},
        {Command{C::Operation{}}, false},
        {Command{C::Cancel{}}, true},
        {Command{C::Capture{}}, false},
        {Command{C::RenderStill{}}, true},
        {Command{C::State{}}, false},
        {Command{C::Cutout{}}, false},
        {Command{C::ShowElementIn3d{}}, true},
    };
    for (const auto& [command, mutation] : rows) EXPECT_EQ(command.is_mutation(), mutation) << command.op();
    // Apart from render_options, the row's effect decides.
    for (const Command& command : every_command) {
        // The default-built command sets no preference and so is a query, whatever effect its row
        // states; the table above covers it instead.
        if (command.op() == "render_options") continue;
        EXPECT_EQ(command.is_mutation(), operation_spec(command).effect == Mutation) << command.op();
    }
}

TEST(Catalog, HeadlessRefusals) {
    // Returns the refusal's text, or an empty string if the command is allowed, so a missing
    // refusal shows up as a text mismatch below. The checks inside are `EXPECT_` because the
    // `ASSERT_` macros need a function returning void.
    const auto refusal = [](Command command) -> std::string {
        const auto error = headless_refusal(command);
        if (!error) return "";
        EXPECT_EQ(error->code, "unavailable");
        EXPECT_EQ(error->hint, std::string(error_hint));
        EXPECT_FALSE(error->reason);
        return error->detail;
    };
    EXPECT_EQ(refusal({C::Capture{}}),
              "capture needs a window; this headless session has none. Use the running Tavlix app instead.");
    EXPECT_EQ(refusal({C::RenderStill{}}),
              "render_still needs a GPU renderer; this headless session has none. Use the running Tavlix app instead.");
    // The two still job commands get a sentence of their own that names neither the operation nor
    // a missing requirement, unlike `render_still` above.
    EXPECT_EQ(refusal({C::StillStatus{}}), "Headless sessions run no ray-traced stills");
    EXPECT_EQ(refusal({C::StillCancel{}}), "Headless sessions run no ray-traced stills");
    EXPECT_EQ(refusal({C::Viewport{}}),
              "viewport needs a window; this headless session has none. Use the running Tavlix app instead.");
    EXPECT_EQ(refusal({C::ActivateSheetRow{}}),
              "activate_sheet_row needs a window; this headless session has none. Use the running Tavlix app instead.");
    std::size_t refused = 0;
    // Counting over every command also catches a refusal that none of the text checks above would
    // notice.
    for (const Command& command : every_command) refused += headless_refusal(command).has_value();
    EXPECT_EQ(refused, 8u);  // five need a window, one a GPU renderer, two are still jobs
    EXPECT_FALSE(headless_refusal({C::ExportSheets{}}));
    EXPECT_FALSE(headless_refusal({C::Capabilities{}}));
}

}  // namespace
}  // namespace catalog_test
}  // namespace korvel_control
