/*
 * Shows the state of the local engine as a clickable pill and, on demand, a popover with details
 * and controls. The free functions turn a phase into a colour, texts and the action on offer, so
 * pill and popover draw on the same rules. The pill listens to the view model; its follow() copies
 * the state into the labels and passes the update on to the popover, which has no state connection
 * of its own. Presses in the popover go back to the pill, which runs the engine operations as
 * coroutines. The popover is made at first use, kept for later openings and deleted with the pill.
 */
#include "app/ui_kit/engine_status_menu.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::app {
namespace {

using core::SidecarPhase;

bool insideRounded12(const QWidget& widget, const QPoint& pos) {
  // Tests the centre of the pixel, not its corner. The pixel at (0, 0) is tried at (0.5, 0.5),
  // which lies outside the rounded corner, so a click there is not taken.
  return continuousRoundedRect(QRectF(widget.rect()), 12).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

QLabel* namedPlainLabel(QWidget* parent, const QString& objectName) {
  auto* label = new QLabel(parent);
  // Plain text is set outright, because a QLabel otherwise guesses, and a text that looks like
  // markup would be rendered as such.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  return label;
}

ElidingLabel* namedElidingLabel(QWidget* parent, const QString& objectName) {
  auto* label = new ElidingLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  return label;
}

// Takes clicks only inside its rounded rectangle of radius 12.
class RoundedControlButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return insideRounded12(*this, pos); }
};

void setColor(QLabel& label, const QColor& color) {
  // Starts from the label's present palette, so its other roles stay as they are.
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

}  // namespace

QColor phaseColor(SidecarPhase phase) {
  switch (phase) {
    case SidecarPhase::stopped:
      return QColor::fromRgbF(0.93, 0.58, 0.16);
    case SidecarPhase::starting:
      return system_colors::orange();
    case SidecarPhase::running:
    case SidecarPhase::connectedExternal:
      return system_colors::green();
    case SidecarPhase::unavailable:
    case SidecarPhase::exited:
      return system_colors::red();
  }
  // A phase outside the cases above gives an invalid QColor.
  return {};
}

// Chooses the single action on offer for a phase: a running engine can be restarted, an external
// one taken over, and the rest started. While it is starting, the start action is still shown but
// disabled, which both the button and runControlAction respect.
LocalEngineControlAction localEngineControlAction(SidecarPhase phase) {
  using Kind = LocalEngineControlAction::Kind;
  switch (phase) {
    case SidecarPhase::running:
      return {QStringLiteral("local_engine.action.restart"), QStringLiteral("arrow.clockwise"),
              false, Kind::restart};
    case SidecarPhase::connectedExternal:
      return {QStringLiteral("settings.local_engine.defaults.apply_takeover_restart"),
              QStringLiteral("arrow.clockwise"), false, Kind::takeOver};
    case SidecarPhase::starting:
      return {QStringLiteral("status.service.start"), QStringLiteral("play.fill"), true,
              Kind::start};
    default:
      return {QStringLiteral("status.service.start"), QStringLiteral("play.fill"), false,
              Kind::start};
  }
}

QString pillStatusKey(SidecarPhase phase, const QString& statusTitle) {
  // A connection to an external engine gets its own status text; in the other phases the view
  // model's title is used.
  return phase == SidecarPhase::connectedExternal ? QStringLiteral("local_engine.status.external")
                                                  : statusTitle;
}

QString pillPortText(const QUrl& baseURL) {
  // QUrl::port() is −1 when the URL names no port, and the pill then shows ":19280". A URL with
  // port 8080 shows ":8080".
  const int port = baseURL.port();
  return QLatin1Char(':') + (port < 0 ? QStringLiteral("19280") : QString::number(port));
}

