#pragma once
// The update check of website builds: the running build's release information, the release
// manifest of the update feed, version numbers and their order, and the one check that fetches the
// manifest and classifies the build. Nothing here downloads or runs code: a result names the
// newer version and the page to open.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <compare>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/settings/distribution.hpp"

namespace ondara::core {

struct AppReleaseVersion {
  // A numeric identifier or a lower-case text identifier.
  using PrereleaseIdentifier = std::variant<qint64, QString>;

  QString rawValue;
  std::vector<qint64> numericComponents;
  std::vector<PrereleaseIdentifier> prereleaseIdentifiers;

  // "1.2.3", "1.2.0-beta.2", "1.2.3+5" (a "+" part counts as pre-release too), trimmed first.
  static std::optional<AppReleaseVersion> parse(const QString& text);

  // Same text, components and identifiers.
  bool operator==(const AppReleaseVersion&) const = default;
  // Neither is lower than the other (1.2 and 1.2.0).
  bool isEquivalent(const AppReleaseVersion& other) const;
};

std::weak_ordering compareVersions(const AppReleaseVersion& a, const AppReleaseVersion& b);
inline bool operator<(const AppReleaseVersion& a, const AppReleaseVersion& b) {
  return compareVersions(a, b) < 0;
}
inline bool operator<=(const AppReleaseVersion& a, const AppReleaseVersion& b) {
  return compareVersions(a, b) <= 0;
}
inline bool operator>(const AppReleaseVersion& a, const AppReleaseVersion& b) {
  return compareVersions(a, b) > 0;
}
inline bool operator>=(const AppReleaseVersion& a, const AppReleaseVersion& b) {
  return compareVersions(a, b) >= 0;
}

// The running build as the update check sees it. An app-store release never holds feed or
// downloads-page URLs.
struct AppReleaseInfo {
  std::optional<QString> appVersion;
  std::optional<QString> buildNumber;
  std::optional<QUrl> feedURL;
  std::optional<QUrl> downloadsPageURL;
  QString updateChannel = QStringLiteral("stable");
  std::optional<QString> bundleIdentifier;
  bool isPackagedApp = false;
  AppDistributionChannel distributionChannel = AppDistributionChannel::website;

  AppReleaseInfo() = default;
  AppReleaseInfo(std::optional<QString> appVersion, std::optional<QString> buildNumber,
                 std::optional<QUrl> feedURL, std::optional<QUrl> downloadsPageURL,
                 QString updateChannel, std::optional<QString> bundleIdentifier, bool isPackagedApp,
                 AppDistributionChannel distributionChannel);

  // Read from the bundle's information map on every call.
  static AppReleaseInfo current(const AppBundle& bundle = AppBundle::main());
  // appVersion parsed; absent when missing or not a version.
  std::optional<AppReleaseVersion> version() const;

  bool operator==(const AppReleaseInfo&) const = default;
};

struct AppUpdateManifest {
  std::optional<QString> channel;
  QString latestVersion;
  std::optional<QString> latestBuild;
  std::optional<QString> minimumSupportedVersion;
  std::optional<QDateTime> publishedAt;
  std::optional<QUrl> downloadURL;
  std::optional<QUrl> releaseNotesURL;
  std::optional<QString> headline;
  std::optional<QString> summary;
  std::optional<QString> notes;

  // The feed's JSON object; throws ManifestDecodeError for anything else.
  static AppUpdateManifest decode(const QByteArray& body);

  bool operator==(const AppUpdateManifest&) const = default;
};

class ManifestDecodeError : public std::exception {
 public:
  explicit ManifestDecodeError(std::string description) : description_(std::move(description)) {}
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

enum class AppUpdateAvailability { upToDate, updateAvailable, currentVersionUnsupported };

struct AppUpdateCheckResult {
  AppReleaseInfo currentRelease;
  AppUpdateManifest manifest;
  AppUpdateAvailability availability = AppUpdateAvailability::upToDate;

  std::optional<AppReleaseVersion> latestVersion() const;
  std::optional<AppReleaseVersion> minimumSupportedVersion() const;
  // The manifest's download URL when it is a web address, else the release's downloads page,
  // else its feed URL.
  std::optional<QUrl> effectiveDownloadURL() const;
};

class AppUpdateCheckError : public std::exception {
 public:
  enum class Kind {
    invalidCurrentVersion,
    invalidLatestVersion,
    network,
    feedNotConfigured,
    invalidResponse,
    decodeFailed
  };

  explicit AppUpdateCheckError(Kind kind, std::optional<QString> payload = std::nullopt);

  Kind kind() const { return kind_; }
  const std::optional<QString>& payload() const { return payload_; }
  // The text shown to the user.
  QString description() const;
  const char* what() const noexcept override { return what_.c_str(); }

  bool operator==(const AppUpdateCheckError& other) const {
    return kind_ == other.kind_ && payload_ == other.payload_;
  }

 private:
  Kind kind_;
  std::optional<QString> payload_;
  std::string what_;
};

// One answer of the feed: whether it was an HTTP answer, its status and body.
struct FeedResponse {
  bool isHTTP = true;
  long status = 0;
  QByteArray body;
};

// One plain GET of the feed. Throws FeedTransportError when the transfer fails.
using UpdateFeedSession = std::function<FeedResponse(const QUrl& url)>;

class FeedTransportError : public std::exception {
 public:
  explicit FeedTransportError(QString description)
      : description_(std::move(description)), what_(description_.toStdString()) {}
  const QString& description() const { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString description_;
  std::string what_;
};

// The default session: libcurl over HTTP or HTTPS only (any other scheme gives a non-HTTP answer
// without a transfer), TLS certificates and host names verified, redirects followed, 60 seconds
// without any data (to connect or between packets) and 7 days for the whole transfer.
FeedResponse fetchFeedWithCurl(const QUrl& url);

class AppUpdateChecker {
 public:
  explicit AppUpdateChecker(UpdateFeedSession session = fetchFeedWithCurl,
                            AppBundle bundle = AppBundle::main());

  // The bundle's current release checked against `feedURL` or the release's own feed URL.
  QCoro::Task<AppUpdateCheckResult> checkForUpdates(
      std::optional<QUrl> feedURL = std::nullopt) const;
  // Runs the check off the main thread; throws AppUpdateCheckError only.
  QCoro::Task<AppUpdateCheckResult> checkForUpdates(AppReleaseInfo currentRelease,
                                                    std::optional<QUrl> feedURL) const;
  // The same check on the calling thread.
  AppUpdateCheckResult checkNow(const AppReleaseInfo& currentRelease,
                                const std::optional<QUrl>& feedURL) const;

 private:
  UpdateFeedSession session_;
  AppBundle bundle_;
};

namespace update_detail {

// Finder order in the given ICU locale (the default locale when empty): case ignored, digit runs
// compared by value.
std::weak_ordering localizedStandardCompare(const QString& a, const QString& b,
                                            const char* locale = "");
// Build numbers: equal when either is empty, numeric when both are integers, else Finder order.
std::weak_ordering compareBuildNumbers(const std::optional<QString>& current,
                                       const std::optional<QString>& latest);

}  // namespace update_detail

}  // namespace ondara::core
