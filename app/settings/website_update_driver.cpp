/*
 * Decides from the build's information map whether self-updating is allowed, then turns the update
 * framework's callbacks into one state that listeners re-read through onChange. configureUpdater
 * is the way in: it checks feed and key, lets the factory build the backend, subscribes to it and
 * starts it. Checks go out through the backend, and their results come back through the callback
 * methods, which set the state before notifying. A relaunch handed over by the framework is held
 * in pendingInstall_ until the asynchronous preparation reports success, while preparingInstall_
 * keeps two preparations from overlapping.
 */
#include "app/settings/website_update_driver.hpp"

#include <openssl/evp.h>

#include <QUrl>
#include <vector>

#include "core/settings/distribution.hpp"

namespace ondara::app {

// Checks the text strictly first, then lets OpenSSL decode it just to learn the length. "QUI=" has
// 4 characters, so the decoder reports 3 bytes, and one padding sign brings the result to 2.
std::optional<int> base64DecodedLength(const QByteArray& text) {
  if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
  // The block decoder skips surrounding blanks and line breaks; the key may hold none, and "="
  // only as the padding at its end.
  const qsizetype data = text.size() - (text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Positions before `data` must be in the alphabet and those from it on must be "=", so a sign
    // in the middle, as in "QU=I", is refused.
    if (i < data ? !alphabet : c != '=') return std::nullopt;
  }
  // Every 4 characters write 3 bytes, padding included, so the buffer is sized for the full blocks
  // and not for the shorter result.
  std::vector<unsigned char> out(static_cast<size_t>(text.size() / 4 * 3));
  const int decoded =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.constData()),
                      static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  // The block decoder counts padding as zero bytes.
  int padding = 0;
  if (text.endsWith("==")) {
    padding = 2;
  } else if (text.endsWith('=')) {
    padding = 1;
  }
  return decoded - padding;
}

std::optional<QString> acceptedUpdateFeed(const QVariantMap& info) {
  if (core::currentDistributionChannel(info) == core::AppDistributionChannel::macAppStore) {
    return std::nullopt;
  }
  const QVariant feedValue = info.value(QStringLiteral("SUFeedURL"));
  // A value of another type is refused here, since toString would otherwise convert a number, for
  // instance, into text.
  if (feedValue.typeId() != QMetaType::QString) return std::nullopt;
  const QString feed = feedValue.toString();
  const QUrl url(feed, QUrl::StrictMode);
  if (feed.isEmpty() || !url.isValid()) return std::nullopt;
  // The scheme as the feed writes it: QUrl gives it lower-cased.
  const QString scheme = feed.left(feed.indexOf(QLatin1Char(':')));
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  const QVariant keyValue = info.value(QStringLiteral("SUPublicEDKey"));
  if (keyValue.typeId() != QMetaType::QString) return std::nullopt;
  // An absent length also compares unequal to 32, so an undecodable key is refused here too. A
  // 32-byte key is 44 characters ending in one "=": 44 / 4 * 3 = 33, less 1.
  if (base64DecodedLength(keyValue.toString().toLatin1()) != 32) return std::nullopt;
  if (feed == QLatin1String(kProductUpdateFeedURL)) return feed;
  const QString identifier =
      info.value(QString::fromLatin1(core::InfoKeys::bundleIdentifier)).toString();
  if (identifier.startsWith(QLatin1String("local.ondara.")) && scheme == QLatin1String("http") &&
      url.host() == QLatin1String("127.0.0.1")) {
    return feed;
  }
  return std::nullopt;
}

WebsiteUpdateDriver::WebsiteUpdateDriver(core::UserDefaults& defaults) : defaults_(defaults) {}

std::unique_ptr<WebsiteUpdateDriver> WebsiteUpdateDriver::configureUpdater(
    const QVariantMap& info, core::UserDefaults& defaults, const BackendFactory& backend) {
  if (!acceptedUpdateFeed(info) || !backend) return nullptr;
  std::unique_ptr<WebsiteUpdateDriver> driver(new WebsiteUpdateDriver(defaults));
  driver->backend_ = backend(*driver);
  if (!driver->backend_) return nullptr;
  // The backend keeps this observer, so it holds a guarded pointer and not a plain one. The
  // immediate first call finds onChange still unset, because the caller has not received the
  // driver yet, and notifies nobody.
  QPointer<WebsiteUpdateDriver> weak(driver.get());
  driver->backend_->observeCanCheckForUpdates([weak](bool) {
    if (weak) weak->notify();
  });
  driver->backend_->startUpdater();
  return driver;
}

