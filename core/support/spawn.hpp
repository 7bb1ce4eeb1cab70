#pragma once
// What the core's child processes share: the inherited variables no child gets, and the
// posix_spawn argument objects owned for one launch.

#include <spawn.h>

#include <QFileInfo>
#include <QString>
#include <QStringView>
#include <string>
#include <vector>

namespace ondara::core {

// Interpreter and loader variables (PYTHON*, DYLD_*, LD_*), never passed on to a child.
inline bool isStrippedVariable(QStringView name) {
  return name.startsWith(u"PYTHON") || name.startsWith(u"DYLD_") || name.startsWith(u"LD_");
}

// A regular file (links followed) whose permission bits let this user execute it. Unlike
// ChildProcess::isExecutableFile, relative paths count.
inline bool isUserExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// The argument or environment vector of a posix_spawn call: pointers into `texts`, then null.
inline std::vector<char*> nullTerminatedPointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The file actions and attributes of one posix_spawn call.
class SpawnArguments {
 public:
  SpawnArguments() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnArguments() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnArguments(const SpawnArguments&) = delete;
  SpawnArguments& operator=(const SpawnArguments&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace ondara::core
