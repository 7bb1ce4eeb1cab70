#pragma once
// The driver of the software-update framework in website builds: whether the build may use it
// at all (its feed and signing key), the state of the last check with the version on offer, the
// framework's questions and callbacks, and the relaunch that finishes an update, held until the
// application has prepared for it. The framework itself sits behind UpdaterBackend; this platform
// has none, so the application runs without a driver. Main thread only.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/settings/settings.hpp"

namespace ondara::app {

// The calls the driver makes on the update framework's standard updater.
class UpdaterBackend {
 public:
  virtual ~UpdaterBackend() = default;
  virtual void startUpdater() = 0;
  // The user-initiated check.
  virtual void checkForUpdates() = 0;
  virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
  virtual bool canCheckForUpdates() const = 0;
  // Called with the current value at once and after every change.
  virtual void observeCanCheckForUpdates(std::function<void(bool)> observer) = 0;
};

// The product's own update feed.
inline constexpr char kProductUpdateFeedURL[] = "https://updates.ondara.app/website/appcast.xml";

// The feed of the information map ("SUFeedURL") when the build may use it: not an app-store
// build, an http or https URL, a "SUPublicEDKey" of exactly 32 Base64-decoded bytes, and either
// the product's feed or, for a build whose identifier begins with "local.ondara.", an http feed
// on 127.0.0.1.
std::optional<QString> acceptedUpdateFeed(const QVariantMap& info);

// The number of bytes `text` decodes to as Base64; absent when it is no Base64.
std::optional<int> base64DecodedLength(const QByteArray& text);

class WebsiteUpdateDriver : public QObject {
  Q_OBJECT

 public:
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct UpToDate {
    bool operator==(const UpToDate&) const = default;
  };
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct Available {
    QString version;
    bool operator==(const Available&) const = default;
  };
  struct Failed {
    QString description;
    bool operator==(const Failed&) const = default;
  };
  using State = std::variant<Idle, UpToDate, Checking, Available, Failed>;

  // The skip choice of the framework's update alert.
  static constexpr int kSkipChoice = 0;
  // The framework's "no update found" error.
  static constexpr int kNoUpdateErrorCode = 1001;

  using BackendFactory = std::function<std::unique_ptr<UpdaterBackend>(WebsiteUpdateDriver&)>;
  // A started driver, or none when the build may not update itself this way (or there is no
  // backend on this platform).
  static std::unique_ptr<WebsiteUpdateDriver> configureUpdater(const QVariantMap& info,
                                                               core::UserDefaults& defaults,
                                                               const BackendFactory& backend);

  const State& state() const { return state_; }
  const std::optional<QString>& availableVersion() const { return availableVersion_; }
  bool hasPendingInstall() const { return static_cast<bool>(pendingInstall_); }
  bool isPreparingInstall() const { return preparingInstall_; }
  UpdaterBackend* backend() const { return backend_.get(); }

  std::function<void()> onChange;
  std::function<QCoro::Task<bool>()> prepareForRelaunch;

  void checkForUpdates();
  // Stored in "settings.appUpdateAutomaticallyCheck"; true when missing or not a flag.
  bool automaticallyChecksForUpdates() const;
  void setAutomaticallyChecksForUpdates(bool on);

  // The framework's questions and callbacks.
  bool supportsGentleScheduledUpdateReminders() const { return true; }
  bool shouldHandleShowingScheduledUpdate(bool immediateFocus) const;
  void willHandleShowingUpdate(const QString& displayVersion);
  void didFindValidUpdate(const QString& displayVersion);
  void didAbortWithError(int code, const QString& localizedDescription);
  void userDidMakeChoice(int choice);
  // Always postpones; `relaunch` lets the framework relaunch the application.
  bool shouldPostponeRelaunch(std::function<void()> relaunch);

 private:
  explicit WebsiteUpdateDriver(core::UserDefaults& defaults);
  void notify();
  void startRelaunchPreparation();
  QCoro::Task<void> prepareRelaunch();

  State state_ = Idle{};
  std::optional<QString> availableVersion_;
  core::UserDefaults& defaults_;
  std::function<void()> pendingInstall_;
  bool preparingInstall_ = false;
  std::unique_ptr<UpdaterBackend> backend_;
};

}  // namespace ondara::app
