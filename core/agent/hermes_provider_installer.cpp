/*
 * Runs the packaged install script as a child process and turns its outcome into joined output
 * lines or an exception. runHermesProviderInstaller() builds the environment and arguments, feeds
 * output chunks to a LineCollector and blocks in wait(). An InstallDetachment shared with another
 * thread can cut that wait short; RunningScript keeps the child's pointer in it only while the
 * child object exists, under the detachment's mutex. After the wait, detachment is checked before
 * the status or the collected lines are used.
 */
#include "core/agent/hermes_provider_installer.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/engine_control/launch_plan.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core {

HermesProviderInstallError::HermesProviderInstallError(Code code, int status, QString summary)
    : code_(code), status_(status), summary_(std::move(summary)) {
  // The text is converted and stored here so that what(), which is noexcept, only has to hand out
  // a pointer. For scriptNotFound the summary does not reach what().
  text_ = code_ == Code::scriptNotFound ? std::string("The Hermes install script is missing.")
                                        : summary_.toStdString();
}

namespace hermes_provider {

namespace {

// Lines of both streams in the order they complete, under one lock.
class LineCollector {
 public:
  // A chunk may end in the middle of a line; the rest waits in its stream's own buffer. "ab\ncd"
  // records "ab" and keeps "cd", and a following "e\n" then records "cde". Bytes are buffered
  // rather than text, so a UTF-8 character split between chunks is whole again before it is
  // decoded.
  void append(bool isStdout, QByteArrayView chunk) {
    std::lock_guard lock(mutex_);
    QByteArray& buffer = isStdout ? stdout_ : stderr_;
    buffer.append(chunk);
    qsizetype newline = 0;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      const QByteArray line = buffer.left(newline);
      buffer.remove(0, newline + 1);
      record(isStdout, line);
    }
  }
  // What is left without a final line break: standard output's first.
  void flush() {
    // Meant for the end of the output: called earlier, it would cut an unfinished line in two. A
    // second call adds nothing, as empty lines are dropped.
    std::lock_guard lock(mutex_);
    record(true, stdout_);
    record(false, stderr_);
    stdout_.clear();
    stderr_.clear();
  }
  QStringList lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // The caller must hold mutex_; locking it again here would be undefined, since std::mutex is not
  // recursive.
  void record(bool isStdout, const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // A line that is not valid UTF-8 is dropped whole, so it can neither appear in the result nor
    // become the error summary.
    if (decoder.hasError()) return;
    const QString line = text.trimmed();
    if (line.isEmpty()) return;
    lines_.append(line);
    std::fprintf(stdout, "[HermesProviderInstaller][%s] %s\n", isStdout ? "stdout" : "stderr",
                 line.toUtf8().constData());
    std::fflush(stdout);
  }

  mutable std::mutex mutex_;
  QByteArray stdout_;
  QByteArray stderr_;
  QStringList lines_;
};

}  // namespace

void InstallDetachment::detach() {
  // The flag and the child pointer change under one lock. Either the child is already registered
  // and is detached here, or RunningScript later sees the flag and does not start it.
  std::lock_guard lock(mutex_);
  detached_ = true;
  if (child_ != nullptr) child_->detach();
}

bool InstallDetachment::isDetached() const {
  std::lock_guard lock(mutex_);
  return detached_;
}

// Starts the child where a detachment can reach it, and takes it out again on every way out.
class RunningScript {
 public:
  RunningScript(InstallDetachment* detachment, ChildProcess& child) : detachment_(detachment) {
    if (detachment_ == nullptr) {
      started_ = child.start();
      return;
    }
    // Held across the check, the start and the registration, so no detach() can slip in between
    // and miss a child that has just started.
    std::lock_guard lock(detachment_->mutex_);
    if (detachment_->detached_) return;
    started_ = child.start();
    if (started_) detachment_->child_ = &child;
  }
  ~RunningScript() {
    if (detachment_ == nullptr) return;
    // Waits for a detach() in progress on another thread, so the child is not destroyed while that
    // call still uses it.
    std::lock_guard lock(detachment_->mutex_);
    detachment_->child_ = nullptr;
  }
  RunningScript(const RunningScript&) = delete;
  RunningScript& operator=(const RunningScript&) = delete;

  bool started() const { return started_; }

 private:
  InstallDetachment* detachment_;
  bool started_ = false;
};