QString localEngineDetailText(SidecarPhase phase, const std::optional<QString>& errorMessage) {
  switch (phase) {
    case SidecarPhase::stopped:
      return localizedString(QStringLiteral("local_engine.detail.stopped"));
    case SidecarPhase::starting:
      return localizedString(QStringLiteral("local_engine.detail.starting"));
    case SidecarPhase::running:
      return localizedString(QStringLiteral("local_engine.detail.running"));
    case SidecarPhase::connectedExternal:
      return localizedString(QStringLiteral("local_engine.detail.connected_external"));
    case SidecarPhase::unavailable:
      // The error message is looked up like a text key, and it matters in this phase alone;
      // without one the general text for an unavailable engine is used.
      return localizedString(
          errorMessage.value_or(QStringLiteral("local_engine.detail.unavailable")));
    case SidecarPhase::exited:
      return localizedString(QStringLiteral("local_engine.detail.exited"));
  }
  return {};
}

QString localEngineEndpointText(const QUrl& baseURL) {
  // Slashes are stripped from the two ends only, so the pair after the scheme stays and a bare "/"
  // path disappears.
  QString text = baseURL.toString();
  while (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

// -- The pill -----------------------------------------------------------------------------------

LocalEngineStatusMenu::LocalEngineStatusMenu(core::AppViewModel& viewModel,
                                             std::function<void()> openLocalEngineSettings,
                                             QWidget* parent)
    : QAbstractButton(parent),
      viewModel_(core::viewModelPart<core::EngineSessionModel>(viewModel)),
      openLocalEngineSettings_(std::move(openLocalEngineSettings)) {
  setObjectName(QStringLiteral("LocalEngineStatusMenu"));
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(12), 0.025, 0, 1.0, 0});
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(7);
  dot_ = namedPlainLabel(this, QStringLiteral("engineStatusMenu.dot"));
  dot_->setFixedSize(8, 8);
  server_ = namedPlainLabel(this, QStringLiteral("engineStatusMenu.symbol"));
  status_ = namedPlainLabel(this, QStringLiteral("engineStatusMenu.status"));
  status_->setFont(kitFont(font(), 12, QFont::Bold));
  port_ = namedPlainLabel(this, QStringLiteral("engineStatusMenu.port"));
  QFont mono = kitFont(font(), 11, QFont::DemiBold);
  // The hint steers the font choice towards a fixed-pitch face where no family of the name set
  // below is found.
  mono.setStyleHint(QFont::Monospace);
  mono.setFamily(QStringLiteral("monospace"));
  port_->setFont(mono);
  for (QLabel* label : {dot_, server_, status_, port_}) {
    // Mouse events pass through the labels to the button beneath, so the whole pill acts as one
    // control.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 0, Qt::AlignVCenter);
  }
  setMinimumHeight(34);
  // A click toggles. A press on the pill while the popover is open is handled in the popover's
  // mousePressEvent, so that it does not close and reopen in one go.
  connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!isPresented()); });
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { follow(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { follow(); });
  follow();
}

LocalEngineStatusMenu::~LocalEngineStatusMenu() {
  // The popover has no parent widget to delete it, and it holds references to this pill and its
  // view model, so it must not outlive the pill.
  if (popover_) delete popover_.data();
}

QSize LocalEngineStatusMenu::sizeHint() const {
  // A plain QAbstractButton does not size itself by its layout, so the row's size is asked for
  // here, with 34 as the least height.
  const QSize content = layout()->sizeHint();
  return {content.width(), std::max(34, content.height())};
}

LocalEngineStatusPopover* LocalEngineStatusMenu::popover() const { return popover_.data(); }

bool LocalEngineStatusMenu::isPresented() const { return popover_ && popover_->isVisible(); }

void LocalEngineStatusMenu::setPresented(bool presented) {
  // Past this check a request to hide means that the popover exists and is visible, so popover_
  // can be used below without a test.
  if (presented == isPresented()) return;
  if (!presented) {
    popover_->hide();
    return;
  }
  if (!popover_) {
    popover_ = new LocalEngineStatusPopover(*this, viewModel_);
    // A popup can close by itself, at a press outside it, so the pill repaints on this signal to
    // lose its open look.
    connect(popover_, &LocalEngineStatusPopover::hidden, this, [this] { update(); });
  }
  // The order matters: the texts are filled in first, the size follows from them, and the position
  // needs the final width. With a pill 180 wide and a popover of 420, the left edge lands at 90 −
  // 210 = −120 from the pill's, centred under it and 4 below.
  popover_->follow();
  popover_->adjustSize();
  const QPoint below = mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4));
  popover_->move(below);
  popover_->show();
  update();
}

