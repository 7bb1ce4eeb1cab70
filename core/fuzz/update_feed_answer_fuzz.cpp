// The release feed's answer as the update check reads it: any body either decodes to a
// manifest or fails as a decode error, and a decoded manifest's versions parse or are refused
// without a crash; the check of a running release against that body ends in a result or one of
// the check's own errors.

#include <cstddef>
#include <cstdint>

#include "core/update/update_checker.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace ondara::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const AppUpdateManifest manifest = AppUpdateManifest::decode(body);
    const auto latest = AppReleaseVersion::parse(manifest.latestVersion);
    if (latest) {
      ondara::fuzz::check(latest->isEquivalent(*latest), "a version equals itself");
    }
  } catch (const ManifestDecodeError&) {
  }
  AppReleaseInfo release;
  release.appVersion = QStringLiteral("1.4.0");
  release.feedURL = QUrl(QStringLiteral("https://updates.example.test/feed.json"));
  const AppUpdateChecker checker(
      [&body](const QUrl&) {
        return FeedResponse{true, 200, body};
      },
      AppBundle{});
  try {
    const AppUpdateCheckResult result = checker.checkNow(release, std::nullopt);
    ondara::fuzz::check(result.latestVersion().has_value(), "a result names a version");
  } catch (const AppUpdateCheckError&) {
  }
  return 0;
}
