/*
 * Builds a settings page from two cards and an info panel and keeps it in step with two models.
 * The constructor creates the widgets, connects them and fills them through refresh(); later a
 * change in the settings model, the engine session or the appearance runs the same method again.
 * User edits travel the other way, from a row's signal to a setter of the settings model, while
 * the apply button starts a restart task on the engine session. Both models are held by reference,
 * so they must outlive the page.
 */
#include "app/settings/sections/local_engine_section.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// A secondary note at 12 points in `weight` with its 12-point symbol at `symbolWeight` in front:
// the symbol at index 0, the text at index 1.
QHBoxLayout* iconNote(const QString& symbol, QFont::Weight symbolWeight, const QString& text,
                      QFont::Weight weight, QWidget* parent) {
  // The row is returned without a parent, so the caller has to add it to a layout; both labels
  // belong to `parent` from the start.
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* icon = new QLabel(parent);
  // The pixmap has its colour baked in, so it is drawn again at each appearance change. The lambda
  // copies the symbol and weight because it outlives this call, and the icon as context object
  // ends the connection with the label.
  const auto paint = [icon, symbol, symbolWeight] {
    icon->setPixmap(
        symbolPixmap(symbol, designPixelSize(12), settingsSecondaryText(), symbolWeight));
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, icon, paint);
  // Top alignment keeps the icon beside the first line when the text wraps.
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* note = new QLabel(text, parent);
  note->setTextFormat(Qt::PlainText);
  note->setFont(kitFont(note->font(), 12, weight));
  note->setWordWrap(true);
  setFollowingTextColor(*note, settingsSecondaryText);
  row->addWidget(note, 1);
  return row;
}

}  // namespace

QColor settingsSessionBadgeColor(core::SidecarPhase phase) {
  // There is no default label, so a compiler can warn when a phase is added without a colour. The
  // stopped phase leaves the switch and takes the colour below it.
  switch (phase) {
    case core::SidecarPhase::unavailable:
    case core::SidecarPhase::exited:
      return system_colors::red();
    case core::SidecarPhase::running:
    case core::SidecarPhase::connectedExternal:
      return system_colors::green();
    case core::SidecarPhase::starting:
      return system_colors::orange();
    case core::SidecarPhase::stopped:
      break;
  }
  // A fixed amber, about 237, 148, 41 in 8-bit RGB; unlike the system colours above it does not
  // change with the appearance.
  return QColor::fromRgbF(0.93f, 0.58f, 0.16f);
}