QString LocalEngineStatusMenu::statusText() const { return status_->text(); }
QString LocalEngineStatusMenu::portText() const { return port_->text(); }

// Copies the view model's state into the pill. It runs in the constructor, at each state or
// appearance change and after a finished control action, so it must give the same result when
// repeated.
void LocalEngineStatusMenu::follow() {
  const auto& state = viewModel_.state();
  const QColor colour = phaseColor(state.phase);
  // The dot is drawn in real pixels for a sharp edge: at ratio 2 the pixmap has 16 × 16 pixels,
  // while the painter still works in 8 × 8 units.
  QPixmap dot(8 * devicePixelRatioF(), 8 * devicePixelRatioF());
  dot.setDevicePixelRatio(devicePixelRatioF());
  dot.fill(Qt::transparent);
  {
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(circlePath(QRectF(0, 0, 8, 8)), colour);
  }
  dot_->setPixmap(dot);
  server_->setPixmap(
      symbolPixmap(QStringLiteral("server.rack"), 11, currentStrongText(), QFont::DemiBold));
  status_->setText(localizedString(pillStatusKey(state.phase, viewModel_.statusTitle())));
  port_->setText(pillPortText(state.baseURL));
  // While stopped, the texts take the phase colour too, so the pill stands out; in other phases
  // only the dot and the outline carry it.
  const bool stopped = state.phase == SidecarPhase::stopped;
  setColor(*status_, stopped ? colour : currentStrongText());
  setColor(*port_, stopped ? withOpacity(colour, 0.84) : tones::secondaryText(currentColorScheme()));
  // This call is what keeps an existing popover current when the state changes, even while it is
  // hidden.
  if (popover_) popover_->follow();
  // A new status or port text changes the width the pill needs, so the surrounding layout has to
  // ask again.
  updateGeometry();
  update();
}

void LocalEngineStatusMenu::paintEvent(QPaintEvent*) {
  const auto phase = viewModel_.state().phase;
  const QColor colour = phaseColor(phase);
  // The open look depends on the popover's visibility at paint time, which is why showing and
  // hiding both call update().
  const bool open = isPresented();
  QColor fill;
  QColor border;
  if (phase == SidecarPhase::stopped) {
    fill = withOpacity(colour, open ? 0.18 : 0.1);
    border = withOpacity(colour, open ? 0.58 : 0.4);
  } else {
    fill = open ? tones::hoverFill(currentColorScheme()) : tones::restFill(currentColorScheme());
    border = withOpacity(colour, open ? 0.48 : 0.28);
  }
  QPainter painter(this);
  paintRoundedSurface(painter, QRectF(rect()), 12, fill, border);
}

bool LocalEngineStatusMenu::hitButton(const QPoint& pos) const {
  return insideRounded12(*this, pos);
}

void LocalEngineStatusMenu::runControlAction() {
  // The phase is read at the press, so the action fits the state of that moment and not the one
  // last drawn.
  const auto action = localEngineControlAction(viewModel_.state().phase);
  if (action.disabled) return;
  // Not awaited: every press starts its own task (the view model merges concurrent starts).
  runAction(action.kind);
}

QCoro::Task<void> LocalEngineStatusMenu::runAction(LocalEngineControlAction::Kind kind) {
  // The pill or the view model may be destroyed while an operation is awaited. Both are therefore
  // held through guarded pointers, and after a co_await no member is touched without asking them
  // first.
  QPointer<LocalEngineStatusMenu> self(this);
  core::ViewModelPointer<core::EngineSessionModel> model(&viewModel_);
  switch (kind) {
    case LocalEngineControlAction::Kind::start: {
      auto start = model->startSidecar();
      co_await start;
      break;
    }
    case LocalEngineControlAction::Kind::restart: {
      // A restart is two steps, and the start waits until the stop has finished. The view model is
      // checked in between, since it may have gone during the wait.
      auto stop = model->stopSidecar(false);
      co_await stop;
      if (!model) break;
      auto start = model->startSidecar();
      co_await start;
      break;
    }
    case LocalEngineControlAction::Kind::takeOver: {
      auto takeOver = model->takeOverAndRestartSidecarWithCurrentSettings();
      co_await takeOver;
      break;
    }
  }
  // Refreshes the labels after the operation, provided the pill still exists.
  if (self) self->follow();
}

