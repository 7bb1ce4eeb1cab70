#pragma once
// Removal of obsolete compiled bytecode under the engine's cache folder: in the trees
// "python-bytecode.noindex" and "python-bytecode", a file
// "<name>.cpython-<digits>[.opt-<digits>].pyc" mirrors the source "/<folders>/<name>.py"; once that
// source is gone the file is removed. The walk holds each folder open and works relative to it,
// never follows a link and never removes a folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ondara::sidecar::cache_prune {

struct PruneResult {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// Both trees, summed. `remove` false only counts what a real run would remove.
PruneResult prune_obsolete_bytecode(bool remove = true);

namespace detail {
// Called with the open folder and a file's name between its two status reads (tests).
using BetweenReads = std::function<void(int folder, const std::string& name)>;
// One tree; a root that is a link or no folder gives zero counts.
PruneResult prune_root(const std::filesystem::path& root, bool remove,
                       const BetweenReads& between_reads = {});
}  // namespace detail

}  // namespace ondara::sidecar::cache_prune
