#pragma once
// The real engine binary for core tests: started on a loopback port it picks itself (and names in
// its output) with its folders inside the test's CoreHome, so the application's default token
// location is the engine's own.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include "support/core_home.hpp"

namespace ondara::core::test {

class EngineRunner {
 public:
  // Starts the engine `program` (with `extra` added to its environment) and waits until
  // GET /health answers; throws when it does not.
  explicit EngineRunner(const CoreHome& home,
                        const QProcessEnvironment& extra = QProcessEnvironment(),
                        const QString& program = QStringLiteral(ONDARA_SIDECAR_BIN));
  // Stops the engine (SIGTERM, then SIGKILL).
  ~EngineRunner();
  EngineRunner(const EngineRunner&) = delete;
  EngineRunner& operator=(const EngineRunner&) = delete;

  int port() const { return port_; }
  QUrl baseURL() const;
  // <XDG_DATA_HOME>/Ondara/state, where the engine keeps its token.
  QString stateDirectory() const { return stateDirectory_; }
  QString output() const;

 private:
  bool healthAnswers() const;

  QProcess process_;
  QString outputFile_;
  QString stateDirectory_;
  int port_ = 0;
};

}  // namespace ondara::core::test