void LocalEngineStatusMenu::openSettings() {
  // The popover is closed first, because an open popup holds the mouse and keyboard input that the
  // settings need.
  setPresented(false);
  if (openLocalEngineSettings_) openLocalEngineSettings_();
}

// -- The popover --------------------------------------------------------------------------------

LocalEngineStatusPopover::LocalEngineStatusPopover(LocalEngineStatusMenu& menu,
                                                   core::EngineSessionModel& viewModel)
    : QFrame(nullptr, Qt::Popup), menu_(menu), viewModel_(viewModel) {
  setObjectName(QStringLiteral("LocalEngineStatusPopover"));
  setFixedWidth(420);
  setFrameShape(QFrame::StyledPanel);
  auto* stack = new QVBoxLayout(this);
  // Margins of 16 leave 420 − 32 = 388 for the content. The header's symbol, gap and widest detail
  // take 24 + 10 + 320 = 354 of that.
  stack->setContentsMargins(16, 16, 16, 30);
  stack->setSpacing(14);

  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  symbol_ = namedPlainLabel(this, QStringLiteral("engineStatusPopover.symbol"));
  symbol_->setFixedWidth(24);
  symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  header->addWidget(symbol_, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  auto* title = namedPlainLabel(this, QStringLiteral("engineStatusPopover.title"));
  title->setText(localizedString(QStringLiteral("settings.section.local_engine.title")));
  title->setFont(kitFont(font(), 15, QFont::Bold));
  titles->addWidget(title);
  auto* detail = namedElidingLabel(this, QStringLiteral("engineStatusPopover.detail"));
  detail->setMaximumLineCount(2);
  detail_ = detail;
  detail_->setMaximumWidth(320);
  detail_->setFont(kitFont(font(), 12, QFont::Medium));
  titles->addWidget(detail_);
  header->addLayout(titles);
  // The row keeps to the leading edge; the detail is at most 320 wide.
  header->addStretch(1);
  stack->addLayout(header);

  warning_ = new QFrame(this);
  warning_->setObjectName(QStringLiteral("engineStatusPopover.warning"));
  auto* warningRow = new QHBoxLayout(warning_);
  warningRow->setContentsMargins(12, 10, 12, 10);
  warningRow->setSpacing(9);
  warningSymbol_ = namedPlainLabel(warning_, QStringLiteral("engineStatusPopover.warningSymbol"));
  // Set 1 point lower, to sit on the text's first line.
  warningSymbol_->setContentsMargins(0, 1, 0, 0);
  warningRow->addWidget(warningSymbol_, 0, Qt::AlignTop);
  auto* warningText = namedPlainLabel(warning_, QStringLiteral("engineStatusPopover.warningText"));
  warningText->setWordWrap(true);
  warningText->setText(localizedString(QStringLiteral("local_engine.warning.stopped")));
  warningText->setFont(kitFont(font(), 12, QFont::DemiBold));
  warningText_ = warningText;
  warningRow->addWidget(warningText, 1);
  stack->addWidget(warning_);

  auto* facts = new QVBoxLayout();
  facts->setSpacing(6);
  // Builds one label and value pair and returns the value, which follow() fills later. The key
  // serves twice, as the label's text key and as the end of the value's object name, so changing
  // it changes both.
  const auto factRow = [&](const char* key, bool monospaced) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* label = namedPlainLabel(this, QStringLiteral("engineStatusPopover.factLabel"));
    label->setText(localizedString(QString::fromLatin1(key)));
    label->setFont(kitFont(font(), 12, QFont::Medium));
    label->setWordWrap(true);
    factLabels_.append(label);
    row->addWidget(label, 0, Qt::AlignTop);
    // One line, cut in the middle.
    auto* value =
        namedElidingLabel(this, QStringLiteral("engineStatusPopover.") + QString::fromLatin1(key));
    // A cut in the middle keeps both ends readable, such as the scheme and the port of an
    // endpoint.
    value->setElideMode(Qt::ElideMiddle);
    QFont valueFont = kitFont(font(), 12, QFont::DemiBold);
    if (monospaced) valueFont.setFamily(QStringLiteral("monospace"));
    value->setFont(valueFont);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value, 1);
    facts->addLayout(row);
    return value;
  };
  endpoint_ = factRow("about.info.endpoint", true);
  version_ = factRow("status.service.version", false);
  stack->addLayout(facts);

  control_ = new RoundedControlButton(this);
  control_->setObjectName(QStringLiteral("engineStatusPopover.control"));
  pointingCursor(*control_);
  control_->setFixedHeight(26 + 12);
  control_->setFont(kitFont(font(), 12, QFont::Bold));
  // The pill is the context object, so the connection ends with whichever of the two goes first.
  connect(control_, &QPushButton::clicked, &menu_, [this] { menu_.runControlAction(); });
  OndaraHoverEffect::apply(*control_, {OndaraHoverShape::rounded(12), 0.05, 0, 1.0, 0});
  // The pressed fill eases out over 0.14 s.
  pressAnimation_ = new QVariantAnimation(this);
  pressAnimation_->setDuration(animationDuration(140));
  pressAnimation_->setEasingCurve(easeOutCurve());
  // Each animation step stores the progress, 0 at rest and 1 pressed, and restyles the button from
  // it.
  connect(pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    pressProgress_ = value.toDouble();
    styleControl();
  });
  const auto animatePress = [this](double to) {
    pressAnimation_->stop();
    // Starts from the progress reached so far, so a quick release does not jump: let go at 0.6,
    // the fill runs from 0.6 back to 0.
    pressAnimation_->setStartValue(pressProgress_);
    pressAnimation_->setEndValue(to);
    // With a duration of zero there is nothing to animate, so the end state is applied at once.
    if (pressAnimation_->duration() == 0) {
      pressProgress_ = to;
      styleControl();
      return;
    }
    pressAnimation_->start();
  };
  connect(control_, &QPushButton::pressed, this, [animatePress] { animatePress(1); });
  connect(control_, &QPushButton::released, this, [animatePress] { animatePress(0); });
  stack->addWidget(control_);

  divider_ = new QFrame(this);
  divider_->setObjectName(QStringLiteral("engineStatusPopover.divider"));
  divider_->setFixedHeight(1);
  stack->addWidget(divider_);

  settings_ = new QPushButton(this);
  settings_->setObjectName(QStringLiteral("engineStatusPopover.settings"));
  settings_->setFlat(true);
  pointingCursor(*settings_);
  settings_->setText(localizedString(QStringLiteral("common.open_local_engine_settings")));
  settings_->setFont(kitFont(font(), 12, QFont::DemiBold));
  connect(settings_, &QPushButton::clicked, &menu_, [this] { menu_.openSettings(); });
  stack->addWidget(settings_, 0, Qt::AlignLeft);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  // Comes last because it ends in follow(), which writes to nearly all the widgets made above.
  followAppearance();
}

