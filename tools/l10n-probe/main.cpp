// l10n-probe: prints what the localisation makes of a message, a number or a date for a chosen
// interface language and regional format, and checks the built-in catalogs.
//
//   l10n-probe text [--lang TAG] [--region TAG] [--plain] ID [NAME=VALUE | NAME:=TEXT | NAME#N=VALUE]...
//   l10n-probe table [--lang TAG] [--region TAG]   (a table of representative messages)
//   l10n-probe number --region TAG TEXT       l10n-probe parse-number --region TAG TEXT
//   l10n-probe date --region TAG YYYY-MM-DD   l10n-probe parse-date --region TAG TEXT
//   l10n-probe parse-time --region TAG TEXT   l10n-probe region TAG
//   l10n-probe negotiate TAG...               l10n-probe languages
//   l10n-probe check

#include <charconv>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_l10n/catalog_check.hpp"
#include "korvel_l10n/dates.hpp"
#include "korvel_l10n/language.hpp"
#include "korvel_l10n/localization.hpp"
#include "korvel_l10n/regional.hpp"

namespace {

using namespace localization;

// Turns a command line into one call on the localisation library and prints what comes back. main
// separates the options from the other words once, then hands them to the command; text and table
// install a whole localisation, while the number, date and time commands need only the formatter
// of the region. Both message commands read their arguments with the same reader, which fills a
// map that borrows its texts, so the holder must live until the message is formatted. Results go
// to standard output and failures to standard error. The exit code is 0 for success, 1 for a
// failure or for problems found by check, and 2 for a wrong command line.
constexpr std::string_view usage_text =
    "usage: l10n-probe text [--lang TAG] [--region TAG] [--plain] ID [NAME=VALUE | NAME:=TEXT | NAME#N=VALUE]...\n"
    "       l10n-probe table [--lang TAG] [--region TAG]\n"
    "       l10n-probe number|parse-number|date|parse-date|parse-time --region TAG TEXT\n"
    "       l10n-probe region TAG | negotiate TAG... | languages | check\n"
    "A VALUE that is a decimal number is passed as a number (NAME#N=VALUE with at least N fraction\n"
    "digits); NAME:=TEXT always passes text. --plain leaves out the bidirectional isolation marks.\n";

// Returns the exit code, so a caller can report and leave in one statement. The lengths are passed
// because a string_view need not end in a zero byte.
int usage(std::string_view problem) {
    std::fprintf(stderr, "l10n-probe: %.*s\n%.*s", static_cast<int>(problem.size()), problem.data(),
                 static_cast<int>(usage_text.size()), usage_text.data());
    return 2;
}

// For a well-formed command that could not be carried out; usage is for a malformed one.
int fail(const std::string& text) {
    std::fprintf(stderr, "l10n-probe: %s\n", text.c_str());
    return 1;
}

void print(std::string_view text) { std::printf("%.*s\n", static_cast<int>(text.size()), text.data()); }

// Accepts an optional minus, digits and at most one point between digits: "-1.5" and "007" pass,
// while "", "-", ".5", "1.", "+1" and "1e3" do not. In a message argument without "#", what is
// refused here becomes a text.
bool is_decimal(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    bool point = false;
    for (char c : text) {
        // A second point fails this test and falls into the digit check, which refuses it.
        if (c == '.' && !point) point = true;
        else if (c < '0' || c > '9') return false;
    }
    return true;
}

// Removes U+2068 and U+2069 wherever they stand, also when they came in with an argument. Other
// direction marks stay.
std::string strip_isolation(std::string text) {
    for (std::string_view mark : {std::string_view("\u2068"), std::string_view("\u2069")})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
    return text;
}

// What holds when no option is given. rest keeps the remaining words in their order, which matters
// to text: its first word is the message id.
struct Options {
    std::string lang = "en";
    std::string region = "en-US";
    bool plain = false;
    std::vector<std::string> rest;
};

// Reads --lang, --region and --plain anywhere among the arguments.
bool read_options(int argc, char** argv, int first, Options& options, std::string& problem) {
    for (int k = first; k < argc; ++k) {
        std::string_view arg = argv[k];
        if (arg == "--lang" || arg == "--region") {
            // The next word is taken as the tag whatever it looks like, so only the end of the
            // line is an error. If an option is repeated, the last one counts.
            if (k + 1 >= argc) {
                problem = std::string(arg) + " needs a tag";
                return false;
            }
            (arg == "--lang" ? options.lang : options.region) = argv[++k];
        } else if (arg == "--plain") {
            options.plain = true;
        } else {
            // Anything else beginning with a dash lands here too, which is what lets "number
            // --region de -5" receive its negative number.
            options.rest.emplace_back(arg);
        }
    }
    return true;
}

// Uses the region alone; the interface language has no part in the number, date and time commands.
Result<std::shared_ptr<const RegionalFormatter>> formatter_for(const Options& options) {
    return regional_formatter(options.region);
}

// The arguments of one message, read from NAME=VALUE, NAME:=TEXT and NAME#N=VALUE words. The
// argument map borrows the texts held here.
struct MessageArguments {
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, fluent::Number>> numbers;
    fluent::Arguments map;
};

// Reads all words first and fills the map at the end. A malformed word gives false with the reason
// in problem, and the map is then still untouched.
bool read_message_arguments(std::span<const std::string> words, MessageArguments& out, std::string& problem) {
    for (const std::string& arg : words) {
        std::size_t eq = arg.find('=');
        // The first "=" splits the word, so "a=b=c" is the name "a" with the value "b=c". An empty
        // name is refused, which also makes name.back() below valid.
        if (eq == std::string::npos || eq == 0) {
            problem = "an argument is NAME=VALUE, NAME:=TEXT or NAME#N=VALUE: " + arg;
            return false;
        }
        std::string name = arg.substr(0, eq);
        std::string value = arg.substr(eq + 1);
        // In "name:=12" the split leaves the name "name:". The colon is dropped and "12" is kept
        // as text, without the test for a number.
        if (name.back() == ':') {
            name.pop_back();
            out.texts.emplace_back(name, value);
            continue;
        }
        std::optional<std::uint8_t> digits;
        if (std::size_t hash = name.find('#'); hash != std::string::npos) {
            unsigned n = 0;
            // For "value#1=2.5" this reads the 1 after the "#". The whole rest of the name must be
            // digits, so "value#" and "value#1x" are refused, and the count must fit the eight
            // bits it is stored in.
            auto [end, ec] = std::from_chars(name.data() + hash + 1, name.data() + name.size(), n);
            if (ec != std::errc() || end != name.data() + name.size() || n > 255) {
                problem = "NAME#N=VALUE needs a count N of fraction digits: " + arg;
                return false;
            }
            digits = static_cast<std::uint8_t>(n);
            // Cuts the name back to what stood before the "#", here "value".
            name.resize(hash);
            // Asking for fraction digits makes a number compulsory; without "#" such a value would
            // quietly become a text.
            if (!is_decimal(value)) {
                problem = "NAME#N=VALUE needs a decimal number: " + arg;
                return false;
            }
        }
        if (is_decimal(value)) {
            double number = 0;
            // from_chars reads a point as the decimal symbol whatever the C locale is, which
            // agrees with what is_decimal lets through.
            std::from_chars(value.data(), value.data() + value.size(), number);
            out.numbers.emplace_back(name, fluent::Number{number, digits});
        } else {
            out.texts.emplace_back(name, value);
        }
    }
    // Must wait until both vectors are complete: a growing vector moves its strings, and views
    // taken earlier could then point at freed memory.
    for (const auto& [name, value] : out.texts) out.map.set(name, std::string_view(value));
    for (const auto& [name, value] : out.numbers) out.map.set(name, value);
    return true;
}

// Both tags are explicit and the list of system languages is empty, so nothing from the machine's
// own language settings is passed in. An unavailable region is no failure: a warning goes to
// standard error and the formatter that was chosen instead is used.
Result<LocalizationState> install_for(const Options& options) {
    LocaleSettings settings{LocaleSetting::explicit_tag(options.lang), LocaleSetting::explicit_tag(options.region)};
    auto state = install(settings, SystemLanguages{});
    if (state && state->region_failure)
        std::fprintf(stderr, "l10n-probe: region %s is unavailable (%s); using %s\n", options.region.c_str(),
                     state->region_failure->c_str(), state->formatter->tag().c_str());
    return state;
}

int text_command(const Options& options) {
    if (options.rest.empty()) return usage("text needs a message id");
    auto state = install_for(options);
    if (!state) return fail(state.error().text);
    MessageArguments args;
    std::string problem;
    // Skips the message id. The check for an empty rest above is what makes subspan(1) valid.
    if (!read_message_arguments(std::span(options.rest).subspan(1), args, problem)) return usage(problem);
    std::string text = state->localization->format(options.rest[0], args.map);
    print(options.plain ? strip_isolation(std::move(text)) : text);
    return 0;
}

// A table of representative messages: plurals around the category boundaries, failure texts with
// what they concern, page rows and a date of the region. "{date}" stands for 1 November 2026 in
// the regional format.
struct TableRow {
    // The views point at string literals, which live as long as the program. The arguments are
    // written just as they would be on the command line.
    std::string_view id;
    std::vector<std::string_view> args;
};

// Built on the first call and kept. The catalog table test runs these rows in every built-in
// language: it wants at least 20, no "{" left in a text, and a text that differs from English
// unless the id is on its list of exceptions. A new row has to meet that as well.
const std::vector<TableRow>& message_table() {
    static const std::vector<TableRow> rows = {
        {"ui-export-measurement-count", {"value=0"}},
        {"ui-export-measurement-count", {"value=1"}},
        {"ui-export-measurement-count", {"value=2"}},
        {"ui-export-measurement-count", {"value=5"}},
        {"ui-agents-minutes-ago", {"value=0"}},
        {"ui-agents-minutes-ago", {"value=1"}},
        {"ui-agents-minutes-ago", {"value=2"}},
        {"ui-agents-minutes-ago", {"value=5"}},
        {"ui-agents-did-export", {"count=1", "name:=Plans.pdf"}},
        {"ui-agents-did-export", {"count=22", "name:=Plans.pdf"}},
        {"ui-schedule-row-elements", {"value=1"}},
        {"ui-schedule-row-elements", {"value=1000000"}},
        {"ui-failure-subject", {"subject:=Level 2.pdf", "reason:=The file cannot be opened."}},
        {"ui-failure-picker-missing", {"program:=zenity"}},
        {"ui-failure-destination-extension", {"extension:=pdf"}},
        {"ui-row-page", {"page=3", "count=12"}},
        {"ui-row-page-title", {"page=3", "count=1200", "text:=Ground floor"}},
        {"ui-row-page-label", {"page=3", "count=12", "text:=Ground floor"}},
        {"regional-example", {"value=1234.5", "date:={date}"}},
        {"date-input-help", {"example:={date}"}},
        {"ui-study-location", {"value:=Basel"}},
        {"ui-speed-value", {"value#1=2.5"}},
        {"ui-export-pixels", {"width=1920", "height=1080"}},
    };
    return rows;
}

// One line per row: the id and its arguments, a tab, and the text without isolation marks. A
// message that fails in the language is reported on standard error and shown in English.
int table_command(const Options& options) {
    if (!options.rest.empty()) return usage("table takes no words besides --lang and --region");
    auto state = install_for(options);
    if (!state) return fail(state.error().text);
    using namespace std::chrono;
    // Formatted once, with the formatter that was really installed, which may be a substitute for
    // the region asked for.
    auto date = dates::format_date(state->formatter->date_pattern(), dates::Date{year(2026), month(11), day(1)},
                                   state->formatter->numbers());
    if (!date) return fail(date.error().text);
    for (const TableRow& row : message_table()) {
        std::vector<std::string> words;
        std::string label(row.id);
        for (std::string_view arg : row.args) {
            // The label keeps "{date}" as written and only the word gets the date, so a row has
            // the same label in every region. The test pairs rows by it.
            label += " " + std::string(arg);
            std::string word(arg);
            if (std::size_t at = word.find("{date}"); at != std::string::npos) word.replace(at, 6, *date);
            words.push_back(std::move(word));
        }
        // New for each row, so no argument carries over into the next message.
        MessageArguments args;
        std::string problem;
        // These words come from the built-in table, not from the user, so an error here is a
        // failure and not wrong usage.
        if (!read_message_arguments(words, args, problem)) return fail(problem);
        std::printf("%s\t%s\n", label.c_str(), strip_isolation(state->localization->format(row.id, args.map)).c_str());
    }
    return 0;
}

// Unlike install_for there is no substitute: a tag without a formatter ends the command with 1.
int region_command(std::string_view tag) {
    auto formatter = regional_formatter(tag);
    if (!formatter) return fail(formatter.error().text);
    const auto& numbers = (*formatter)->numbers();
    std::printf("tag: %s\n", (*formatter)->tag().c_str());
    std::printf("decimal symbol: %s\nminus sign: %s\ngroup separator: %s\n", numbers.decimal_symbol().c_str(),
                numbers.minus_sign().c_str(), numbers.group_separator() ? numbers.group_separator()->c_str() : "(none)");
    // A line whose formatting fails is left out, here and for the dates below, and the command
    // still returns 0.
    if (auto grouped = format_decimal(numbers, "1234567.5", true)) std::printf("1234567.5 grouped: %s\n", grouped->c_str());
    std::string pattern;
    for (const auto& item : (*formatter)->date_pattern().items()) {
        // Literals are quoted so that spaces and points in them can be seen; a field shows as its
        // name, a slash and its width.
        if (auto* literal = std::get_if<dates::Literal>(&item)) pattern += "\"" + literal->text + "\"";
        else pattern += std::string(" ") + std::string(std::get<dates::Field>(item).name()) + "/" +
                        std::to_string(std::get<dates::Field>(item).width) + " ";
    }
    std::printf("date pattern: %s\n", pattern.c_str());
    using namespace std::chrono;
    dates::Date example{year(2026), month(11), day(1)};
    if (auto date = dates::format_date((*formatter)->date_pattern(), example, numbers)) std::printf("1 November 2026: %s\n", date->c_str());
    // The table is indexed by minute of the day: 13 × 60 + 30 = 810.
    std::printf("13:30: %s\n", (*formatter)->time_table().texts()[810].c_str());
    if (auto title = dates::format_month_title(**formatter, 2026, 11)) std::printf("month title: %s\n", title->c_str());
    if (auto label = dates::format_day_label(**formatter, example)) std::printf("day label: %s\n", label->c_str());
    return 0;
}

// English is checked first and then serves as the reference for each translation, so its parsed
// form has to live through the whole loop.
int check_command() {
    const CatalogRow* english = catalog_row("en");
    std::vector<std::string> english_ids;
    auto parsed = fluent::parse(*english->text);
    for (const auto& message : parsed.resource->messages()) english_ids.push_back(message.id);
    // The ids handed over are those just read from this same catalog.
    std::vector<std::string> problems = check_english_catalog(*english->text, english_ids);
    // Starts at 1 for English, which the loop skips.
    int checked = 1;
    for (const auto& row : catalogs()) {
        // A row without text is a language that is not built in; it is neither checked nor
        // counted.
        if (row.tag == "en" || !row.text) continue;
        auto more = check_translation(row.tag, *row.text, *parsed.resource);
        problems.insert(problems.end(), more.begin(), more.end());
        ++checked;
    }
    for (const auto& problem : problems) print(problem);
    std::printf("%d catalogs checked, %zu problems\n", checked, problems.size());
    // Any problem gives exit code 1, so a script can rely on the code without reading the list.
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("a command is needed");
    std::string_view command = argv[1];
    Options options;
    std::string problem;
    // Options are read before the command is looked at, so a --lang without a tag is wrong usage
    // for every command.
    if (!read_options(argc, argv, 2, options, problem)) return usage(problem);

    if (command == "text") return text_command(options);
    if (command == "table") return table_command(options);
    if (command == "check") return check_command();
    if (command == "languages") {
        for (const auto& row : catalogs())
            std::printf("%-6s %s%s\n", std::string(row.tag).c_str(), std::string(row.native_name).c_str(),
                        row.text ? "" : " (not built in: shown in English)");
        return 0;
    }
    if (command == "negotiate") {
        // The words are passed in the order given, and an empty list is accepted.
        print(negotiate_language(options.rest));
        return 0;
    }
    if (command == "region") {
        if (options.rest.size() != 1) return usage("region needs one tag");
        return region_command(options.rest[0]);
    }
    // Every command from here on takes exactly one text and a region. An unknown command gets this
    // far as well and is only recognised as such at the end.
    if (options.rest.size() != 1) return usage(std::string(command) + " needs one text");
    auto formatter = formatter_for(options);
    if (!formatter) return fail(formatter.error().text);
    const std::string& input = options.rest[0];
    const auto& f = **formatter;
    if (command == "number") {
        // Prints two lines: the number with group separators first, then without.
        auto grouped = format_decimal(f.numbers(), input, true);
        auto plain = format_decimal(f.numbers(), input, false);
        if (!grouped) return fail(grouped.error().text);
        print(*grouped);
        print(*plain);
        return 0;
    }
    if (command == "parse-number") {
        auto value = parse_number(f.numbers(), input);
        if (!value) return fail(value.error().text);
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value);
        // to_chars writes no terminating zero, so the length is taken from end. The value is
        // printed in plain notation, not in the region's.
        print(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        return 0;
    }
    if (command == "date") {
        // The input is in ISO form whatever the region; only the output follows the region's
        // pattern. A text that is no such date counts as wrong usage.
        auto date = dates::read_iso_date(input);
        if (!date) return usage("date needs YYYY-MM-DD");
        auto text = dates::format_date(f.date_pattern(), *date, f.numbers());
        if (!text) return fail(text.error().text);
        print(*text);
        return 0;
    }
    if (command == "parse-date") {
        // The other direction: reads the region's pattern and prints the ISO form, such as
        // 2026-11-01. Here an unreadable text is an ordinary failure with exit code 1.
        auto date = dates::parse_date(f.date_pattern(), input, f.numbers());
        if (!date) return fail(date.error().text);
        std::printf("%04d-%02u-%02u\n", static_cast<int>(date->year()), static_cast<unsigned>(date->month()),
                    static_cast<unsigned>(date->day()));
        return 0;
    }
    if (command == "parse-time") {
        auto time = dates::parse_time(f.time_table(), input);
        if (!time) return fail(time.error().text);
        // Printed on the 24-hour clock with leading zeros, so five past nine in the morning is
        // 09:05.
        std::printf("%02u:%02u\n", unsigned{time->hour}, unsigned{time->minute});
        return 0;
    }
    return usage("unknown command " + std::string(command));
}
