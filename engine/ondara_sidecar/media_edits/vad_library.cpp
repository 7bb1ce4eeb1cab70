/*
 * Finds the voice-activity functions in a shared library at run time and wraps one detector handle
 * in a class. One function table, filled on the first request, serves every detector for the life
 * of the process, and a failed load is remembered just like a successful one. The constructor
 * creates the handle, initialises it and then sets its mode; the destructor gives it back to the
 * library.
 */
#include "ondara_sidecar/media_edits/vad_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::vad_library {
namespace {

constexpr char kDefaultLibrary[] = "libwebrtc_audio_processing.so.1";

// The library's C interface, declared here: its package ships no header for it.
struct Interface {
  void* (*create)() = nullptr;
  int (*init)(void*) = nullptr;
  int (*set_mode)(void*, int) = nullptr;
  int (*process)(void*, int, const std::int16_t*, std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
};

template <class Function>
bool bind(void* library, const char* name, Function& function) {
  // The cast takes its type from the field passed in, so nothing checks the declared signature
  // against the library's real one.
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

std::optional<Interface> load() {
  const char* chosen = std::getenv("ONDARA_VAD_LIBRARY");
  // Only an unset variable selects the default name; a variable that is set but empty leaves the
  // name empty.
  const std::string file = chosen ? chosen : kDefaultLibrary;
  if (file.empty()) {
    log::get()->info("vad.library_disabled");
    return std::nullopt;
  }
  // The handle stays open while the process lives.
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    log::get()->info("vad.library_missing");
    return std::nullopt;
  }
  Interface api;
  if (!bind(library, "WebRtcVad_Create", api.create) ||
      !bind(library, "WebRtcVad_Init", api.init) ||
      !bind(library, "WebRtcVad_set_mode", api.set_mode) ||
      !bind(library, "WebRtcVad_Process", api.process) ||
      !bind(library, "WebRtcVad_Free", api.free)) {
    log::get()->info("vad.library_incomplete");
    ::dlclose(library);
    return std::nullopt;
  }
  return api;
}

const std::optional<Interface>& loaded() {
  // The language runs this initialiser once even when threads race for it.
  static const std::optional<Interface> api = load();
  return api;
}

}  // namespace

bool available() { return loaded().has_value(); }

Detector::Detector(int mode) {
  const auto& api = loaded();
  if (!api) throw std::logic_error("The voice-activity detector is not available.");
  handle_ = api->create();
  if (!handle_) throw std::runtime_error("The voice-activity detector could not be created.");
  if (api->init(handle_) != 0 || api->set_mode(handle_, mode) != 0) {
    // A destructor does not run for an object whose constructor throws, so the handle is released
    // here.
    api->free(handle_);
    throw std::runtime_error("The voice-activity detector could not be set up.");
  }
}

Detector::~Detector() {
  // A non-null handle implies that the table was loaded.
  if (handle_) loaded()->free(handle_);
}

bool Detector::is_speech(const std::int16_t* frame, std::size_t length, int sample_rate) {
  const int decision = loaded()->process(handle_, sample_rate, frame, length);
  if (decision < 0) throw std::runtime_error("The voice-activity detector refused a frame.");
  return decision == 1;
}

}  // namespace ondara::sidecar::vad_library
