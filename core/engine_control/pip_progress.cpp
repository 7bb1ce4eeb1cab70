#include "core/engine_control/pip_progress.hpp"

#include <QRegularExpression>
#include <algorithm>

namespace ondara::core {
namespace {

const QString kActivityPrefix = QStringLiteral("startup.bootstrap.activity.");
const QString kCollecting = QStringLiteral("Collecting ");
const QString kDownloading = QStringLiteral("Downloading ");
const QString kUsingCached = QStringLiteral("Using cached ");
const QString kCreatedWheel = QStringLiteral("Created wheel for ");
const QString kSuccessfullyBuilt = QStringLiteral("Successfully built ");
const QString kSuccessfullyInstalled = QStringLiteral("Successfully installed ");
const QString kInstallingCollected = QStringLiteral("Installing collected packages:");

// The rest of `line` after `prefix`, or absent when the line does not begin with it.
std::optional<QString> restAfter(const QString& line, const QString& prefix) {
  if (!line.startsWith(prefix)) return std::nullopt;
  return line.mid(prefix.size());
}

// The rest of a "Collecting " or "Downloading " line.
std::optional<QString> announcedRest(const QString& line) {
  if (auto rest = restAfter(line, kCollecting)) return rest;
  return restAfter(line, kDownloading);
}

QStringList piecesSplitAt(const QString& text, QChar separator) {
  return text.split(separator, Qt::SkipEmptyParts);
}

QString cutBeforeFirstOf(const QString& text, const QString& stops) {
  const auto stop =
      std::find_if(text.begin(), text.end(), [&](QChar c) { return stops.contains(c); });
  return text.left(static_cast<qsizetype>(stop - text.begin()));
}

std::optional<QStringList> namesOrAbsent(QStringList names) {
  if (names.isEmpty()) return std::nullopt;
  return names;
}

// The name part of a "name-version" piece: the text before its last "-" (versions the installer
// prints carry no "-"); a piece without "-" is all name.
std::optional<QString> installedPieceName(const QString& piece) {
  const qsizetype dash = piece.lastIndexOf('-');
  return normalizedPackageName(dash > 0 ? piece.left(dash) : piece);
}

QString dependencyActivity(const QString& name) {
  return kActivityPrefix + "downloading_dependency::" + name;
}

}  // namespace

std::optional<QString> normalizedPackageName(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[-_.]+"));
  QString name = cutBeforeFirstOf(text.trimmed(), QStringLiteral(" (<[,")).trimmed();
  name = name.replace(separators, QStringLiteral("-")).toLower();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

std::optional<QStringList> installingPackageNames(const QString& line) {
  const auto rest = restAfter(line, kInstallingCollected);
  if (!rest) return std::nullopt;
  QStringList names;
  for (const QString& piece : piecesSplitAt(*rest, ',')) {
    if (auto name = normalizedPackageName(piece)) names << *name;
  }
  return namesOrAbsent(names);
}

std::optional<QStringList> installedPackageNames(const QString& line) {
  const auto rest = restAfter(line, kSuccessfullyInstalled);
  if (!rest) return std::nullopt;
  QStringList names;
  for (const QString& piece : piecesSplitAt(*rest, ' ')) {
    if (auto name = installedPieceName(piece)) names << *name;
  }
  return namesOrAbsent(names);
}

std::optional<QString> packageNameFromArtifactFile(const QString& fileName) {
  static const QRegularExpression versioned(QStringLiteral("^(.+?)-\\d.*$"),
                                            QRegularExpression::DotMatchesEverythingOption);
  static const QStringList suffixes = {".whl.metadata", ".tar.gz", ".tar.bz2",
                                       ".tar.xz",       ".zip",    ".whl"};
  QString name = fileName.trimmed();
  if (name.isEmpty()) return std::nullopt;
  for (const QString& suffix : suffixes) {
    if (name.endsWith(suffix)) {
      name.chop(suffix.size());
      break;
    }
  }
  if (const auto match = versioned.match(name); match.hasMatch()) name = match.captured(1);
  return normalizedPackageName(name);
}

std::optional<QString> packageNameFromArtifactReference(const QString& reference) {
  const QString text = cutBeforeFirstOf(reference.trimmed(), QStringLiteral(" ("));
  if (text.isEmpty()) return std::nullopt;
  const QStringList pieces = piecesSplitAt(text, '/');
  return packageNameFromArtifactFile(pieces.isEmpty() ? text : pieces.last());
}

std::optional<QString> artifactPackageName(const QString& line) {
  if (auto rest = restAfter(line, kUsingCached)) return packageNameFromArtifactReference(*rest);
  if (auto rest = restAfter(line, kDownloading)) return packageNameFromArtifactReference(*rest);
  if (auto rest = restAfter(line, kCreatedWheel)) {
    return normalizedPackageName(cutBeforeFirstOf(*rest, QStringLiteral(": ")));
  }
  if (auto rest = restAfter(line, kSuccessfullyBuilt)) {
    for (const QString& piece : piecesSplitAt(*rest, ' ')) {
      if (auto name = normalizedPackageName(piece)) return name;
    }
  }
  return std::nullopt;
}

std::optional<QString> activityKey(const QString& installerLine) {
  const QString line = installerLine.trimmed();
  if (line.isEmpty()) return std::nullopt;
  const auto announced = announcedRest(line);
  if (announced) {
    if (auto name = normalizedPackageName(*announced)) return dependencyActivity(*name);
  }
  if (announced || line.startsWith(kUsingCached)) {
    if (auto name = artifactPackageName(line)) return dependencyActivity(*name);
    return kActivityPrefix + "downloading_dependencies";
  }
  static const std::pair<QString, QString> fixed[] = {
      {kInstallingCollected, "installing_dependencies"},
      {"Getting requirements to build wheel", "preparing_build_requirements"},
      {"Preparing metadata", "preparing_metadata"},
      {"Building wheels for collected packages:", "building_wheels"},
      {kSuccessfullyInstalled, "install_complete"},
  };
  for (const auto& [prefix, key] : fixed) {
    if (line.startsWith(prefix)) return kActivityPrefix + key;
  }
  return std::nullopt;
}

PipInstallProgressEstimator::PipInstallProgressEstimator(const QStringList& expectedPackages)
    : expectedPackages_(expectedPackages.begin(), expectedPackages.end()) {
  if (!expectedPackages_.empty()) expectedTotal_ = static_cast<int>(expectedPackages_.size());
}

bool PipInstallProgressEstimator::counts(const QString& name) const {
  return expectedPackages_.empty() || expectedPackages_.count(name) > 0;
}

void PipInstallProgressEstimator::see(const QString& name) {
  if (counts(name)) seenPackages_.insert(name);
}

std::optional<double> PipInstallProgressEstimator::update(const QString& rawLine) {
  const QString line = rawLine.trimmed();
  if (line.isEmpty()) return std::nullopt;
  if (const auto rest = announcedRest(line)) {
    if (auto name = normalizedPackageName(*rest)) see(*name);
  }
  if (const auto names = installingPackageNames(line)) {
    const int total = static_cast<int>(names->size());
    if (expectedPackages_.empty() && expectedTotal_.value_or(0) < total) expectedTotal_ = total;
    for (const QString& name : *names) see(name);
  }
  if (const auto name = artifactPackageName(line)) see(*name);
  if (const auto names = installedPackageNames(line)) {
    for (const QString& name : *names) {
      if (!counts(name)) continue;
      installedPackages_.insert(name);
      seenPackages_.insert(name);
    }
  }
  const auto counted = std::max(seenPackages_.size(), installedPackages_.size());
  const auto total = std::max<std::size_t>(counted, expectedTotal_.value_or(0));
  if (total == 0) return std::nullopt;
  const double estimate = std::clamp(double(counted) / double(total), 0.0, 1.0);
  fraction_ = std::max(fraction_, estimate);
  return fraction_;
}

}  // namespace ondara::core
