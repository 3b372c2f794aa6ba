/*
 * Checks decoder tables and builds the long refusal text that some rows expect. Each row's input
 * is decoded once, then compared either with the expected command or with the expected refusal.
 * Failures are recorded without stopping, so one run reports on the remaining rows too.
 */
#include "decode_table.hpp"

#include "korvel_base/json_write.hpp"

namespace korvel_control::testing {

std::string unknown_op(std::string_view name) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < operation_names.size(); ++i) {
        if (i) text += ", ";
        text += "`" + std::string(operation_names[i]) + "`";
    }
    return text;
}

void check_rows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + std::string(row.input));
        const auto decoded = decode_command_text(row.input);
        if (row.expect.command) {
            if (!decoded) {
                ADD_FAILURE() << "refused: " << decoded.error().text();
                continue;
            }
            EXPECT_EQ(korvel_base::json::to_text(to_json(*decoded)),
                      korvel_base::json::to_text(to_json(*row.expect.command)));
            EXPECT_TRUE(*decoded == *row.expect.command);
            // The object form written back decodes to the same command (a non-finite number is
            // written as null, which no number field takes).
            const auto written = korvel_base::json::to_text(to_json(*decoded));
            // A "null" anywhere in the written text skips the round trip, whichever field it came
            // from.
            if (written.find("null") == std::string::npos) {
                const auto again = decode_command_text(written);
                EXPECT_TRUE(again && *again == *decoded) << written;
            }
            continue;
        }
        if (decoded) {
            ADD_FAILURE() << "decoded: " << korvel_base::json::to_text(to_json(*decoded));
            continue;
        }
        const std::size_t column = row.expect.column.value_or(row.input.size());
        EXPECT_EQ(decoded.error().text(),
                  row.expect.refusal + " at line 1 column " + std::to_string(column));
    }
}

}  // namespace korvel_control::testing