// Styles the control button from its enabled state, the press progress and the scheme. Both
// follow() and every animation step call it, so it sets the complete look each time.
void LocalEngineStatusPopover::styleControl() {
  const ColorScheme s = currentColorScheme();
  const bool enabled = control_->isEnabled();
  const bool light = s == ColorScheme::light;
  const QColor label = enabled ? platformAccentColor()
                       : light ? withOpacity(Qt::black, 0.5)
                               : withOpacity(adaptiveForegroundColor(s), 0.48);
  // Neutral ink, stronger while pressed, at half while disabled.
  const double rest = light ? 0.028 : 0.025;
  const double pressed = light ? 0.045 : 0.04;
  // Runs in a straight line between the two opacities: in light mode, half pressed gives 0.028 +
  // 0.017 × 0.5 = 0.0365. Disabled gives 0.014, whatever the progress.
  const double opacity = enabled ? rest + (pressed - rest) * pressProgress_ : rest * 0.5;
  const QColor fill = withOpacity(adaptiveForegroundColor(s), opacity);
  // The style sheet covers text colour and padding only and keeps the background transparent, so
  // that the surface set below shows through.
  control_->setStyleSheet(
      QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:6px 16px;}")
          .arg(label.name(QColor::HexArgb)));
  setContinuousSurface(*control_, 12, fill, Qt::transparent);
  // The icon is a pixmap with its colour baked in, so it is made again to match the text.
  control_->setIcon(QIcon(symbolPixmap(controlSymbol_, 12, label, QFont::Bold)));
}

