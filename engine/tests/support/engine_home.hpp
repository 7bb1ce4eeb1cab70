#pragma once
// A temporary engine home: every folder the engine reads or writes lies in one temporary folder,
// removed with everything in it when the home goes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ondara::test {

using Environment = std::map<std::string, std::string>;

class TempEngineHome {
 public:
  TempEngineHome();
  ~TempEngineHome();
  TempEngineHome(const TempEngineHome&) = delete;
  TempEngineHome& operator=(const TempEngineHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path state_dir() const { return root_ / "state"; }
  std::filesystem::path artifact_dir() const { return root_ / "artifacts"; }
  std::filesystem::path cache_dir() const { return root_ / "engine-cache"; }
  std::filesystem::path log_dir() const { return data_home() / "Ondara" / "logs"; }
  std::filesystem::path legacy_log_dir() const {
    return data_home() / "Ondara" / "runtime" / "logs";
  }
  std::filesystem::path engine_log() const { return log_dir() / "sidecar.log"; }
  std::filesystem::path token_file() const { return state_dir() / ".api-token"; }
  std::filesystem::path database_file() const { return state_dir() / "ondara.sqlite3"; }
  // A fresh file name in the root for a process's output ("engine-1.out", ...).
  std::filesystem::path output_file(const std::string& stem);

  // HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME, ONDARA_STATE_DIR, ONDARA_ARTIFACT_DIR,
  // ONDARA_CACHE_DIR, all inside the root.
  Environment environment() const;
  // environment() plus PATH, TMPDIR and the listening address 127.0.0.1:`port` (0: a port the
  // engine picks and names in its output, which EngineProcess reads); under ONDARA_TEST_KEYRING
  // also DBUS_SESSION_BUS_ADDRESS.
  Environment engine_environment(int port = 0) const;

 private:
  std::filesystem::path root_;
  int outputs_ = 0;
};

// Sets (and removes) variables of this process for its lifetime and restores them after. Only
// for tests that run while the test process has a single thread.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const Environment& values, const std::vector<std::string>& unset = {});
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The one home of the whole test program, for code on the process's default state store (which
// binds to the state folder it first sees) and the other process-wide folders. On the first call
// it sets environment() plus TMPDIR (<root>/tmp), ONDARA_VOICE_LIBRARY_DIR (<artifacts>/voices,
// so that protection beats the managed root), ONDARA_RUNTIME_DIR (<root>/runtime) and
// ONDARA_FACTORY_VOICE_STAGING_DIR (<root>/factory-staging); that call must come before any
// thread starts. Every program-wide home of this library (managed_home(), layers_home(),
// publication_home()) is this one, so a program never splits its state between two homes.
TempEngineHome& process_home();

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);
// The permission bits of a file (e.g. 0600).
unsigned file_mode(const std::filesystem::path& file);
// The names of a folder's entries, sorted; none when the folder does not exist.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace ondara::test
