#include "ondara_sidecar/inference/performance.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <typeinfo>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/support/exec_context.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::performance {

// A span's attribute map. Annotations may come from any thread that inherited the span's
// context, so the map has its own lock and a record is built from a copy taken under it.
struct Attributes {
  void merge(std::initializer_list<std::pair<std::string_view, AttributeValue>> values) {
    std::lock_guard lock(mutex);
    for (const auto& [name, value] : values) map[std::string(name)] = value;
  }
  nlohmann::ordered_json view() const {
    std::lock_guard lock(mutex);
    return map;
  }

  mutable std::mutex mutex;
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
};

namespace {

using OptionalJob = std::optional<std::string>;
using AttributesPtr = std::shared_ptr<Attributes>;

struct Lookup {
  std::mutex mutex;
  detail::EnvironmentLookup function;
  std::atomic<bool> replaced{false};
};

Lookup& lookup() {
  static Lookup instance;
  return instance;
}

// Serialises appends and the warning bookkeeping; a leaf lock.
std::mutex WRITE_LOCK;
// The trace paths whose write failure was logged; only grows.
std::set<std::string> WARNED_PATHS;

std::int64_t counter_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

nlohmann::ordered_json rss_peak_bytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return nullptr;
#if defined(__APPLE__)
  return static_cast<std::int64_t>(usage.ru_maxrss);
#else
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
#endif
}

// One runtime figure, null when the query fails.
nlohmann::ordered_json runtime_figure(std::int64_t (*query)()) noexcept {
  try {
    return query();
  } catch (...) {
    return nullptr;
  }
}

// The four figures, null where unknown. The runtime's figures are read only once it is loaded;
// the snapshot never loads it.
nlohmann::ordered_json _memory_snapshot() noexcept {
  try {
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    snapshot["rss_peak_bytes"] = rss_peak_bytes();
    const std::pair<const char*, std::int64_t (*)()> figures[] = {
        {"mlx_active_bytes", model_runtime::get_active_memory},
        {"mlx_cache_bytes", model_runtime::get_cache_memory},
        {"mlx_peak_bytes", model_runtime::get_peak_memory},
    };
    const bool loaded = model_runtime::is_loaded();
    for (const auto& [key, query] : figures) {
      snapshot[key] = loaded ? runtime_figure(query) : nlohmann::ordered_json(nullptr);
    }
    return snapshot;
  } catch (...) {
    return nlohmann::ordered_json::object();
  }
}

json_text::Options record_options() {
  json_text::Options options;
  options.ensure_ascii = true;
  options.allow_nan = false;
  return options;
}

// Opens the file for appending, encodes the record and writes it as one line, then closes the
// file. A record that cannot be encoded leaves the file as it was (created when missing).
void append(const std::string& path, const nlohmann::ordered_json& record) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) throw std::system_error(errno, std::generic_category(), "open");
  std::string line = json_text::dumps(record, record_options());
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::system_error(errno, std::generic_category(), "write");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fd.close() != 0) throw std::system_error(errno, std::generic_category(), "close");
}

void warn_once(const std::string& path) {
  std::lock_guard lock(WRITE_LOCK);
  if (!WARNED_PATHS.insert(path).second) return;
  log::get()->warn("performance.trace_write_failed");
}

// Appends one record; any failure drops it and warns once for the path.
void _write(const std::string& path, const nlohmann::ordered_json& record) noexcept {
  try {
    try {
      std::lock_guard lock(WRITE_LOCK);
      append(path, record);
    } catch (const std::exception&) {
      warn_once(path);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): tracing never reaches the traced work
  }
}

}  // namespace

struct Span::State {
  std::string name;
  std::string path;
  AttributesPtr attributes;
  OptionalJob effective_job;
  std::optional<exec_context::ScopedValue<OptionalJob>> job_token;
  std::optional<exec_context::ScopedValue<AttributesPtr>> attributes_token;
  nlohmann::ordered_json memory_before;
  std::int64_t start_ns = 0;
  std::string error_type;

