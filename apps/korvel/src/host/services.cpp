#include "host/services.hpp"

namespace host::services {

bool sample_count_supported(const FormatFeatures& adapter, std::uint32_t samples) {
    if (samples == 1) return true;
    bool SampleFlags::*flag = nullptr;
    switch (samples) {
    case 2: flag = &SampleFlags::x2; break;
    case 4: flag = &SampleFlags::x4; break;
    case 8: flag = &SampleFlags::x8; break;
    case 16: flag = &SampleFlags::x16; break;
    default: return false;
    }
    for (SampleFormat format : multisample_formats)
        if (!(adapter.sample_flags(format).*flag)) return false;
    return true;
}

std::array<bool, 3> multisample_support(const FormatFeatures& adapter) {
    return {sample_count_supported(adapter, 2), sample_count_supported(adapter, 4), sample_count_supported(adapter, 8)};
}

}  // namespace host::services
