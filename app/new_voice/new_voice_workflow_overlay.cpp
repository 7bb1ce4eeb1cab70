/*
 * Builds the panel around the hosted clone or design screen and runs its error banner, its notices
 * and its nested model library. The error banner is derived state: a change in the shared view
 * model, a dismissal or a fresh showing reruns syncErrorBanner, which compares the current error
 * with the dismissed ID. Notices come from the hosted screen through hostActions; a banner slides
 * in and a countdown coroutine later removes it. noticeGeneration_ links the two: presenting,
 * dismissing or hiding raises it, and a countdown acts only while its own number is still current.
 */
#include "app/new_voice/new_voice_workflow_overlay.hpp"

#include <QDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QUuid>
#include <QVBoxLayout>

#include "app/model_library/model_library_overlay.hpp"
#include "app/new_voice/logic/new_voice_rules.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// The notice's spring: response 0.32 s, damping fraction 0.88, the kit's spring as an easing.
constexpr Spring kNoticeSpring{.response = 0.32, .dampingFraction = 0.88};

// QEasingCurve::setCustomType takes a plain function pointer, so the spring is a constant read by
// a free function and not something a lambda captures.
qreal noticeSpring(qreal progress) { return kNoticeSpring.position(progress); }

// The room around the notice banner its shadow (blur 16, 10 down) draws into.
constexpr QMargins kNoticeShadowRoom(16, 6, 16, 26);

