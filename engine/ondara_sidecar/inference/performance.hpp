#pragma once
// Performance spans: timed stages of the engine's work. When ONDARA_PERFORMANCE_TRACE names a
// file, every span appends one JSON line to it (name, job, timing, outcome, pid, attributes,
// memory figures); otherwise a span changes nothing. The process environment is read once, at the
// first span.
//
//   const auto span = performance::performance_span("model_eviction");
//   performance::annotate_performance({{"adapter_id", id}, {"reason", "idle"}});
//
// A span left by an exception records status "error". The guard alone cannot see the
// exception's type; code that wants it in `error_type` runs its body through `traced` (or the
// `profiled` wrappers), which name the type and let the exception go on unchanged.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ondara_sidecar/support/stream.hpp"

namespace ondara::sidecar::performance {

inline constexpr const char* TRACE_ENV = "ONDARA_PERFORMANCE_TRACE";

// The error_type of a span whose body left by an exception of a type the guard was not told.
inline constexpr const char* kUnknownErrorType = "exception";
// The error_type of a measured stream that its consumer abandoned before its end.
inline constexpr const char* kStreamClosedErrorType = "StreamClosed";

// An attribute value: string, boolean, integer or null (other JSON values are stored as given).
using AttributeValue = nlohmann::ordered_json;

// An optional value as an attribute: null when absent.
template <class T>
AttributeValue attribute_or_null(const std::optional<T>& value) {
  return value ? AttributeValue(*value) : AttributeValue(nullptr);
}

// One open span, from its construction to its destruction. Not copyable or movable: spans that
// install their context values must end in the reverse order of their start.
class Span {
 public:
  Span(std::string_view name, std::optional<std::string> job_id, bool inherit_context);
  // A span of job `job_id` that installs its context; the id is copied only when it records.
  Span(std::string_view name, std::string_view job_id);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  // True when tracing was on at entry (the span will write a record).
  bool recording() const { return state_ != nullptr; }
  // Records the failure that ends the body, by the short name of its type.
  void fail(std::string_view error_type);
  // The same, for the exception being handled now (call it inside a catch block).
  void fail_with_current_exception();

 private:
  struct State;
  void open(std::string_view name, const std::string_view* job_id,
            std::optional<std::string>* owned_job_id, bool inherit_context);

  std::unique_ptr<State> state_;
  int uncaught_at_entry_ = 0;
};

// Opens a span. `job_id` (an empty string counts) overrides the job of the enclosing span; with
// `inherit_context` false the span installs neither its job nor its attribute map.
[[nodiscard]] Span performance_span(std::string_view name,
                                    std::optional<std::string> job_id = std::nullopt,
                                    bool inherit_context = true);

// Merges the values into the attribute map of the current span, when there is one: a new name is
// appended, an existing one keeps its position and takes the new value.
void annotate_performance(
    std::initializer_list<std::pair<std::string_view, AttributeValue>> values);

// Runs `body` inside `span`: an exception is recorded with its type name and passed on.
template <class Body>
decltype(auto) traced(Span& span, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    span.fail_with_current_exception();
    throw;
  }
}

// Runs `body` in a new span of `name` (job as performance_span).
template <class Body>
decltype(auto) traced(std::string_view name, std::optional<std::string> job_id, Body&& body) {
  Span span(name, std::move(job_id), true);
  return traced(span, std::forward<Body>(body));
}

namespace detail {

// The trace path, or absent when tracing is off.
std::optional<std::string> trace_path();

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;
// Replaces the environment read of the trace switch; an empty function restores the process
// environment. For tests: set it while no span runs.
void set_environment_lookup(EnvironmentLookup lookup);

// "ondara::sidecar::OndaraError" -> "OndaraError"; template arguments are left out.
std::string short_type_name(std::string_view demangled);

// The calling thread's effective span job.
std::optional<std::string> current_job();

template <class T>
inline constexpr bool is_string_like_v = std::is_convertible_v<const T&, std::string_view> &&
                                         !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>;

template <class Fn, class JobOf>
class Profiled {
 public:
  Profiled(std::string name, JobOf job_of, Fn function)
      : name_(std::move(name)), job_of_(std::move(job_of)), function_(std::move(function)) {}

  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    if (!trace_path()) return std::invoke(function_, std::forward<Args>(args)...);
    Span span(name_, job_of(std::as_const(args)...), true);
    return traced(span, [&]() -> decltype(auto) {
      return std::invoke(function_, std::forward<Args>(args)...);
    });
  }

