// Replies and control errors as the bytes of a reply line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "korvel_base/json_write.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"

namespace korvel_control {
namespace reply_test {
namespace {

using korvel_base::json::Object;
using korvel_base::json::to_text;
using korvel_base::json::Value;

// The same text is written out in the expected replies below, so a change here has to be repeated
// in those literals.
constexpr std::string_view identity = "4242-1734400000000000000";

// The endpoint's answer to an over-long line, byte for byte.
TEST(Reply, OverlongLineReply) {
    // to_text yields no line end, so the test adds it. The revision is null here, whereas
    // reply::make in the tests below is given a number.
    EXPECT_EQ(to_text(endpoint::stdio::reply_error(identity, "Request exceeds 64 KiB")) + "\n",
              "{\"api\":1,\"error\":{\"code\":\"transport\",\"detail\":\"Request exceeds 64 KiB\",\"hint\":\"Inspect "
              "state/capabilities; do not automatically replay mutations.\"},\"instance\":\"4242-1734400000000000000\","
              "\"result\":null,\"revision\":null}\n");
}

TEST(Reply, SuccessHasAResultAndNoErrorKey) {
    // No error is passed, so the reply counts as a success, and its result stays null until
    // someone sets it.
    Reply ok = reply::make(identity, 7, std::nullopt);
    EXPECT_EQ(ok.api, 1u);
    EXPECT_TRUE(ok.result.is_null());
    // Sent without a move because the same reply is filled and sent again below.
    EXPECT_EQ(to_text(reply::send(ok)), R"({"api":1,"instance":"4242-1734400000000000000","result":null,"revision":7})");

    // The keys are set as zoom, center, angles, far but expected in sorted order, so the bytes do
    // not depend on the order of insertion.
    Object result;
    result["zoom"] = 2.0;
    // Negative zero must keep both its sign and its fraction, and appear as -0.0.
    result["center"] = Value(korvel_base::json::Array{1.5f, -0.0});
    // JSON has no number for NaN or infinity, so both are expected as null and not as an error.
    result["angles"] = std::numeric_limits<double>::quiet_NaN();
    result["far"] = std::numeric_limits<double>::infinity();
    ok.result = Value(std::move(result));
    EXPECT_EQ(to_text(reply::send(std::move(ok))),
              R"({"api":1,"instance":"4242-1734400000000000000","result":{"angles":null,"center":[1.5,-0.0],)"
              R"("far":null,"zoom":2.0},"revision":7})");
}

TEST(Reply, FailureHasANullResult) {
    // An absent instance is written as null, while revision 0 stays the number 0 and is not
    // treated as absent.
    Reply failed = reply::make(std::nullopt, 0, reply::endpoint_error(ControlErrorCode::Rejected, "Stale state revision; inspect state"));
    // Put in on purpose: once an error is present, sending must drop the result and write null.
    failed.result = Value("left over");
    EXPECT_EQ(to_text(reply::send(std::move(failed))),
              R"({"api":1,"error":{"code":"rejected","detail":"Stale state revision; inspect state",)"
              R"("hint":"Inspect state/capabilities; do not automatically replay mutations."},)"
              R"("instance":null,"result":null,"revision":0})");
}

TEST(Reply, RejectSetsAndRemovesTheReason) {
    const ControlError plain = reply::endpoint_error(ControlErrorCode::Rejected, "Sheet link 4 does not exist");
    EXPECT_EQ(plain.code, "rejected");
    EXPECT_EQ(plain.hint, std::string(error_hint));
    EXPECT_FALSE(plain.reason);

    // The enum value is turned into its key text, here link.unknown.
    const ControlError with_reason = reply::reject(plain, RejectionReason::LinkUnknown);
    EXPECT_EQ(to_text(reply::to_json(with_reason)),
              R"({"code":"rejected","detail":"Sheet link 4 does not exist","hint":"Inspect state/capabilities; )"
              R"(do not automatically replay mutations.","reason":"link.unknown"})");
    // A second reason replaces the first, and plain text is accepted as well as the enum.
    EXPECT_EQ(reply::reject(with_reason, "environment.invalid").reason, "environment.invalid");
    EXPECT_FALSE(reply::reject(with_reason, std::nullopt).reason);
    // Compares the whole error, so removing the reason must leave code, detail and hint as they
    // were.
    EXPECT_EQ(reply::reject(with_reason, std::nullopt), plain);

    // An error built elsewhere without a hint has no "hint" key.
    EXPECT_EQ(to_text(reply::to_json(ControlError{"busy", "x", std::nullopt, std::nullopt})),
              R"({"code":"busy","detail":"x"})");
}

TEST(Reply, Vocabularies) {
    // Only a sample of the 17 codes; the size check below notices an added or removed one.
    const std::pair<ControlErrorCode, std::string_view> codes[] = {
        {ControlErrorCode::Rejected, "rejected"},
        {ControlErrorCode::Unavailable, "unavailable"},
        {ControlErrorCode::StillUnavailable, "still_unavailable"},
        {ControlErrorCode::Superseded, "superseded"},
        {ControlErrorCode::Transport, "transport"},
        {ControlErrorCode::TransportUnknownOutcome, "transport_unknown_outcome"},
        {ControlErrorCode::OperationTerminal, "operation_terminal"},
    };
    for (const auto& [code, name] : codes) EXPECT_EQ(code_name(code), name);
    EXPECT_EQ(control_error_code_names.size(), 17u);
    // Looks a code up by its position: 16 is the last, and 17 must give nothing instead of reading
    // past the end.
    EXPECT_EQ(control_error_code(16), ControlErrorCode::OperationTerminal);
    EXPECT_FALSE(control_error_code(17));

    EXPECT_EQ(rejection_reason_keys.size(), 16u);
    EXPECT_EQ(reason_key(RejectionReason::BusyLoading), "busy.loading");
    EXPECT_EQ(reason_key(RejectionReason::ElementInfoClosed), "element_info.closed");
    EXPECT_EQ(reason_key(RejectionReason::EnvironmentInvalid), "environment.invalid");
    // Counts the hint's characters, so an edit that alters its length fails here as well as in the
    // replies.
    EXPECT_EQ(error_hint.size(), 66u);
}

}  // namespace
}  // namespace reply_test
}  // namespace korvel_control
