/*
 * Holds the shell's selection, settings section, notice, banner and alert, and runs the timed
 * changes of the notice and the banner. Setters emit only when a value differs, so repeated calls
 * are silent. The timed parts are coroutines kept in task holders, one for dismissal and one for
 * replacement for each of the two. After a wait they check that the state still exists, then their
 * cancel token, before they show anything new. Presentation ids link errors to what the user
 * closed: the last dismissed id is consulted before a banner or an alert is raised.
 */
#include "app/shell/shell_state.hpp"

#include <qcoro/qcorotimer.h>

#include <QLocale>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <utility>

#include "core/support/release_task.hpp"

namespace ondara::app {

// A new section must be added here as well as in rawValue. The lookup by name walks this array, so
// a section left out of it could not be found by its name.
const std::array<OndaraSettingsSection, 6>& allSettingsSections() {
  static const std::array<OndaraSettingsSection, 6> sections{
      OndaraSettingsSection::general,  OndaraSettingsSection::localEngine,
      OndaraSettingsSection::llm,      OndaraSettingsSection::storage,
      OndaraSettingsSection::defaults, OndaraSettingsSection::privacy};
  return sections;
}

QString rawValue(OndaraSettingsSection section) {
  switch (section) {
    case OndaraSettingsSection::general:
      return QStringLiteral("general");
    case OndaraSettingsSection::localEngine:
      return QStringLiteral("localEngine");
    case OndaraSettingsSection::llm:
      return QStringLiteral("llm");
    case OndaraSettingsSection::storage:
      return QStringLiteral("storage");
    case OndaraSettingsSection::defaults:
      return QStringLiteral("defaults");
    case OndaraSettingsSection::privacy:
      return QStringLiteral("privacy");
  }
  return QString();
}

// Inverts rawValue by trying each section, so there is no second list of names to keep in step. An
// empty string matches nothing, since every listed section has a name.
std::optional<OndaraSettingsSection> settingsSectionFromRawValue(const QString& raw) {
  for (OndaraSettingsSection section : allSettingsSections()) {
    if (rawValue(section) == raw) return section;
  }
  return std::nullopt;
}
namespace {

using std::chrono::milliseconds;

const QString kDefaultWorkspaceKey = QString::fromLatin1(core::OndaraSettingKeys::defaultWorkspace);
const QString kSidebarCollapsedKey = QString::fromLatin1(core::OndaraSettingKeys::sidebarCollapsed);
const QString kLastSelectedModuleKey =
    QString::fromLatin1(core::OndaraSettingKeys::lastSelectedModule);

// The fields are curve, duration in seconds and damping fraction; the damping stays 0 for the
// easing curves, which are not springs.
constexpr ShellAnimation kNoticeEntry{ShellAnimation::Curve::spring, 0.32, 0.88};
constexpr ShellAnimation kNoticeExit{ShellAnimation::Curve::easeOut, 0.15, 0};
constexpr ShellAnimation kBannerEntry{ShellAnimation::Curve::spring, 0.34, 0.9};
constexpr ShellAnimation kBannerExit{ShellAnimation::Curve::easeInOut, 0.26, 0};
constexpr ShellAnimation kNoAnimation{};

// The exit waits equal the exit animations above (0.15 s and 150 ms, 0.26 s and 260 ms). Change
// them in pairs, or the next step starts before the animation is over or lags behind it.
constexpr milliseconds kNoticeExitWait{150};
constexpr milliseconds kBannerExitWait{260};
constexpr milliseconds kBannerReplacePause{40};
constexpr double kBannerAutoDismissSeconds = 8;

// The shell's clock counts whole milliseconds, so a delay is rounded to one.
milliseconds toMilliseconds(double seconds) {
  // Adding 0.5 before the truncating cast rounds to nearest for delays that are not negative:
  // 0.0016 s gives 2.1 and so 2 ms. Below zero the cast would truncate the wrong way, but both
  // callers pass positive delays.
  return milliseconds(static_cast<qint64>(seconds * 1000.0 + 0.5));
}

// The module the window starts on: the stored default workspace, with the two new-voice
// workspaces shown through the voices module and an unknown name as speech.
ProductShellModule initialModule(const core::UserDefaults& defaults) {
  const QVariant stored = defaults.value(kDefaultWorkspaceKey);
  // A value that is absent or of another type counts as "speech", rather than being converted to a
  // string.
  const QString name =
      stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("speech");
  const std::optional<ProductShellModule> module = productShellModule(name);
  if (!module) return ProductShellModule::speech;
  if (*module == ProductShellModule::voiceDesign || *module == ProductShellModule::voiceClone) {
    return ProductShellModule::voices;
  }
  return *module;
}

QString taskSignature(const std::optional<core::ModelLibraryTask>& task) {
  return task ? core::enumText(*task) : QStringLiteral("-");
}

// Case folded by `locale`, as people read the text (a Turkish "I" folds to "ı").
bool containsIgnoringCase(const QString& text, const QString& part, const QLocale& locale) {
  // Both sides are folded by the same locale, so a text spelled exactly like `part` matches
  // whatever the locale does to its letters.
  return locale.toLower(text).contains(locale.toLower(part));
}

// An absent text contains nothing, not even an empty part.
bool containsIgnoringCase(const std::optional<QString>& text, const QString& part,
                          const QLocale& locale) {
  return text && containsIgnoringCase(*text, part, locale);
}

}  // namespace

// The key leaves out nothing that sets two actions apart. Without a task, installRuntime for
// capability "x" gives "install_runtime:x:-".
QString OndaraAppAlert::Action::key() const {
  switch (kind) {
    case Kind::openModelLibrary:
      return QStringLiteral("open_model_library:") + taskSignature(task);
    case Kind::installRuntime:
      return QStringLiteral("install_runtime:") + capabilityID + QLatin1Char(':') +
             taskSignature(task);
    case Kind::openTextAISettings:
      return QStringLiteral("open_text_ai_settings");
    case Kind::openLogs:
      return QStringLiteral("open_logs");
  }
  return QStringLiteral("none");
}

QString OndaraAppAlert::primaryActionKey() const {
  return primaryAction ? primaryAction->key() : QStringLiteral("none");
}

// The alert's id is left out, so two alerts with the same content have equal signatures. An absent
// suggestion reads like an empty one: title "t", message "m" and the logs action give
// "t|m||open_logs".
QString OndaraAppAlert::presentationSignature() const {
  return title + QLatin1Char('|') + message + QLatin1Char('|') + suggestion.value_or(QString()) +
         QLatin1Char('|') + primaryActionKey();
}

QString actionTitleKey(const OndaraAppAlert::Action& action) {
  switch (action.kind) {
    case OndaraAppAlert::Action::Kind::openModelLibrary:
      return QStringLiteral("alert.action.open_model_library");
    case OndaraAppAlert::Action::Kind::installRuntime:
      return QStringLiteral("model_library.action.install_runtime");
    case OndaraAppAlert::Action::Kind::openTextAISettings:
      return QStringLiteral("alert.action.open_text_ai_settings");
    case OndaraAppAlert::Action::Kind::openLogs:
      break;
  }
  return QStringLiteral("alert.action.open_logs");
}

// Each phrase is looked for in one text only: the settings path in the suggestion, "not
// configured" in the message. Either one is enough.
OndaraAppAlert::Action OndaraAppAlert::textAIPrimaryAction(const std::optional<QString>& suggestion,
                                                           const QString& message,
                                                           const QLocale& locale) {
  if (containsIgnoringCase(suggestion, QStringLiteral("Settings > Text AI"), locale) ||
      containsIgnoringCase(message, QStringLiteral("not configured"), locale))
    return OndaraAppAlert::Action::openTextAISettings();
  return OndaraAppAlert::Action::openLogs();
}

bool OndaraAppAlert::isTextAIError(const std::optional<QString>& code, const QString& message,
                                   const std::optional<QString>& suggestion,
                                   const QLocale& locale) {
  if (code) {
    // The code is an identifier, so it is folded without the locale, unlike the texts below. "
    // LLM_Timeout " becomes "llm_timeout" and matches "llm".
    const QString key = code->trimmed().toLower();
    if (!key.isEmpty() &&
        (key.contains(QLatin1String("llm")) || key.contains(QLatin1String("text_ai")) ||
         key.contains(QLatin1String("transcript_edit_analysis")))) {
      return true;
    }
  }
  // Reached also when a code is present but names none of the three terms; the wording then
  // decides.
  if (containsIgnoringCase(message, QStringLiteral("Text AI"), locale) ||
      containsIgnoringCase(message, QStringLiteral("LLM"), locale)) {
    return true;
  }
  return containsIgnoringCase(suggestion, QStringLiteral("Text AI"), locale) ||
         containsIgnoringCase(suggestion, QStringLiteral("Settings > Text AI"), locale);
}

ShellState::ShellState(core::UserDefaults& defaults, core::Clock& clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock) {
  // Defaults are registered before the first read, so that the reads below can fall back on them.
  core::OndaraSettings::registerDefaults(defaults_);
  selectedModule_ = initialModule(defaults_);
  // The start module is entered by hand in the visited set and the modal state.
  // commitModuleSelection would do the same but would also overwrite the stored last selected
  // module.
  visitedModules_.insert(selectedModule_);
  isSidebarCollapsed_ = defaults_.value(kSidebarCollapsedKey).toBool();
  modal_.setSelectedModule(selectedModule_);
}

ShellState::~ShellState() = default;

void ShellState::setSelectedModule(ProductShellModule module) {
  if (selectedModule_ == module) return;
  selectedModule_ = module;
  Q_EMIT selectedModuleChanged(module);
}

void ShellState::setSelectedSettingsSection(OndaraSettingsSection section) {
  if (selectedSettingsSection_ == section) return;
  selectedSettingsSection_ = section;
  Q_EMIT selectedSettingsSectionChanged(section);
}

void ShellState::setDismissedErrorPresentationID(std::optional<QString> id) {
  if (dismissedErrorPresentationID_ == id) return;
  dismissedErrorPresentationID_ = std::move(id);
  Q_EMIT dismissedErrorPresentationIDChanged(dismissedErrorPresentationID_);
}

// The comparison includes the alert's id, so an alert built with a fresh id is published even if
// its content is unchanged.
void ShellState::setActiveAlert(std::optional<OndaraAppAlert> alert) {
  if (activeAlert_ == alert) return;
  activeAlert_ = std::move(alert);
  Q_EMIT activeAlertChanged(activeAlert_);
}

// This setter and the three after it share one signal. A directly connected listener runs after
// each field, so it can see a new message beside the old code until all of them are set.
void ShellState::setLastErrorMessage(std::optional<QString> value) {
  if (lastErrorMessage_ == value) return;
  lastErrorMessage_ = std::move(value);
  Q_EMIT lastErrorChanged();
}

void ShellState::setLastErrorCode(std::optional<QString> value) {
  if (lastErrorCode_ == value) return;
  lastErrorCode_ = std::move(value);
  Q_EMIT lastErrorChanged();
}

void ShellState::setLastSuggestion(std::optional<QString> value) {
  if (lastSuggestion_ == value) return;
  lastSuggestion_ = std::move(value);
  Q_EMIT lastErrorChanged();
}

void ShellState::setLastErrorPresentationID(std::optional<QString> value) {
  if (lastErrorPresentationID_ == value) return;
  lastErrorPresentationID_ = std::move(value);
  Q_EMIT lastErrorChanged();
}

void ShellState::setSidebarCollapsed(bool collapsed) {
  if (isSidebarCollapsed_ != collapsed) {
    isSidebarCollapsed_ = collapsed;
    Q_EMIT isSidebarCollapsedChanged(collapsed);
  }
  // Written even when the flag did not change, so the stored value always follows the last call.
  defaults_.setValue(kSidebarCollapsedKey, collapsed);
}

void ShellState::commitModuleSelection() {
  defaults_.setValue(kLastSelectedModuleKey, rawValue(selectedModule_));
  if (!visitedModules_.contains(selectedModule_)) {
    // Modules are only ever added, so the signal comes once per module, on its first commit.
    visitedModules_.insert(selectedModule_);
    Q_EMIT visitedModulesChanged(visitedModules_);
  }
  modal_.setSelectedModule(selectedModule_);
}

std::optional<QString> ShellState::currentErrorPresentationID() const {
  if (activeErrorBanner_) return activeErrorBanner_->presentationID;
  return lastErrorPresentationID_;
}

void ShellState::setActiveNotice(std::optional<OndaraAppNotice> notice, ShellAnimation animation) {
  if (activeNotice_ == notice) return;
  activeNotice_ = std::move(notice);
  Q_EMIT activeNoticeChanged(activeNotice_, animation);
}

void ShellState::setActiveErrorBanner(std::optional<OndaraAppErrorBanner> banner,
                                      ShellAnimation animation) {
  if (activeErrorBanner_ == banner) return;
  activeErrorBanner_ = std::move(banner);
  Q_EMIT activeErrorBannerChanged(activeErrorBanner_, animation);
}

// -- Notices -------------------------------------------------------------------------------------

void ShellState::showNotice(const QString& message, OndaraAppNotice::Style style,
                            std::optional<double> durationSeconds) {
  // The visible notice's timer must not fire while its replacement is under way.
  noticeDismissTask_.cancel();
  OndaraAppNotice notice{QUuid::createUuid(), message, style};
  if (!activeNotice_) {
    // No notice is visible, yet an earlier replacement may still be waiting out the exit of the
    // one it hid. Without this cancel its older notice would later take the place of this one.
    noticeReplaceTask_.cancel();
    setActiveNotice(notice, kNoticeEntry);
    scheduleNoticeDismiss(notice, durationSeconds);
    return;
  }
  QPointer<ShellState> self(this);
  noticeReplaceTask_.start(
      [this, self, notice, durationSeconds](core::CancelToken token) -> QCoro::Task<void> {
        // The replacement begins on a later turn. One superseded by then still hides the visible
        // notice (its wait ends at once), so the newest notice enters as the old one leaves.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self) co_return;
        QCoro::Task<void> hiding = hideActiveNotice(token);
        co_await hiding;
        // The state can be destroyed during any wait, so `self` is tested before a member is
        // touched. The token comes next, so that a superseded replacement does not show its
        // notice.
        if (!self) co_return;
        token.check();
        setActiveNotice(notice, kNoticeEntry);
        scheduleNoticeDismiss(notice, durationSeconds);
      });
}

// The timer starts when the notice appears, not when it was requested, so a replaced notice's exit
// does not shorten it. A duration of 2.5 waits 2500 ms.
void ShellState::scheduleNoticeDismiss(const OndaraAppNotice& notice,
                                       std::optional<double> seconds) {
  if (!seconds || *seconds <= 0) return;
  QPointer<ShellState> self(this);
  const QUuid id = notice.id;
  const milliseconds delay = toMilliseconds(*seconds);
  noticeDismissTask_.start([this, self, id, delay](core::CancelToken token) -> QCoro::Task<void> {
    QCoro::Task<void> waiting = core::sleepUnlessCancelled(clock_, delay, token);
    co_await waiting;
    if (!self) co_return;
    token.check();
    // The id ties the timer to its own notice; a later one with the same text has another id and
    // is left alone.
    if (!activeNotice_ || activeNotice_->id != id) co_return;
    QCoro::Task<void> hiding = hideActiveNotice(token);
    co_await hiding;
  });
}

// The notice is cleared before the wait, so activeNotice_ is already empty while the exit plays.
// No member is used after the wait, which is why no QPointer is needed here.
QCoro::Task<void> ShellState::hideActiveNotice(core::CancelToken token) {
  if (!activeNotice_) co_return;
  setActiveNotice(std::nullopt, kNoticeExit);
  QCoro::Task<void> waiting = core::sleepUnlessCancelled(clock_, kNoticeExitWait, token);
  co_await waiting;
}

void ShellState::dismissNotice() {
  noticeDismissTask_.cancel();
  noticeReplaceTask_.cancel();
  // Both tasks are cancelled first, or a waiting replacement would appear after the close. A QCoro
  // task runs at once up to its first suspension, so the notice is already cleared when this
  // returns.
  core::releaseTask(hideActiveNotice(core::CancelToken::none()));
}

// -- Error banners -------------------------------------------------------------------------------

void ShellState::presentErrorBanner(const QString& presentationID,
                                    const std::optional<QString>& code, const QString& message,
                                    const std::optional<QString>& suggestion) {
  // Only the last dismissed id is kept, so dismissing a second error lets the first be shown
  // again.
  if (dismissedErrorPresentationID_ == presentationID) return;
  OndaraAppErrorBanner banner{QUuid::createUuid(),
                              presentationID,
                              code,
                              message,
                              suggestion,
                              activeErrorBanner_ ? ScreenEdge::leading : ScreenEdge::trailing,
                              false};
  if (activeErrorBanner_ && activeErrorBanner_->presentationID == presentationID) return;
  // If the old banner's timer is already playing its exit, this cancel marks that exit for
  // endCancelledErrorBannerExit, and the replacement does not play it a second time.
  errorDismissTask_.cancel();
  if (!activeErrorBanner_) {
    errorReplaceTask_.cancel();
    showErrorBanner(banner, kBannerAutoDismissSeconds);
    return;
  }
  QPointer<ShellState> self(this);
  errorReplaceTask_.start([this, self, banner](core::CancelToken token) -> QCoro::Task<void> {
    // The replaced error is not remembered as dismissed, since it only made room. In the
    // undisturbed case the new banner follows after 260 + 40 = 300 ms.
    QCoro::Task<void> removing = dismissActiveErrorBanner(false, token);
    co_await removing;
    if (!self) co_return;
    token.check();
    QCoro::Task<void> pausing = core::sleepUnlessCancelled(clock_, kBannerReplacePause, token);
    co_await pausing;
    if (!self) co_return;
    token.check();
    showErrorBanner(banner, kBannerAutoDismissSeconds);
  });
}

void ShellState::showErrorBanner(const OndaraAppErrorBanner& banner, double autoDismissSeconds) {
  setActiveErrorBanner(banner, kBannerEntry);
  QPointer<ShellState> self(this);
  const QUuid id = banner.id;
  const milliseconds delay = toMilliseconds(autoDismissSeconds);
  errorDismissTask_.start([this, self, id, delay](core::CancelToken token) -> QCoro::Task<void> {
    QCoro::Task<void> waiting = core::sleepUnlessCancelled(clock_, delay, token);
    co_await waiting;
    if (!self) co_return;
    token.check();
    // An exiting copy carries a new id, so this also stops the timer from starting another exit
    // for a banner that is already leaving.
    if (!activeErrorBanner_ || activeErrorBanner_->id != id) co_return;
    // Running out of time counts as a dismissal: after 8 seconds the id is remembered and
    // presentErrorBanner ignores it.
    QCoro::Task<void> removing = dismissActiveErrorBanner(true, token);
    co_await removing;
  });
}

// Unlike a notice, a banner stays in activeErrorBanner_ during its exit, as a copy flagged
// isExiting, and is removed after the wait. A cancelled earlier exit is settled first; if that
// leaves no banner, nothing more happens.
QCoro::Task<void> ShellState::dismissActiveErrorBanner(bool rememberDismissal,
                                                       core::CancelToken token) {
  endCancelledErrorBannerExit();
  if (!activeErrorBanner_) co_return;
  QPointer<ShellState> self(this);
  const QString removedPresentationID = activeErrorBanner_->presentationID;
  if (rememberDismissal) setDismissedErrorPresentationID(removedPresentationID);
  OndaraAppErrorBanner exiting = *activeErrorBanner_;
  exiting.id = QUuid::createUuid();
  exiting.isExiting = true;
  setActiveErrorBanner(exiting, kBannerExit);
  // The record is shared with errorBannerExit_, so whichever side ends the exit first is seen by
  // the other through `ended`. The local pointer keeps it valid when a later exit replaces the
  // member.
  const auto exit =
      std::make_shared<ErrorBannerExit>(ErrorBannerExit{token, removedPresentationID});
  errorBannerExit_ = exit;
  QCoro::Task<void> waiting = core::sleepUnlessCancelled(clock_, kBannerExitWait, token);
  co_await waiting;
  if (!self || exit->ended) co_return;
  endErrorBannerExit(*exit);
}

void ShellState::endErrorBannerExit(ErrorBannerExit& exit) {
  // Marked before the signal goes out, so a listener that leads back here finds the exit already
  // over.
  exit.ended = true;
  if (activeErrorBanner_ && activeErrorBanner_->presentationID == exit.presentationID) {
    // The exit animation has been published with the exiting copy, so the removal itself is not
    // animated.
    setActiveErrorBanner(std::nullopt, kNoAnimation);
  }
}

void ShellState::endCancelledErrorBannerExit() {
  // The cancelled wait itself resumes only on a later turn.
  if (errorBannerExit_ && !errorBannerExit_->ended && errorBannerExit_->token.isCancelled()) {
    endErrorBannerExit(*errorBannerExit_);
  }
}

void ShellState::dismissErrorBanner() {
  errorDismissTask_.cancel();
  errorReplaceTask_.cancel();
  // The empty token leaves this exit out of reach of the task holders' cancellations, so it plays
  // its full 260 ms.
  core::releaseTask(dismissActiveErrorBanner(true, core::CancelToken::none()));
}

// -- Text-AI alert -------------------------------------------------------------------------------

void ShellState::presentTextAIErrorAlertIfNeeded(const std::optional<QString>& code,
                                                 const QString& message,
                                                 const std::optional<QString>& suggestion) {
  if (!OndaraAppAlert::isTextAIError(code, message, suggestion)) return;
  const QString signature = code.value_or(QString()) + QLatin1Char('|') + message +
                            QLatin1Char('|') + suggestion.value_or(QString());
  if (dismissedErrorPresentationID_ == currentErrorPresentationID()) return;
  // Keeps the visible alert and its id when the same error is reported again. The test for
  // activeAlert_ is needed because setActiveAlert can remove an alert without resetting the
  // signature.
  if (presentedAlertErrorSignature_ == signature && activeAlert_) return;
  presentedAlertErrorSignature_ = signature;
  setActiveAlert(OndaraAppAlert{QUuid::createUuid(), code,
                                QStringLiteral("alert.text_ai.error.title"), message, suggestion,
                                OndaraAppNotice::Style::warning,
                                OndaraAppAlert::textAIPrimaryAction(suggestion, message), true});
}

void ShellState::handleAlertSheetDismissed() {
  // After clearAlert there is no alert left, so a sheet that closes as a result does not mark the
  // error as dismissed.
  if (!activeAlert_) return;
  // Recorded before the alert goes, so a listener that reports the same error during the change
  // already finds it dismissed.
  setDismissedErrorPresentationID(currentErrorPresentationID());
  clearAlert();
}

void ShellState::clearAlert() {
  // Reset before the signal: a listener that raises a new alert from it sets a new signature,
  // which a later reset would erase.
  presentedAlertErrorSignature_.reset();
  setActiveAlert(std::nullopt);
}

}  // namespace ondara::app
