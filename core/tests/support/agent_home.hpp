#pragma once
// A temporary home for agent-tool tests and the environment map built over it: HOME, the XDG
// folders and TMPDIR inside it, PATH its bin folder then "/usr/bin:/bin", no agent-tool
// variable. The live environment is never changed; the umask is 022 while it lives.

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "core/platform/sandbox_env.hpp"

namespace ondara::core::test {

// The engine address the agent tests write into configurations and examples.
inline const QString kAgentBaseURL = QStringLiteral("http://127.0.0.1:19280");

class AgentHome {
 public:
  AgentHome();
  ~AgentHome();
  AgentHome(const AgentHome&) = delete;
  AgentHome& operator=(const AgentHome&) = delete;

  QString path() const { return root_; }
  // `relative` inside the home.
  QString file(const QString& relative) const;
  const Environment& environment() const { return environment_; }
  // The map with `name` set to `value`, or removed when `value` is null.
  Environment with(const QString& name, const QString& value) const;

  // Writes `bytes` to `relative` with `mode`, creating its folders.
  void write(const QString& relative, const QByteArray& bytes, mode_t mode = 0644) const;
  QByteArray read(const QString& relative) const;
  void makeFolder(const QString& relative) const;
  // An executable shell script in the home's bin folder.
  void writeCommand(const QString& name, const QByteArray& script) const;

  // Fails the running test when `path` lies outside the home; returns whether it is inside.
  bool guard(const QString& path) const;

 private:
  QTemporaryDir dir_;
  QString root_;
  Environment environment_;
  mode_t previousMask_;
};

// A stand-in for the Codex program: logs its arguments to $FAKE_CODEX_LOG (its environment to
// "<log>.env") and keeps the MCP list in $CODEX_HOME/config.toml; FAKE_CODEX_MODE "hang" or
// "fail" makes it hang or exit 3.
const QByteArray& fakeCodexScript();

// The permission bits of a file (0 when it is missing).
mode_t fileMode(const QString& path);

}  // namespace ondara::core::test
