#include "ondara_sidecar/model_downloads/download_child.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::model_downloads {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

ordered_json optional_number(const std::optional<double>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

std::string line_text(const ordered_json& payload) {
  return json_text::dumps(payload, json_text::Options{}) + "\n";
}

void emit_line(const ordered_json& payload) {
  const std::string text = line_text(payload);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error("could not write an output line");
    done += static_cast<std::size_t>(wrote);
  }
}

// ---- emitter ----

ProcessProgressEmitter::ProcessProgressEmitter(std::string model_id, std::string model_ref,
                                               std::string job_id, std::int64_t total_bytes,
                                               LineSink sink, WallClock clock)
    : model_id_(std::move(model_id)),
      model_ref_(std::move(model_ref)),
      job_id_(std::move(job_id)),
      sink_(std::move(sink)),
      clock_(std::move(clock)),
      meter_(total_bytes, clock_()) {}

void ProcessProgressEmitter::add_initial(std::int64_t initial) {
  if (initial <= 0) return;
  meter_.add_initial(initial, clock_());
  emit(true);
}

void ProcessProgressEmitter::add_progress(std::int64_t amount) {
  if (amount <= 0) return;
  meter_.add(amount);
  emit(false);
}

void ProcessProgressEmitter::set_current_file(const std::optional<std::string>& current_file) {
  current_file_ = current_file;
  emit(true);
}

ordered_json ProcessProgressEmitter::line(double now, double progress,
                                          const std::optional<double>& speed,
                                          const std::optional<double>& eta) const {
  return {{"type", "progress"},
          {"job_id", job_id_},
          {"model", model_id_},
          {"model_ref", model_ref_},
          {"progress", progress},
          {"downloaded_bytes", meter_.downloaded_bytes()},
          {"total_bytes", meter_.total_bytes()},
          {"speed_bytes_per_second", optional_number(speed)},
          {"eta_seconds", optional_number(eta)},
          {"current_file", optional_text(current_file_)},
          {"updated_at", now}};
}

void ProcessProgressEmitter::emit(bool force) {
  const double now = clock_();
  if (!force && now - last_emit_ < 0.08) return;
  last_emit_ = now;
  const TransferMeter::Reading reading = meter_.read(now);
  sink_(line(now, reading.progress, reading.speed, reading.eta));
}

void ProcessProgressEmitter::finalize() {
  meter_.finish();
  sink_(line(clock_(), 100.0, std::nullopt, 0.0));
}

// ---- retries ----