// Slides `host` (the banner with its shadow's room) between above the top edge and `top` while
// fading it; `done` runs at the end. The fade is the host's, so the banner keeps its shadow, and a
// change of appearance, which gives the banner its shadow again, leaves the fade alone.
void slideNotice(QWidget& host, int top, bool entering, std::function<void()> done = {}) {
  // A banner that leaves already carries the effect from its entry. Reusing it lets the fade out
  // begin at the opacity reached so far.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(host.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&host);
    host.setGraphicsEffect(effect);
  }
  // Both points take x, and the hidden one the height, from the host's present geometry, so the
  // host must be placed before it slides in. A host 72 high hides at y = -72, just above the
  // panel's top edge.
  const QPoint shown(host.x(), top);
  const QPoint hidden(host.x(), -host.height());
  auto* group = new QParallelAnimationGroup(&host);
  auto* move = new QPropertyAnimation(&host, "pos", group);
  // A leaving banner starts from where it is now, not from its resting place, so one dismissed
  // halfway through its entry does not jump down first.
  move->setStartValue(entering ? hidden : host.pos());
  move->setEndValue(entering ? shown : hidden);
  auto* fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setStartValue(entering ? 0.0 : effect->opacity());
  fade->setEndValue(entering ? 1.0 : 0.0);
  QEasingCurve curve;
  curve.setCustomType(noticeSpring);
  // With the kit's animations off the banner takes its end place at once.
  const int duration = animationDuration(kNoticeSpring.durationMilliseconds());
  for (QPropertyAnimation* animation : {move, fade}) {
    animation->setDuration(duration);
    animation->setEasingCurve(curve);
  }
  // Connected before start(), because a group of zero duration can finish inside that call. With
  // the host as context, `done` is dropped if the host is destroyed first.
  if (done) QObject::connect(group, &QAbstractAnimation::finished, &host, done);
  markKitAnimation(*group);
  // The group deletes itself when it stops, and the two animations go with it as its children.
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// The error banner and its two labels must exist before `paint` first runs and before the first
// syncErrorBanner, as both use them without a null check. The view model is held by reference and
// must outlive the panel.
NewVoiceWorkflowOverlay::NewVoiceWorkflowOverlay(NewVoiceWorkflow workflow,
                                                 core::AppViewModel& viewModel, Actions actions,
                                                 VoiceScreenEnvironment environment,
                                                 QWidget* parent)
    : QWidget(parent),
      workflow_(workflow),
      viewModel_(viewModel),
      shared_(core::viewModelPart<core::AppViewModelBase>(viewModel)),
      actions_(std::move(actions)),
      environment_(environment) {
  setObjectName(QStringLiteral("NewVoiceWorkflowOverlay"));
  const bool clone = workflow_ == NewVoiceWorkflow::clone;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 14, 20, 18);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->setSpacing(14);
  auto* tile = new QLabel(this);
  tile->setObjectName(QStringLiteral("workflowSymbol"));
  // The symbol's name is kept on the tile so that `paint` can draw it again in a new accent colour
  // without knowing which workflow is shown.
  tile->setProperty("symbolName",
                    clone ? QStringLiteral("waveform.badge.plus") : QStringLiteral("sparkles"));
  tile->setFixedSize(34, 34);
  tile->setAlignment(Qt::AlignCenter);
  header->addWidget(tile, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  // The platform has no rounded design of the system font: the title keeps the system design.
  auto* title =
      kitTextLabel(localizedString(clone ? QStringLiteral("voices.new_voice.method.clone_title")
                                         : QStringLiteral("voices.new_voice.method.design_title")),
                   22, QFont::Bold, adaptiveForegroundColor(currentColorScheme()), this);
  title->setObjectName(QStringLiteral("workflowTitle"));
  titles->addWidget(title);
  auto* subtitle = kitTextLabel(
      localizedString(clone ? QStringLiteral("voices.new_voice.workflow.clone_subtitle")
                            : QStringLiteral("voices.new_voice.workflow.design_subtitle")),
      12, QFont::Medium, tones::secondaryText(currentColorScheme()), this);
  subtitle->setObjectName(QStringLiteral("workflowSubtitle"));
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  header->addSpacing(20);
  auto* close = new AppModalDismissControl(
      [this] {
        if (actions_.close) actions_.close();
      },
      this);
  close->setObjectName(QStringLiteral("workflowClose"));
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);

  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("workflowDivider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);

  // The error banner: shown by the rule in syncErrorBanner.
  errorBanner_ = new QFrame(this);
  errorBanner_->setObjectName(QStringLiteral("workflowErrorBanner"));
  auto* bannerRow = new QHBoxLayout(errorBanner_);
  bannerRow->setContentsMargins(12, 12, 12, 12);
  bannerRow->setSpacing(10);
  // Fill and symbol in the platform orange of the appearance shown (set by `paint` below).
  auto* warning = new QLabel(errorBanner_);
  warning->setObjectName(QStringLiteral("errorSymbol"));
  bannerRow->addWidget(warning, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  errorMessage_ = kitTextLabel(QString(), 13, QFont::DemiBold,
                               adaptiveForegroundColor(currentColorScheme()), errorBanner_, true);
  errorMessage_->setObjectName(QStringLiteral("errorMessage"));
  errorMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(errorMessage_);
  // The platform's caption style: 10 regular.
  errorSuggestion_ = kitTextLabel(QString(), 10, QFont::Normal,
                                  tones::secondaryText(currentColorScheme()), errorBanner_, true);
  errorSuggestion_->setObjectName(QStringLiteral("errorSuggestion"));
  errorSuggestion_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(errorSuggestion_);
  bannerRow->addLayout(texts, 1);
  SymbolButtonLook look;
  look.symbol = QStringLiteral("xmark");
  look.foreground = tones::mutedText(currentColorScheme());
  look.fill = Qt::transparent;
  look.outline = Qt::transparent;
  look.symbolWeight = QFont::Normal;
  look.fixedSide = 26;
  auto* dismiss = new SymbolButton(
      look, [this] { dismissErrorBanner(); }, errorBanner_);
  dismiss->setObjectName(QStringLiteral("dismissError"));
  dismiss->setAccessibleName(localizedString(QStringLiteral("speech.action.close")));
  bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
  // Hidden before it joins the layout, so the banner takes no height until syncErrorBanner shows
  // it.
  errorBanner_->hide();
  column->addWidget(errorBanner_);

  // The tile, texts, divider and the banner's inks follow the appearance and theme.
  const auto paint = [tile, title, subtitle, divider, this, dismiss, warning] {
    const ColorScheme scheme = currentColorScheme();
    const QColor accent = currentAccentColor();
    const QColor orange = system_colors::orange();
    setContinuousSurface(*errorBanner_, 10, withOpacity(orange, 0.10), Qt::transparent);
    warning->setPixmap(
        symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, orange, QFont::Normal));
    warning->setProperty("ink", orange);
    tile->setPixmap(
        symbolPixmap(tile->property("symbolName").toString(), 15, accent, QFont::Bold));
    setContinuousSurface(*tile, 10,
                         withOpacity(accent, scheme == ColorScheme::dark ? 0.18 : 0.12),
                         Qt::transparent);
    setTextColor(*title, adaptiveForegroundColor(scheme));
    setTextColor(*subtitle, tones::secondaryText(scheme));
    divider->setStyleSheet(QStringLiteral("QFrame { background: %1; }")
                               .arg(styleSheetColor(withOpacity(adaptiveForegroundColor(scheme), 0.06))));
    setTextColor(*errorMessage_, adaptiveForegroundColor(scheme));
    setTextColor(*errorSuggestion_, tones::secondaryText(scheme));
    // Only the foreground changes: the look is read back from the button, so its symbol, size and
    // transparent fill stay as set above.
    SymbolButtonLook look = dismiss->look();
    look.foreground = tones::mutedText(scheme);
    dismiss->setLook(look);
  };
  paint();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paint);

  if (clone) {
    hosted_ = new VoiceCloneWorkspaceView(viewModel_, hostActions(), environment_, this);
  } else {
    hosted_ = new VoiceDesignWorkspaceView(viewModel_, hostActions(), environment_, this);
  }
  // The only stretch in the column: the hosted screen takes the height left over, and gives some
  // up when the error banner appears.
  column->addWidget(hosted_, 1);

  connect(&shared_, &core::AppViewModelBase::stateChanged, this, [this] { syncErrorBanner(); });
  // The signal reports later changes only, so the state already present is applied once here.
  syncErrorBanner();
}

