// How both programs of the probe end: the answer as one line of JSON on standard output, or the
// failure as {"failure":{"kind":...,"message":...}} there with its message on the error stream.
#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <utility>

#include "korvel_base/json_value.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/utf8.hpp"

namespace skp_probe {

// `kind_name` names the failure's kind as the line gives it.
template <class Failure, class KindName>
int finish(const std::expected<korvel_base::json::Value, Failure>& result, KindName kind_name) {
    namespace json = korvel_base::json;
    if (result) {
        std::printf("%s\n", json::to_text(*result).c_str());
        return 0;
    }
    json::Object failure;
    failure["kind"] = std::string(kind_name(result.error().kind));
    failure["message"] = korvel_base::utf8::decode_lossy(result.error().message);
    json::Object out;
    out["failure"] = std::move(failure);
    std::printf("%s\n", json::to_text(json::Value(std::move(out))).c_str());
    std::fprintf(stderr, "skp-probe: %s\n", result.error().message.c_str());
    return 1;
}

}  // namespace skp_probe
