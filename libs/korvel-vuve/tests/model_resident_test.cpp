// The resident model's note rules and identity text.

#include "korvel_vuve/model/resident.hpp"

#include <gtest/gtest.h>

namespace korvel_vuve::model {
namespace model_resident_test {
namespace {

TEST(ResidentModel, NotesKeepTheFirst32Distinct) {
    std::vector<std::string> notes;
    add_note(notes, "a");
    add_note(notes, "a");
    EXPECT_EQ(notes, std::vector<std::string>{"a"});
    for (int i = 0; i < 40; ++i) add_note(notes, "note " + std::to_string(i));
    ASSERT_EQ(notes.size(), limits::model_notes);
    EXPECT_EQ(notes.back(), "note 30");

    // The content layer's notes after loading skip the duplicate test, within the same limit.
    std::vector<std::string> later = {"x"};
    append_note(later, "x");
    EXPECT_EQ(later, (std::vector<std::string>{"x", "x"}));
    append_note(notes, "one more");
    EXPECT_EQ(notes.size(), limits::model_notes);
}

TEST(ResidentModel, IdentityText) {
    const ModelGuid id{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    EXPECT_EQ(id.text(), "00112233-4455-6677-8899-aabbccddeeff");
    ModelGuid high;
    high.bytes[0] = 0x80;
    ModelGuid low;
    low.bytes[15] = 0xFF;
    EXPECT_LT(low, high);  // unsigned bytes, first byte first
}

}  // namespace
}  // namespace model_resident_test
}  // namespace korvel_vuve::model
