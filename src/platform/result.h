#pragma once
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ondrix {

// The one way a step that can fail, other than by I/O, reports: its value or
// why there is none. (I/O failures throw platform::IoError instead.) Header
// only and free of the platform's I/O, so every layer, the screen kit
// included, can use it.
template <class E = std::string>
struct Failure {
  E error;
};

// `return fail("why")` converts to any Result<T> with a string error; an
// error of another type keeps its own type.
inline Failure<std::string> fail(std::string message) { return {std::move(message)}; }
template <class E>
  requires(!std::is_convertible_v<E, std::string>)
Failure<E> fail(E error) {
  return {std::move(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Asking a failure for its value (or a value for its error) throws
  // std::bad_variant_access: a fault of the caller, never undefined.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(state_).error; }

 private:
  std::variant<T, Failure<E>> state_;
};

// A step with nothing to give back: success, or why not.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Failure<E> failure) : failure_(std::move(failure)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return failure_.error; }

 private:
  Failure<E> failure_{};
  bool failed_ = false;
};

}  // namespace ondrix
