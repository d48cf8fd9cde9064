#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/outcome.h"

namespace quillfern {

// Several calls sent in one request, answered on one stream as each finishes:
//   {"width": 8, "calls": [{"name": "fetch_url", "args": {...}, "bytes": true}, ...]}
// At most `width` of them run at once, started in the order listed. Consecutive requests may
// share that width as the parts of one group, "group": "<id>", "part": 0, 1, 2, ...: the calls
// of all the parts then start in order, at most `width` of them running in all.
struct BatchedCall {
  std::string name;
  nlohmann::json args;
  bool bytes = false;  // a byte result travels raw, as for a single call that accepts raw bytes
};

struct CallBatch {
  std::vector<BatchedCall> calls;
  std::size_t width = 1;
  std::string group;  // empty when the request stands alone
  std::size_t part = 0;
};

Outcome<CallBatch> parse_call_batch(const std::string& body);

// Each answer is one frame: the call's index (4 bytes), its kind (1 byte), the payload's length
// (8 bytes), all little-endian, then the payload: a result's JSON text, raw bytes, or an error
// text as it would be sent alone.
enum class AnswerKind : std::uint8_t { json = 0, bytes = 1, error = 2 };

void append_answer_head(std::string& out, std::uint32_t index, AnswerKind kind, std::uint64_t length);

}  // namespace quillfern
