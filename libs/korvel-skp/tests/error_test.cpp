/*
 * Follows a failure from the decoder to the caller. An SkpError holds a message, optional place
 * details and an optional shared cause, which is either an SkpErrorKind or a DecodeError. The
 * builder functions fill in the stage and the cause, and failure_from_error then combines the
 * error with the file header into an SkpFailure. That step reads the cause and not the wording, so
 * an error built without its cause can be classed differently. Exceptions take another path:
 * guard_reader_faults turns them into the same SkpFailure type.
 */
#include "korvel_skp/error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "korvel_base/bytes.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/geometry.hpp"

namespace error_test {
namespace {

using namespace korvel_skp;

TEST(SkpError, TextFormShowsEachPresentPartInOrder) {
    struct Case {
        const char* name;
        SkpError error;
        std::string_view text;
    };
    // Sets each optional part, so the expected text fixes both the order and the formats: the
    // offset is lower-case hexadecimal, while the definition number is signed decimal.
    SkpError all;
    all.message = "Failed while processing record: VFF record payload exceeds its container";
    all.stage = SkpStage::TlvWalk;
    all.record_index = 3;
    all.record_count = 12;
    all.tag = "DC05";
    all.offset = 0x1f40;
    all.definition_number = -7;
    // A record index says little without the total, so the record part is printed only when both
    // are set and the text here is just the message.
    SkpError index_only;
    index_only.message = "m";
    index_only.record_index = 3;
    // Offset 0 is a real place, the first byte, and must be told apart from an offset that was not
    // set. A plain test for non-zero would lose it.
    SkpError offset_zero;
    offset_zero.message = "m";
    offset_zero.offset = 0;
    SkpError stage_offset;
    stage_offset.message = "m";
    stage_offset.stage = SkpStage::TlvWalk;
    stage_offset.offset = 255;
    const Case cases[] = {
        {"message only", SkpError{.message = "just this"}, "just this"},
        {"every part",
         all,
         "Failed while processing record: VFF record payload exceeds its container | stage=tlv_walk | record=3/12 | "
         "tag=DC05 | offset=0x1f40 | definitionId=-7"},
        {"index without count", index_only, "m"},
        {"offset zero", offset_zero, "m | offset=0x0"},
        {"stage and offset", stage_offset, "m | stage=tlv_walk | offset=0xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text(), c.text);
    }
}

TEST(SkpError, KindsAndStagesHaveTheirTexts) {
    EXPECT_EQ(text_of(SkpErrorKind::NotAnArchive), "not a ZIP archive");
    EXPECT_EQ(text_of(SkpErrorKind::UnexpectedDecompressedSize), "unexpected decompressed size");
    EXPECT_EQ(text_of(SkpErrorKind::CrcCheckFailed), "CRC-32 check failed");
    // name_of gives the enumerator's own spelling, while text_of gives the wording used inside
    // messages.
    EXPECT_EQ(name_of(SkpErrorKind::UnsupportedCdirSize), "UnsupportedCdirSize");
    EXPECT_EQ(text_of(SkpStage::Header), "header");
    EXPECT_EQ(text_of(SkpStage::BuildScene), "build_scene");
    EXPECT_EQ(DecodeError(DecodeErrorKind::Runtime, "x").debug(), "Error { kind: Runtime, message: \"x\" }");
}

TEST(SkpError, BuildersSetStageAndCause) {
    // The byte FF is not valid UTF-8, so it appears in the text as the replacement character
    // U+FFFD, encoded as EF BF BD. Member names can hold arbitrary bytes, and the message stays
    // valid text this way.
    const auto zip = decode::error_with_context(korvel_base::bytes::of_text("model\xff.dat"), SkpErrorKind::CrcCheckFailed);
    EXPECT_EQ(zip->text(), "ZIP entry 'model\xEF\xBF\xBD.dat': CRC-32 check failed | stage=zip_extract");
    // The source pointer may be null, so it is checked before the next line reads through it.
    ASSERT_TRUE(zip->source);
    EXPECT_EQ(std::get<SkpErrorKind>(*zip->source), SkpErrorKind::CrcCheckFailed);

    // Takes its message from the DecodeError and sets the build_scene stage itself.
    const auto scene = decode::new_error_with_kind(DecodeError(DecodeErrorKind::ResourceLimit, "over"));
    EXPECT_EQ(scene->text(), "over | stage=build_scene");
    auto replaced = decode::attach_source(decode::new_error("m"), DecodeError(DecodeErrorKind::Cancelled, "c"));
    // Attaching a second cause replaces the first; causes do not form a chain. The error is moved
    // in and handed back, so the result must be assigned.
    replaced = decode::attach_source(std::move(replaced), DecodeError(DecodeErrorKind::Runtime, "r"));
    EXPECT_EQ(std::get<DecodeError>(*replaced->source).kind(), DecodeErrorKind::Runtime);
}

// How a decoder error is classed: by its cause first, then by the file's major version.
TEST(SkpError, FailureFromErrorClassesByCauseThenVersion) {
    struct Case {
        const char* name;
        std::optional<SkpErrorSource> source;
        std::uint32_t major;
        SkpFailureKind kind;
    };
    // Cancels and limits win over the version, as the cancelled file of version 30 shows. For
    // every other cause, or none, the line lies between 26 and 27: up to 26 the file is malformed,
    // from 27 on it is unsupported.
    const Case cases[] = {
        {"ZIP output limit", SkpErrorKind::OutputLimit, 21, SkpFailureKind::OverBudget},
        {"ZIP cancelled, newer file", SkpErrorKind::Cancelled, 30, SkpFailureKind::Cancelled},
        {"decoder resource limit", DecodeError(DecodeErrorKind::ResourceLimit, "r"), 8, SkpFailureKind::OverBudget},
        {"decoder cancelled", DecodeError(DecodeErrorKind::Cancelled, "c"), 8, SkpFailureKind::Cancelled},
        {"legacy runtime, version 8", DecodeError(DecodeErrorKind::Runtime, "x"), 8, SkpFailureKind::Malformed},
        {"legacy runtime, version 27", DecodeError(DecodeErrorKind::Runtime, "x"), 27, SkpFailureKind::Unsupported},
        {"no cause, version 26", std::nullopt, 26, SkpFailureKind::Malformed},
        {"no cause, version 27", std::nullopt, 27, SkpFailureKind::Unsupported},
        {"other ZIP kind", SkpErrorKind::CrcCheckFailed, 22, SkpFailureKind::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkpHeader header;
        // The two fields are set separately because both are used: major decides the kind, and the
        // version string goes into the message.
        header.version = std::to_string(c.major) + ".0.1";
        header.major = c.major;
        SkpError error{.message = "broken", .stage = SkpStage::TlvWalk};
        // Without a cause the pointer stays null, which failure_from_error has to accept.
        if (c.source) error.source = std::make_shared<const SkpErrorSource>(*c.source);
        const SkpFailure failure = geometry::failure_from_error(header, error);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.message, "SketchUp " + header.version + ": broken | stage=tlv_walk");
    }
}

TEST(SkpError, FaultGuardTurnsExceptionsIntoReaderStopped) {
    using Result = std::expected<int, SkpFailure>;
    // A normal result passes through the guard unchanged.
    EXPECT_EQ(guard_reader_faults([]() -> Result { return 4; }).value(), 4);
    const auto with_text = guard_reader_faults([]() -> Result { throw std::runtime_error("index 9 out of range"); });
    EXPECT_EQ(with_text.error(), (SkpFailure{SkpFailureKind::ReaderStopped,
                                             "SketchUp reader stopped unexpectedly: index 9 out of range"}));
    // An int does not derive from std::exception and has no what(), so the guard must catch every
    // type and use a fixed text here.
    const auto without = guard_reader_faults([]() -> Result { throw 42; });
    EXPECT_EQ(without.error().message, "SketchUp reader stopped unexpectedly: no message");
}

}  // namespace
}  // namespace error_test