std::optional<QString> installScript(const QString& resourceFolder) {
  const QString path =
      QDir(resourceFolder)
          .filePath(QStringLiteral("HermesProviderPlugin/installer/install-hermes-provider.sh"));
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

Environment hermesInstallerEnvironment(const Environment& environment,
                                       const QString& homeDirectory) {
  QStringList entries{QStringLiteral("/opt/homebrew/bin"),
                      QStringLiteral("/usr/local/bin"),
                      QDir(homeDirectory).filePath(QStringLiteral(".local/bin")),
                      QStringLiteral("/usr/bin"),
                      QStringLiteral("/bin"),
                      QStringLiteral("/usr/sbin"),
                      QStringLiteral("/sbin")};
  entries.append(
      environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
  // The first occurrence stays, so the fixed folders take precedence over inherited ones: an
  // inherited "/opt/x:/usr/bin" only adds "/opt/x" after "/sbin".
  entries.removeDuplicates();
  Environment result = environment;
  result.insert(QStringLiteral("PATH"), entries.join(QLatin1Char(':')));
  return result;
}

QStringList installerArguments(const QString& baseURL, const std::optional<QString>& ttsModelID,
                               const std::optional<QString>& ttsVariantRef,
                               const std::optional<QString>& ttsLanguage,
                               const std::optional<QString>& sttModelID,
                               const std::optional<QString>& sttVariantRef,
                               const std::optional<QString>& sttLanguage,
                               const std::optional<QString>& voiceValue) {
  QStringList arguments{QStringLiteral("--base-url"), baseURL};
  // The transcription language goes out as plain "--language", the speech language as
  // "--tts-language". The pairs hold pointers to the parameters, so no text is copied.
  const std::pair<const char*, const std::optional<QString>*> options[] = {
      {"--tts-model", &ttsModelID},      {"--tts-variant", &ttsVariantRef},
      {"--tts-language", &ttsLanguage},  {"--stt-model", &sttModelID},
      {"--stt-variant", &sttVariantRef}, {"--language", &sttLanguage},
      {"--voice", &voiceValue}};
  for (const auto& [option, value] : options) {
    // An absent and an empty choice are treated alike: the option is left out together with its
    // value, so no option stands without one.
    if (*value && !(*value)->isEmpty()) arguments << QString::fromLatin1(option) << **value;
  }
  return arguments;
}

QString runHermesProviderInstaller(
    const QString& scriptPath, const QString& baseURL, const std::optional<QString>& ttsModelID,
    const std::optional<QString>& ttsVariantRef, const std::optional<QString>& ttsLanguage,
    const std::optional<QString>& sttModelID, const std::optional<QString>& sttVariantRef,
    const std::optional<QString>& sttLanguage, const std::optional<QString>& voiceValue,
    const RunOptions& options) {
  using Code = HermesProviderInstallError::Code;
  // Checked before the start, since bash would otherwise run and report the missing file as an
  // ordinary non-zero status.
  if (!QFileInfo(scriptPath).isFile()) throw HermesProviderInstallError(Code::scriptNotFound);
  const QString home = options.homeDirectory.isEmpty() ? QDir::homePath() : options.homeDirectory;
  LineCollector collector;
  ChildProcess::Options childOptions;
  childOptions.captureStdout = true;
  childOptions.captureStderr = true;
  childOptions.environment =
      hermesInstallerEnvironment(options.environment.value_or(processEnvironment()), home);
  // Every variable but PATH as the application has it: a Hermes set-up may need its PYTHONPATH
  // or its provider's API key.
  childOptions.keepEnvironment = true;
  childOptions.workingDirectory = QFileInfo(scriptPath).absolutePath();
  // Holds a reference to the collector, which is declared before the child and therefore outlives
  // it.
  childOptions.onOutput = [&collector](bool isStdout, QByteArrayView chunk) {
    collector.append(isStdout, chunk);
  };
  // A group of its own: signals meant for the application's (a terminal's interrupt) leave a
  // script that outlives it be.
  childOptions.ownProcessGroup = true;
  // The script path is made absolute because the child starts in the script's folder, where a
  // relative path would no longer lead to it.
  ChildProcess child(QStringLiteral("/bin/bash"),
                     QStringList{QFileInfo(scriptPath).absoluteFilePath()} +
                         installerArguments(baseURL, ttsModelID, ttsVariantRef, ttsLanguage,
                                            sttModelID, sttVariantRef, sttLanguage, voiceValue),
                     childOptions);
  // Must be declared after child: it is then destroyed first and takes the pointer out of the
  // detachment while the child still exists.
  const RunningScript running(options.detachment, child);
  if (!running.started()) {
    // started() is false both for a run detached beforehand and for a failed start, so the flag
    // tells the two apart.
    if (options.detachment != nullptr && options.detachment->isDetached()) {
      throw HermesProviderInstallError(Code::processFailed, -1, QString::fromLatin1(failedSummary));
    }
    // The platform's own error, as the spawn reported it.
    throw std::system_error(child.startError() != 0 ? child.startError() : ENOEXEC,
                            std::generic_category());
  }
  const int status = child.wait();
  // Comes before the status check, because after a detachment the value from wait() does not tell
  // how the script ended.
  if (options.detachment != nullptr && options.detachment->isDetached()) {
    throw HermesProviderInstallError(Code::processFailed, -1, QString::fromLatin1(failedSummary));
  }
  // Needed before lines() is read: a last message without a line break would otherwise be missing
  // from the summary below.
  collector.flush();
  const QStringList lines = collector.lines();
  if (status != 0) {
    throw HermesProviderInstallError(
        Code::processFailed, status,
        lines.isEmpty() ? QString::fromLatin1(failedSummary) : lines.last());
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace hermes_provider
}  // namespace ondara::core
