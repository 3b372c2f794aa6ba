#pragma once
// Small PDF files written object by object, for tests of PDF readers: each object's text is given
// as it stands in the file; the writer numbers the objects, adds stream lengths, the
// cross-reference table and the trailer.
//
//     korvel_testkit::pdf::Writer pdf;
//     const int pages = pdf.reserve();
//     const int content = pdf.add_stream("", "0 0 0 rg 10 10 50 50 re f");
//     const int page = pdf.add("<< /Type /Page /Parent " + pdf.ref(pages) + " /MediaBox [0 0 200 100] /Contents " +
//                              pdf.ref(content) + " >>");
//     pdf.set(pages, "<< /Type /Pages /Kids [" + pdf.ref(page) + "] /Count 1 >>");
//     const int catalog = pdf.add("<< /Type /Catalog /Pages " + pdf.ref(pages) + " >>");
//     const std::string file = pdf.finish(catalog);

#include <string>
#include <string_view>
#include <vector>

namespace korvel_testkit::pdf {

class Writer {
public:
    // A new object number whose text is given later with set().
    int reserve();
    void set(int number, std::string text);
    // A new object with its text; gives its number.
    int add(std::string text);
    // A stream object: `entries` are further dictionary entries ("/Filter ..."), `data` the
    // stream's bytes.
    int add_stream(std::string_view entries, std::string_view data);
    // "N 0 R".
    static std::string ref(int number);
    // The whole file: header, objects, cross-reference table, and a trailer with /Root and
    // `trailer_entries`.
    std::string finish(int root, std::string_view trailer_entries = {}) const;

private:
    std::vector<std::string> objects_;  // object N at index N - 1
};

// A whole file of one empty page with the media box [0 0 width height] (in points).
std::string one_page(int width, int height);

}  // namespace korvel_testkit::pdf
