#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillfern {

// A failure carries one user-readable text; nothing else travels with it.
struct Failure {
  std::string text;
};

// A value or the one text that says why there is none.
template <class T>
class Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_).text; }
  Failure&& failure() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace quillfern
