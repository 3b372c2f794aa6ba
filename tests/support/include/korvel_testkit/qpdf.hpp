#pragma once
// What qpdf, run as a program, tells of a real PDF file: for tests that check our readings of
// PDF documents against it.

#include <filesystem>
#include <string>
#include <vector>

#include "korvel_base/json_value.hpp"

namespace korvel_testkit::qpdf {

// `qpdf --json FILE`, parsed. Throws std::runtime_error when qpdf is missing or says nothing.
korvel_base::json::Value document_json(const std::filesystem::path& file);

// A PDF text string as qpdf writes it: "u:" and the text, or "b:" and its bytes in hexadecimal.
std::string text_of(const std::string& value);

// The label of a page from its label dictionary: the prefix, then the number in its style
// (decimal, upper or lower roman, upper or lower letters); nothing else is trimmed or cut.
std::string label_of(const korvel_base::json::Value& dictionary);

// Every page's label, empty for a page without one (and for every page of a document without a
// page-label tree), from a document's JSON.
std::vector<std::string> page_labels(const korvel_base::json::Value& document);

// Whether the file opens with the empty password as its user password, or is not encrypted.
bool opens_without_password(const std::filesystem::path& file);

}  // namespace korvel_testkit::qpdf
