/*
 * Deletes a folder tree depth first: the walk here decides which folders to enter, and the
 * confined remover built for the root does each deletion.
 */
#include "core/support/confined_removal.hpp"

#include <system_error>

#include "ondara_sidecar/support/files.hpp"

namespace ondara::core {
namespace fs = std::filesystem;
namespace files = sidecar::files;

bool isLinkOrMissing(const fs::path& path) {
  std::error_code error;
  // Looks at the entry itself, so a link to a folder is not entered.
  const fs::file_status status = fs::symlink_status(path, error);
  return error || fs::is_symlink(status) || !fs::is_directory(status);
}

ConfinedTreeRemover::ConfinedTreeRemover(const fs::path& root)
    : remover_(std::make_unique<files::ConfinedRemover>(std::vector<fs::path>{root})) {}

ConfinedTreeRemover::~ConfinedTreeRemover() = default;

void ConfinedTreeRemover::removeTree(const fs::path& path) {
  if (!isLinkOrMissing(path)) {
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      removeTree(it->path());
    }
  }
  // Comes after the children, so a folder's contents go before it does.
  remover_->remove(path, files::RemoveTarget::entry);
}

}  // namespace ondara::core