SettingsLocalEngineSectionView::SettingsLocalEngineSectionView(SettingsWorkspaceModel& model,
                                                               core::AppViewModel& viewModel,
                                                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      viewModel_(core::viewModelPart<core::EngineSessionModel>(viewModel)) {
  setObjectName(QStringLiteral("SettingsLocalEngineSectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);

  auto* defaultsCard =
      new SettingsCard(localizedString("settings.local_engine.defaults.title"), this);
  defaultsCard->setHeadingIcon(QStringLiteral("server.rack"));
  auto* hostRow = new QHBoxLayout();
  hostRow->setSpacing(14);
  hostRow->addWidget(
      settingsRowTitle(localizedString("settings.local_engine.defaults.host"), defaultsCard, 0.82),
      1);
  auto* loopback = new SettingsBadge(defaultsCard, SettingsBadge::Kind::statusText);
  loopback->setBadge(localizedString("settings.local_engine.defaults.loopback"),
                     SettingsBadgeTint::accent);
  // The address is a literal for display; the settings model is not asked for a host.
  auto* host =
      settingsReadonlyField(QStringLiteral("127.0.0.1"), QStringLiteral("lock.fill"), defaultsCard);
  host->setFixedWidth(300);
  auto* hostControls = new QHBoxLayout();
  hostControls->setSpacing(10);
  hostControls->addWidget(loopback);
  hostControls->addWidget(host);
  hostRow->addLayout(hostControls);
  defaultsCard->addRow(hostRow);
  defaultsCard->rows().addWidget(settingsDivider(defaultsCard));
  auto* portRow = new QHBoxLayout();
  portRow->setSpacing(14);
  auto* portLabel =
      settingsRowTitle(localizedString("settings.local_engine.defaults.port"), defaultsCard, 0.82);
  // The port as plain digits beside a stepper that stops at both ends; a stored value outside
  // them is shown as stored.
  portText_ = new QLabel(defaultsCard);
  portText_->setObjectName(QStringLiteral("SettingsPortValue"));
  portText_->setFont(kitFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 14, QFont::Bold));
  setFollowingTextColor(*portText_, [] { return currentInk(0.88); });
  // With a fixed width and right alignment the stepper stays in place when the number goes from
  // 9999 to 10000.
  portText_->setFixedWidth(52);
  portText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  port_ = new SettingsStepper(defaultsCard);
  // The range limits steps, not the value set by refresh(). A stored 80 is shown as 80, and one
  // step up gives 81 clamped to 1024.
  port_->setRange(1024, 65535);
  // The stepper shows no text of its own, so it borrows the row's title as its name for assistive
  // tools.
  port_->setAccessibleName(portLabel->text());
  auto* restartBadge = new SettingsBadge(defaultsCard, SettingsBadge::Kind::statusText);
  restartBadge->setBadge(localizedString("settings.badge.restart"), SettingsBadgeTint::orange);
  portRow->addWidget(portLabel, 1);
  auto* portControls = new QHBoxLayout();
  portControls->setSpacing(10);
  portControls->addWidget(restartBadge);
  portControls->addWidget(portText_);
  portControls->addWidget(port_);
  portRow->addLayout(portControls);
  defaultsCard->addRow(portRow);
  defaultsCard->rows().addWidget(settingsDivider(defaultsCard));
  auto* applyRow = new QHBoxLayout();
  applyRow->setSpacing(14);
  // The note's icon is semibold beside its medium text.
  applyRow->addLayout(iconNote(QStringLiteral("info.circle"), QFont::DemiBold,
                               localizedString("settings.local_engine.defaults.port_note"),
                               QFont::Medium, defaultsCard),
                      1);
  // The title is left empty because refresh() picks it from the session's phase.
  apply_ = new SettingsLinkButton({}, QStringLiteral("arrow.clockwise"), defaultsCard);
  apply_->setObjectName(QStringLiteral("ApplyPortRestart"));
  // The link sits 1 point below the top of the note.
  auto* applyColumn = new QVBoxLayout();
  applyColumn->setContentsMargins(0, 1, 0, 0);
  applyColumn->addWidget(apply_);
  applyColumn->addStretch(1);
  applyRow->addLayout(applyColumn);
  // 12 points above the row, one more than the card's other rows.
  applyRow->setContentsMargins(0, 1, 0, 0);
  defaultsCard->addRow(applyRow);
  layout->addWidget(defaultsCard);

  auto* lifecycle =
      new SettingsCard(localizedString("settings.local_engine.lifecycle.title"), this);
  lifecycle->setHeadingIcon(QStringLiteral("power"));
  sessionBadge_ = new SettingsBadge(lifecycle);
  sessionBadge_->setObjectName(QStringLiteral("SessionBadge"));
  lifecycle->setTrailing(sessionBadge_);
  // Without the preferences shared with the login helper the row says so and cannot be changed.
  const bool sharedPreferences = model_.loginHelperPreferencesAvailable();
  launchAtLogin_ = new SettingsToggleRow(
      QStringLiteral("server.rack"),
      localizedString("settings.general.app_behavior.launch_sidecar_at_login"),
      localizedString(
          sharedPreferences
              ? "settings.general.app_behavior.launch_sidecar_at_login.desc"
              : "settings.general.app_behavior.login_helper_shared_preferences_unavailable"),
      lifecycle);
  launchAtLogin_->setEnabled(sharedPreferences);
  stopOnQuit_ = new SettingsToggleRow(QStringLiteral("stop.circle"),
                                      localizedString("settings.local_engine.lifecycle.auto_stop"),
                                      {}, lifecycle);
  loginNote_ = settingsNoteLabel(lifecycle);
  loginNote_->setObjectName(QStringLiteral("LoginItemNote"));
  // The label's system font 12 gives its icon the regular weight.
  auto* closeNote = iconNote(QStringLiteral("menubar.rectangle"), QFont::Normal,
                             localizedString("resident.close.description"), QFont::Normal,
                             lifecycle);
  // Index 1 is the text in the row built by iconNote(). The icon at index 0 is a QLabel too, so a
  // changed order would pass this cast and return the wrong label.
  closeNote_ = qobject_cast<QLabel*>(closeNote->itemAt(1)->widget());
  closeNote_->setObjectName(QStringLiteral("WindowCloseNote"));
  lifecycle->rows().addWidget(launchAtLogin_);
  lifecycle->rows().addWidget(settingsDivider(lifecycle));
  lifecycle->rows().addWidget(stopOnQuit_);
  // The card gets the note's parent, a holder that also contains the warning symbol; adding the
  // label alone would leave the symbol out.
  lifecycle->rows().addWidget(loginNote_->parentWidget());
  lifecycle->addRow(closeNote);
  layout->addWidget(lifecycle);

  info_ = new SettingsInfoPanel(QStringLiteral("info.circle"), {}, {}, this);
  layout->addWidget(info_);
  layout->addStretch(1);

  // The phase is read again when the task starts, not when the button was drawn.
  connect(apply_, &QPushButton::clicked, this, [this] {
    // The task carries a pointer it can test instead of `this`, and gives up if the model is gone
    // when its body runs.
    core::ViewModelPointer<core::EngineSessionModel> viewModel(&viewModel_);
    restart_.start([viewModel](core::CancelToken) -> QCoro::Task<void> {
      if (!viewModel) co_return;
      if (viewModel->state().phase == core::SidecarPhase::connectedExternal) {
        co_await viewModel->takeOverAndRestartSidecarWithCurrentSettings();
      } else {
        co_await viewModel->restartSidecarWithCurrentSettings();
      }
    });
  });
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });

  // The digits are not written here: portText_ is set in refresh(), which runs when the model
  // reports a change.
  connect(port_, &SettingsStepper::valueChanged, this,
          [this](int value) { model_.setDefaultSidecarPort(value); });
  // refresh() sets both switches with their signals blocked, so these two handlers do not write
  // its own values back to the model.
  connect(stopOnQuit_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setStopSidecarOnQuit(on); });
  connect(launchAtLogin_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setLaunchSidecarAtLogin(on); });
  connect(&model_, &SettingsWorkspaceModel::changed, this, [this] { refresh(); });
  // The session badge takes the standard colours of the appearance shown.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  // The first fill comes last because refresh() dereferences widgets created all through the
  // constructor.
  refresh();
}