void WebsiteUpdateDriver::notify() {
  if (onChange) onChange();
}

bool WebsiteUpdateDriver::automaticallyChecksForUpdates() const {
  const QVariant value =
      defaults_.value(QString::fromLatin1(core::OndaraSettingKeys::appUpdateAutomaticallyCheck));
  return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

void WebsiteUpdateDriver::setAutomaticallyChecksForUpdates(bool on) {
  defaults_.setValue(QString::fromLatin1(core::OndaraSettingKeys::appUpdateAutomaticallyCheck), on);
  // The choice is stored even when there is no backend, which is the case while the factory is
  // still running.
  if (backend_) backend_->setAutomaticallyChecksForUpdates(on);
  notify();
}

void WebsiteUpdateDriver::checkForUpdates() {
  // With a relaunch held, a check means trying to finish that install: it starts a new
  // preparation, or does nothing while one is running.
  if (pendingInstall_) {
    if (!preparingInstall_) startRelaunchPreparation();
    return;
  }
  // An offered version stays on display during a new check, and a check already under way is not
  // announced twice; the backend is asked in both cases.
  if (std::holds_alternative<Idle>(state_) || std::holds_alternative<UpToDate>(state_) ||
      std::holds_alternative<Failed>(state_)) {
    state_ = Checking{};
    notify();
  }
  if (backend_) backend_->checkForUpdates();
}

bool WebsiteUpdateDriver::shouldHandleShowingScheduledUpdate(bool) const { return false; }

void WebsiteUpdateDriver::willHandleShowingUpdate(const QString& displayVersion) {
  QPointer<WebsiteUpdateDriver> self(this);
  // The change is queued, so the state still has its old value when this returns;
  // didFindValidUpdate makes the same change at once.
  QMetaObject::invokeMethod(
      this,
      [self, displayVersion] {
        if (!self) return;
        self->availableVersion_ = displayVersion;
        self->state_ = Available{displayVersion};
        self->notify();
      },
      Qt::QueuedConnection);
}

void WebsiteUpdateDriver::didFindValidUpdate(const QString& displayVersion) {
  availableVersion_ = displayVersion;
  state_ = Available{displayVersion};
  notify();
}

void WebsiteUpdateDriver::didAbortWithError(int code, const QString& localizedDescription) {
  // Finding no update is a normal outcome and withdraws the offered version. A real failure
  // changes only the state, so availableVersion_ keeps its last value.
  if (code == kNoUpdateErrorCode) {
    availableVersion_.reset();
    state_ = UpToDate{};
  } else {
    state_ = Failed{localizedDescription};
  }
  notify();
}

void WebsiteUpdateDriver::userDidMakeChoice(int choice) {
  if (choice != kSkipChoice) return;
  availableVersion_.reset();
  state_ = Idle{};
  notify();
}

bool WebsiteUpdateDriver::shouldPostponeRelaunch(std::function<void()> relaunch) {
  // A later call replaces the held closure; a preparation already running then relaunches through
  // the newest one.
  pendingInstall_ = std::move(relaunch);
  if (!preparingInstall_) startRelaunchPreparation();
  return true;
}

// The preparation runs on a later turn of the main loop, once the framework's call has returned.
void WebsiteUpdateDriver::startRelaunchPreparation() {
  // Set before queuing, so a second request arriving before the queued turn does not start another
  // preparation.
  preparingInstall_ = true;
  QPointer<WebsiteUpdateDriver> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        QCoro::connect(self->prepareRelaunch(), self.data(), [] {});
      },
      Qt::QueuedConnection);
}

QCoro::Task<void> WebsiteUpdateDriver::prepareRelaunch() {
  QPointer<WebsiteUpdateDriver> self(this);
  // Without a preparation hook nothing is relaunched: the closure stays held, and clearing the
  // flag lets a later check try again.
  if (!prepareForRelaunch) {
    preparingInstall_ = false;
    co_return;
  }
  auto prepare = prepareForRelaunch();
  const bool ready = co_await prepare;
  // The driver may have been destroyed during the wait, so no member may be touched before this
  // test.
  if (!self) co_return;
  if (ready && pendingInstall_) {
    // The member is emptied before the call, so the closure runs once and hasPendingInstall is
    // already false while it runs. When the preparation is not ready, the closure stays held for
    // another attempt.
    std::function<void()> relaunch = std::exchange(pendingInstall_, nullptr);
    relaunch();
  }
  preparingInstall_ = false;
}

}  // namespace ondara::app