  // The record's members in their order; the after-snapshot flattened in before memory_before.
  nlohmann::ordered_json record(std::int64_t end_ns, nlohmann::ordered_json memory) {
    using Json = nlohmann::ordered_json;
    const bool failed = !error_type.empty();
    Json out = Json::object();
    out["schema_version"] = 1;
    out["name"] = name;
    out["job_id"] = effective_job ? Json(*effective_job) : Json(nullptr);
    out["start_ns"] = start_ns;
    out["end_ns"] = end_ns;
    out["duration_ms"] = static_cast<double>(end_ns - start_ns) / 1000000.0;
    out["status"] = failed ? "error" : "ok";
    out["error_type"] = failed ? Json(error_type) : Json(nullptr);
    out["pid"] = static_cast<std::int64_t>(::getpid());
    out["attributes"] = attributes->view();
    for (auto& [key, value] : memory.items()) out[key] = std::move(value);
    out["memory_before"] = std::move(memory_before);
    return out;
  }
};

Span::Span(std::string_view name, std::optional<std::string> job_id, bool inherit_context) {
  open(name, nullptr, &job_id, inherit_context);
}

Span::Span(std::string_view name, std::string_view job_id) { open(name, &job_id, nullptr, true); }

// The job is `job_id` when given, else `owned_job_id` when it holds one, else the enclosing
// span's.
void Span::open(std::string_view name, const std::string_view* job_id,
                std::optional<std::string>* owned_job_id, bool inherit_context) {
  std::optional<std::string> path = detail::trace_path();
  if (!path) return;
  uncaught_at_entry_ = std::uncaught_exceptions();
  state_ = std::make_unique<State>();
  state_->name = std::string(name);
  state_->path = std::move(*path);
  state_->attributes = std::make_shared<Attributes>();
  if (job_id) {
    state_->effective_job = std::string(*job_id);
  } else if (owned_job_id && *owned_job_id) {
    state_->effective_job = std::move(*owned_job_id);
  } else {
    state_->effective_job = exec_context::current().perf_job;
  }
  if (inherit_context) {
    state_->job_token.emplace(&exec_context::Context::perf_job, state_->effective_job);
    state_->attributes_token.emplace(&exec_context::Context::perf_attributes, state_->attributes);
  }
  state_->memory_before = _memory_snapshot();
  state_->start_ns = counter_ns();
}

Span::~Span() {
  if (!state_) return;
  try {
    const std::int64_t end_ns = counter_ns();
    nlohmann::ordered_json memory = _memory_snapshot();
    if (state_->error_type.empty() && std::uncaught_exceptions() > uncaught_at_entry_) {
      state_->error_type = kUnknownErrorType;
    }
    nlohmann::ordered_json record = state_->record(end_ns, std::move(memory));
    state_->attributes_token.reset();
    state_->job_token.reset();
    _write(state_->path, record);
  } catch (...) {  // NOLINT(bugprone-empty-catch): tracing never reaches the traced work
  }
}

void Span::fail(std::string_view error_type) {
  if (state_ && state_->error_type.empty()) state_->error_type = std::string(error_type);
}

void Span::fail_with_current_exception() {
  if (!state_) return;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  fail(detail::short_type_name(status == 0 && demangled ? demangled.get() : type->name()));
}

Span performance_span(std::string_view name, std::optional<std::string> job_id,
                      bool inherit_context) {
  return Span(name, std::move(job_id), inherit_context);
}

void annotate_performance(
    std::initializer_list<std::pair<std::string_view, AttributeValue>> values) {
  const AttributesPtr& attributes = exec_context::current().perf_attributes;
  if (attributes) attributes->merge(values);
}

namespace detail {

std::optional<std::string> trace_path() {
  Lookup& l = lookup();
  std::optional<std::string> value;
  if (l.replaced.load(std::memory_order_acquire)) {
    std::lock_guard lock(l.mutex);
    if (l.function) value = l.function(TRACE_ENV);
  } else {
    // The engine's environment is fixed before its first span, so it is read once.
    static const std::optional<std::string> process_value = [] {
      const char* raw = std::getenv(TRACE_ENV);
      return raw && *raw ? std::optional<std::string>(raw) : std::nullopt;
    }();
    value = process_value;
  }
  if (value && value->empty()) return std::nullopt;
  return value;
}

void set_environment_lookup(EnvironmentLookup function) {
  Lookup& l = lookup();
  std::lock_guard lock(l.mutex);
  l.replaced.store(static_cast<bool>(function), std::memory_order_release);
  l.function = std::move(function);
}

std::string short_type_name(std::string_view demangled) {
  demangled = demangled.substr(0, demangled.find('<'));
  const auto colon = demangled.rfind("::");
  if (colon != std::string_view::npos) demangled.remove_prefix(colon + 2);
  return std::string(demangled);
}

std::optional<std::string> current_job() { return exec_context::current().perf_job; }

}  // namespace detail
}  // namespace ondara::sidecar::performance
