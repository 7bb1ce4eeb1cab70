#pragma once
// The process-wide controllers of the About sheet and of update checks. The update controller is
// a stand-in: it checks nothing by itself and never downloads or runs code; a result handed to it
// names the newer version, and the application opens its download page.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/update/update_checker.hpp"

namespace ondara::app {

class AboutOndaraController final : public QObject {
  Q_OBJECT

 public:
  static AboutOndaraController& shared();

  bool isPresented() const { return isPresented_; }
  void setPresented(bool presented);

 Q_SIGNALS:
  void isPresentedChanged(bool presented);

 private:
  bool isPresented_ = false;
};

class AppUpdateController final : public QObject {
  Q_OBJECT

 public:
  static AppUpdateController& shared();

  const std::optional<core::AppUpdateCheckResult>& lastResult() const { return lastResult_; }
  void setLastResult(std::optional<core::AppUpdateCheckResult> result);
  const std::optional<QString>& skippedVersion() const { return skippedVersion_; }
  void setSkippedVersion(std::optional<QString> version) { skippedVersion_ = std::move(version); }
  // The newer version of the last result.
  std::optional<QString> availableVersion() const;
  // Runs an automatic check when one is due; this build has no update feed, so none is.
  QCoro::Task<std::optional<core::AppUpdateCheckResult>> checkAutomaticallyIfDue();
  // Opens the download page of the newer version.
  void openDownloadPage() const;

 Q_SIGNALS:
  void lastResultChanged();

 private:
  std::optional<core::AppUpdateCheckResult> lastResult_;
  std::optional<QString> skippedVersion_;
};

// Two version texts name the same release (neither is lower: "1.2" and "1.2.0"); texts that are
// no version compare as plain text.
bool appReleaseVersionsEqual(const QString& a, const QString& b);

}  // namespace ondara::app
