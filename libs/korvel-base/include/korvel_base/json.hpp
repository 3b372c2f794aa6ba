#pragma once
// The JSON toolkit: values (json_value.hpp), the canonical writer (json_write.hpp), the positioned
// pull reader (json_reader.hpp) and typed reading with the protocol's refusal texts
// (json_decode.hpp).

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/json_write.hpp"
