#pragma once
// Callbacks carried inside engine request records. A record is a value that compares equal to
// its copies, so a callback compares by identity: two callbacks are equal when they share one
// target (copies of one callback), as functions compare in the engine's records elsewhere.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ondara::sidecar::adapters {

template <class Signature>
class SharedCallback;

namespace detail {

// A callable that a SharedCallback of that signature can hold (not another callback, not null).
template <class F, class Callback, class R, class... Args>
concept CallbackTarget =
    !std::same_as<std::remove_cvref_t<F>, Callback> &&
    !std::same_as<std::remove_cvref_t<F>, std::nullptr_t> && std::is_invocable_r_v<R, F&, Args...>;

}  // namespace detail

template <class R, class... Args>
class SharedCallback<R(Args...)> {
 public:
  // Absent.
  SharedCallback() = default;
  SharedCallback(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  template <detail::CallbackTarget<SharedCallback, R, Args...> F>
  SharedCallback(F&& target)  // NOLINT(google-explicit-constructor)
      : target_(std::make_shared<const std::function<R(Args...)>>(std::forward<F>(target))) {
    if (!*target_) target_.reset();  // an empty function or null pointer is absent too
  }

  explicit operator bool() const noexcept { return target_ != nullptr; }

  // std::bad_function_call when absent.
  R operator()(Args... args) const {
    if (!target_) throw std::bad_function_call();
    return (*target_)(std::forward<Args>(args)...);
  }

  bool operator==(const SharedCallback&) const = default;

 private:
  std::shared_ptr<const std::function<R(Args...)>> target_;
};

// True means the job was cancelled; an engine that can stop early then fails with
// "job_canceled".
using CancellationChecker = SharedCallback<bool()>;
// Progress in percent, 0 to 100.
using ProgressCallback = SharedCallback<void(double)>;

}  // namespace ondara::sidecar::adapters
