#pragma once
// Removal inside one folder through the engine's confined remover: nothing outside the folder is
// touched, a link is removed itself and never followed, and a shared folder (home, "/", an XDG
// base) is refused as a root.

#include <filesystem>
#include <memory>

namespace ondara::sidecar::files {
class ConfinedRemover;
}

namespace ondara::core {

// A link, a missing entry or anything but a folder: nothing a tree removal would enter.
bool isLinkOrMissing(const std::filesystem::path& path);

class ConfinedTreeRemover {
 public:
  explicit ConfinedTreeRemover(const std::filesystem::path& root);
  ~ConfinedTreeRemover();
  ConfinedTreeRemover(const ConfinedTreeRemover&) = delete;
  ConfinedTreeRemover& operator=(const ConfinedTreeRemover&) = delete;

  // Removes `path` and, for a real folder, everything below it, each entry on its own; what
  // cannot be removed stays, silently.
  void removeTree(const std::filesystem::path& path);

 private:
  std::unique_ptr<sidecar::files::ConfinedRemover> remover_;
};

}  // namespace ondara::core