 private:
  template <class... Args>
  std::optional<std::string> job_of(const Args&... args) const {
    if constexpr (std::is_same_v<JobOf, std::nullptr_t>) {
      return std::nullopt;
    } else {
      return job_of_(args...);
    }
  }

  std::string name_;
  JobOf job_of_;
  Fn function_;
};

template <class S>
struct StreamItem;
template <class T>
struct StreamItem<support::Stream<T>> {
  using type = T;
};

template <class T>
class MeasuredSource final : public support::StreamSource<T> {
 public:
  MeasuredSource(support::Stream<T> inner, std::string name, std::optional<std::string> job_id)
      : inner_(std::move(inner)), name_(std::move(name)), job_id_(std::move(job_id)) {}

  std::optional<T> next() override {
    if (!span_) span_.emplace(name_, job_id_, false);
    try {
      std::optional<T> item = inner_.next();
      if (!item) span_.reset();
      return item;
    } catch (...) {
      span_->fail_with_current_exception();
      span_.reset();
      throw;
    }
  }

  void close() override {
    try {
      inner_.close();
    } catch (...) {
      if (span_) span_->fail_with_current_exception();
      span_.reset();
      throw;
    }
    if (span_) span_->fail(kStreamClosedErrorType);
    span_.reset();
  }

 private:
  support::Stream<T> inner_;
  std::string name_;
  std::optional<std::string> job_id_;
  std::optional<Span> span_;
};

}  // namespace detail

// A job accessor that takes the call's argument at `Index` when it is a string (or an optional
// string); any other value, or a call with fewer arguments, gives no job.
template <std::size_t Index>
struct JobArg {
  template <class... Args>
  std::optional<std::string> operator()(const Args&... args) const {
    if constexpr (Index >= sizeof...(Args)) {
      return std::nullopt;
    } else {
      const auto& value = std::get<Index>(std::forward_as_tuple(args...));
      using V = std::remove_cvref_t<decltype(value)>;
      if constexpr (std::is_same_v<V, std::optional<std::string>>) {
        return value;
      } else if constexpr (detail::is_string_like_v<V>) {
        return std::string(std::string_view(value));
      } else {
        return std::nullopt;
      }
    }
  }
};

template <std::size_t Index>
inline constexpr JobArg<Index> job_arg{};

// Wraps `function` so that, with tracing on, each call runs in a span of `name`; the span's job is
// what `job_of` (called with the call's arguments, returning an optional string) gives, or the
// job current at the call. Arguments, result and exceptions pass through unchanged.
//   const auto run = performance::profiled("speech_job", performance::job_arg<0>, run_speech_job);
template <class JobOf, class Fn>
auto profiled(std::string name, JobOf job_of, Fn function) {
  return detail::Profiled<Fn, JobOf>(std::move(name), std::move(job_of), std::move(function));
}

// The same without a job accessor.
template <class Fn>
requires(!std::is_convertible_v<Fn, std::optional<std::string>>) auto profiled(std::string name,
                                                                               Fn function) {
  return detail::Profiled<Fn, std::nullptr_t>(std::move(name), nullptr, std::move(function));
}

// Wraps `function`, which returns a support::Stream<T>. With tracing off the wrapper returns the
// function's own stream. With tracing on it returns a stream that opens a span of `name` at the
// first pull (installing nothing in the context; job: the caller's current job at the call, else
// the puller's), ends it "ok" at the end of the items, as the failure when the inner stream fails,
// and as kStreamClosedErrorType when the consumer closes or drops it early (after closing the
// inner stream).
template <class Fn>
auto profiled_iterator(std::string name, Fn function) {
  return [name = std::move(name), function = std::move(function)](auto&&... args) {
    auto inner = std::invoke(function, std::forward<decltype(args)>(args)...);
    using StreamType = decltype(inner);
    using T = typename detail::StreamItem<StreamType>::type;
    if (!detail::trace_path()) return inner;
    return StreamType(
        std::make_unique<detail::MeasuredSource<T>>(std::move(inner), name, detail::current_job()));
  };
}

}  // namespace ondara::sidecar::performance
