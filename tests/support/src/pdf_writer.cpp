/*
 * Assembles a PDF file from object bodies given as text. Objects are numbered from 1 in the order
 * they are reserved or added, and finish lays them out, noting each offset for the cross-reference
 * table. A number can be reserved first and set later, which lets objects refer to each other in
 * both directions.
 */
#include "korvel_testkit/pdf_writer.hpp"

#include <cstdio>
#include <stdexcept>

namespace korvel_testkit::pdf {

int Writer::reserve() {
    objects_.emplace_back();
    return static_cast<int>(objects_.size());
}

// Numbers start at 1 and the vector at 0. A number that was not handed out makes at() throw
// std::out_of_range.
void Writer::set(int number, std::string text) { objects_.at(static_cast<std::size_t>(number - 1)) = std::move(text); }

int Writer::add(std::string text) {
    const int number = reserve();
    set(number, std::move(text));
    return number;
}

// Writes /Length itself, so entries should hold only the other keys. Data "abc" with no entries
// gives "<< /Length 3 >>", then the three bytes between the stream keywords.
int Writer::add_stream(std::string_view entries, std::string_view data) {
    std::string text = "<< /Length " + std::to_string(data.size());
    if (!entries.empty()) (text += ' ') += entries;
    text += " >>\nstream\n";
    text += data;
    text += "\nendstream";
    return add(std::move(text));
}

std::string Writer::ref(int number) { return std::to_string(number) + " 0 R"; }

std::string Writer::finish(int root, std::string_view trailer_entries) const {
    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        // Empty text marks a number that was reserved but not set.
        if (objects_[i].empty()) throw std::logic_error("pdf::Writer: object " + std::to_string(i + 1) + " was never set");
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        // Twenty characters plus the terminating null. The first object follows a 15-byte header,
        // so its entry starts with 0000000015.
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    file += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + ref(root);
    if (!trailer_entries.empty()) (file += ' ') += trailer_entries;
    file += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

std::string one_page(int width, int height) {
    Writer pdf;
    // The page names its parent and the parent lists the page, so the parent's number is needed
    // before its text can be written.
    const int pages = pdf.reserve();
    const int page = pdf.add("<< /Type /Page /Parent " + pdf.ref(pages) + " /MediaBox [0 0 " + std::to_string(width) +
                             " " + std::to_string(height) + "] >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + pdf.ref(page) + "] /Count 1 >>");
    return pdf.finish(pdf.add("<< /Type /Catalog /Pages " + pdf.ref(pages) + " >>"));
}

}  // namespace korvel_testkit::pdf
