#pragma once
// The download child: one process, one model download. It fetches the model's implicit
// dependencies, plans the repository over the hub endpoints with network retries, downloads the
// planned files and reports everything as JSON lines on standard output, the last one
// "completed" or "failed".

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/model_downloads/worker.hpp"
#include "ondara_sidecar/models/registry.hpp"

namespace ondara::sidecar::model_downloads {

// The one writer of an output line: the JSON text with ", " and ": ", non-ASCII as \u escapes,
// a line feed, one write to standard output.
void emit_line(const nlohmann::ordered_json& payload);
std::string line_text(const nlohmann::ordered_json& payload);

using LineSink = std::function<void(const nlohmann::ordered_json&)>;

// The child's control: never cancels, never waits.
class ProcessDownloadControl : public ProgressControl {
 public:
  void check_cancelled() override {}
  void wait_if_paused() override {}
};

// The progress sink of the child: throttled "progress" lines (0.08 s), capped at 99.5 until
// finalize writes 100.0.
class ProcessProgressEmitter : public DownloadProgress {
 public:
  ProcessProgressEmitter(std::string model_id, std::string model_ref, std::string job_id,
                         std::int64_t total_bytes, LineSink sink, WallClock clock = wall_seconds);

  ProgressControl& control() override { return control_; }
  void set_current_file(const std::optional<std::string>& current_file) override;
  void add_initial(std::int64_t initial) override;
  void add_progress(std::int64_t amount) override;
  void emit(bool force);
  void finalize();

 private:
  nlohmann::ordered_json line(double now, double progress, const std::optional<double>& speed,
                              const std::optional<double>& eta) const;

  std::string model_id_, model_ref_, job_id_;
  LineSink sink_;
  WallClock clock_;
  ProcessDownloadControl control_;
  TransferMeter meter_;
  std::optional<std::string> current_file_;
  double last_emit_ = 0.0;
};

// ---- network retries ----

// ONDARA_DOWNLOAD_CONNECT_RETRIES: a whole number (at least 1), else 5.
int parse_network_retry_attempts(const std::optional<std::string>& value);
// ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY: a finite decimal number (at least 0.1), else 1.0.
double parse_network_retry_base_delay(const std::optional<std::string>& value);

// What one run needs from outside: the registry, the hub, the line sink, the sleep, the clock
// and the log, so that a test can stand in for each.
struct ChildContext {
  const std::vector<registry::RegistryEntry>* registry = &registry::REGISTRY;
  HubOperations* hub = nullptr;  // null: the network hub, built once the run knows its model
  LineSink emit = emit_line;
  std::function<void(double seconds)> sleep;
  WallClock clock = wall_seconds;
  std::function<void(const std::string&)> log;  // warning lines
  EnvironmentReader env = process_environment();
};

// Runs `operation`, retrying a time-out or an unreachable hub with doubling waits (capped at
// 8 s), each announced as a status line; the last failure passes on unchanged.
void with_network_retries(const std::string& action_label, const std::string& model_ref,
                          const std::string& current_file, const std::function<void()>& operation,
                          ChildContext& context);

// ---- filters ----

using Patterns = std::optional<std::vector<std::string>>;
std::pair<Patterns, Patterns> download_filters_for_model(const std::string& model_id);

// ---- the run ----

// 0 after a completed line, 1 after a failed one. A model id the registry does not know gets its
// failed line before anything else: no repository lock, no hub settings, no hub client. A known
// one holds the repository's lock file for the whole run and configures the hub client (the xet
// switch, then the chunk size the network hub is built with) before its first step.
int run_download_process(const std::string& job_id, const std::string& model_id,
                         const std::string& model_ref, ChildContext& context);

// The worker's main: argv[0] the module name, then "--job-id", "--model-id", "--model-ref"
// (each "--x value" or "--x=value"). A rejected command line: usage on standard error, 2.
int download_child_main(const std::vector<std::string>& argv);

}  // namespace ondara::sidecar::model_downloads