NewVoiceWorkflowOverlay::~NewVoiceWorkflowOverlay() {
  // A countdown still asleep finds its number outdated. It also holds a QPointer, which covers the
  // time after the panel is gone.
  ++noticeGeneration_;
  // The library's close callback captures this panel, so the dialog is deleted here, while the
  // panel's members still exist.
  if (nestedLibrary_) delete nestedLibrary_.data();
}

VoiceWorkspaceHostActions NewVoiceWorkflowOverlay::hostActions() {
  VoiceWorkspaceHostActions host;
  // A screen's task may outlive the panel (a save that ends after the panel closed): what it
  // asks of a closed panel is dropped.
  const QPointer<NewVoiceWorkflowOverlay> panel(this);
  host.presentTopNotice = [panel](const QString& message, OndaraAppNotice::Style style,
                                  double seconds) {
    if (panel) panel->presentTopNotice(message, style, seconds);
  };
  // This and the two plain assignments below hand over copies of the owner's functions. They do
  // not pass through the panel, so they still reach the owner after it has closed, and an empty
  // function is passed on empty.
  host.openModelLibrary = actions_.openModelLibrary;
  host.openFocusedModelLibrary = [panel](std::optional<core::ModelLibraryTask> task) {
    if (panel) panel->openFocusedModelLibrary(task);
  };
  host.openJobsAndProgress = actions_.openJobsAndProgress;
  host.useVoiceInSpeech = actions_.useVoiceInSpeech;
  return host;
}

