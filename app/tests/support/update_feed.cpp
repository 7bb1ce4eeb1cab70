#include "support/update_feed.hpp"

#include <nlohmann/json.hpp>

namespace ondara::app::test {

QVariantMap websiteBuildInfo(const std::optional<QString>& version,
                             const std::optional<QString>& build,
                             const std::optional<QString>& feed) {
  QVariantMap info;
  info.insert(QString::fromLatin1(core::InfoKeys::bundleIdentifier),
              QStringLiteral("app.ondara.Ondara"));
  info.insert(QString::fromLatin1(core::InfoKeys::distributionChannel), QStringLiteral("website"));
  if (version) info.insert(QString::fromLatin1(core::InfoKeys::version), *version);
  if (build) info.insert(QString::fromLatin1(core::InfoKeys::build), *build);
  if (feed) info.insert(QString::fromLatin1(core::InfoKeys::releaseFeedURL), *feed);
  return info;
}

QVariantMap storeBuildInfo() {
  QVariantMap info = websiteBuildInfo();
  // insert() replaces the value under an existing key, so just the channel differs; version, build
  // and feed stay those of the website map.
  info.insert(QString::fromLatin1(core::InfoKeys::distributionChannel), QStringLiteral("mas"));
  return info;
}

QByteArray manifestBody(const Manifest& manifest) {
  // An absent option leaves its key out of the JSON altogether instead of writing null.
  // `Manifest("1.5.0")` gives an object with one key.
  nlohmann::json body = {{"latest_version", manifest.latestVersion.toStdString()}};
  if (manifest.downloadURL) body["download_url"] = manifest.downloadURL->toStdString();
  if (manifest.releaseNotesURL) body["release_notes_url"] = manifest.releaseNotesURL->toStdString();
  if (manifest.minimumSupportedVersion) {
    body["minimum_supported_version"] = manifest.minimumSupportedVersion->toStdString();
  }
  return QByteArray::fromStdString(body.dump());
}

void ScriptedFeed::push(Answer answer) {
  const std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

void ScriptedFeed::answer(const Manifest& manifest) {
  push({core::FeedResponse{true, 200, manifestBody(manifest)}, {}});
}

void ScriptedFeed::answerStatus(long status, QByteArray body) {
  push({core::FeedResponse{true, status, std::move(body)}, {}});
}

// An answer without a response marks a transport failure, unlike answerStatus(), where the server
// did reply, if perhaps with an error status.
void ScriptedFeed::failTransport(const QString& description) { push({std::nullopt, description}); }

int ScriptedFeed::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedFeed::hold() {
  const std::lock_guard lock(mutex_);
  held_ = true;
}

void ScriptedFeed::release() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notified after the lock is given up, so a woken request does not run straight into a held
  // mutex.
  released_.notify_all();
}

core::UpdateFeedSession ScriptedFeed::session() {
  // The session keeps a pointer to this feed, so the feed must outlive it.
  return [this](const QUrl&) {
    Answer answer;
    {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so a test can hold the feed, watch requests() rise and know that
      // a request is under way.
      ++requests_;
      // Waiting gives up the mutex, so answers can still be queued while a request is held. The
      // answer is chosen after the release, so those additions are taken into account.
      released_.wait(lock, [this] { return !held_; });
      if (answers_.empty()) throw core::FeedTransportError(QStringLiteral("No answer scripted."));
      answer = answers_.front();
      // The last answer is kept for later requests: a script of A and B answers A, B, B and so on.
      if (answers_.size() > 1) answers_.pop_front();
    }
    // Thrown outside the lock's scope, as the answer is a local copy by now.
    if (!answer.response) throw core::FeedTransportError(answer.failure);
    return *answer.response;
  };
}

AppUpdateEnvironment updateEnvironment(core::UserDefaults& defaults, core::Clock& clock,
                                       core::UpdateFeedSession session,
                                       std::function<QVariantMap()> info) {
  AppUpdateEnvironment environment;
  // With no session given, a request fails as a transport error, so a test that forgot its feed
  // does not reach the network.
  environment.session = session ? std::move(session) : [](const QUrl&) -> core::FeedResponse {
    throw core::FeedTransportError(QStringLiteral("No feed in this test."));
  };
  environment.mainBundle = [info = std::move(info)] {
    // `info` is called whenever the bundle is asked for, so a change the test makes to its map
    // shows at the next read.
    return core::AppBundle{info ? info() : websiteBuildInfo(), false};
  };
  environment.defaults = &defaults;
  environment.clock = &clock;
  return environment;
}

QVariantMap driverBuildInfo(const QVariantMap& base) {
  QVariantMap info = base;
  info.insert(QStringLiteral("SUFeedURL"), QString::fromLatin1(kProductUpdateFeedURL));
  info.insert(QStringLiteral("SUPublicEDKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64()));
  return info;
}

// The factory keeps a reference to the caller's pointer, which must still exist when the factory
// runs. Ownership of the fake passes to whoever called the factory, so `made` is valid just as
// long as that owner keeps it.
WebsiteUpdateDriver::BackendFactory fakeUpdaterFactory(FakeUpdater*& made) {
  return [&made](WebsiteUpdateDriver&) {
    auto fake = std::make_unique<FakeUpdater>();
    made = fake.get();
    return fake;
  };
}

}  // namespace ondara::app::test
