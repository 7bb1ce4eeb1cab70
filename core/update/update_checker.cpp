/*
 * Decides whether a newer release of the app exists by comparing the bundle's version with a JSON
 * manifest fetched from a feed. checkForUpdates moves the work to the global thread pool, where
 * checkNow parses the current version, calls the session to fetch the feed, decodes the manifest
 * and lets availabilityOf judge. Expected failures become an AppUpdateCheckError, which crosses
 * the thread boundary as a value and is thrown again in the coroutine. Version order comes from
 * compareVersions, and build numbers matter only when both version texts are the same.
 */
#include "core/update/update_checker.hpp"

#include <curl/curl.h>
#include <qcoro/qcorofuture.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/support/internet_date.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;

std::optional<QString> trimmedText(const QVariantMap& info, const char* key) {
  const QVariant value = info.value(QString::fromLatin1(key));
  // A value of another kind, such as a number, counts as missing and is not converted.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QUrl> urlFromText(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  // A relative reference can be valid to QUrl as well, so a caller that needs a web page must also
  // test isWebAddress.
  if (text.isEmpty() || !url.isValid()) return std::nullopt;
  return url;
}

std::optional<qint64> decimalInteger(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  // toLongLong tolerates surrounding white space, so that is refused here. A number too large for
  // 64 bits clears ok and also gives none.
  if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
    return std::nullopt;
  }
  return value;
}

std::weak_ordering compareIdentifiers(const AppReleaseVersion::PrereleaseIdentifier& a,
                                      const AppReleaseVersion::PrereleaseIdentifier& b) {
  const auto* numberA = std::get_if<qint64>(&a);
  const auto* numberB = std::get_if<qint64>(&b);
  // Two numbers compare by value, so beta.2 comes before beta.11; a number ranks below any text.
  // Only two texts reach the last line, which is why reading both as QString cannot throw.
  if (numberA && numberB) return *numberA <=> *numberB;
  if (numberA) return std::weak_ordering::less;
  if (numberB) return std::weak_ordering::greater;
  return update_detail::localizedStandardCompare(std::get<QString>(a), std::get<QString>(b));
}

// Manifest members: absent or null optionals are none; a wrong kind fails the whole manifest.
const json* member(const json& object, const char* key) {
  // The returned pointer refers into the object, so it is valid only as long as the document lives
  // unchanged.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<QString> optionalString(const json& object, const char* key) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    throw ManifestDecodeError(std::string("Expected a string for \"") + key + "\".");
  }
  return QString::fromStdString(value->get<std::string>());
}

std::optional<QUrl> optionalURL(const json& object, const char* key) {
  const std::optional<QString> text = optionalString(object, key);
  if (!text) return std::nullopt;
  const std::optional<QUrl> url = urlFromText(*text);
  // A URL that is present but malformed fails the manifest, whereas the same fault in the app's
  // own bundle info just reads as none.
  if (!url) throw ManifestDecodeError("Invalid URL string.");
  return url;
}

std::optional<QDateTime> optionalDate(const json& object, const char* key) {
  const std::optional<QString> text = optionalString(object, key);
  if (!text) return std::nullopt;
  const std::optional<QDateTime> date = parseInternetDateTime(*text);
  if (!date) throw ManifestDecodeError("Unparseable ISO8601 date: " + text->toStdString());
  return date;
}

bool isWebAddress(const QUrl& url) {
  // Relative URLs have an empty scheme and so fail this test.
  const QString scheme = url.scheme().toLower();
  return scheme == "https" || scheme == "http";
}

AppUpdateAvailability availabilityOf(const AppReleaseInfo& release,
                                     const AppReleaseVersion& current,
                                     const AppReleaseVersion& latest,
                                     const AppUpdateManifest& manifest) {
  // The minimum is checked first, so an app below it is reported as unsupported and not merely as
  // outdated: current 1.4 with minimum 1.5 and latest 2.0 gives currentVersionUnsupported. A
  // minimum that does not parse is ignored.
  if (manifest.minimumSupportedVersion) {
    const auto minimum = AppReleaseVersion::parse(*manifest.minimumSupportedVersion);
    if (minimum && current < *minimum) return AppUpdateAvailability::currentVersionUnsupported;
  }
  if (current < latest) return AppUpdateAvailability::updateAvailable;
  // Compares the texts, not the parsed versions: "1.2" and "1.2.0" are equal in order but skip the
  // build test. With "1.2" on both sides, build 41 against 42 is an update.
  if (latest.rawValue == current.rawValue && manifest.latestBuild &&
      update_detail::compareBuildNumbers(release.buildNumber, manifest.latestBuild) < 0) {
    return AppUpdateAvailability::updateAvailable;
  }
  return AppUpdateAvailability::upToDate;
}

