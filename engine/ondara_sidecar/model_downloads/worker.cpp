/*
 * Lists a model repository's files on a hub, fetches the ones still needed and turns the bytes
 * that arrive into spaced progress states and log lines. download_repo_files drives a run: it
 * plans the files, settles the commit, then fetches file by file and finishes the snapshot. While
 * a file is fetched, TrackingBar passes its byte counts to the progress sink, where the aggregator
 * feeds a TransferMeter under a mutex and publishes a copy of the result. Cancel and pause are
 * cooperative, checked between the steps and at each bar update. The remaining functions read
 * endpoints and chunk size from the environment, classify failure texts and measure folders.
 */
#include "ondara_sidecar/model_downloads/worker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::model_downloads {
namespace fs = std::filesystem;

namespace {

// The search is case-sensitive, so phrases must be written in lower case to match the lowered text
// that download_failure_payload passes in.
bool contains_any(const std::string& text, std::initializer_list<const char*> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const char* phrase) { return text.find(phrase) != std::string::npos; });
}

// Worker log lines go to standard error (the engine forwards them into its log).
void worker_log(const std::string& line) {
  std::fprintf(stderr, "INFO ondara.sidecar.downloads: %s\n", line.c_str());
  std::fflush(stderr);
}

// Each one-time setup pairs an atomic flag with a mutex: the flag gives later callers a return
// without locking, and the mutex makes callers that arrive during the setup wait until it has
// finished.
std::atomic<bool> g_xet_disabled{false};
std::mutex g_xet_lock;
std::atomic<bool> g_chunk_configured{false};
std::mutex g_chunk_lock;
// Holds the default until configure_hf_download_chunk_size has run, so hf_download_chunk_size
// answers with a usable size even before that.
std::atomic<std::int64_t> g_chunk_size{DEFAULT_HF_DOWNLOAD_CHUNK_SIZE};

}  // namespace

// The failure text only selects the case and is never copied into the payload; clients see the
// fixed texts and the model reference. The cases are tried in order, so "Dry run cannot be
// performed: timed out" is reported as model_download_network_unavailable, not as a timeout.
nlohmann::ordered_json download_failure_payload(const std::string& model_ref,
                                                const std::string& failure_text) {
  std::string raw = unicode_text::strip(failure_text);
  const std::string failed_message = "Could not download '" + model_ref + "'.";
  if (raw.empty()) raw = failed_message;
  const std::string normalized = support::ascii_lower(raw);
  if (contains_any(normalized, {"dry run cannot be performed", "repository cannot be accessed"})) {
    return {{"code", "model_download_network_unavailable"},
            {"message", "Could not reach Hugging Face for '" + model_ref + "'."},
            {"suggestion",
             "Check network access, proxy settings, or Hugging Face authentication, then retry."}};
  }
  // "connecttimeout" is listed on its own because an error name written as one word does not
  // contain "timed out".
  if (contains_any(normalized, {"connecttimeout", "operation timed out", "timed out"})) {
    return {{"code", "model_download_timeout"},
            {"message", "Timed out while contacting Hugging Face for '" + model_ref + "'."},
            {"suggestion",
             "Check network access or retry later. If you use a proxy, confirm the sidecar "
             "inherits it."}};
  }
  return {{"code", "model_download_failed"},
          {"message", failed_message},
          {"suggestion",
           "Check network access, Hugging Face cache permissions, and available disk space."}};
}

// Accepts surrounding blanks and one leading plus, and otherwise requires the whole text to be a
// number. " +65536 " gives 65536; "64k", an empty text and a number too large for 64 bits give the
// default; "1" and "-5" are valid numbers and are raised to 16384.
std::int64_t parse_hf_download_chunk_size(const std::optional<std::string>& value) {
  const std::string text =
      unicode_text::strip(value.value_or(std::to_string(DEFAULT_HF_DOWNLOAD_CHUNK_SIZE)));
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars does not accept a leading plus, so it is stepped over by hand.
  if (begin != end && *begin == '+') ++begin;
  // One sign at most: from_chars would take a "-" after the "+".
  if (text.size() > 0 && text.front() == '+' && begin != end && *begin == '-') {
    return DEFAULT_HF_DOWNLOAD_CHUNK_SIZE;
  }
  std::int64_t parsed = 0;
  const auto [stop, error] = std::from_chars(begin, end, parsed);
  // stop != end rejects trailing characters: for "64k" from_chars succeeds with 64 but stops at
  // the "k".
  if (begin == end || error != std::errc() || stop != end) return DEFAULT_HF_DOWNLOAD_CHUNK_SIZE;
  // Only the lower end is bounded; a large configured value is used as it stands.
  return std::max<std::int64_t>(parsed, 16384);
}