void NewVoiceWorkflowOverlay::presentTopNotice(const QString& message, OndaraAppNotice::Style style,
                                               double seconds) {
  // A new generation cancels the running countdown.
  const std::uint64_t generation = ++noticeGeneration_;
  topNotice_ = OndaraAppNotice{QUuid::createUuid(), message, style};
  // Not dismissTopNotice(): that would clear the notice just stored and raise the generation
  // again, so the countdown started below would never match.
  retireNoticeBanner();
  noticeHost_ = new QWidget(this);
  noticeHost_->setObjectName(QStringLiteral("workflowNoticeHost"));
  auto* room = new QHBoxLayout(noticeHost_);
  room->setContentsMargins(kNoticeShadowRoom);
  noticeBanner_ = new OndaraAppNoticeBanner(
      *topNotice_, [this] { dismissTopNotice(); }, noticeHost_);
  noticeBanner_->setObjectName(QStringLiteral("workflowNotice"));
  room->addWidget(noticeBanner_);
  noticeHost_->show();
  // Placing comes before sliding, since slideNotice reads the host's x and height.
  placeNoticeBanner();
  // The host's top lies above the banner's by the shadow room: 74 - 6 = 68, which puts the banner
  // itself at 74.
  slideNotice(*noticeHost_, kNoticeTop - kNoticeShadowRoom.top(), true);
  QPointer<NewVoiceWorkflowOverlay> self(this);
  // The lambda captures nothing and takes its values as parameters, because a coroutine copies
  // parameters into its frame while captures would die with the temporary lambda. The clock is
  // passed by reference, so it must outlive the sleep, even if the panel does not.
  [](QPointer<NewVoiceWorkflowOverlay> view, core::Clock& clock, std::chrono::milliseconds delay,
     std::uint64_t number) -> QCoro::Task<void> {
    co_await clock.sleep(delay);
    // The pointer is tested first, as the panel may be gone. If notice 1 is replaced by notice 2
    // during its countdown, the first sleep ends with 1 against 2 and returns, leaving notice 2
    // its full time.
    if (!view || view->noticeGeneration_ != number) co_return;
    view->dismissTopNotice();
  }(self, *environment_.clock, newVoiceNoticeDuration(seconds), generation);
}

void NewVoiceWorkflowOverlay::dismissTopNotice() {
  // Without this step, the countdown of a notice closed by hand would still run to its end and
  // dismiss again.
  ++noticeGeneration_;
  topNotice_.reset();
  retireNoticeBanner();
}

void NewVoiceWorkflowOverlay::retireNoticeBanner() {
  // Makes a dismissal with no banner on screen, and the very first notice, a no-op.
  if (!noticeHost_) return;
  // The leaving banner slides up and fades out, then goes; it no longer answers to its name.
  QPointer<QWidget> leaving = noticeHost_;
  if (noticeBanner_) noticeBanner_->setObjectName(QString());
  // The members are released before the slide, so a new banner can be built while the old one is
  // still leaving, and a resize no longer places the old one.
  noticeHost_.clear();
  noticeBanner_.clear();
  leaving->setObjectName(QString());
  // Covers the children too, so a click on the leaving banner's close control cannot dismiss the
  // notice that follows it.
  leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
  // `top` has no effect when leaving, as the end point is the hidden one. The deletion is deferred
  // because the call may come from the banner's own close callback, and with animations off `done`
  // can run before that callback returns.
  slideNotice(*leaving, kNoticeTop - kNoticeShadowRoom.top(), false, [leaving] {
    if (leaving) leaving->deleteLater();
  });
}

void NewVoiceWorkflowOverlay::placeNoticeBanner() {
  if (!noticeHost_ || !noticeBanner_) return;
  // The banner at its own size, centred, 74 from the top; its host reaches out by the shadow's
  // room.
  const QSize size = noticeBanner_->sizeHint();
  // In a panel 900 wide, a 300 by 40 banner lands at x = 300, y = 74. The margins then grow the
  // host to x = 284, y = 68 and 332 by 72.
  const QRect banner((width() - size.width()) / 2, kNoticeTop, size.width(), size.height());
  noticeHost_->setGeometry(banner + kNoticeShadowRoom);
  // Siblings share the panel with the host, so it is raised above the hosted screen.
  noticeHost_->raise();
}

void NewVoiceWorkflowOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The banner is not in the panel's layout, so its centring has to be worked out again for the
  // new width.
  placeNoticeBanner();
}

void NewVoiceWorkflowOverlay::openFocusedModelLibrary(std::optional<core::ModelLibraryTask> task) {
  if (!task) return;
  // The same task keeps the open library; another replaces it.
  if (nestedLibrary_ && nestedTask_ == task) return;
  // Must come before the new task is stored, as closing resets nestedTask_.
  closeNestedModelLibrary();
  nestedTask_ = task;
  QDialog* sheet =
      makeSheetDialog(this,
                      new ModelLibraryOverlay(
                          viewModel_, [this] { closeNestedModelLibrary(); }, std::nullopt, task),
                      QStringLiteral("nestedModelLibrary"));
  sheet->setMinimumSize(560, 600);
  // Covers a dialog rejected by the Escape key, which does not go through the library's own close
  // callback.
  connect(sheet, &QDialog::rejected, this, [this] { closeNestedModelLibrary(); });
  nestedLibrary_ = sheet;
  // open() returns at once, unlike exec(), so the hosted screen's call is not held up while the
  // library is open.
  sheet->open();
}

void NewVoiceWorkflowOverlay::closeNestedModelLibrary() {
  // Reset even when no dialog is left, so the task never outlasts its library.
  nestedTask_.reset();
  if (nestedLibrary_) {
    // Cut first, so that nothing the dialog emits while it goes away can call back into this
    // method.
    nestedLibrary_->disconnect(this);
    nestedLibrary_->hide();
    // Deferred, because this method can run inside the library's close callback or the dialog's
    // own rejected signal.
    nestedLibrary_->deleteLater();
  }
  nestedLibrary_.clear();
}

bool NewVoiceWorkflowOverlay::isErrorBannerShown() const {
  const core::SidecarDisplayState& state = shared_.state();
  // Answers from the state and the dismissed ID, not from the widget's visibility, so it also
  // holds while the panel itself is hidden.
  return showsNewVoiceErrorBanner(state.errorPresentationID, dismissedErrorID_, state.errorMessage);
}

QString NewVoiceWorkflowOverlay::errorBannerMessage() const { return errorMessage_->text(); }
QString NewVoiceWorkflowOverlay::errorBannerSuggestion() const { return errorSuggestion_->text(); }

void NewVoiceWorkflowOverlay::dismissErrorBanner() {
  // Only the panel remembers the dismissal; the error in the shared view model is left as it is.
  dismissedErrorID_ = shared_.state().errorPresentationID;
  syncErrorBanner();
}

void NewVoiceWorkflowOverlay::syncErrorBanner() {
  if (!isErrorBannerShown()) {
    // The labels keep their last texts while hidden, so errorBannerMessage() can return a message
    // that is no longer shown.
    errorBanner_->hide();
    return;
  }
  const core::SidecarDisplayState& state = shared_.state();
  // The texts come from the error code. The state's own errorMessage only helps decide whether the
  // banner is shown.
  const NewVoiceErrorBannerTexts texts = newVoiceErrorBannerTexts(state.errorCode);
  errorMessage_->setText(texts.message);
  errorSuggestion_->setText(texts.suggestion);
  errorBanner_->show();
}

void NewVoiceWorkflowOverlay::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, as when a minimised window is restored.
  // Counting those as an opening would dismiss an error the user has not closed.
  if (event->spontaneous()) return;
  // An error already present at opening counts as closed.
  dismissedErrorID_ = shared_.state().errorPresentationID;
  syncErrorBanner();
}

void NewVoiceWorkflowOverlay::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (event->spontaneous()) return;
  // Stops a pending countdown from acting on a panel that was closed but not destroyed.
  ++noticeGeneration_;
}

}  // namespace ondara::app