void LocalEngineStatusPopover::follow() {
  const auto& state = viewModel_.state();
  const QColor colour = phaseColor(state.phase);
  const ColorScheme s = currentColorScheme();
  symbol_->setPixmap(symbolPixmap(QStringLiteral("server.rack"), 18, colour, QFont::DemiBold));
  detail_->setText(localEngineDetailText(state.phase, state.errorMessage));
  // Its one-line width up to 320, then two lines.
  detail_->setMinimumWidth(std::min(
      320, QFontMetrics(detail_->font()).horizontalAdvance(detail_->text()) + 1));
  const bool stopped = state.phase == core::SidecarPhase::stopped;
  warning_->setVisible(stopped);
  warningSymbol_->setPixmap(
      symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, colour, QFont::DemiBold));
  setTextColor(*warningText_, currentStrongText());
  setContinuousSurface(*warning_, 12, withOpacity(colour, s == ColorScheme::dark ? 0.15 : 0.1),
                       withOpacity(colour, s == ColorScheme::dark ? 0.34 : 0.26));
  endpoint_->setText(localEngineEndpointText(state.baseURL));
  // An engine that reports no version shows the text for an unknown value.
  version_->setText(
      state.version.value_or(localizedString(QStringLiteral("local_engine.value.unknown"))));
  const auto action = localEngineControlAction(state.phase);
  control_->setText(localizedString(action.titleKey));
  // The symbol and the enabled state have to be set before styleControl(), which reads both.
  controlSymbol_ = action.symbol;
  control_->setEnabled(!action.disabled);
  styleControl();
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  QPalette linkPalette = settings_->palette();
  linkPalette.setColor(QPalette::ButtonText, accent);
  settings_->setPalette(linkPalette);
  settings_->setIcon(
      QIcon(symbolPixmap(QStringLiteral("gearshape"), 12, accent, QFont::DemiBold)));
  divider_->setStyleSheet(
      QStringLiteral("background: %1; border: none;").arg(styleSheetColor(tones::hairline(s))));
  setTextColor(*detail_, tones::secondaryText(s));
  for (QLabel* label : factLabels_) setTextColor(*label, tones::secondaryText(s));
}

// Applies the theme to the popover as a whole first, then lets follow() set the colours that
// depend on the phase or the scheme.
void LocalEngineStatusPopover::followAppearance() {
  // A window of its own: the look of the appearance shown now, again at every change.
  const auto& appearance = AppearanceContext::shared();
  applyLook(*this, appearance.theme(), appearance.appearanceMode());
  follow();
}

QString LocalEngineStatusPopover::detailText() const { return detail_->text(); }
// Asks whether the warning itself was hidden. isVisible() would also be false whenever the popover
// is closed, whatever the phase.
bool LocalEngineStatusPopover::showsStoppedWarning() const { return !warning_->isHidden(); }
QString LocalEngineStatusPopover::endpointText() const { return endpoint_->text(); }
QString LocalEngineStatusPopover::versionText() const { return version_->text(); }

void LocalEngineStatusPopover::mousePressEvent(QMouseEvent* event) {
  // A press on the pill closes the popover and is not replayed there, where it would open the
  // popover again.
  if (!rect().contains(event->position().toPoint())) {
    const QPoint onMenu = menu_.mapFromGlobal(event->globalPosition().toPoint());
    // Qt passes the press that closes a popup on to the widget below it. That is turned off for a
    // press over the pill and on again for one elsewhere, so other controls still get their click.
    // It must be set before the base handler, which closes the popover.
    setAttribute(Qt::WA_NoMouseReplay, menu_.isVisible() && menu_.rect().contains(onMenu));
  }
  QFrame::mousePressEvent(event);
}

void LocalEngineStatusPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Sent however the popover was closed, by the pill, by the settings button or by a press
  // outside.
  Q_EMIT hidden();
}

}  // namespace ondara::app
