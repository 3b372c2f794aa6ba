// Multisample counts: what an adapter's per-format flags allow, and how many questions it takes.
#include <gtest/gtest.h>

#include <map>

#include "host/gpu.hpp"
#include "host/services.hpp"

namespace multisample_test {
namespace {

using host::services::SampleFlags;
using host::services::SampleFormat;

// An adapter stand-in with fixed flags per format that counts the questions it is asked.
class CountingAdapter final : public host::services::FormatFeatures {
public:
    explicit CountingAdapter(std::map<SampleFormat, SampleFlags> flags) : flags_(std::move(flags)) {}
    SampleFlags sample_flags(SampleFormat format) const override {
        asked.push_back(format);
        // A format missing from the map makes at() throw std::out_of_range, so each adapter below
        // has to list all three formats, even one that should not be reached.
        return flags_.at(format);
    }
    // Mutable because sample_flags is const. It keeps formats in the order asked, repeats
    // included, so both the number and the order of the questions can be checked.
    mutable std::vector<SampleFormat> asked;

private:
    std::map<SampleFormat, SampleFlags> flags_;
};

constexpr SampleFlags none{};
constexpr SampleFlags all{true, true, true, true};

// Gives all three formats the same flags, so a count's answer depends on the flags alone and not
// on which format is asked.
CountingAdapter same(SampleFlags flags) {
    return CountingAdapter({{SampleFormat::Bgra8UnormSrgb, flags}, {SampleFormat::Rgba16Float, flags}, {SampleFormat::Depth32Float, flags}});
}

TEST(MultisampleSupport, CountsAndFlags) {
    struct Case {
        const char* name;
        SampleFlags flags;
        std::uint32_t samples;
        bool supported;
        std::size_t questions;
    };
    // Counts 0, 1, 3, 6 and 32 are settled without asking the adapter. A valid count above 1 costs
    // one question per format until one says no: 2 without flags stops after 1, while 16 with
    // every flag needs all 3.
    const Case cases[] = {
        {"one sample without any flag", none, 1, true, 0},
        {"zero", all, 0, false, 0},
        {"three", all, 3, false, 0},
        {"six", all, 6, false, 0},
        {"thirty-two", all, 32, false, 0},
        {"sixteen with every flag", all, 16, true, 3},
        {"two without flags: the first format answers", none, 2, false, 1},
        {"four with flags", all, 4, true, 3},
    };
    for (const auto& c : cases) {
        // A fresh adapter for each case, since asked keeps growing and would carry the questions
        // of earlier cases over.
        auto adapter = same(c.flags);
        EXPECT_EQ(host::services::sample_count_supported(adapter, c.samples), c.supported) << c.name;
        EXPECT_EQ(adapter.asked.size(), c.questions) << c.name;
    }
}

TEST(MultisampleSupport, AsksTheFormatsInOrderAndStopsAtTheFirstWithoutTheFlag) {
    CountingAdapter adapter({{SampleFormat::Bgra8UnormSrgb, all},
                             {SampleFormat::Rgba16Float, {true, true, false, false}},
                             {SampleFormat::Depth32Float, all}});
    // Bgra8UnormSrgb allows 8 and Rgba16Float does not, so the search ends at the second format.
    EXPECT_FALSE(host::services::sample_count_supported(adapter, 8));
    EXPECT_EQ(adapter.asked, (std::vector<SampleFormat>{SampleFormat::Bgra8UnormSrgb, SampleFormat::Rgba16Float}))
        << "depth32float is not asked";

    CountingAdapter depth_short({{SampleFormat::Bgra8UnormSrgb, {true, true, true, false}},
                                 {SampleFormat::Rgba16Float, {true, true, true, false}},
                                 {SampleFormat::Depth32Float, {true, true, false, false}}});
    // A count is supported only when all the formats allow it: the depth format lacks the third
    // flag, which turns the third answer false although both colour formats have it.
    EXPECT_EQ(host::services::multisample_support(depth_short), (std::array<bool, 3>{true, true, false}));
}

TEST(MultisampleSupport, TheNullDeviceHasNoFlags) {
    auto device = host::gpu::make_null_device();
    EXPECT_EQ(host::services::multisample_support(*device), (std::array<bool, 3>{false, false, false}));
    // One sample is plain drawing and needs no flag, so it holds even on a device that offers
    // none.
    EXPECT_TRUE(host::services::sample_count_supported(*device, 1));
}

}  // namespace
}  // namespace multisample_test
