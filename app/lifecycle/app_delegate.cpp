#include "app/lifecycle/app_delegate.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/lifecycle/resident_controller.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "core/support/shared_promise.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

constexpr int kWindowRevealAttempts = 20;
constexpr auto kWindowRevealRetry = 100ms;
constexpr auto kSecondFrontingPass = 250ms;
// How long a quit waits for the transcript drafts to reach the engine; what is still unsaved
// then stays in the pending-save files for the next run.
constexpr auto kDraftFlushLimit = 3s;

bool launchedInBackgroundFlag = false;

// The write end of the quit-signal pipe, for the signal handler.
std::atomic<int> signalWriteFd{-1};

void forwardQuitSignal(int) {
  const int fd = signalWriteFd.load();
  if (fd < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

void setQuitSignalHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Flushes every transcript draft model, giving up after `limit` on `clock`.
QCoro::Task<bool> flushDraftsWithin(core::Clock& clock, core::Clock::Duration limit) {
  QCoro::Task<bool> flush = TranscriptDraftPersistenceModel::flushAllRegisteredModels();
  if (flush.isReady()) co_return co_await flush;
  core::SharedPromise<bool> outcome;
  [](QCoro::Task<bool> running, core::SharedPromise<bool> outcome) -> QCoro::Task<void> {
    outcome.resolve(co_await running);
  }(std::move(flush), outcome);
  [](core::Clock& clock, core::Clock::Duration limit,
     core::SharedPromise<bool> outcome) -> QCoro::Task<void> {
    co_await clock.sleep(limit);
    outcome.resolve(false);
  }(clock, limit, outcome);
  const std::optional<bool> flushed = co_await outcome.value();
  co_return flushed.value_or(false);
}

// Qt keeps its top-level widgets in a set, in no order: they are taken in the order their
// platform windows were made (the application's window list). A window never shown has none yet
// and comes after them; among such windows the set's order stays.
QWidgetList topLevelWidgetsInWindowOrder() {
  QWidgetList widgets = QApplication::topLevelWidgets();
  const QWindowList windows = QGuiApplication::topLevelWindows();
  const auto rank = [&windows](const QWidget* widget) {
    const qsizetype index = widget->windowHandle() ? windows.indexOf(widget->windowHandle()) : -1;
    return index < 0 ? windows.size() : index;
  };
  std::stable_sort(widgets.begin(), widgets.end(),
                   [&rank](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
  return widgets;
}

}  // namespace

namespace AppLaunchContext {
bool launchedInBackground() { return launchedInBackgroundFlag; }
void setLaunchedInBackground(bool background) { launchedInBackgroundFlag = background; }
}  // namespace AppLaunchContext

AppDelegate::AppDelegate(ResidentAppController& controller, core::UserDefaults& defaults,
                         std::function<void()> quit, QObject* parent)
    : QObject(parent), controller_(controller), defaults_(defaults), quit_(std::move(quit)) {
  if (!quit_) quit_ = [] { QCoreApplication::quit(); };
}

AppDelegate::~AppDelegate() {
  if (signalNotifier_) {
    setQuitSignalHandler(SIG_DFL);
    signalWriteFd.store(-1);
  }
}

QCoro::Task<bool> AppDelegate::requestQuit() {
  if (quitPending_) co_return false;
  quitPending_ = true;
  QPointer<AppDelegate> self(this);
  bool confirmed = true;
  if (core::OndaraSettings::shouldStopSidecarOnQuit(defaults_)) {
    QCoro::Task<bool> confirmation = controller_.confirmInterruptionIfNeeded(true);
    confirmed = co_await confirmation;
    if (!self) co_return confirmed;
  }
  terminationConfirmed_ = confirmed;
  if (!confirmed) {
    quitPending_ = false;
    co_return false;
  }
  // A quit that goes ahead hands the unsaved transcript edits to the engine before the event loop
  // ends (what fails stays in the pending-save files).
  QCoro::Task<bool> drafts = flushDraftsWithin(controller_.viewModel().clock(), kDraftFlushLimit);
  co_await drafts;
  if (!self) co_return true;
  quitPending_ = false;
  // The engine is stopped by the view model as the event loop ends (aboutToQuit), not here.
  quit_();
  co_return true;
}

void AppDelegate::startQuit() { releaseTask(requestQuit()); }

void AppDelegate::configureMainWindow(QWidget& window) {
  if (configuredWindow_ == &window) return;
  if (configuredWindow_) configuredWindow_->removeEventFilter(this);
  // The window manager draws the title bar: X11 and Wayland give a client no hidden, transparent
  // title bar over a full-size content view without also dropping the manager's move, resize and
  // close controls, so the frame and its title stay the manager's.
  window.setObjectName(QLatin1String(kMainWindowName));
  window.setWindowTitle(QLatin1String(kMainWindowTitle));
  window.setMinimumSize(1200, 800);
  window.installEventFilter(this);
  configuredWindow_ = &window;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == configuredWindow_ && event->type() == QEvent::Close && !terminationConfirmed_) {
    event->ignore();
    configuredWindow_->hide();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void AppDelegate::revealMainWindow() {
  pendingWindowRevealAttempts_ = kWindowRevealAttempts;
  attemptWindowReveal();
}

void AppDelegate::attemptWindowReveal() {
  if (pendingWindowRevealAttempts_ <= 0) return;
  --pendingWindowRevealAttempts_;
  if (tryRevealMainWindow()) {
    pendingWindowRevealAttempts_ = 0;
    return;
  }
  QTimer::singleShot(kWindowRevealRetry, this, [this] { attemptWindowReveal(); });
}

bool AppDelegate::tryRevealMainWindow() {
  QList<QPointer<QWidget>> named;
  QWidget* target = nullptr;
  const QWidgetList windows = topLevelWidgetsInWindowOrder();
  for (QWidget* window : windows) {
    if (window->objectName() == QLatin1String(kMainWindowName)) named.append(window);
  }
  if (!named.isEmpty()) {
    target = named.first();
  } else {
    for (QWidget* window : windows) {
      if (window->windowType() == Qt::Window &&
          window->windowTitle() == QLatin1String(kMainWindowTitle)) {
        target = window;
        break;
      }
    }
  }
  if (!target) return false;
  configureMainWindow(*target);
  const QPointer<QWidget> window(target);
  QTimer::singleShot(0, this, [this, window, named] { bringMainWindowToFront(window, named); });
  QTimer::singleShot(kSecondFrontingPass, this,
                     [this, window, named] { bringMainWindowToFront(window, named); });
  return true;
}

void AppDelegate::bringMainWindowToFront(QPointer<QWidget> window,
                                         const QList<QPointer<QWidget>>& duplicates) {
  for (qsizetype i = 1; i < duplicates.size(); ++i) {
    if (duplicates[i]) duplicates[i]->hide();
  }
  if (!window) return;
  window->show();
  window->raise();
  window->activateWindow();
}

void AppDelegate::installSignalHandlers() {
  if (signalNotifier_) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalReadEnd_.reset(ends[0]);
  signalWriteEnd_.reset(ends[1]);
  signalNotifier_ = std::make_unique<QSocketNotifier>(signalReadEnd_.get(), QSocketNotifier::Read);
  connect(signalNotifier_.get(), &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    while (::read(signalReadEnd_.get(), buffer, sizeof buffer) > 0) {
    }
    startQuit();
  });
  signalWriteFd.store(signalWriteEnd_.get());
  setQuitSignalHandler(forwardQuitSignal);
}

}  // namespace ondara::app
