/*
 * Checks how a locale tag becomes a formatter and how numbers are written and read with its
 * symbols. The tests build a formatter from a tag and pass its numbers() to format_decimal, which
 * turns point-decimal text into local text, or to parse_number, which turns typed local text into
 * a double. Where several checks share numbers() by reference, the formatter pointer stays in a
 * local variable beside it to keep it alive.
 */
#include "korvel_l10n/regional.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include "korvel_base/utf8.hpp"

namespace regional_test {
namespace {

using namespace localization;

// A failed build is recorded with its error text and gives a null pointer. ASSERT cannot be used
// here, because it leaves by a plain return and this function has a value to give back.
std::shared_ptr<const RegionalFormatter> formatter(std::string_view tag) {
    auto built = regional_formatter(tag);
    EXPECT_TRUE(built.has_value()) << tag << ": " << (built ? "" : built.error().text);
    return built ? *built : nullptr;
}

// What the locale data library itself writes for a number: the reference for texts that the
// library, not the program, decides.
std::string library_text(std::string_view tag, double value, bool grouped) {
    // One status runs through both ICU steps: ICU calls do nothing once it holds a failure, so it
    // must start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(std::string(tag), status);
    auto f = icu::number::NumberFormatter::withLocale(locale);
    if (!grouped) f = f.grouping(UNUM_GROUPING_OFF);
    std::string out;
    f.formatDouble(value, status).toString(status).toUTF8String(out);
    return out;
}

TEST(RegionalFormatter, EveryOfferedRegionalFormatIsBuilt) {
    ASSERT_EQ(regional_formats().size(), 23u);
    for (const auto& choice : regional_formats()) {
        auto built = regional_formatter(choice.tag);
        ASSERT_TRUE(built.has_value()) << choice.tag << ": " << built.error().text;
        const RegionalFormatter& f = **built;
        EXPECT_EQ(f.tag(), choice.tag);
        EXPECT_EQ(f.time_table().texts().size(), 1440u) << choice.tag;
        EXPECT_EQ(f.date_pattern().items().size(), 7u) << choice.tag;
        // The symbols the formatter extracted write 1234567.5 as the library does.
        EXPECT_EQ(*format_decimal(f.numbers(), "1234567.5", true), library_text(choice.tag, 1234567.5, true)) << choice.tag;
        // Both numbers are exact in binary, so the text given to the program and the double given
        // to ICU are the same number. The negative one also compares the minus sign.
        EXPECT_EQ(*format_decimal(f.numbers(), "-1.5", false), library_text(choice.tag, -1.5, false)) << choice.tag;
    }
}

TEST(RegionalFormatter, SymbolsOfCommonLocales) {
    auto us = formatter("en-US");
    EXPECT_EQ(us->numbers().decimal_symbol(), ".");
    EXPECT_EQ(us->numbers().minus_sign(), "-");
    EXPECT_EQ(us->numbers().group_separator(), ",");
    EXPECT_EQ(us->numbers().digits()[7], U'7');
    auto de = formatter("de-DE");
    EXPECT_EQ(de->numbers().decimal_symbol(), ",");
    EXPECT_EQ(de->numbers().group_separator(), ".");
    // Arabic in Egypt writes its own digits.
    auto eg = formatter("ar-EG");
    EXPECT_EQ(eg->numbers().digits()[3], U'\u0663');
}

TEST(RegionalFormatter, TagsThatDoNotParseFailTheConstruction) {
    for (std::string_view tag : {"", "xx-invalid!!", "en--US", "123"}) {
        auto built = regional_formatter(tag);
        ASSERT_FALSE(built.has_value()) << tag;
        EXPECT_EQ(built.error().kind, ErrorKind::Locale);
    }
    EXPECT_EQ(regional_formatter("en--US").error().text,
              "Regional format en--US cannot be parsed (U_ILLEGAL_ARGUMENT_ERROR)");
}

TEST(RegionalFormatter, RegionCode) {
    EXPECT_EQ(region_code(*formatter("en-US")), "US");
    EXPECT_EQ(region_code(*formatter("es-419")), "419");
    // A bare language has no region, and none is inferred from it.
    EXPECT_EQ(region_code(*formatter("de")), std::nullopt);
}

TEST(FormatDecimal, KeepsEveryDigitAndChoosesGrouping) {
    auto us = formatter("en-US");
    const auto& n = us->numbers();
    EXPECT_EQ(*format_decimal(n, "1234567.5", true), "1,234,567.5");
    EXPECT_EQ(*format_decimal(n, "1234567.5", false), "1234567.5");
    // Digits are kept as given: the leading zero of 02 and the trailing zero of 1.50 survive,
    // which a conversion to double would lose.
    EXPECT_EQ(*format_decimal(n, "02", false), "02");
    EXPECT_EQ(*format_decimal(n, "1.50", false), "1.50");
    EXPECT_EQ(*format_decimal(n, "-3", true), "-3");
    EXPECT_EQ(*format_decimal(n, "0.000001", false), "0.000001");
    EXPECT_EQ(*format_decimal(formatter("de-DE")->numbers(), "1234.5", true), "1.234,5");

    // 1 and 127 zeros make 128 characters, the longest accepted text; one more zero is refused.
    std::string long_text = "1" + std::string(127, '0');
    EXPECT_TRUE(format_decimal(n, long_text, false).has_value());
    EXPECT_EQ(format_decimal(n, long_text + "0", false).error().text, "Number is too long");
    // The input form does not follow the locale: at most one minus, then digits, and a point only
    // with digits on both sides. The error quotes the input, so for the empty text it ends after
    // the colon and space.
    for (std::string_view bad : {"", "1e5", "1.", ".5", "1,5", "--1", "abc"})
        EXPECT_EQ(format_decimal(n, bad, false).error().text, "Not a decimal number: " + std::string(bad)) << bad;
}

TEST(ParseNumber, PointDecimalCommaGrouping) {
    auto us = formatter("en-US");
    const auto& n = us->numbers();
    struct Case {
        std::string_view input;
        std::optional<double> value;
        std::string_view error;
    };
    const std::string padded = std::string(60, ' ') + "-2" + std::string(66, ' ');  // 128 bytes
    // The cases only view their inputs, so the longer one is kept here for the whole loop.
    const std::string too_long = padded + " ";
    // Grouping separators are dropped without checking group sizes, so 1,,2 gives 12, but one
    // before the first digit or after the decimal symbol is refused. White space is trimmed at the
    // ends, not inside. The length limit counts untrimmed bytes: too_long has 129 and fails
    // although only -2 would remain.
    const Case cases[] = {
        {"1234.5", 1234.5, ""},
        {"1,234.5", 1234.5, ""},
        {"1,,2", 12, ""},
        {".5", 0.5, ""},
        {"5.", 5, ""},
        {"+7", 7, ""},
        {" -2 ", -2, ""},
        {"\u00A0\u30009\u2003", 9, ""},
        {padded, -2, ""},
        {too_long, std::nullopt, "Number is too long"},
        {"1.2.3", std::nullopt, "Use one decimal separator and no grouping"},
        {"1.2,3", std::nullopt, "Use local digits, one decimal separator and no grouping"},
        {",5", std::nullopt, "Use local digits, one decimal separator and no grouping"},
        {"1 234", std::nullopt, "Use local digits, one decimal separator and no grouping"},
        {"-+1", std::nullopt, "Use local digits, one decimal separator and no grouping"},
        {"1e5", std::nullopt, "Use local digits, one decimal separator and no grouping"},
        {"٣", std::nullopt, "Use local digits, one decimal separator and no grouping"},
        {".", std::nullopt, "Enter a valid number"},
        {"", std::nullopt, "Enter a valid number"},
        {"   ", std::nullopt, "Enter a valid number"},
        {"-", std::nullopt, "Enter a valid number"},
    };
    for (const auto& c : cases) {
        auto value = parse_number(n, c.input);
        if (c.value) {
            ASSERT_TRUE(value.has_value()) << "[" << c.input << "] " << value.error().text;
            EXPECT_EQ(*value, *c.value) << c.input;
        } else {
            ASSERT_FALSE(value.has_value()) << c.input;
            EXPECT_EQ(value.error().text, c.error) << "[" << c.input << "]";
            EXPECT_EQ(value.error().kind, ErrorKind::Input);
        }
    }
}

TEST(ParseNumber, CommaDecimalPointGroupingAndLocalDigits) {
    auto de_format = formatter("de-DE");
    const auto& de = de_format->numbers();
    EXPECT_EQ(*parse_number(de, "1.234,5"), 1234.5);
    EXPECT_EQ(*parse_number(de, "1,5"), 1.5);
    // The comma is the decimal symbol here, so the second one is an error where en-US would drop
    // it as grouping.
    EXPECT_EQ(parse_number(de, "1,2,3").error().text, "Use one decimal separator and no grouping");

    // The locale's own minus sign is read, and so is a plain hyphen-minus.
    auto sv_format = formatter("sv-SE");
    const auto& sv = sv_format->numbers();
    // If the locale data gave another minus sign, the next two lines would not test what they are
    // meant to, so the test stops here.
    ASSERT_EQ(sv.minus_sign(), "\u2212");
    EXPECT_EQ(*parse_number(sv, "\u22123,5"), -3.5);
    EXPECT_EQ(*parse_number(sv, "-3,5"), -3.5);

    // Only the locale's digits are digits: Arabic-Indic in Egypt, not ASCII.
    auto eg_format = formatter("ar-EG");
    const auto& eg = eg_format->numbers();
    std::string twelve;
    for (std::size_t d : {1u, 2u}) korvel_base::utf8::append(twelve, eg.digits()[d]);
    EXPECT_EQ(*parse_number(eg, twelve), 12);
    EXPECT_EQ(parse_number(eg, "12").error().text, "Use local digits, one decimal separator and no grouping");
}

TEST(PartText, NeedsCharacterBoundaries) {
    // Part ranges are byte offsets with the end excluded: the sign U+2212 takes bytes 0 to 2, the
    // digit byte 3 and the comma byte 4.
    FormattedParts parts{"−1,5", {{"number", "minusSign", 0, 3}, {"number", "decimal", 4, 5}}};
    EXPECT_EQ(part_text(parts, NumberPart::MinusSign), "−");
    EXPECT_EQ(part_text(parts, NumberPart::DecimalSeparator), ",");
    EXPECT_EQ(part_text(parts, NumberPart::GroupingSeparator), std::nullopt);
    // An end of 2 falls inside the three-byte sign, and cutting there would give broken UTF-8. The
    // end of 9 below lies past a two-byte text; both give nothing rather than a shortened part.
    FormattedParts split{"−1", {{"number", "minusSign", 0, 2}}};
    EXPECT_EQ(part_text(split, NumberPart::MinusSign), std::nullopt);
    FormattedParts outside{"-1", {{"number", "minusSign", 1, 9}}};
    EXPECT_EQ(part_text(outside, NumberPart::MinusSign), std::nullopt);
}

}  // namespace
}  // namespace regional_test