std::string updateErrorText(AppUpdateCheckError::Kind kind, const std::optional<QString>& payload) {
  using Kind = AppUpdateCheckError::Kind;
  switch (kind) {
    case Kind::invalidCurrentVersion:
      // The payload is none when the bundle has no version at all, hence the "unknown".
      return "Current app version is invalid: " + payload.value_or("unknown").toStdString() + ".";
    case Kind::invalidLatestVersion:
      return "Update feed returned an invalid latest version: " +
             payload.value_or(QString()).toStdString() + ".";
    case Kind::network:
      return payload.value_or(QString()).toStdString();
    case Kind::feedNotConfigured:
      return "App update feed is not configured.";
    case Kind::invalidResponse:
      return "Update feed returned an invalid response.";
    case Kind::decodeFailed:
      return "Update feed returned an unreadable manifest.";
  }
  // Reached only for a value outside the enumeration; each named kind returns above.
  return {};
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
  // libcurl may call this many times for one body, so each piece is appended, with its explicit
  // length because the data is not zero-terminated.
  static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
  // Returning any other count would tell libcurl to abort the transfer.
  return size * count;
}

}  // namespace

namespace update_detail {

std::weak_ordering localizedStandardCompare(const QString& a, const QString& b,
                                            const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  // An empty locale name selects the system's default; the pointer itself must not be null, since
  // its first character is read.
  const icu::Locale where = locale[0] != '\0' ? icu::Locale(locale) : icu::Locale::getDefault();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
  if (U_FAILURE(status) || !collator) {
    // Without a collator the order still has to be defined, so it falls back to a plain comparison
    // that ignores case.
    return QString::compare(a, b, Qt::CaseInsensitive) <=> 0;
  }
  // Secondary strength ignores case but still tells accented letters apart.
  collator->setStrength(icu::Collator::SECONDARY);
  // Runs of digits compare as numbers, so "beta9" comes before "beta10".
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  const icu::UnicodeString left(reinterpret_cast<const UChar*>(a.utf16()), a.size());
  const icu::UnicodeString right(reinterpret_cast<const UChar*>(b.utf16()), b.size());
  const UCollationResult result = collator->compare(left, right, status);
  if (result == UCOL_LESS) return std::weak_ordering::less;
  if (result == UCOL_GREATER) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering compareBuildNumbers(const std::optional<QString>& current,
                                       const std::optional<QString>& latest) {
  const QString a = current.value_or(QString()).trimmed();
  const QString b = latest.value_or(QString()).trimmed();
  // A missing or blank build number on either side counts as equal, so it can never signal an
  // update by itself.
  if (a.isEmpty() || b.isEmpty()) return std::weak_ordering::equivalent;
  const std::optional<qint64> numberA = decimalInteger(a);
  const std::optional<qint64> numberB = decimalInteger(b);
  // Plain integers compare by value, which puts 9 before 10; if either side is anything else, both
  // are compared as text.
  if (numberA && numberB) return *numberA <=> *numberB;
  return localizedStandardCompare(a, b);
}

}  // namespace update_detail

std::optional<AppReleaseVersion> AppReleaseVersion::parse(const QString& text) {
  // Dotted digits, then optionally "-" or "+" and identifiers. The pattern is anchored at both
  // ends, so "v1.2" or "1.2 beta" gives none. "1.4.0-Beta.2" gives the components 1, 4, 0 and the
  // identifiers "beta" and 2.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("([0-9]+(?:\\.[0-9]+)*)(?:[-+]([A-Za-z0-9.-]+))?")));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QRegularExpressionMatch match = pattern.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;

  AppReleaseVersion version;
  // The text is kept as written apart from outer white space, because availabilityOf compares it
  // directly.
  version.rawValue = trimmed;
  for (const QString& piece : match.captured(1).split('.')) {
    if (const std::optional<qint64> component = decimalInteger(piece)) {
      version.numericComponents.push_back(*component);
    }
  }
  if (version.numericComponents.empty()) return std::nullopt;
  // Without a suffix the capture is empty and, with empty parts skipped, yields no identifiers;
  // compareVersions reads that as a final release.
  for (const QString& piece : match.captured(2).split('.', Qt::SkipEmptyParts)) {
    if (const std::optional<qint64> number = decimalInteger(piece)) {
      version.prereleaseIdentifiers.emplace_back(*number);
    } else {
      version.prereleaseIdentifiers.emplace_back(piece.toLower());
    }
  }
  return version;
}

bool AppReleaseVersion::isEquivalent(const AppReleaseVersion& other) const {
  // Equal in order, not in spelling: "1.2" and "1.2.0" are equivalent.
  return compareVersions(*this, other) == 0;
}

std::weak_ordering compareVersions(const AppReleaseVersion& a, const AppReleaseVersion& b) {
  const size_t length = std::max(a.numericComponents.size(), b.numericComponents.size());
  for (size_t i = 0; i < length; ++i) {
    // The shorter version is padded with zeros, so 1.2 equals 1.2.0 and is below 1.2.1.
    const qint64 left = i < a.numericComponents.size() ? a.numericComponents[i] : 0;
    const qint64 right = i < b.numericComponents.size() ? b.numericComponents[i] : 0;
    if (left != right) return left <=> right;
  }
  const auto& preA = a.prereleaseIdentifiers;
  const auto& preB = b.prereleaseIdentifiers;
  // The sizes are swapped on purpose: the version without identifiers ranks higher. For 1.0
  // against 1.0-beta this compares 1 with 0, which is greater; two versions without identifiers
  // are equal.
  if (preA.empty() || preB.empty()) return preB.size() <=> preA.size();
  for (size_t i = 0; i < std::min(preA.size(), preB.size()); ++i) {
    const std::weak_ordering order = compareIdentifiers(preA[i], preB[i]);
    if (order != 0) return order;
  }
  // When all shared identifiers match, the longer list ranks higher: beta is below beta.1.
  return preA.size() <=> preB.size();
}

AppReleaseInfo::AppReleaseInfo(std::optional<QString> appVersion,
                               std::optional<QString> buildNumber, std::optional<QUrl> feedURL,
                               std::optional<QUrl> downloadsPageURL, QString updateChannel,
                               std::optional<QString> bundleIdentifier, bool isPackagedApp,
                               AppDistributionChannel distributionChannel)
    : appVersion(std::move(appVersion)),
      buildNumber(std::move(buildNumber)),
      updateChannel(std::move(updateChannel)),
      bundleIdentifier(std::move(bundleIdentifier)),
      isPackagedApp(isPackagedApp),
      distributionChannel(distributionChannel) {
  // A Mac App Store build keeps neither URL, whatever the caller passed. The assignments below
  // need "this->" because the parameters have the members' names.
  if (distributionChannel == AppDistributionChannel::macAppStore) return;
  this->feedURL = std::move(feedURL);
  this->downloadsPageURL = std::move(downloadsPageURL);
}

AppReleaseInfo AppReleaseInfo::current(const AppBundle& bundle) {
  const QVariantMap& info = bundle.info;
  const auto url = [&](const char* key) -> std::optional<QUrl> {
    const std::optional<QString> text = trimmedText(info, key);
    return text ? urlFromText(*text) : std::nullopt;
  };
  // Missing, blank or malformed entries become none here without an error; a missing version
  // surfaces later, when checkNow asks for it.
  return AppReleaseInfo(trimmedText(info, InfoKeys::version), trimmedText(info, InfoKeys::build),
                        url(InfoKeys::releaseFeedURL), url(InfoKeys::downloadsPageURL),
                        trimmedText(info, InfoKeys::updateChannel).value_or("stable"),
                        bundle.identifier(), bundle.isPackagedApp,
                        currentDistributionChannel(info));
}

std::optional<AppReleaseVersion> AppReleaseInfo::version() const {
  return appVersion ? AppReleaseVersion::parse(*appVersion) : std::nullopt;
}

AppUpdateManifest AppUpdateManifest::decode(const QByteArray& body) {
  // The last argument turns parse exceptions off, so bad JSON gives a discarded value. That lets
  // this function report it as ManifestDecodeError, the only type checkNow catches around
  // decoding.
  const json document = json::parse(body.begin(), body.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    throw ManifestDecodeError("The data is not a JSON object.");
  }
  AppUpdateManifest manifest;
  const std::optional<QString> latest = optionalString(document, "latest_version");
  // The only required member. An empty string passes here and is rejected by checkNow as
  // invalidLatestVersion, while a missing one ends as decodeFailed.
  if (!latest) throw ManifestDecodeError("No value for \"latest_version\".");
  manifest.latestVersion = *latest;
  manifest.channel = optionalString(document, "channel");
  manifest.latestBuild = optionalString(document, "latest_build");
  manifest.minimumSupportedVersion = optionalString(document, "minimum_supported_version");
  manifest.publishedAt = optionalDate(document, "published_at");
  manifest.downloadURL = optionalURL(document, "download_url");
  manifest.releaseNotesURL = optionalURL(document, "release_notes_url");
  manifest.headline = optionalString(document, "headline");
  manifest.summary = optionalString(document, "summary");
  manifest.notes = optionalString(document, "notes");
  return manifest;
}

std::optional<AppReleaseVersion> AppUpdateCheckResult::latestVersion() const {
  return AppReleaseVersion::parse(manifest.latestVersion);
}

std::optional<AppReleaseVersion> AppUpdateCheckResult::minimumSupportedVersion() const {
  if (!manifest.minimumSupportedVersion) return std::nullopt;
  return AppReleaseVersion::parse(*manifest.minimumSupportedVersion);
}

std::optional<QUrl> AppUpdateCheckResult::effectiveDownloadURL() const {
  // Only a web page is ever opened from what the feed says (safety: a feed naming a local file
  // or another program's scheme would otherwise have the app open it); other links fall back.
  if (manifest.downloadURL && isWebAddress(*manifest.downloadURL)) return manifest.downloadURL;
  if (currentRelease.downloadsPageURL) return currentRelease.downloadsPageURL;
  // This can be none: a feed URL handed straight to checkNow is not stored in currentRelease.
  return currentRelease.feedURL;
}

AppUpdateCheckError::AppUpdateCheckError(Kind kind, std::optional<QString> payload)
    : kind_(kind), payload_(std::move(payload)), what_(updateErrorText(kind_, payload_)) {}

QString AppUpdateCheckError::description() const { return QString::fromStdString(what_); }

// Blocks the calling thread until the transfer ends. It throws FeedTransportError when no answer
// arrives, while an HTTP error status is returned like any other.
FeedResponse fetchFeedWithCurl(const QUrl& url) {
  // Local files and other schemes are never read: they give no HTTP answer.
  if (!isWebAddress(url)) return {false, 0, {}};
  // A function-local static runs once even when several threads arrive together. The result is
  // kept, so after a failed start every later call throws as well.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(
      initialised == CURLE_OK ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!handle) throw FeedTransportError(QStringLiteral("The network layer could not start."));

