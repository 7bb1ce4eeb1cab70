#include "support/engine_runner.hpp"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ondara::core::test {
namespace {

// How long a start may take to answer health, and then its start-up maintenance.
constexpr std::chrono::seconds kStartLimit{30};
constexpr std::chrono::seconds kMaintenanceLimit{30};
constexpr std::chrono::milliseconds kPollInterval{25};

// The port in the line the engine writes once it listens on a port it picked; 0 before it.
int namedPort(const QString& output) {
  static const QRegularExpression line(
      QStringLiteral(R"((?:^|\n)ondara-sidecar: listening on .*:(\d{1,5})\n)"));
  const QRegularExpressionMatch match = line.match(output);
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The engine's log says when a maintenance run has ended.
bool maintenanceCompleted(const QString& logFile) {
  QFile file(logFile);
  return file.open(QIODevice::ReadOnly) && file.readAll().contains("storage.maintenance_completed");
}

}  // namespace

EngineRunner::EngineRunner(const CoreHome& home, const QProcessEnvironment& extra,
                           const QString& program) {
  static std::atomic<int> runs{0};
  const QString dataHome = home.file(QStringLiteral(".local/share"));
  stateDirectory_ = dataHome + QStringLiteral("/Ondara/state");
  outputFile_ = home.file(QStringLiteral("engine-%1.out").arg(++runs));
  QDir().mkpath(home.file(QStringLiteral("tmp")));

  QProcessEnvironment environment;
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.file(QStringLiteral(".cache")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral(".config")));
  environment.insert(QStringLiteral("ONDARA_ARTIFACT_DIR"), home.file(QStringLiteral("artifacts")));
  // The application's caches folder, as the launch plan passes it.
  environment.insert(QStringLiteral("ONDARA_CACHE_DIR"),
                     home.file(QStringLiteral(".cache/Ondara")));
  environment.insert(QStringLiteral("TMPDIR"), home.file(QStringLiteral("tmp")));
  // The engine finds its runtime folder through the user database, not HOME.
  environment.insert(QStringLiteral("ONDARA_RUNTIME_DIR"),
                     dataHome + QStringLiteral("/Ondara/runtime"));
  environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
  environment.insert(QStringLiteral("ONDARA_SIDECAR_HOST"), QStringLiteral("127.0.0.1"));
  // The engine picks a free port as it listens and names it in its output.
  environment.insert(QStringLiteral("ONDARA_SIDECAR_PORT"), QStringLiteral("0"));
  // No test reaches the real model hub.
  environment.insert(QStringLiteral("ONDARA_HF_OFFICIAL_ENDPOINT"),
                     QStringLiteral("http://127.0.0.1:9"));
  for (const QString& name : extra.keys()) environment.insert(name, extra.value(name));
  const QString engineLog = dataHome + QStringLiteral("/Ondara/logs/sidecar.log");
  process_.setProcessEnvironment(environment);
  process_.setProgram(program);
  process_.setStandardOutputFile(outputFile_);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start();
  if (!process_.waitForStarted(10'000)) throw std::runtime_error("the engine did not start");
  const auto startDeadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    if (port_ == 0) port_ = namedPort(output());
    if (port_ != 0 && healthAnswers()) {
      // A test acts after the start-up maintenance, which would otherwise remove old files the
      // test has just placed. A run that cannot end is not waited for long.
      const auto maintenanceDeadline = std::chrono::steady_clock::now() + kMaintenanceLimit;
      while (!maintenanceCompleted(engineLog) && process_.state() == QProcess::Running &&
             std::chrono::steady_clock::now() < maintenanceDeadline) {
        std::this_thread::sleep_for(kPollInterval);
      }
      return;
    }
    if (process_.state() != QProcess::Running ||
        std::chrono::steady_clock::now() >= startDeadline) {
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  process_.kill();
  process_.waitForFinished(5'000);
  throw std::runtime_error("the engine did not become healthy: " + output().toStdString());
}

EngineRunner::~EngineRunner() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(10'000)) {
    process_.kill();
    process_.waitForFinished(5'000);
  }
}

QUrl EngineRunner::baseURL() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
}

QString EngineRunner::output() const {
  QFile file(outputFile_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

bool EngineRunner::healthAnswers() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(0, 500'000);
  client.set_read_timeout(2, 0);
  const auto result = client.Get("/health");
  return result && result->status == 200;
}

}  // namespace ondara::core::test
