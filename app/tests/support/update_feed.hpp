#pragma once
// What update tests build on: the information map of a website build, release manifests, a feed
// session that answers from a script and counts its requests, and a fake of the update framework
// behind the website driver.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "app/settings/app_update_controller.hpp"
#include "app/settings/website_update_driver.hpp"
#include "core/settings/distribution.hpp"
#include "core/update/update_checker.hpp"

namespace ondara::app::test {

inline constexpr char kTestFeedURL[] = "https://updates.example.test/ondara/feed.json";

// A website build of `version` and `build` (each left out when absent) whose release feed is
// `feed` (left out when absent).
QVariantMap websiteBuildInfo(
    const std::optional<QString>& version = QStringLiteral("1.4.0"),
    const std::optional<QString>& build = QStringLiteral("140"),
    const std::optional<QString>& feed = QString::fromLatin1(kTestFeedURL));
// The same map as an app-store build.
QVariantMap storeBuildInfo();

struct Manifest {
  Manifest(QString latest, std::optional<QString> download = std::nullopt,
           std::optional<QString> notes = std::nullopt,
           std::optional<QString> minimum = std::nullopt)
      : latestVersion(std::move(latest)),
        downloadURL(std::move(download)),
        releaseNotesURL(std::move(notes)),
        minimumSupportedVersion(std::move(minimum)) {}

  QString latestVersion;
  std::optional<QString> downloadURL;
  std::optional<QString> releaseNotesURL;
  std::optional<QString> minimumSupportedVersion;
};
QByteArray manifestBody(const Manifest& manifest);

// A feed session: each request takes the next scripted answer (the last one stays); a request
// with no answer left fails as a transport error. Called on the checker's worker thread.
class ScriptedFeed {
 public:
  void answer(const Manifest& manifest);
  void answerStatus(long status, QByteArray body = {});
  void failTransport(const QString& description);
  // While held, requests wait before they answer.
  void hold();
  void release();
  core::UpdateFeedSession session();
  int requests() const;

 private:
  struct Answer {
    std::optional<core::FeedResponse> response;
    QString failure;
  };
  void push(Answer answer);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::deque<Answer> answers_;
  int requests_ = 0;
};

// The update framework: checks counted, the ability to check settable.
class FakeUpdater final : public UpdaterBackend {
 public:
  void startUpdater() override { ++starts; }
  void checkForUpdates() override { ++checks; }
  void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
  bool canCheckForUpdates() const override { return canCheck; }
  void observeCanCheckForUpdates(std::function<void(bool)> observer) override {
    observer(canCheck);
    canCheckObserver = std::move(observer);
  }

  int starts = 0;
  int checks = 0;
  bool canCheck = true;
  std::optional<bool> automatic;
  std::function<void(bool)> canCheckObserver;
};

// A controller's environment over `defaults`, `clock` and `session`, for a build whose
// information map `info` gives (read anew each time, so a test can change it); a session that
// answers nothing when none is given.
AppUpdateEnvironment updateEnvironment(core::UserDefaults& defaults, core::Clock& clock,
                                       core::UpdateFeedSession session = {},
                                       std::function<QVariantMap()> info = {});

// Website build information that the driver accepts (the product's feed and a 32-byte key).
QVariantMap driverBuildInfo(const QVariantMap& base = websiteBuildInfo());
// A backend factory that makes a FakeUpdater and reports it through `made`.
WebsiteUpdateDriver::BackendFactory fakeUpdaterFactory(FakeUpdater*& made);

}  // namespace ondara::app::test
