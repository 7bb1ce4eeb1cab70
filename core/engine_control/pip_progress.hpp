#pragma once
// Reading the package installer's output: a progress estimate that never decreases and the
// start-up screen's activity key of a line. Works on the installer's English output; no state
// beyond the estimator's own.

#include <QString>
#include <QStringList>
#include <optional>
#include <set>

namespace ondara::core {

class PipInstallProgressEstimator {
 public:
  // `expectedPackages` (taken as they are): when not empty, only these names count.
  explicit PipInstallProgressEstimator(const QStringList& expectedPackages = {});

  // The estimate after `line` (0.0 to 1.0, never lower than before); absent for an empty line or
  // while nothing was counted.
  std::optional<double> update(const QString& line);

  double fraction() const { return fraction_; }
  std::optional<int> expectedTotal() const { return expectedTotal_; }
  const std::set<QString>& seenPackages() const { return seenPackages_; }
  const std::set<QString>& installedPackages() const { return installedPackages_; }

 private:
  bool counts(const QString& name) const;
  void see(const QString& name);

  std::set<QString> expectedPackages_;
  std::set<QString> seenPackages_;
  std::set<QString> installedPackages_;
  std::optional<int> expectedTotal_;
  double fraction_ = 0.0;
};

// "startup.bootstrap.activity.*" for the line forms the installer prints; absent otherwise.
std::optional<QString> activityKey(const QString& installerLine);

// Trimmed, cut before the first space, "(", "<", "[" or ",", runs of "-", "_", "." as one "-",
// lower case; absent when empty.
std::optional<QString> normalizedPackageName(const QString& text);
// The names of an "Installing collected packages:" line.
std::optional<QStringList> installingPackageNames(const QString& line);
// The names of a "Successfully installed " line (pieces "name-version").
std::optional<QStringList> installedPackageNames(const QString& line);
// One name from a "Using cached ", "Downloading ", "Created wheel for " or "Successfully built "
// line.
std::optional<QString> artifactPackageName(const QString& line);
// The package of a URL or path: its last piece as a distribution file name.
std::optional<QString> packageNameFromArtifactReference(const QString& reference);
// The package of a distribution file name ("alpha-1.26.4-cp311-...whl" gives "alpha").
std::optional<QString> packageNameFromArtifactFile(const QString& fileName);

}  // namespace ondara::core
