/*
 * Installs a managed speech runtime by building a small environment, filling a temporary folder
 * with packages and then moving the finished layer into the live place. The first two steps run as
 * child processes, and the two *_main functions at the end do their work. For a tracked install,
 * start_install checks the request and records the job, and launch_install then takes the returned
 * id and runs install_capability on a thread. That method writes progress and the outcome to the
 * job, while install_managed_capability does the same install without a job and lets errors reach
 * its caller.
 */
#include "ondara_sidecar/runtimes/runtime_setup.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::runtime_setup {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Each text goes unchanged to the package step as one argument; that step cuts it down to the
// package name. These two lists must stay above the table below, which copies them during start-up
// in order of definition.
const std::vector<std::string> OMNIVOICE_REQUIREMENTS = {
    "omnivoice>=0.1.4,<0.2; sys_platform == 'darwin'",
    "torch==2.8.0; sys_platform == 'darwin'",
    "torchaudio==2.8.0; sys_platform == 'darwin'",
};
const std::vector<std::string> VOXCPM_REQUIREMENTS = {
    "voxcpm; sys_platform == 'darwin'",
    "torch==2.8.0; sys_platform == 'darwin'",
    "torchaudio==2.8.0; sys_platform == 'darwin'",
};
// The installable capabilities and their requirements.
const std::vector<std::pair<std::string, std::vector<std::string>>> MANAGED_RUNTIME_REQUIREMENTS = {
    {"tts-omnivoice", OMNIVOICE_REQUIREMENTS},
    {"tts-voxcpm", VOXCPM_REQUIREMENTS},
};

// The kind under which install jobs are stored. Both the search for a running install and the
// clean-up of interrupted ones filter by it, so jobs stored under another text would be missed by
// both.
constexpr const char* kTask = "runtime.install";
constexpr const char* kLogger = "ondara.sidecar.runtime_install";

// Only builds the error; the caller has to throw it.
OndaraError install_error(std::string code, std::string message, int status, bool retryable,
                          std::string suggestion) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.status_code = status;
  args.retryable = retryable;
  args.suggestion = std::move(suggestion);
  return OndaraError(std::move(args));
}

// Gives a pointer into the constant table, valid while the program runs, or null for a capability
// that cannot be installed separately. The callers use the null as their test for an unsupported
// id.
const std::vector<std::string>* requirements_of(const std::string& capability_id) {
  for (const auto& [id, requirements] : MANAGED_RUNTIME_REQUIREMENTS) {
    if (id == capability_id) return &requirements;
  }
  return nullptr;
}

// The runtime's own name in messages: the title without " Runtime".
std::string runtime_name(const runtime_features::RuntimeCapabilityDefinition& row) {
  const std::string suffix = " Runtime";
  const std::string& title = row.title;
  // The strict ">" keeps a title that is nothing but the suffix, so a message never starts with an
  // empty name. A title "Abc Runtime" gives "Abc".
  if (title.size() > suffix.size() && title.ends_with(suffix)) {
    return title.substr(0, title.size() - suffix.size());
  }
  return title;
}

// The argument vector as a list of quoted texts: ['a', 'b'].
std::string command_text(const std::vector<std::string>& command) {
  // Meant for the log only: a quote inside an argument is not escaped, so the text cannot be read
  // back as a command.
  std::string text = "[";
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (i > 0) text += ", ";
    text += "'" + command[i] + "'";
  }
  return text + "]";
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Makes the name of the temporary install folder differ from one install to the next.
std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whole seconds as an integer ("1800"), else with the milliseconds ("0.25").
std::string seconds_text(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  std::string text = std::to_string(count / 1000);
  if (count % 1000 == 0) return text;
  // Adding 1000 keeps the leading zeros, and substr drops the added digit. For 1050 ms the rest is
  // 50, which gives "1050", then "050", and without its last zero "05", so the result is "1.05".
  // The loop below ends because the rest is not zero here.
  std::string fraction = std::to_string(1000 + count % 1000).substr(1);
  while (fraction.back() == '0') fraction.pop_back();
  return text + "." + fraction;
}

