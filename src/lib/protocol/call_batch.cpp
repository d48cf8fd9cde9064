/*
 * Reads a batch request's JSON into a CallBatch, refusing any shape the batch format does not
 * allow, and writes the fixed head of each answer frame.
 */
#include "protocol/call_batch.h"

namespace quillfern {

Outcome<CallBatch> parse_call_batch(const std::string& body) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return Failure{std::string("invalid JSON arguments: ") + e.what()};
  }
  const auto width = request.find("width");
  const auto calls = request.find("calls");
  // Width must be an unsigned number above zero, and the call count is capped so that every index
  // fits the four-byte index of an answer frame.
  if (!request.is_object() || width == request.end() || !width->is_number_unsigned() || *width == 0 ||
      calls == request.end() || !calls->is_array() || calls->size() > UINT32_MAX)
    return Failure{"invalid call batch"};
  const auto group = request.find("group");
  const auto part = request.find("part");
  // A group must be a non-empty string and then needs an unsigned part; a part sent without a
  // group is ignored.
  if (group != request.end() && (!group->is_string() || group->get_ref<const std::string&>().empty() ||
                                 part == request.end() || !part->is_number_unsigned()))
    return Failure{"invalid call batch"};
  CallBatch batch;
  batch.width = width->get<std::size_t>();
  if (group != request.end()) {
    batch.group = group->get<std::string>();
    batch.part = part->get<std::size_t>();
  }
  batch.calls.reserve(calls->size());
  for (auto& call : *calls) {
    const auto name = call.find("name");
    if (!call.is_object() || name == call.end() || !name->is_string()) return Failure{"invalid call batch"};
    const auto args = call.find("args");
    const auto bytes = call.find("bytes");
    // Missing args become an empty object. Args are moved out of the parsed request, which is why
    // the calls are walked by reference. bytes is set only by a literal true.
    batch.calls.push_back({name->get<std::string>(), args == call.end() ? nlohmann::json::object() : std::move(*args),
                           bytes != call.end() && bytes->is_boolean() && bytes->get<bool>()});
  }
  return batch;
}

void append_answer_head(std::string& out, std::uint32_t index, AnswerKind kind, std::uint64_t length) {
  // Writes the 13-byte head low byte first, whatever the host's byte order.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(index >> shift));
  out.push_back(static_cast<char>(kind));
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(length >> shift));
}

}  // namespace quillfern
