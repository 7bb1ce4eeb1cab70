#pragma once
// Installs of the managed speech runtimes: the code-installation policy, the requirement lists,
// one install into the capability's layer of the managed runtime folder (packages staged beside
// the live layer, the new layer moved in by one rename), the install jobs of the task
// "runtime.install", and the two steps' own processes: `ondara-sidecar
// --create-bootstrap-environment <folder>` makes the bootstrap environment, whose "bin/python" is
// a link to the executable, and `<folder>/bin/python --install-runtime-packages --upgrade
// --target <folder> <requirement>...` copies the named packages from the package source.

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::runtime_setup {

// Called with the progress, the phase and the live layer's package folder.
using ProgressCallback =
    std::function<void(double progress, const std::string& phase, const std::filesystem::path&)>;

inline constexpr std::chrono::seconds kCommandTimeout{1800};

class RuntimeInstallManager {
 public:
  // `interpreter` makes the bootstrap environment and is the marker's "python_executable";
  // empty: the engine's own executable.
  explicit RuntimeInstallManager(std::chrono::milliseconds command_timeout = kCommandTimeout,
                                 std::filesystem::path interpreter = {});
  ~RuntimeInstallManager();
  RuntimeInstallManager(const RuntimeInstallManager&) = delete;
  RuntimeInstallManager& operator=(const RuntimeInstallManager&) = delete;

  // Installs the capability's layer and activates it; returns {capability_id, phase,
  // site_packages_path, marker_path, activated_paths}. Reports 5, 20, 90 and 100. Refused with
  // OndaraError runtime_install_unavailable (403) when ONDARA_DISTRIBUTION_CHANNEL is exactly
  // "mas".
  nlohmann::ordered_json install_capability_sync(const std::string& capability_id,
                                                 const ProgressCallback& progress_callback = {});

  // Checks the request, creates the job (processing, 0) and returns its id; the install itself
  // is install_capability's.
  std::string start_install(const std::string& capability_id);
  // Runs the install for the job and records its outcome in it.
  void install_capability(const std::string& capability_id, const std::string& job_id);
  // install_capability on a thread "ondara-rtinst"; the call returns at once.
  void launch_install(const std::string& capability_id, const std::string& job_id);
  // Fails the install jobs an earlier process left queued or processing, once per manager.
  void reconcile_interrupted_jobs();

 private:
  // The package source: ONDARA_RUNTIME_PACKAGE_SOURCE, else "assets/runtime-packages" beside
  // the executable; OndaraError runtime_install_source_unavailable when it is no folder.
  std::filesystem::path _project_root() const;
  void _run_command(const std::vector<std::string>& command, const std::filesystem::path& cwd,
                    const std::string& capability_id,
                    const std::vector<std::pair<std::string, std::string>>& extra_env) const;

  std::chrono::milliseconds command_timeout_;
  std::filesystem::path interpreter_;
  std::mutex reconcile_lock_;
  bool interrupted_jobs_reconciled_ = false;
  std::mutex start_lock_;
  std::mutex threads_lock_;
  std::list<threads::NamedThread> threads_;
};

RuntimeInstallManager& default_runtime_install_manager();

// Synchronous installs outside any job.
nlohmann::ordered_json install_managed_capability(const std::string& capability_id,
                                                  const ProgressCallback& progress_callback = {});
nlohmann::ordered_json install_managed_dependency_group(
    const std::string& dependency_group, const ProgressCallback& progress_callback = {});

// The install marker's text: sorted members, two-space indent, ASCII, final line feed.
std::string marker_text(const nlohmann::ordered_json& marker);

// A stand-in package's "manifest.json": {"name", "version", "install_delay_ms"?}.
struct PackageManifest {
  std::string name;
  std::string version;
  std::int64_t install_delay_ms = 0;
  std::vector<std::string> requires_packages{};  // "requires": packages copied along with it
};
// Raises std::invalid_argument for a manifest that is not that object.
PackageManifest parse_package_manifest(std::string_view text);

// The package name of a requirement: its text before a version operator, a blank, "[" or ";".
std::string requirement_name(std::string_view requirement);

// `ondara-sidecar --create-bootstrap-environment <folder>` (`arguments` after the mode switch):
// creates "<folder>/bin/python" as a link to this executable; the exit status.
int create_bootstrap_environment_main(const std::vector<std::string>& arguments);

// `ondara-sidecar --install-runtime-packages ...` (`arguments` after the mode switch); the exit
// status. A missing package: "ERROR: No matching distribution found for <name>" on standard
// error and 1.
int install_runtime_packages_main(const std::vector<std::string>& arguments);

}  // namespace ondara::sidecar::runtime_setup
