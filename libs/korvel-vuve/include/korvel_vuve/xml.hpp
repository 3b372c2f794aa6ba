#pragma once
// Bounded XML reading: the pull tokenizer, the tree reader with its lookups, value reading, and
// the streaming selection reader with its input.

#include "korvel_vuve/xml/document.hpp"
#include "korvel_vuve/xml/stream.hpp"
#include "korvel_vuve/xml/stream_input.hpp"
#include "korvel_vuve/xml/tokenizer.hpp"
#include "korvel_vuve/xml/values.hpp"