  CURL* curl = handle.get();
  // Zeroed so that an empty first character means libcurl wrote no message, in which case the
  // generic text for the code is used. It must stay alive until the transfer is over.
  char errorText[CURL_ERROR_SIZE] = {};
  FeedResponse response;
  const QByteArray address = url.toEncoded();
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so the same limit has to apply to the addresses they lead to.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate match the host name, in addition to the chain check
  // above.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A URL session's defaults, as the check sets none of its own: 60 s without any data (to
  // connect, or between packets), and 7 days for the whole transfer.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  // Together with the next line this gives up when the average stays below 1 byte per second for
  // 60 seconds, so a slow but moving transfer goes on.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 7L * 24 * 60 * 60);
  // Keeps libcurl from using signals for its timeouts, which matters because this can run on a
  // pool thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    throw FeedTransportError(
        QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)));
  }
  // libcurl writes a long through this pointer, so the status field must keep that type.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

AppUpdateChecker::AppUpdateChecker(UpdateFeedSession session, AppBundle bundle)
    : session_(std::move(session)), bundle_(std::move(bundle)) {}

QCoro::Task<AppUpdateCheckResult> AppUpdateChecker::checkForUpdates(
    std::optional<QUrl> feedURL) const {
  // The bundle info is read anew for each check.
  return checkForUpdates(AppReleaseInfo::current(bundle_), std::move(feedURL));
}

