/*
 * Resolves and checks the given data folder, then returns it or looks up its copy in a
 * process-wide map keyed by the resolved source path. Each map entry owns one temporary folder,
 * and one mutex covers look-up, copying and release. configure_espeak_data sends the loader's
 * folder through this path and tells the phonemiser only about a result that differs.
 */
#include "ondara_sidecar/adapters/_kokoro_phonemes.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/_kokoro_components.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;

// A new "od-espeak-XXXXXX" folder in the temporary folder, removed with its content at cleanup()
// or destruction.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::error_code ignored;
    fs::path base = fs::temp_directory_path(ignored);
    if (base.empty()) base = "/tmp";
    std::string name = (base / "od-espeak-XXXXXX").string();
    // mkdtemp overwrites the six X characters in `name` itself, so the folder's real name is known
    // only after the call.
    if (::mkdtemp(name.data()) == nullptr) {
      throw fs::filesystem_error("cannot create a temporary folder", fs::path(name),
                                 std::error_code(errno, std::generic_category()));
    }
    path_ = name;
  }
  ~TemporaryFolder() { cleanup(); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& path() const { return path_; }
  void cleanup() noexcept {
    // An empty path marks a folder already removed, so the destructor does nothing after an
    // explicit cleanup().
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
  }

 private:
  fs::path path_;
};

struct Copies {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<TemporaryFolder>> owners;
};

Copies& copies() {
  static Copies* held = new Copies;  // outlives every caller; released by release_espeak_copies
  return *held;
}

fs::path destination_of(const TemporaryFolder& owner) {
  // canonical needs an existing folder, so it is applied to the temporary folder and not to the
  // data folder inside it, which is yet to be copied. The length checked later is thus that of the
  // link-free path.
  return fs::canonical(owner.path()) / "espeak-ng-data";
}

// Resolved with every link followed; a missing folder resolves too, so it is reported as
// incomplete data rather than as a file-system failure.
fs::path resolved(const fs::path& given) { return fs::weakly_canonical(fs::absolute(given)); }

}  // namespace

fs::path espeak_data_path(const fs::path& given) {
  const fs::path source = resolved(given);
  std::error_code missing;
  if (!fs::is_regular_file(source / "phontab", missing)) {
    throw std::runtime_error("The bundled eSpeak pronunciation data is incomplete");
  }
  if (source.native().size() <= detail::SAFE_PATH_BYTES) return source;
  Copies& held = copies();
  // Held through the copy as well, so two threads asking for the same source make one copy between
  // them.
  const std::lock_guard guard(held.mutex);
  const std::string key = source.native();
  if (const auto found = held.owners.find(key); found != held.owners.end()) {
    return destination_of(*found->second);
  }
  auto owner = std::make_unique<TemporaryFolder>();
  const fs::path destination = destination_of(*owner);
  // "/espeak-ng-data" adds 15 bytes: a resolved temporary folder of 125 bytes gives 140 and
  // passes, one of 126 gives 141 and is refused.
  if (destination.native().size() > detail::SAFE_PATH_BYTES) {
    owner->cleanup();
    throw std::runtime_error("The temporary pronunciation data path is too long");
  }
  try {
    fs::copy(source, destination, fs::copy_options::recursive);
  } catch (...) {
    owner->cleanup();
    throw;
  }
  // Stored only once the copy is complete, so a failed copy is never found by a later call.
  held.owners.emplace(key, std::move(owner));
  return destination;
}

void configure_espeak_data() {
  const auto require = [](const char* module) {
    if (!detail::_python_module_is_installed(module)) {
      throw model_runtime::ImportError(std::string("No module named '") + module + "'");
    }
  };
  require("espeakng_loader");
  const fs::path source = resolved(model_runtime::espeakng_loader::get_data_path());
  const fs::path safe = espeak_data_path(source);
  if (safe == source) return;
  // The phonemiser is needed only to point it at the copy made for a long path.
  require("phonemizer");
  model_runtime::phonemizer_espeak::set_data_path(safe.string());
}

void release_espeak_copies() {
  Copies& held = copies();
  const std::lock_guard guard(held.mutex);
  for (auto& [key, owner] : held.owners) owner->cleanup();
}

}  // namespace ondara::sidecar::adapters