std::int64_t configured_hf_download_chunk_size() {
  const char* raw = std::getenv("ONDARA_HF_DOWNLOAD_CHUNK_SIZE");
  return parse_hf_download_chunk_size(raw ? std::optional<std::string>(raw) : std::nullopt);
}

// Sets the variable for the whole process and replaces a value that was already there.
void disable_hf_xet_for_explicit_downloads() {
  if (g_xet_disabled.load()) return;
  std::lock_guard guard(g_xet_lock);
  if (g_xet_disabled.load()) return;
  ::setenv("HF_HUB_DISABLE_XET", "1", 1);
  // Set only after setenv, so a caller that returns early on the flag finds the variable already
  // in place.
  g_xet_disabled.store(true);
  worker_log("model_download.xet_disabled_for_explicit_downloads");
}

// The environment is read once per process; a change of the variable after the first call has no
// effect.
void configure_hf_download_chunk_size() {
  if (g_chunk_configured.load()) return;
  std::lock_guard guard(g_chunk_lock);
  if (g_chunk_configured.load()) return;
  const std::int64_t size = configured_hf_download_chunk_size();
  // The size is stored before the flag, so a thread that sees the flag set also reads the
  // configured size and not the default.
  g_chunk_size.store(size);
  g_chunk_configured.store(true);
  worker_log("model_download.chunk_size_configured bytes=" + std::to_string(size));
}

std::int64_t hf_download_chunk_size() { return g_chunk_size.load(); }

// Nothing raises this today: the hub client is linked in and cannot be missing. It is kept so the
// code and texts clients may know for that failure stay defined in one place.
void raise_download_dependency_missing() {
  OndaraErrorArgs args;
  args.code = "download_dependency_missing";
  args.message = "Model download support is not installed in the Ondara sidecar.";
  args.type = "server_error";
  args.status_code = 500;
  args.suggestion =
      "Install the sidecar dependencies with Hugging Face download support, then retry.";
  throw OndaraError(std::move(args));
}

// The result is never empty: a value that is blank or consists only of slashes falls through to
// the built-in endpoint. Trailing slashes are cut so that hf_endpoint_candidates can compare
// endpoints as plain strings.
std::string official_hf_endpoint() {
  const char* raw = std::getenv("ONDARA_HF_OFFICIAL_ENDPOINT");
  if (raw != nullptr) {
    std::string value = unicode_text::strip(raw);
    while (!value.empty() && value.back() == '/') value.pop_back();
    if (!value.empty()) return value;
  }
  return "https://huggingface.co";
}

// The reader copies each value into a string, so a result does not depend on the storage getenv
// points to.
EnvironmentReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
}

