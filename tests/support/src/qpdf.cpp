/*
 * Asks the qpdf command about a PDF and turns its output into values tests can compare. The
 * document is parsed from qpdf's JSON once, and page labels are then worked out from that tree
 * without another run; the encryption check runs qpdf separately and searches its printed text.
 */
#include "korvel_testkit/qpdf.hpp"

#include <cctype>
#include <stdexcept>

#include "korvel_base/json.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::qpdf {

namespace {

namespace json = korvel_base::json;

std::string run_qpdf(const std::vector<std::string>& args) {
    const auto program = find_program("qpdf");
    if (!program) throw std::runtime_error("qpdf is not installed");
    ProcessOptions options;
    options.close_stdin = false;
    return run_process(*program, args, options).out;
}

// Greedy from the largest value down. The subtractive pairs have their own rows, so 1994 becomes
// m, cm, xc, iv. Zero or less gives an empty string.
std::string roman(int n, bool upper) {
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                       {90, "xc"},   {50, "l"},   {40, "xl"},  {10, "x"},   {9, "ix"},
                                                       {5, "v"},     {4, "iv"},   {1, "i"}};
    std::string out;
    for (const auto& [value, text] : table)
        for (; n >= value; n -= value) out += text;
    if (upper)
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

json::Value document_json(const std::filesystem::path& file) {
    auto parsed = json::parse(run_qpdf({"--json", file.string()}), 4096);
    if (!parsed) throw std::runtime_error("qpdf --json " + file.string() + ": " + parsed.error().message);
    return std::move(*parsed);
}

// qpdf's JSON marks text with u: and hex-coded bytes with b:. A value with neither mark, such as a
// name, comes back unchanged.
std::string text_of(const std::string& value) {
    if (value.starts_with("u:")) return value.substr(2);
    if (value.starts_with("b:")) return as_string(from_hex(value.substr(2)));
    return value;
}

// The prefix comes before the number. Without /S the label is the prefix alone; without /St the
// number is 1.
std::string label_of(const json::Value& dictionary) {
    std::string label;
    if (const auto* p = dictionary.get("/P"); p && p->if_string()) label = text_of(*p->if_string());
    const int start = dictionary.get("/St") ? static_cast<int>(dictionary.get("/St")->if_number()->as_f64()) : 1;
    if (const auto* s = dictionary.get("/S"); s && s->if_string()) {
        const std::string& style = *s->if_string();
        if (style == "/D") {
            label += std::to_string(start);
        } else if (style == "/r" || style == "/R") {
            label += roman(start, style == "/R");
        } else if (style == "/a" || style == "/A") {
            // Letters repeat instead of carrying: 26 is z, 27 is aa, and 28 is bb, from 27 / 26 +
            // 1 = 2 copies of letter 27 % 26 = 1.
            const char base = style == "/a" ? 'a' : 'A';
            label += std::string(static_cast<std::size_t>((start - 1) / 26 + 1), static_cast<char>(base + (start - 1) % 26));
        }
    }
    return label;
}

// One entry per page, in page order; a page without a label object keeps an empty string.
std::vector<std::string> page_labels(const json::Value& document) {
    const json::Array& pages = *document.get("pages")->if_array();
    std::vector<std::string> labels(pages.size());
    const json::Value* tree = document.get("pagelabels");
    if (!tree || !tree->if_array() || tree->if_array()->empty()) return labels;
    for (std::size_t p = 0; p < pages.size(); ++p)
        if (const json::Value* d = pages[p].get("label"); d && d->if_object()) labels[p] = label_of(*d);
    return labels;
}

bool opens_without_password(const std::filesystem::path& file) {
    const std::string out = run_qpdf({"--show-encryption", file.string()});
    return out.find("File is not encrypted") != std::string::npos ||
           out.find("Supplied password is user password") != std::string::npos;
}

}  // namespace korvel_testkit::qpdf