// Removes `path` with everything below it through the confined remover of `root`: links are
// removed, never followed, nothing outside `root` goes, and under a root that is "/", the home
// folder or an XDG base folder (or holds one) nothing goes at all. True when nothing is left at
// `path`; otherwise `error` holds the first failure (empty for a refusal).
bool remove_tree_within(const fs::path& path, const fs::path& root, std::error_code& error) {
  error.clear();
  // Present unless it is known to be absent: a path that cannot be looked at counts as there.
  const auto present = [&path] {
    std::error_code ignored;
    // Asks about the entry itself and not a link's target, so a link that points nowhere still
    // counts as present.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
  };
  if (!present()) return true;
  if (files::is_shared_folder(root)) {
    // Said once here rather than by the remover for every entry below.
    log::get()->warn("storage.unsafe_root_refused path={}", root.string());
    return false;
  }
  std::vector<fs::path> entries;
  std::error_code status_error;
  // The link itself is examined, so a link to a folder is not listed and is removed below as a
  // single entry.
  if (fs::is_directory(fs::symlink_status(path, status_error))) {
    // Listed parents first (links to folders are not entered), removed children first.
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
      entries.push_back(it->path());
    }
    // The listing gives a, a/b, a/b/c; reversed it is a/b/c, a/b, a, so each folder is empty by
    // the time its turn comes.
    std::reverse(entries.begin(), entries.end());
  }
  // The top folder comes last, after all that was listed inside it. For a file or a link it is the
  // only entry.
  entries.push_back(path);
  files::ConfinedRemover remover({root});
  for (const fs::path& entry : entries) {
    std::error_code failure;
    // One failure does not stop the loop: the remaining entries are still tried, and the first
    // error is kept, including one from the listing above.
    if (remover.remove(entry, files::RemoveTarget::entry, &failure) == files::Removed::nothing &&
        failure && !error) {
      error = failure;
    }
  }
  // Success is judged by what is left and not by the error, which may be set even when the path is
  // gone. Callers therefore test the return value first and read the error only after a false.
  return !present();
}

// Removes the install's temporary folder however the install ends; its own errors are ignored.
class TemporaryFolder {
 public:
  TemporaryFolder(fs::path path, fs::path root) : path_(std::move(path)), root_(std::move(root)) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    // Runs during stack unwinding too, so the result is dropped and the install's own error is the
    // one that reaches the caller.
    remove_tree_within(path_, root_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

 private:
  fs::path path_;
  fs::path root_;
};

void _report_progress(const ProgressCallback& callback, double progress, const std::string& phase,
                      const fs::path& site_packages) {
  if (callback) callback(progress, phase, site_packages);
}

bool is_plain_name(const std::string& name) {
  // The name is later joined to folder paths. Refusing "..", an empty name and, below, any "/"
  // keeps the joined path one level under its folder; an absolute name would otherwise replace the
  // folder altogether.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
  });
}

fs::path package_source() {
  // A value in the environment replaces the bundled folder. Both the installing process and the
  // package step call this function, so they agree only while the child inherits the same
  // variable.
  if (const auto value = paths::env_nonblank("ONDARA_RUNTIME_PACKAGE_SOURCE")) {
    return paths::expand_user(*value);
  }
  return paths::executable_dir() / "assets" / "runtime-packages";
}

std::string message_of(const std::exception_ptr& failure) {
  // An exception_ptr cannot be read directly; throwing it again is the way to reach its text.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The code-installation policy: no install on the store build.
void _require_code_installation_allowed() {
  // An unset variable counts as an empty channel, which allows the install.
  if (paths::env("ONDARA_DISTRIBUTION_CHANNEL").value_or("") == "mas") {
    throw install_error("runtime_install_unavailable",
                        "The store build uses bundled runtime dependencies.", 403, false,
                        "Use the bundled models or update the app through the store.");
  }
}

}  // namespace

