/*
 * Builds a throwaway folder tree for an engine and the environment variables that point into it. A
 * home can serve a spawned engine, through engine_environment, or the test process itself, through
 * process_home, which applies the variables with a ScopedEnvironment. Small file helpers for the
 * tests follow.
 */
#include "support/engine_home.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace ondara::test {
namespace fs = std::filesystem;

TempEngineHome::TempEngineHome() {
  std::string name_template = (fs::temp_directory_path() / "ondara-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated copy of
  // the template.
  std::vector<char> name(name_template.begin(), name_template.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + name_template);
  }
  root_ = name.data();
  fs::create_directories(home());
  fs::create_directories(root_ / "tmp");
}

TempEngineHome::~TempEngineHome() {
  // A destructor must not throw, so a folder that cannot be removed is left behind silently.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path TempEngineHome::output_file(const std::string& stem) {
  // The counter is shared by all stems: "engine" and then "worker" give engine-1.out and
  // worker-2.out.
  return root_ / (stem + "-" + std::to_string(++outputs_) + ".out");
}

Environment TempEngineHome::environment() const {
  return {
      {"HOME", home().string()},
      {"XDG_DATA_HOME", data_home().string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"ONDARA_STATE_DIR", state_dir().string()},
      {"ONDARA_ARTIFACT_DIR", artifact_dir().string()},
      {"ONDARA_CACHE_DIR", cache_dir().string()},
  };
}

Environment TempEngineHome::engine_environment(int port) const {
  // The result is the whole environment of the child, not an addition to the parent's, so PATH has
  // to be copied over by hand.
  Environment env = environment();
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["TMPDIR"] = (root_ / "tmp").string();
  env["ONDARA_SIDECAR_HOST"] = "127.0.0.1";
  env["ONDARA_SIDECAR_PORT"] = std::to_string(port);
  // No test reaches the real model hub: its address is a closed loopback port unless a test
  // names a fake hub.
  env["ONDARA_HF_OFFICIAL_ENDPOINT"] = "http://127.0.0.1:9";
  // Only the private test keyring of scripts/with_keyring.sh, never a desktop's own.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (std::getenv("ONDARA_TEST_KEYRING") != nullptr && bus != nullptr) {
    env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  }
  return env;
}

ScopedEnvironment::ScopedEnvironment(const Environment& values,
                                     const std::vector<std::string>& unset) {
  const auto save = [this](const std::string& name) {
    // Only the first save of a name counts. A name in both lists would otherwise have its new
    // value stored as the old one.
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    // The value is copied because the pointer from getenv may not survive a later setenv; nullopt
    // records that the variable was not set.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  };
  for (const auto& [name, value] : values) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  for (const auto& name : unset) {
    save(name);
    ::unsetenv(name.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

TempEngineHome& process_home() {
  static TempEngineHome home;
  // Built after the home and therefore destroyed before it: the old variables are back before the
  // folder is removed. Both statics are initialized once, so later calls just return the home.
  static const ScopedEnvironment environment([] {
    Environment values = home.environment();
    values["TMPDIR"] = (home.root() / "tmp").string();
    values["ONDARA_VOICE_LIBRARY_DIR"] = (home.artifact_dir() / "voices").string();
    values["ONDARA_RUNTIME_DIR"] = (home.root() / "runtime").string();
    values["ONDARA_FACTORY_VOICE_STAGING_DIR"] = (home.root() / "factory-staging").string();
    return values;
  }());
  return home;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings a failed open or a full disk to light, which the stream's destructor
  // would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

unsigned file_mode(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    throw std::system_error(errno, std::generic_category(), "stat " + file.string());
  }
  // The mask drops the file type: a regular file's 0100600 becomes 0600. Setuid, setgid and sticky
  // bits stay in.
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ondara::test
