/*
 * Turns the argument list into an Options value or a usage message in one pass from left to right,
 * then judges the options together. The pass refuses what is wrong by itself, such as an unknown
 * option or a second file; check_combination refuses options that do not go together, whatever
 * order they came in.
 */
#include "cli/options.hpp"

#include "korvel_base/utf8.hpp"

namespace cli {

const std::string_view usage_text =
    "Usage: tavlix [OPTIONS] [FILE]\n"
    "--model INDEX     Open this zero-based publishing model occurrence\n"
    "--sheet INDEX     Open this zero-based publishing sheet occurrence\n"
    "--unlit           Inspect source colors/textures without viewer lighting\n"
    "--json-events     Emit launch readiness/error JSON lines on stdout\n"
    "--list FILE       Print publishing occurrence JSON without opening a window\n"
    "--agent-access    Let AI agents use this run of Tavlix\n"
    "--control-socket PATH       Opt in to live local control (private parent)\n"
    "--version         Show build version and commit\n"
    "--help            Show this help\n"
    "Use -- before a file beginning with a dash. No file opens Home.";

namespace {

using Failure = std::unexpected<std::string>;

// Decimal digits with an optional leading '+', at least one digit, within 64 bits unsigned.
std::optional<std::uint64_t> parse_index(std::string_view text) {
    if (!korvel_base::utf8::is_valid(text)) return std::nullopt;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
        // far, a next digit 5 gives exactly the 64-bit maximum and passes, while a 6 lowers the
        // bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::expected<void, std::string> check_combination(const Options& o) {
    // Help and version need no file, so this test is for Run alone; the conflicts below are
    // refused whatever the action.
    if (o.action == Action::Run && !o.project_file && (o.occurrence || o.json_events || o.list))
        return Failure("This option requires a project file");
    if (o.list) {
        if (o.occurrence || o.unlit) return Failure("--list cannot select a view or lighting");
        if (o.agent_stdio) return Failure("--agent-stdio serves one parent and opens files only on request");
        if (o.control_socket || o.agent_access) return Failure("--list cannot run a control endpoint");
    } else if (o.agent_stdio) {
        // For a run, --model, --sheet and --json-events need no mention here: the first test
        // demands a file with them, and a file is refused here.
        if (o.project_file || o.control_socket || o.agent_access)
            return Failure("--agent-stdio serves one parent and opens files only on request");
    }
    return {};
}

}  // namespace

std::expected<Options, std::string> parse(std::span<const std::string_view> args) {
    Options o;
    bool files_only = false;
    auto take_file = [&](std::string_view arg) -> std::expected<void, std::string> {
        if (o.project_file) return Failure("Only one project file is accepted");
        o.project_file = std::string(arg);
        return {};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Bytes that are not valid UTF-8 cannot be an option, so they are taken as the file even
        // with a leading dash. After "--" a second "--" is a file name too.
        if (files_only || !korvel_base::utf8::is_valid(arg)) {
            if (auto r = take_file(arg); !r) return std::unexpected(r.error());
            continue;
        }
        if (arg == "--") {
            files_only = true;
        } else if (arg == "-h" || arg == "--help") {
            // Parsing goes on, so a later mistake still fails and the later of --help and
            // --version wins.
            o.action = Action::Help;
        } else if (arg == "-V" || arg == "--version") {
            o.action = Action::Version;
        } else if (arg == "--list") {
            o.list = true;
        } else if (arg == "--unlit") {
            o.unlit = true;
        } else if (arg == "--json-events") {
            o.json_events = true;
        } else if (arg == "--agent-stdio") {
            o.agent_stdio = true;
        } else if (arg == "--agent-access") {
            o.agent_access = true;
        } else if (arg == "--model" || arg == "--sheet") {
            if (o.occurrence) return Failure("Choose only one --model or --sheet occurrence");
            if (i + 1 >= args.size()) return Failure(std::string(arg) + " requires a publishing index");
            // Takes the next argument whatever it looks like: "--model --list" fails as a bad
            // index and never turns on listing.
            auto index = parse_index(args[++i]);
            if (!index) return Failure("Publishing index must be a nonnegative integer");
            o.occurrence = Occurrence{arg == "--model" ? OccurrenceKind::Model : OccurrenceKind::Sheet, *index};
        } else if (arg == "--control-socket") {
            if (i + 1 >= args.size()) return Failure("--control-socket requires a path");
            std::string_view path = args[++i];
            if (o.control_socket) return Failure("Only one control socket is allowed");
            o.control_socket = std::string(path);
        } else if (arg.starts_with("-")) {
            // A lone "-" and the joined form "--model=3" end here as well.
            return Failure("Unknown option " + std::string(arg));
        } else {
            if (auto r = take_file(arg); !r) return std::unexpected(r.error());
        }
    }
    if (auto r = check_combination(o); !r) return std::unexpected(r.error());
    return o;
}

}  // namespace cli
