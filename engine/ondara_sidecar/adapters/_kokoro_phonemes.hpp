#pragma once
// The eSpeak NG data folder Kokoro's phonemiser reads, kept at a short path: a data folder whose
// path passes 140 bytes is copied once per process into an "od-espeak-" folder in the system's
// temporary folder, and the phonemiser is pointed at the copy.

#include <cstddef>
#include <filesystem>

namespace ondara::sidecar::adapters {

namespace detail {
// The longest data-folder path, in bytes, used in place.
inline constexpr std::size_t SAFE_PATH_BYTES = 140;
}  // namespace detail

// A complete data folder (one holding a regular file "phontab") with the content of `source`
// and a path of at most 140 bytes: `source` itself, resolved, or its copy. Throws
// std::runtime_error "The bundled eSpeak pronunciation data is incomplete" (a missing folder
// included) or "The temporary pronunciation data path is too long"; file-system failures pass
// on unchanged.
std::filesystem::path espeak_data_path(const std::filesystem::path& source);

// Points the phonemiser at espeak_data_path of the data loader's folder, when that differs.
// A missing loader or phonemiser is model_runtime::ImportError.
void configure_espeak_data();

// Removes every copy made so far; the engine calls it on its way out (it ends with _exit, which
// runs no destructors).
void release_espeak_copies();

}  // namespace ondara::sidecar::adapters
