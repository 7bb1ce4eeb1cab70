/*
 * Gives the artifact functions definitions to link against. Those that return a path, an artifact
 * or bytes, and `_record_artifact`, end in one shared helper that throws std::logic_error. The
 * pruning functions return at once, the WAV probes give an empty optional, and the unlink function
 * reports false, so none of these touches the disk.
 */
#include "ondara_sidecar/artifacts.hpp"

#include <stdexcept>

namespace ondara::sidecar::artifacts {
namespace {
// Being [[noreturn]], it lets functions with a return type end in this call without a return
// statement.
[[noreturn]] void unbuilt() { throw std::logic_error("artifacts: not built yet"); }
}  // namespace

std::filesystem::path artifact_root() { unbuilt(); }
std::filesystem::path cache_root() { unbuilt(); }
Artifact save_artifact(std::string_view, const SaveOptions&) { unbuilt(); }
Artifact save_audio_artifact(std::string_view, const SaveOptions&) { unbuilt(); }
Artifact save_artifact_from_file(const std::filesystem::path&, const FileSaveOptions&) {
  unbuilt();
}
void _record_artifact(const Artifact&, sqlite::Connection*) { unbuilt(); }
StoredArtifactBytes read_stored_artifact_bytes(const std::string&, const ReadOptions&) {
  unbuilt();
}
std::filesystem::path temporary_artifact_root(std::string_view) { unbuilt(); }
Artifact save_temporary_audio_artifact(std::string_view, const TemporarySaveOptions&) {
  unbuilt();
}
Artifact save_temporary_artifact(std::string_view, const TemporarySaveOptions&) { unbuilt(); }
Artifact save_job_temporary_artifact(std::string_view, const std::string&,
                                     const TemporarySaveOptions&) {
  unbuilt();
}
void prune_managed_temporary_artifacts() {}
void _prune_temporary_directory(const std::filesystem::path&, std::string_view,
                                const std::optional<std::filesystem::path>&, const WallClock&) {}
// False means nothing was unlinked, so a caller that counts removals on true leaves its count as
// it was.
bool safe_unlink_within_roots(const std::filesystem::path&,
                              const std::vector<std::filesystem::path>&) {
  return false;
}
namespace detail {
// An empty optional, not an exception, whatever path is given; the sample rate below behaves
// alike.
std::optional<double> _wav_duration(const std::filesystem::path&) { return std::nullopt; }
std::optional<std::int64_t> _wav_sample_rate(const std::filesystem::path&) { return std::nullopt; }
std::filesystem::path _write_temporary_file(std::string_view, std::string_view, std::string_view,
                                            std::string_view) {
  unbuilt();
}
void prune_with_policy(const std::filesystem::path&, const RetentionPolicy&,
                       const std::optional<std::filesystem::path>&, const WallClock&) {}
}  // namespace detail

}  // namespace ondara::sidecar::artifacts