// The second variable is consulted only when the first is unset or empty. A value made of slashes
// alone comes back as a present but empty string, which hf_endpoint_candidates filters out.
std::optional<std::string> preferred_hf_endpoint(const EnvironmentReader& env) {
  std::optional<std::string> value = env("HF_ENDPOINT");
  if (!value || value->empty()) value = env("HUGGINGFACE_HUB_ENDPOINT");
  if (!value || unicode_text::strip(*value).empty()) return std::nullopt;
  std::string result = unicode_text::strip(*value);
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

// Gives one or two endpoints in the order to try, never none: the configured one first, then the
// official one unless both are equal. The official endpoint comes from the process environment
// even when `env` is another reader.
std::vector<std::string> hf_endpoint_candidates(const EnvironmentReader& env) {
  const std::optional<std::string> preferred = preferred_hf_endpoint(env);
  const std::string official = official_hf_endpoint();
  std::vector<std::string> candidates;
  if (preferred && !preferred->empty()) candidates.push_back(*preferred);
  if (!preferred || *preferred != official) candidates.push_back(official);
  return candidates;
}

std::string endpoint_label(const std::optional<std::string>& endpoint) {
  return endpoint && !endpoint->empty() ? *endpoint : official_hf_endpoint();
}

// ---- progress bars ----

namespace {

// Both entry points check for cancel and pause before they touch the sink, so a check that throws
// leaves the bytes of that call uncounted. The wait happens on the thread that reports the bytes,
// which is how a pause holds up the transfer itself.
class TrackingBar : public hub_client::ProgressBar {
 public:
  TrackingBar(DownloadProgress& sink, std::int64_t initial, const std::string& desc) : sink_(sink) {
    sink_.control().check_cancelled();
    sink_.control().wait_if_paused();
    // The file is named before its initial bytes are added, so those bytes are not reported under
    // the previous file.
    sink_.set_current_file(desc);
    sink_.add_initial(initial);
  }
  void update(std::int64_t bytes) override {
    sink_.control().check_cancelled();
    sink_.control().wait_if_paused();
    sink_.add_progress(bytes);
  }

 private:
  DownloadProgress& sink_;
};

}  // namespace

// The factory and its bars hold a plain reference to the sink, which must outlive them all.
hub_client::ProgressFactory make_progress_factory(DownloadProgress& sink) {
  return [&sink](std::int64_t initial, const std::string& desc) {
    return std::make_unique<TrackingBar>(sink, initial, desc);
  };
}

// Wall time can be set back while a download runs; TransferMeter::read therefore puts a floor
// under the elapsed time.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- transfer meter ----

TransferMeter::TransferMeter(std::int64_t total_bytes, double now)
    : total_bytes_(std::max<std::int64_t>(total_bytes, 1)), speed_sample_at_(now) {}

// Clamped to the total because the plan counts a file of unknown size as 0, so more bytes can
// arrive than were planned. With 90 of 100 counted, adding 20 gives 100.
void TransferMeter::add(std::int64_t amount) {
  downloaded_bytes_ = std::min(downloaded_bytes_ + amount, total_bytes_);
}

// Bytes already on disk count towards progress but not towards speed, so the speed sample restarts
// after them. If 600 of 1000 bytes are present and 100 more arrive in one second, the speed is 100
// bytes per second, not 700.
void TransferMeter::add_initial(std::int64_t initial, double now) {
  add(initial);
  speed_sample_at_ = now;
  speed_sample_bytes_ = downloaded_bytes_;
  smoothed_speed_.reset();
}

// Not a pure read: each call that finds new bytes takes a speed sample and moves the sample point.
// Progress stops at 99.5 so that only finalize reports 100, and the constructor keeps the total at
// 1 or more, so the division is defined.
TransferMeter::Reading TransferMeter::read(double now) {
  Reading reading;
  reading.progress = std::min(
      static_cast<double>(downloaded_bytes_) / static_cast<double>(total_bytes_) * 100.0, 99.5);
  // The floor of one millisecond prevents a division by zero, or a negative speed, when two
  // samples share a time or the clock went back.
  const double elapsed = std::max(now - speed_sample_at_, 0.001);
  const std::int64_t delta = std::max<std::int64_t>(downloaded_bytes_ - speed_sample_bytes_, 0);
  // Without new bytes the last speed stays and the sample point does not move, so the time of a
  // stall is counted in the next sample.
  if (delta > 0) {
    const double instant = static_cast<double>(delta) / elapsed;
    // The first sample is taken as it is; later ones are weighted 35 to 65 against the old value.
    // With an old speed of 100 and a sample of 300, the result is 105 + 65 = 170.
    smoothed_speed_ = smoothed_speed_ ? instant * 0.35 + *smoothed_speed_ * 0.65 : instant;
    speed_sample_at_ = now;
    speed_sample_bytes_ = downloaded_bytes_;
  }
  reading.speed = smoothed_speed_;
  const std::int64_t remaining = std::max<std::int64_t>(total_bytes_ - downloaded_bytes_, 0);
  // Until a first speed exists the time left stays absent, unless all bytes are counted, when it
  // is 0. At 170 bytes per second, 510 remaining bytes give 3 seconds.
  if (smoothed_speed_ && *smoothed_speed_ != 0 && remaining > 0) {
    reading.eta = static_cast<double>(remaining) / *smoothed_speed_;
  } else if (downloaded_bytes_ >= total_bytes_) {
    reading.eta = 0.0;
  }
  return reading;
}

void TransferMeter::finish() {
  downloaded_bytes_ = total_bytes_;
  smoothed_speed_.reset();
}

// ---- aggregator ----

DownloadProgressAggregator::DownloadProgressAggregator(std::string model_id, std::string model_ref,
                                                       std::string job_id, std::int64_t total_bytes,
                                                       ProgressControl& control, Publish publish,
                                                       Log log, WallClock clock)
    : model_id_(std::move(model_id)),
      model_ref_(std::move(model_ref)),
      job_id_(std::move(job_id)),
      control_(control),
      publish_(std::move(publish)),
      log_(std::move(log)),
      clock_(std::move(clock)),
      meter_(total_bytes, clock_()) {}

std::int64_t DownloadProgressAggregator::downloaded_bytes() const {
  std::lock_guard guard(mutex_);
  return meter_.downloaded_bytes();
}

void DownloadProgressAggregator::add_initial(std::int64_t initial) {
  // An initial count of 0 must not reach the meter, where it would still reset the speed.
  if (initial <= 0) return;
  {
    std::lock_guard guard(mutex_);
    meter_.add_initial(initial, clock_());
  }
  // Runs after the lock scope has closed, because emit takes mutex_ itself.
  emit(true);
}

// The bytes are counted even when emit skips the publication; the next state that goes out
// includes them.
void DownloadProgressAggregator::add_progress(std::int64_t amount) {
  if (amount <= 0) return;
  {
    std::lock_guard guard(mutex_);
    meter_.add(amount);
  }
  emit(false);
}

void DownloadProgressAggregator::set_current_file(const std::optional<std::string>& current_file) {
  {
    std::lock_guard guard(mutex_);
    current_file_ = current_file;
  }
  emit(true);
}

// Unforced states go out at most about every 0.15 seconds; forced ones skip the test but still
// move the time. After a forced state at 10.00, an update at 10.10 is skipped and one at 10.16 is
// published.
void DownloadProgressAggregator::emit(bool force) {
  const double now = clock_();
  if (!force && now - last_emit_.load() < 0.15) return;
  last_emit_.store(now);
  ProgressState state;
  state.total_bytes = meter_.total_bytes();
  {
    std::lock_guard guard(mutex_);
    const TransferMeter::Reading reading = meter_.read(now);
    state.downloaded_bytes = meter_.downloaded_bytes();
    state.current_file = current_file_;
    state.progress = reading.progress;
    state.speed_bytes_per_second = reading.speed;
    state.eta_seconds = reading.eta;
  }
  // Called with the lock released and a copied state, so a slow callback holds up no other counter
  // and may itself call downloaded_bytes.
  publish_(state);
  log_progress(now, state.progress, state.downloaded_bytes, state.current_file);
}

// Log lines are spaced wider than states: 30 seconds while nothing has arrived, 10 seconds after
// that. At 99.5, the meter's cap, the interval no longer applies and each emitted state is logged.
void DownloadProgressAggregator::log_progress(double now, double progress, std::int64_t downloaded,
                                              const std::optional<std::string>& current_file) {
  const double since = now - last_log_.load();
  if (downloaded <= 0 && since < 30.0) return;
  if (downloaded > 0 && since < 10.0 && progress < 99.5) return;
  last_log_.store(now);
  // to_chars, not printf: the log field keeps its "." whatever the process's locale.
  char percent[32];
  // One byte of the buffer is held back for the terminator, which to_chars does not write.
  const auto written =
      std::to_chars(percent, percent + sizeof percent - 1, progress, std::chars_format::fixed, 2);
  *written.ptr = '\0';
  log_line(percent, downloaded, current_file);
}

// finalize calls this directly, so the closing line is written whatever the time since the last
// one. A missing file name becomes "-" to keep the field filled.
void DownloadProgressAggregator::log_line(const char* percent, std::int64_t downloaded,
                                          const std::optional<std::string>& current_file) {
  log_("model_download.progress job_id=" + job_id_ + " model=" + model_id_ + " model_ref=" +
       model_ref_ + " progress=" + percent + " downloaded_bytes=" + std::to_string(downloaded) +
       " total_bytes=" + std::to_string(meter_.total_bytes()) +
       " current_file=" + (current_file && !current_file->empty() ? *current_file : "-"));
}

// Publishes the total as downloaded without consulting the counted bytes, which can be lower, so
// call it only once the download has succeeded. The meter itself is left unchanged.
void DownloadProgressAggregator::finalize() {
  const std::int64_t total_bytes = meter_.total_bytes();
  ProgressState state;
  state.progress = 100.0;
  state.downloaded_bytes = total_bytes;
  state.total_bytes = total_bytes;
  state.eta_seconds = 0.0;
  // No current file in the state: the publisher keeps the one it has.
  std::optional<std::string> current;
  {
    std::lock_guard guard(mutex_);
    current = current_file_;
  }
  publish_(state);
  log_line("100.00", total_bytes, current);
}

// ---- hub operations over the network ----

std::vector<hub_client::PlanEntry> NetworkHubOperations::list_repo_files(
    const std::string& repo_id, const fs::path& cache_dir, const std::string& endpoint,
    const std::optional<std::vector<std::string>>& allow,
    const std::optional<std::vector<std::string>>& ignore) {
  // The listing follows "main", while download_file gets the revision from its caller, which in
  // download_repo_files is a settled commit.
  return hub_.list_repo_files(repo_id, "main", cache_dir, endpoint, allow, ignore);
}

std::optional<std::string> NetworkHubOperations::repo_sha(const std::string& repo_id,
                                                          const std::string& endpoint) {
  return hub_.repo_sha(repo_id, endpoint);
}

void NetworkHubOperations::download_file(const std::string& repo_id, const std::string& filename,
                                         const std::string& revision, const fs::path& cache_dir,
                                         const std::string& endpoint,
                                         const hub_client::ProgressFactory* progress) {
  hub_.download_file(repo_id, filename, revision, cache_dir, endpoint, progress);
}

void NetworkHubOperations::finish_snapshot(const std::string& repo_id, const std::string& commit,
                                           const fs::path& cache_dir) {
  hub_.finish_snapshot(repo_id, commit, cache_dir);
}

// ---- plan ----

DownloadPlan collect_download_targets(HubOperations& hub, const std::string& model_ref,
                                      const std::string& endpoint,
                                      const std::optional<std::vector<std::string>>& allow,
                                      const std::optional<std::vector<std::string>>& ignore) {
  DownloadPlan plan;
  for (const hub_client::PlanEntry& entry :
       hub.list_repo_files(model_ref, registry::hf_cache_dir(), endpoint, allow, ignore)) {
    // Read before the filter below, so a commit named only by an entry that needs no download is
    // still found.
    if (!plan.commit_hash && entry.commit_hash) plan.commit_hash = entry.commit_hash;
    if (!entry.will_download || entry.filename.empty()) continue;
    // A file without a known size is still fetched but adds nothing to the total. With a cached
    // file of 10 bytes, a needed one of 20 and a needed one of unknown size, the total is 20 with
    // two targets.
    const std::int64_t size = entry.file_size.value_or(0);
    plan.total_bytes += size;
    plan.targets.push_back({entry.filename, size});
  }
  return plan;
}

// The listing's commit wins over the one asked for here, so the files fetched match the plan even
// if the repository moved on in between. The hub is asked in either case, so an error from
// repo_sha ends the run even when the plan names a commit.
std::optional<std::string> resolve_repo_revision(HubOperations& hub, const std::string& repo_id,
                                                 const std::string& endpoint,
                                                 const std::optional<std::string>& commit_hash) {
  const std::optional<std::string> sha = hub.repo_sha(repo_id, endpoint);
  if (commit_hash && !commit_hash->empty()) return commit_hash;
  return sha;
}

// Files are fetched one after another in listing order, and an exception from a check or from the
// hub leaves the function at once, before finish_snapshot. A retry plans again from a new listing.
std::pair<std::vector<DownloadTarget>, std::optional<std::string>> download_repo_files(
    HubOperations& hub, const std::string& repo_id, const fs::path& cache_dir,
    const std::string& endpoint, const RepoDownloadOptions& options) {
  // Cancel is tested before the pause wait, so a job that is already canceled does not first sit
  // out a pause. Without a control this does nothing.
  const auto checkpoint = [&] {
    if (!options.control) return;
    options.control->check_cancelled();
    options.control->wait_if_paused();
  };
  checkpoint();
  const DownloadPlan plan = collect_download_targets(hub, repo_id, endpoint, options.allow_patterns,
                                                     options.ignore_patterns);
  checkpoint();
  const std::optional<std::string> revision =
      resolve_repo_revision(hub, repo_id, endpoint, plan.commit_hash);
  // Nothing to fetch needs no commit. The linked hub client always names one (a listing without a
  // valid commit is a hub error), so no revision with files to fetch comes only from another
  // HubOperations; files go only to a named commit's snapshot folder, so that fails as a hub error.
  if (!revision && plan.targets.empty()) return {plan.targets, revision};
  if (!revision) throw hub_client::HubError("the hub named no commit for " + repo_id);
  // Lives outside the loop because download_file receives a pointer to it. Without an aggregator
  // the pointer is null, and pause and cancel are then checked here only between files.
  std::optional<hub_client::ProgressFactory> progress;
  if (options.aggregator) progress = make_progress_factory(*options.aggregator);
  for (const DownloadTarget& target : plan.targets) {
    checkpoint();
    // value_or returns a temporary string; binding it to a const reference keeps it alive to the
    // end of the loop body.
    const std::string& prefix = options.current_file_prefix.value_or("");
    if (options.aggregator) options.aggregator->set_current_file(prefix + target.filename);
    hub.download_file(repo_id, target.filename, *revision, cache_dir, endpoint,
                      progress ? &*progress : nullptr);
  }
  // Reached only when no file failed, and also when a commit is known but there was nothing to
  // fetch.
  hub.finish_snapshot(repo_id, *revision, cache_dir);
  return {plan.targets, revision};
}

// Counts the bytes still to download, not the size of the repository. It lists without patterns,
// so it can exceed what a download with allow or ignore patterns fetches, and files of unknown
// size count as 0. Only one endpoint is asked; a hub error goes to the caller.
std::int64_t estimate_download_bytes(HubOperations& hub, const std::string& model_ref,
                                     const EnvironmentReader& env) {
  const std::string endpoint = preferred_hf_endpoint(env).value_or(official_hf_endpoint());
  std::int64_t total = 0;
  for (const hub_client::PlanEntry& entry : hub.list_repo_files(
           model_ref, registry::hf_cache_dir(), endpoint, std::nullopt, std::nullopt)) {
    if (entry.will_download) total += entry.file_size.value_or(0);
  }
  return total;
}

// Only builds the path; nothing is created or checked, so the folder need not exist.
std::string download_local_path(const std::string& model_ref) {
  return (registry::hf_cache_dir() / hub_client::repo_folder_name(model_ref)).string();
}

std::int64_t directory_size(const fs::path& path) {
  // Nothing at the path (or a path through a file) is 0; a path whose state cannot be read
  // (a folder above it without access) fails rather than reading as empty.
  std::error_code error;
  const fs::file_status state = fs::status(path, error);
  // Tested before `error`, because fs::status can set the error code for a missing path too.
  if (state.type() == fs::file_type::not_found) return 0;
  if (error) throw fs::filesystem_error("cannot read the folder size", path, error);
  if (!fs::is_directory(state)) return 0;
  std::int64_t total = 0;
  // An entry that cannot be read (a folder without access, one removed meanwhile) ends the walk
  // with its error; a link that leads nowhere is no regular file.
  for (fs::recursive_directory_iterator it(path), end; it != end; ++it) {
    struct stat status {};
    // stat follows links, so a link to a regular file counts with its target's size. The iterator
    // does not enter linked folders by default.
    if (::stat(it->path().c_str(), &status) != 0) {
      // Saved at once, because the lstat below can overwrite errno and the exception must carry
      // the reason stat failed.
      const int failure = errno;
      struct stat link {};
      if (::lstat(it->path().c_str(), &link) == 0 && S_ISLNK(link.st_mode)) continue;
      throw std::system_error(failure, std::generic_category(), it->path().string());
    }
    if (S_ISREG(status.st_mode)) total += static_cast<std::int64_t>(status.st_size);
  }
  return total;
}

}  // namespace ondara::sidecar::model_downloads
