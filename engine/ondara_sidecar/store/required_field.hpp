#pragma once
// A member that every initializer of its aggregate must name.

#include <concepts>
#include <utility>

namespace ondara::sidecar::persistence {

// It has no default, so an initializer that leaves it out does not compile. Implicit from any
// value that converts to T, as a plain member is.
template <typename T>
class RequiredField {
 public:
  template <std::convertible_to<T> U>
  RequiredField(U&& value) : value_(std::forward<U>(value)) {}

  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  bool operator==(const RequiredField&) const = default;

 private:
  T value_;
};

}  // namespace ondara::sidecar::persistence