int parse_network_retry_attempts(const std::optional<std::string>& value) {
  const std::string text = unicode_text::strip(value.value_or(""));
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  bool negative = false;
  if (begin != end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
  // One sign at most: from_chars would take a second "-".
  if (begin == end || *begin < '0' || *begin > '9') return 5;
  long long parsed = 0;
  const auto [stop, error] = std::from_chars(begin, end, parsed);
  if (stop != end) return 5;
  if (error == std::errc::result_out_of_range) return negative ? 1 : INT_MAX;
  if (error != std::errc()) return 5;
  if (negative) parsed = -parsed;
  return static_cast<int>(std::clamp<long long>(parsed, 1, INT_MAX));
}

double parse_network_retry_base_delay(const std::optional<std::string>& value) {
  const std::string text = unicode_text::strip(value.value_or(""));
  if (text.empty() || text.find_first_of("xX") != std::string::npos) return 1.0;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return 1.0;
  // A NaN would make every wait NaN seconds long; an infinite delay is a number (each wait then
  // meets the cap).
  if (std::isnan(parsed)) return 1.0;
  return std::max(parsed, 0.1);
}

void with_network_retries(const std::string& action_label, const std::string& model_ref,
                          const std::string& current_file, const std::function<void()>& operation,
                          ChildContext& context) {
  const int max_attempts =
      parse_network_retry_attempts(context.env("ONDARA_DOWNLOAD_CONNECT_RETRIES"));
  const double base_delay =
      parse_network_retry_base_delay(context.env("ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY"));
  for (int attempt = 1;; ++attempt) {
    try {
      operation();
      return;
    } catch (const std::exception& error) {
      const std::string code = download_failure_payload(model_ref, error.what())["code"];
      const bool retryable =
          code == "model_download_network_unavailable" || code == "model_download_timeout";
      if (!retryable || attempt >= max_attempts) throw;
      const double delay = std::min(base_delay * std::pow(2.0, attempt - 1), 8.0);
      char shown[64];
      std::snprintf(shown, sizeof shown, "%.1f", delay);
      context.emit({{"type", "status"},
                    {"status", "processing"},
                    {"progress", 1.0},
                    {"current_file", current_file + " (retry " + std::to_string(attempt + 1) + "/" +
                                         std::to_string(max_attempts) + " in " + shown +
                                         "s after " + action_label + " failed)"}});
      context.sleep(delay);
    }
  }
}

// ---- filters ----

std::pair<Patterns, Patterns> download_filters_for_model(const std::string& model_id) {
  if (model_id == "kokoro") {
    return {
        std::vector<std::string>{"config.json", "kokoro-v1_0.safetensors", "voices/*.safetensors"},
        std::vector<std::string>{"samples/**", "voices/*.pt"}};
  }
  if (model_id == "voxcpm" || model_id == "omnivoice") {
    return {std::vector<std::string>{"*.json", "*.safetensors", "*.jinja"},
            std::vector<std::string>{"*.wav", "*.pth", "*.py"}};
  }
  return {std::nullopt, std::nullopt};
}

// ---- the run ----

namespace {

ordered_json status_line(const std::string& current_file) {
  return {{"type", "status"},
          {"status", "processing"},
          {"progress", 1.0},
          {"current_file", current_file}};
}

ordered_json failed_line(const ordered_json& error) {
  return {{"type", "failed"},
          {"error",
           {{"code", error.value("code", "")},
            {"message", error.value("message", "")},
            {"suggestion", error.value("suggestion", "")}}}};
}

ordered_json completed_line(const std::string& model_id, const std::string& model_ref) {
  return {
      {"type", "completed"},
      {"result",
       {{"model", model_id}, {"model_ref", model_ref}, {"path", download_local_path(model_ref)}}}};
}

// Holds the repository's lock file, so two children never write one repository at once.
UniqueFd lock_repository(const std::string& model_ref) {
  if (!hub_client::is_repo_id(model_ref)) return {};
  const fs::path locks = registry::hf_cache_dir() / ".locks";
  std::error_code error;
  fs::create_directories(locks, error);
  UniqueFd fd(::open((locks / (hub_client::repo_folder_name(model_ref) + ".lock")).c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd) {
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return fd;
}

void fetch_dependencies(const registry::RegistryEntry& entry, const std::string& job_id,
                        HubOperations& hub, ChildContext& context) {
  for (const std::string& dependency : entry.implicit_dependencies) {
    if (registry::_model_in_hf_cache(dependency)) continue;
    bool done = false;
    for (const std::string& endpoint : hf_endpoint_candidates(context.env)) {
      const std::string label = endpoint_label(endpoint);
      const std::string text = "Downloading dependency: " + dependency + " via " + label;
      context.emit(status_line(text));
      try {
        with_network_retries(
            "dependency download", dependency, text,
            [&] { download_repo_files(hub, dependency, registry::hf_cache_dir(), endpoint); },
            context);
        done = true;
        break;
      } catch (const std::exception&) {
        context.log("model_download.dep_endpoint_failed job_id=" + job_id + " model=" + entry.id +
                    " dep=" + dependency + " endpoint=" + label);
      }
    }
    if (!done) {
      OndaraErrorArgs args;
      args.code = "dependency_download_failed";
      args.message = "Could not download dependency '" + dependency + "' from any endpoint.";
      args.type = "server_error";
      args.status_code = 500;
      args.retryable = true;
      args.suggestion = "Check network access and Hugging Face connectivity, then retry.";
      throw OndaraError(std::move(args));
    }
  }
}

}  // namespace

int run_download_process(const std::string& job_id, const std::string& model_id,
                         const std::string& model_ref, ChildContext& context) {
  const registry::RegistryEntry* entry = nullptr;
  for (const registry::RegistryEntry& candidate : *context.registry) {
    if (candidate.id == model_id) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    context.emit(
        failed_line({{"code", "model_unavailable"},
                     {"message", "Model '" + model_id + "' is not registered."},
                     {"suggestion", "Call GET /v1/models and choose a registered model id."}}));
    return 1;
  }
  // Only a registered model reaches the hub cache: its lock, then the hub client's settings.
  const UniqueFd lock = lock_repository(model_ref);
  disable_hf_xet_for_explicit_downloads();
  configure_hf_download_chunk_size();
  std::optional<NetworkHubOperations> network;
  HubOperations* hub = context.hub;
  if (hub == nullptr) {
    hub = &network.emplace(hub_client::network_settings_from_environment(
        static_cast<std::size_t>(hf_download_chunk_size())));
  }
  // Named members, not a structured binding: the plan's lambda captures them.
  const std::pair<Patterns, Patterns> filters = download_filters_for_model(entry->id);
  const Patterns& allow = filters.first;
  const Patterns& ignore = filters.second;

  try {
    fetch_dependencies(*entry, job_id, *hub, context);
    ordered_json start = status_line("Preparing download plan");
    start["local_path"] = download_local_path(model_ref);
    context.emit(start);

    DownloadPlan plan;
    std::optional<std::string> selected;
    std::exception_ptr plan_error;
    for (const std::string& endpoint : hf_endpoint_candidates(context.env)) {
      const std::string label = endpoint_label(endpoint);
      const std::string text = "Preparing download plan via " + label;
      ordered_json line = status_line(text);
      line["local_path"] = download_local_path(model_ref);
      context.emit(line);
      try {
        with_network_retries(
            "download plan", model_ref, text,
            [&] { plan = collect_download_targets(*hub, model_ref, endpoint, allow, ignore); },
            context);
        selected = endpoint;
        break;
      } catch (const std::exception& error) {
        plan_error = std::current_exception();
        context.log("model_download.plan_failed job_id=" + job_id + " model=" + entry->id +
                    " model_ref=" + model_ref + " endpoint=" + label + " error=" + error.what());
      }
    }
    if (!selected && plan_error) std::rethrow_exception(plan_error);
    if (plan.targets.empty()) {
      if (plan.commit_hash) {
        hub->finish_snapshot(model_ref, *plan.commit_hash, registry::hf_cache_dir());
      }
      context.emit(completed_line(entry->id, model_ref));
      return 0;
    }
    ordered_json metadata = status_line("Checking repository metadata");
    metadata["local_path"] = download_local_path(model_ref);
    metadata["total_bytes"] = plan.total_bytes;
    context.emit(metadata);
    std::optional<std::string> revision;
    with_network_retries(
        "repository metadata lookup", model_ref, "Checking repository metadata",
        [&] { revision = resolve_repo_revision(*hub, model_ref, *selected, plan.commit_hash); },
        context);
    // Only another HubOperations gets here: the linked hub client's listings always name a commit.
    if (!revision) throw hub_client::HubError("the hub named no commit for " + model_ref);

    ProcessProgressEmitter emitter(entry->id, model_ref, job_id, plan.total_bytes, context.emit,
                                   context.clock);
    const hub_client::ProgressFactory progress = make_progress_factory(emitter);
    for (const DownloadTarget& target : plan.targets) {
      emitter.set_current_file(target.filename);
      hub->download_file(model_ref, target.filename, *revision, registry::hf_cache_dir(), *selected,
                         &progress);
    }
    hub->finish_snapshot(model_ref, *revision, registry::hf_cache_dir());
    emitter.finalize();
    context.emit(completed_line(entry->id, model_ref));
    return 0;
  } catch (const OndaraError& error) {
    context.emit(failed_line({{"code", error.code()},
                              {"message", error.message()},
                              {"suggestion", error.suggestion()}}));
    return 1;
  } catch (const std::exception& error) {
    context.emit(failed_line(download_failure_payload(model_ref, error.what())));
    return 1;
  }
}

namespace {

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "usage: _download_child --job-id JOB_ID --model-id MODEL_ID --model-ref MODEL_REF\n"
               "_download_child: error: %s\n",
               problem.c_str());
  return 2;
}

void stderr_warning(const std::string& line) {
  std::fprintf(stderr, "WARNING ondara.sidecar.downloads.worker: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int download_child_main(const std::vector<std::string>& argv) {
  std::optional<std::string> job_id, model_id, model_ref;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::string name = argv[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('=');
        equals != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    std::optional<std::string>* slot = name == "--job-id"      ? &job_id
                                       : name == "--model-id"  ? &model_id
                                       : name == "--model-ref" ? &model_ref
                                                               : nullptr;
    if (slot == nullptr) return usage("unrecognized arguments: " + argv[i]);
    if (!value) {
      if (i + 1 >= argv.size()) return usage("argument " + name + ": expected one argument");
      value = argv[++i];
    }
    *slot = value;
  }
  if (!job_id || !model_id || !model_ref) {
    return usage("the following arguments are required: --job-id, --model-id, --model-ref");
  }
  ChildContext context;
  context.sleep = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  context.log = stderr_warning;
  return run_download_process(*job_id, *model_id, *model_ref, context);
}

}  // namespace ondara::sidecar::model_downloads