// Takes no notice of which signal called it: it reads both models again and rewrites the widgets
// that vary, so it can be run at any time after construction.
void SettingsLocalEngineSectionView::refresh() {
  const qint64 stored = model_.defaultSidecarPort();
  {
    // The stored port is 64 bits wide and the stepper takes an int, so it is clamped before the
    // cast. Without that, 4294968296 would typically narrow to a plausible 1000; now the stepper
    // gets 2147483647 while the label still shows the stored number. A negative value becomes 0 in
    // the stepper.
    const qint64 shown = std::clamp<qint64>(stored, 0, std::numeric_limits<int>::max());
    port_->setValue(static_cast<int>(shown));
    portText_->setText(QString::number(stored));
  }
  stopOnQuit_->setChecked(model_.stopSidecarOnQuit());
  launchAtLogin_->setChecked(model_.launchSidecarAtLogin());
  // With no error, or an empty one, the note and its holder are hidden, so the card shows no gap.
  showLoginItemState(*loginNote_, model_.loginItemError());

  const auto& state = viewModel_.state();
  const bool external = state.phase == core::SidecarPhase::connectedExternal;
  apply_->setText(external
                      ? localizedString("settings.local_engine.defaults.apply_takeover_restart")
                      : localizedString("settings.local_engine.defaults.apply_restart"));
  // Passing both texts to one arg() call replaces the two markers in a single pass, so a percent
  // marker inside a translated text is left alone. The badge gets a plain colour here, which it
  // does not renew by itself; that is why an appearance change has to run refresh().
  sessionBadge_->setBadge(QStringLiteral("%1: %2").arg(
                              localizedString("settings.local_engine.lifecycle.current_session"),
                              localizedString(viewModel_.statusTitle())),
                          settingsSessionBadgeColor(state.phase));
  if (external) {
    info_->setTexts(localizedString("settings.local_engine.lifecycle.external_detected"),
                    localizedString("settings.local_engine.lifecycle.external_note"));
  } else {
    info_->setTexts(localizedString("settings.local_engine.lifecycle.managed"),
                    localizedFormat(QStringLiteral("settings.local_engine.lifecycle.endpoint"),
                                    state.baseURL.toString()));
  }
}

}  // namespace ondara::app