// Sorted keys make the text independent of the order in which the marker's members were added, and
// the final newline ends the file's last line.
std::string marker_text(const ordered_json& marker) {
  json_text::Options options;
  options.sort_keys = true;
  options.ensure_ascii = true;
  options.indent = 2;
  return json_text::dumps(marker, options) + "\n";
}

// ---- One install ----

RuntimeInstallManager::RuntimeInstallManager(std::chrono::milliseconds command_timeout,
                                             fs::path interpreter)
    : command_timeout_(command_timeout),
      interpreter_(interpreter.empty() ? paths::sidecar_executable() : std::move(interpreter)) {}

// The threads use this manager's members, so they must end before the members do. The wait lasts
// as long as a running install still needs; nothing here cancels it.
RuntimeInstallManager::~RuntimeInstallManager() {
  std::lock_guard guard(threads_lock_);
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

fs::path RuntimeInstallManager::_project_root() const {
  const fs::path source = package_source();
  std::error_code error;
  // With the error code passed in, a folder that cannot be examined is treated like a missing one
  // and gives the same install error.
  if (!fs::is_directory(source, error)) {
    throw install_error(
        "runtime_install_source_unavailable",
        "Ondara could not locate the bundled sidecar project needed for managed runtime "
        "installation.",
        500, false, "Rebuild or reinstall the packaged app, then retry the runtime installation.");
  }
  return source;
}

// Runs one install step and returns only if it ended in time with status 0. Any other end becomes
// a retryable install error carrying the child's own words, so the caller needs no check of its
// own.
void RuntimeInstallManager::_run_command(
    const std::vector<std::string>& command, const fs::path& cwd, const std::string& capability_id,
    const std::vector<std::pair<std::string, std::string>>& extra_env) const {
  child_process::Environment overrides = extra_env;
  overrides = child_process::with_overrides(std::move(overrides), {{"PYTHONUTF8", "1"}});
  log::get(kLogger)->info("runtime_install.command capability={} cmd={} cwd={}", capability_id,
                          command_text(command), cwd.string());
  child_process::ChildRequest request;
  request.argv = command;
  // The engine's environment as every child inherits it, with the overrides laid over it.
  request.environment =
      child_process::with_overrides(child_process::inherited_environment(), overrides);
  request.working_folder = cwd.string();
  // The engine's own standard input (the application starts the engine on /dev/null).
  request.inherit_input = true;
  // Bounded, unlike an unbounded wait: a hung package step would hold the install job (and its
  // runtime's install slot) for the life of the engine.
  request.timeout = command_timeout_;
  const child_process::ChildResult result = child_process::run(request);
  // The timeout is tested as well as the status, so a step that was stopped is not taken for a
  // success whatever status it shows.
  if (!result.timed_out && result.exit_status == 0) return;
  const auto* row = runtime_features::find_capability(capability_id);
  std::string detail;
  if (result.timed_out) {
    detail = "Command timed out after " + seconds_text(command_timeout_) + " s.";
  } else {
    // The most telling text wins: standard error, then standard output, then the bare status.
    // Output that holds only blanks is stripped to nothing and falls through to the next choice.
    detail = unicode_text::strip(result.standard_error);
    if (detail.empty()) detail = unicode_text::strip(result.standard_output);
    if (detail.empty()) {
      detail = "Command exited with status " + std::to_string(result.exit_status) + ".";
    }
  }
  // Names the runtime being installed: a VoxCPM install that failed is not reported as OmniVoice's.
  throw install_error(
      "runtime_install_command_failed",
      (row ? runtime_name(*row) : capability_id) + " runtime installation failed: " + detail, 500,
      true, "Check network access and Python package installation logs, then retry.");
}

// Does the whole install on the calling thread and throws on failure. The policy, the capability
// and the package source are checked before anything is written, and the live layer is touched
// only after the new one is complete.
ordered_json RuntimeInstallManager::install_capability_sync(const std::string& capability_id,
                                                            const ProgressCallback& callback) {
  _require_code_installation_allowed();
  const std::vector<std::string>* requirements = requirements_of(capability_id);
  if (requirements == nullptr) {
    throw install_error(
        "runtime_capability_no_install",
        "Runtime capability '" + capability_id + "' does not support separate installation.", 400,
        false,
        "Only managed speech runtimes are installed separately. All other "
        "runtimes are bundled.");
  }
  const auto* row = runtime_features::find_capability(capability_id);
  const fs::path cwd = _project_root();
  const fs::path live_root = runtime_features::managed_capability_root(capability_id);
  const fs::path live_site_packages =
      runtime_features::managed_capability_site_packages(capability_id);
  const fs::path live_marker = runtime_features::managed_capability_marker_path(capability_id);
  const fs::path runtime_root = live_root.parent_path();
  // The work folder is a sibling of the live layer, so moving the result is a rename inside one
  // parent folder. For "tts-voxcpm" the name is ".install-tts-voxcpm-" followed by the time in
  // milliseconds.
  const fs::path temp_root =
      runtime_root / (".install-" + capability_id + "-" + std::to_string(now_millis()));
  const fs::path bootstrap_venv = temp_root / ".bootstrap-venv";
  const fs::path bootstrap_python = bootstrap_venv / "bin" / "python";
  const fs::path staging_site_packages = temp_root / "site-packages";
  const fs::path rebuild_root = temp_root / "live";

  // Declared before the folder is created, so a creation that fails halfway is cleaned up too.
  // After a successful move only what was not moved, such as the bootstrap environment, is left
  // for it to remove.
  TemporaryFolder temporary(temp_root, runtime_root);
  // The live path is reported from the first step on, although nothing of this install is there
  // until the final rename.
  _report_progress(callback, 5.0, "preparing", live_site_packages);
  fs::create_directories(temp_root);
  _run_command({interpreter_.string(), "--create-bootstrap-environment", bootstrap_venv.string()},
               cwd, capability_id, {});
  std::error_code bootstrap_error;
  // This check follows the link that the first step creates, so a link whose target is missing
  // fails here and not later as an unclear command error.
  if (!fs::is_regular_file(bootstrap_python, bootstrap_error)) {
    throw install_error(
        "runtime_install_bootstrap_missing",
        "Ondara could not create a bootstrap Python environment for " + row->title + ".", 500, true,
        "Retry the runtime installation. If it keeps failing, rebuild the packaged app.");
  }
  _report_progress(callback, 20.0, "installing_runtime:" + capability_id, live_site_packages);
  // The argument order is free except that the folder must follow "--target" directly; whatever is
  // left over is read as a requirement by install_runtime_packages_main.
  std::vector<std::string> command = {bootstrap_python.string(), "--install-runtime-packages",
                                      "--upgrade", "--target", staging_site_packages.string()};
  command.insert(command.end(), requirements->begin(), requirements->end());
  _run_command(command, cwd, capability_id, {{"PIP_DISABLE_PIP_VERSION_CHECK", "1"}});

  // The marker names the live folder and not the temporary one, because it is written before the
  // move and read after it.
  ordered_json marker = {{"capability_id", capability_id},
                         {"dependency_group", row->dependency_group.value_or("")},
                         {"installed_at", now_seconds()},
                         {"python_executable", interpreter_.string()},
                         {"site_packages_path", live_site_packages.string()}};
  fs::create_directories(rebuild_root);
  // Packages and marker are gathered under one folder so that a single rename can later bring both
  // into place together.
  fs::rename(staging_site_packages, rebuild_root / "site-packages");
  files::atomic_write(rebuild_root / "install.json", marker_text(marker));
  _report_progress(callback, 90.0, "activating_runtime", live_site_packages);

  // A link at the layer's place goes itself, never what it points to; a layer the remover may
  // not take (a runtime folder such as the home folder) ends the install and stays.
  if (std::error_code error; !remove_tree_within(live_root, runtime_root, error)) {
    // A refusal by the remover leaves the error empty, so a "not permitted" code stands in for it
    // and the exception does not report success as its cause.
    throw fs::filesystem_error(
        "cannot remove the earlier runtime layer", live_root,
        error ? error : std::make_error_code(std::errc::operation_not_permitted));
  }
  fs::create_directories(runtime_root);
  // The earlier layer has to be gone by now, since a rename cannot replace a folder that still has
  // content. The new layer appears complete in one step, so no half-copied packages are seen at
  // the live place.
  fs::rename(rebuild_root, live_root);
  // Comes after the rename, when the layer is in place. If it throws, the install is reported as
  // failed although the new layer stays on disk.
  const std::vector<std::string> activated =
      runtime_features::activate_runtime_capability_paths({capability_id});
  _report_progress(callback, 100.0, "completed", live_site_packages);
  return {{"capability_id", capability_id},
          {"phase", "completed"},
          {"site_packages_path", live_site_packages.string()},
          {"marker_path", live_marker.string()},
          {"activated_paths", activated}};
}

// ---- Jobs ----

void RuntimeInstallManager::reconcile_interrupted_jobs() {
  // The lock is held for the whole pass, so a second caller waits until the old jobs are settled
  // and then finds the flag set.
  std::lock_guard guard(reconcile_lock_);
  if (interrupted_jobs_reconciled_) return;
  jobs::JobManager& manager = jobs::default_job_manager();
  const auto stale = manager.list_jobs(
      std::set<std::string>{kTask},
      std::set<std::string>{jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING});
  for (const jobs::Job& job : stale) {
    // Members already stored, such as the capability id, are kept and only the phase is replaced.
    // A result that is no object is swapped for an empty one, since a member cannot be set on it.
    ordered_json result = job.result.is_object() ? job.result : ordered_json::object();
    result["phase"] = "interrupted";
    jobs::JobChange change;
    change.status = jobs::JobStatus::FAILED;
    change.result = std::move(result);
    change.error = ordered_json{
        {"code", "runtime_install_interrupted"},
        {"message", "Ondara was closed before this runtime installation finished."},
        {"suggestion", "Retry the runtime installation after the vezuv evezir is running again."}};
    manager.update_job(job.id, change);
  }
  // Set only after every job was updated, so a pass that throws is repeated by the next call. The
  // flag belongs to this manager: a second manager starting jobs would mark the running installs
  // of the first as interrupted.
  interrupted_jobs_reconciled_ = true;
}

// Checks the request and records a job already marked as processing, but starts no work. The
// caller passes the returned id to launch_install; until then the job stands in the way of another
// install of the same capability.
std::string RuntimeInstallManager::start_install(const std::string& capability_id) {
  _require_code_installation_allowed();
  // Must come before this call's own job is created, because the pass takes every queued or
  // processing install for a leftover of an earlier run.
  reconcile_interrupted_jobs();
  if (requirements_of(capability_id) == nullptr) {
    throw install_error(
        "runtime_capability_unknown",
        "Runtime capability '" + capability_id + "' is not supported for managed installation.",
        404, false, "Only managed speech runtimes can be installed on demand in this build.");
  }
  if (unicode_text::strip(paths::env("ONDARA_ENABLE_RESERVED_RUNTIMES").value_or("")) != "1") {
    throw install_error("runtime_capability_reserved",
                        "Official runtime installation is reserved and disabled in this build.",
                        409, false,
                        "Current models use the bundled MLX runtime; download their MLX weights.");
  }
  const auto* row = runtime_features::find_capability(capability_id);
  if (runtime_features::runtime_capability_is_installed(capability_id)) {
    throw install_error("runtime_capability_already_installed",
                        row->title + " is already installed.", 409, false,
                        "Use the model directly; no additional runtime installation is required.");
  }
  jobs::JobManager& manager = jobs::default_job_manager();
  // Two installs of one capability would work on one live layer: the second is refused.
  std::lock_guard guard(start_lock_);
  // Searching and creating happen under one lock. Without it two calls could both find no running
  // job and both create one.
  for (const jobs::Job& job : manager.list_jobs(
           std::set<std::string>{kTask},
           std::set<std::string>{jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING})) {
    if (job.result.is_object() && job.result.value("capability_id", "") == capability_id) {
      OndaraError error =
          install_error("runtime_install_in_progress", row->title + " is already being installed.",
                        409, true, "Wait for the running installation to finish.");
      throw error;
    }
  }
  const jobs::Job job = manager.create_job(kTask);
  jobs::JobChange change;
  change.status = jobs::JobStatus::PROCESSING;
  change.progress = 0.0;
  // The capability id has to be stored before the lock is released, because the search above
  // recognises a running install by it.
  change.result =
      ordered_json{{"capability_id", capability_id}, {"download_policy", "prompt_on_first_use"}};
  manager.update_job(job.id, change);
  return job.id;
}

// Turns the outcome of the install into a job update: progress goes in while it runs, then exactly
// one final change for success, a known error or any other exception.
void RuntimeInstallManager::install_capability(const std::string& capability_id,
                                               const std::string& job_id) {
  jobs::JobManager& manager = jobs::default_job_manager();
  const ProgressCallback reporter = [&](double progress, const std::string& phase,
                                        const fs::path& site_packages) {
    jobs::JobChange change;
    change.progress = progress;
    // Each progress result repeats the capability id, so start_install can still match the job
    // after its result has been updated.
    change.result = ordered_json{{"capability_id", capability_id},
                                 {"phase", phase},
                                 {"site_packages_path", site_packages.string()}};
    manager.update_job(job_id, change);
  };
  jobs::JobChange outcome;
  try {
    ordered_json result = install_capability_sync(capability_id, reporter);
    outcome.status = jobs::JobStatus::COMPLETED;
    outcome.progress = 100.0;
    outcome.result = std::move(result);
  } catch (const OndaraError& error) {
    // An error of this type was worded for the user, so its code, message and suggestion go into
    // the job as they are.
    outcome.status = jobs::JobStatus::FAILED;
    outcome.error = ordered_json{
        {"code", error.code()}, {"message", error.message()}, {"suggestion", error.suggestion()}};
  } catch (...) {
    const std::string text = message_of(std::current_exception());
    log::get(kLogger)->error("runtime_install.failed capability={}\n{}", capability_id, text);
    // The raw text (paths, library errors) goes to the log only, never into the stored job.
    outcome.status = jobs::JobStatus::FAILED;
    outcome.error =
        ordered_json{{"code", "runtime_install_failed"},
                     {"message", "The runtime installation failed unexpectedly."},
                     {"suggestion", "Check runtime install logs and network access, then retry."}};
  }
  manager.update_job(job_id, outcome);
}

void RuntimeInstallManager::launch_install(const std::string& capability_id,
                                           const std::string& job_id) {
  // Guards the list only while a thread is added or dropped. The install itself runs outside the
  // lock, so launches for different capabilities can overlap.
  std::lock_guard guard(threads_lock_);
  // Finished threads are joined and dropped at each launch, which keeps the list from growing with
  // every install. Running ones stay in it for the destructor.
  threads_.remove_if([](threads::NamedThread& thread) {
    if (thread.alive()) return false;
    if (thread.joinable()) thread.join();
    return true;
  });
  // The two texts are captured by value because the thread outlives this call and the caller's
  // strings.
  threads_.emplace_back("ondara-rtinst", [this, capability_id, job_id] {
    install_capability(capability_id, job_id);
  });
}

RuntimeInstallManager& default_runtime_install_manager() {
  // Built on first use, and by the language's rules only once even when several threads ask
  // together. Its destructor waits for install threads when the program ends.
  static RuntimeInstallManager manager;
  return manager;
}

// Uses a manager of its own for one direct install: no job is recorded, old jobs are not
// reconciled, and the search for a running install in start_install does not see it.
ordered_json install_managed_capability(const std::string& capability_id,
                                        const ProgressCallback& progress_callback) {
  RuntimeInstallManager manager;
  return manager.install_capability_sync(capability_id, progress_callback);
}

ordered_json install_managed_dependency_group(const std::string& dependency_group,
                                              const ProgressCallback& progress_callback) {
  // The group is mapped first; the installation policy is checked by the install itself.
  const std::string capability_id =
      runtime_features::managed_runtime_capability_id_for_dependency_group(dependency_group);
  // Catches a group whose capability is not in the requirements table, so the message can name the
  // group the caller asked for and not a capability id.
  if (requirements_of(capability_id) == nullptr) {
    throw install_error(
        "runtime_capability_no_install",
        "Dependency group '" + dependency_group + "' does not support managed installation.", 400,
        false,
        "Only managed speech runtimes are installed on demand. All other runtimes "
        "must be bundled.");
  }
  return install_managed_capability(capability_id, progress_callback);
}

// ---- The steps' own processes ----

int create_bootstrap_environment_main(const std::vector<std::string>& arguments) {
  // Wrong usage ends with 2 and a failed creation with 1. The message goes to standard error,
  // which _run_command prefers as the detail of its own error.
  if (arguments.size() != 1) {
    std::fprintf(stderr, "ERROR: one environment folder is needed\n");
    return 2;
  }
  // Only the "bin" folder and one link are made. A "python" already there makes the link creation
  // fail, so the step expects a fresh folder.
  const fs::path bin = fs::path(arguments[0]) / "bin";
  std::error_code error;
  fs::create_directories(bin, error);
  // The environment's interpreter is this executable, which then runs the package step.
  if (!error) fs::create_symlink(paths::sidecar_executable(), bin / "python", error);
  if (error) {
    std::fprintf(stderr, "ERROR: Could not create the environment: %s\n", error.message().c_str());
    return 1;
  }
  return 0;
}

PackageManifest parse_package_manifest(std::string_view text) {
  // With exceptions turned off, broken JSON comes back as a discarded value, and the test below
  // reports it with the same message as JSON that is no object.
  const ordered_json manifest = ordered_json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    throw std::invalid_argument("the package manifest is not a JSON object");
  }
  const auto name = manifest.find("name");
  const auto version = manifest.find("version");
  if (name == manifest.end() || !name->is_string() || version == manifest.end() ||
      !version->is_string()) {
    throw std::invalid_argument("the package manifest lacks a text name or version");
  }
  PackageManifest parsed{name->get<std::string>(), version->get<std::string>(), 0};
  if (const auto delay = manifest.find("install_delay_ms"); delay != manifest.end()) {
    // An unsigned value above the int64_t range turns negative in the conversion and is refused
    // too: 2^64 - 1 reads as -1. A number with a fraction or an exponent is no integer here and
    // fails the first test.
    if (!delay->is_number_integer() || delay->get<std::int64_t>() < 0) {
      throw std::invalid_argument("install_delay_ms is not a non-negative integer");
    }
    parsed.install_delay_ms = delay->get<std::int64_t>();
  }
  if (const auto required = manifest.find("requires"); required != manifest.end()) {
    if (!required->is_array()) throw std::invalid_argument("requires is not a list");
    // The texts are stored as written, bounds included; install_runtime_packages_main reduces each
    // to a name when its turn comes.
    for (const auto& name : *required) {
      if (!name.is_string()) throw std::invalid_argument("requires holds a non-text");
      parsed.requires_packages.push_back(name.get<std::string>());
    }
  }
  return parsed;
}