// The parameters are taken by value because a coroutine can outlive the caller's expressions while
// it is suspended.
QCoro::Task<AppUpdateCheckResult> AppUpdateChecker::checkForUpdates(
    AppReleaseInfo currentRelease, std::optional<QUrl> feedURL) const {
  using Outcome = std::variant<AppUpdateCheckResult, AppUpdateCheckError>;
  // QPromise can be moved but not copied, so a shared pointer lets the copyable lambda hold it and
  // keeps it alive until the work is done.
  auto promise = std::make_shared<QPromise<Outcome>>();
  QFuture<Outcome> future = promise->future();
  promise->start();
  // The lambda captures a copy of the checker, with its session and bundle, so the check does not
  // depend on this object still existing.
  QThreadPool::globalInstance()->start([promise, checker = *this, currentRelease, feedURL] {
    try {
      promise->addResult(Outcome(checker.checkNow(currentRelease, feedURL)));
    } catch (const AppUpdateCheckError& error) {
      // The failure is stored as a value, so the future has one result type for both endings and
      // the error's kind and payload survive.
      promise->addResult(Outcome(error));
    }
    // Must come after the result is added, since it completes the future that the coroutine
    // awaits.
    promise->finish();
  });
  Outcome outcome = co_await future;
  if (const auto* error = std::get_if<AppUpdateCheckError>(&outcome)) throw *error;
  co_return std::get<AppUpdateCheckResult>(std::move(outcome));
}