std::string requirement_name(std::string_view requirement) {
  // Cuts at the first character that cannot belong to the name, so "omnivoice>=0.1.4,<0.2; ..."
  // gives "omnivoice" and "voxcpm; ..." gives "voxcpm". With none of them the whole text is the
  // name; with a leading blank the name is empty, which is_plain_name refuses.
  const std::size_t end = requirement.find_first_of("<>=!~ \t;[");
  return std::string(requirement.substr(0, end));
}

int install_runtime_packages_main(const std::vector<std::string>& arguments) {
  std::optional<fs::path> target;
  std::vector<std::string> requirements;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Accepted without effect, because each package's folder under the target is replaced in any
    // case.
    if (arguments[i] == "--upgrade") continue;
    // A "--target" at the very end has no folder to take, so it falls through to the test for
    // unknown options and ends with 2. If the option is repeated, the last folder counts.
    if (arguments[i] == "--target" && i + 1 < arguments.size()) {
      target = arguments[++i];
      continue;
    }
    if (arguments[i].starts_with("-")) {
      std::fprintf(stderr, "ERROR: unknown option %s\n", arguments[i].c_str());
      return 2;
    }
    requirements.push_back(arguments[i]);
  }
  if (!target || requirements.empty()) {
    std::fprintf(stderr, "ERROR: a --target folder and at least one requirement are needed\n");
    return 2;
  }
  const fs::path source = package_source();
  std::vector<PackageManifest> packages;
  // The named packages, then what their manifests require, each once.
  std::vector<std::string> wanted;
  for (const std::string& requirement : requirements) wanted.push_back(requirement);
  const auto listed = [&](const std::string& name) {
    return std::any_of(packages.begin(), packages.end(),
                       [&](const PackageManifest& package) { return package.name == name; });
  };
  // The list grows while it is walked: each manifest appends its requirements at the end. The loop
  // goes by index and reads the size anew each time, so packages required indirectly are reached
  // as well.
  for (std::size_t next = 0; next < wanted.size(); ++next) {
    // A copy and not a reference, since the push_back below may move the list's storage while the
    // text is still needed.
    const std::string requirement = wanted[next];
    const std::string name = requirement_name(requirement);
    // Only entries that came from manifests are skipped when already listed. This also ends
    // circles: if a requires b and b requires a, the second a is dropped and nothing more is
    // appended.
    if (next >= requirements.size() && listed(name)) continue;
    if (!is_plain_name(name)) {
      std::fprintf(stderr, "ERROR: Invalid requirement: '%s'\n", requirement.c_str());
      return 1;
    }
    std::error_code error;
    const fs::path manifest_file = source / name / "manifest.json";
    if (!fs::is_regular_file(manifest_file, error)) {
      std::fprintf(stderr, "ERROR: No matching distribution found for %s\n", name.c_str());
      return 1;
    }
    try {
      PackageManifest manifest = parse_package_manifest(files::read_file(manifest_file));
      // The folder name and the manifest must agree, because the copy below builds its paths from
      // the manifest's name, and only the requirement's name was checked as plain.
      if (manifest.name != name) throw std::invalid_argument("the manifest names another package");
      for (const std::string& required : manifest.requires_packages) wanted.push_back(required);
      packages.push_back(std::move(manifest));
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "ERROR: Invalid package %s: %s\n", name.c_str(), failure.what());
      return 1;
    }
  }
  // Writing starts only after every manifest was found and read, so a missing or broken package
  // ends the step with the target untouched.
  try {
    fs::create_directories(*target);
    std::string installed;
    for (const PackageManifest& package : packages) {
      const fs::path destination = *target / package.name;
      // The earlier copy goes first, so files that the new package no longer has do not linger and
      // the copy meets no existing files, which it would refuse to overwrite.
      if (std::error_code error; !remove_tree_within(destination, *target, error)) {
        throw fs::filesystem_error(
            "cannot replace", destination,
            error ? error : std::make_error_code(std::errc::operation_not_permitted));
      }
      // Links inside a package are copied as links, so their targets are not pulled into the
      // layer.
      fs::copy(source / package.name, destination,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      if (package.install_delay_ms > 0) {
        // The pause counts towards the time limit that _run_command sets for the whole step.
        std::this_thread::sleep_for(std::chrono::milliseconds(package.install_delay_ms));
      }
      installed += " " + package.name + "-" + package.version;
    }
    // Two packages a 1.0 and b 2.0 give "Successfully installed a-1.0 b-2.0"; each entry brings
    // its own leading blank, so the format has none.
    std::printf("Successfully installed%s\n", installed.c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "ERROR: Could not install packages: %s\n", failure.what());
    return 1;
  }
  return 0;
}

}  // namespace ondara::sidecar::runtime_setup