AppUpdateCheckResult AppUpdateChecker::checkNow(const AppReleaseInfo& currentRelease,
                                                const std::optional<QUrl>& feedURL) const {
  using Kind = AppUpdateCheckError::Kind;
  // Comes before everything else, so a Mac App Store build never contacts a feed, not even one
  // passed explicitly.
  if (currentRelease.distributionChannel == AppDistributionChannel::macAppStore) {
    throw AppUpdateCheckError(Kind::feedNotConfigured);
  }
  const std::optional<AppReleaseVersion> current = currentRelease.version();
  if (!current) throw AppUpdateCheckError(Kind::invalidCurrentVersion, currentRelease.appVersion);
  // An explicit feed wins over the bundle's own. The version was tested first, so an app with
  // neither a valid version nor a feed reports the version.
  const std::optional<QUrl> url = feedURL ? feedURL : currentRelease.feedURL;
  if (!url) throw AppUpdateCheckError(Kind::feedNotConfigured);

  FeedResponse response;
  try {
    response = session_(*url);
  } catch (const FeedTransportError& error) {
    // The session is supplied from outside, so any other standard exception it throws is also
    // reported as a network failure, with its own text.
    throw AppUpdateCheckError(Kind::network, error.description());
  } catch (const std::exception& error) {
    throw AppUpdateCheckError(Kind::network, QString::fromUtf8(error.what()));
  }
  // Statuses from 200 to 299 pass; an answer that was not HTTP fails whatever its status.
  if (!response.isHTTP || response.status < 200 || response.status > 299) {
    throw AppUpdateCheckError(Kind::invalidResponse);
  }
  AppUpdateManifest manifest;
  try {
    manifest = AppUpdateManifest::decode(response.body);
  } catch (const ManifestDecodeError&) {
    throw AppUpdateCheckError(Kind::decodeFailed);
  }
  const std::optional<AppReleaseVersion> latest = AppReleaseVersion::parse(manifest.latestVersion);
  // The raw text goes along as payload, so the message can show what the feed sent.
  if (!latest) throw AppUpdateCheckError(Kind::invalidLatestVersion, manifest.latestVersion);
  return {currentRelease, manifest, availabilityOf(currentRelease, *current, *latest, manifest)};
}

}  // namespace ondara::core
