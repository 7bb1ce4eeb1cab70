#include "app/lifecycle/resident_menu.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>

#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/brand.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {
namespace {

QCoro::Task<void> startOrStopService(QPointer<ResidentAppController> runtime) {
  if (!runtime) co_return;
  if (isServiceRunning(runtime->viewModel().state().phase)) {
    co_await runtime->stopService();
  } else {
    co_await runtime->startService();
  }
}

// The primary text colour of the look shown now, whether or not the application palette has
// taken the change yet.
QColor primaryTextColor() {
  const auto& context = AppearanceContext::shared();
  return lookPalette(context.theme(), context.appearanceMode()).color(QPalette::WindowText);
}

QColor menuPhaseColor(core::SidecarPhase phase) {
  switch (phase) {
    case core::SidecarPhase::starting:
      return system_colors::orange();
    case core::SidecarPhase::running:
    case core::SidecarPhase::connectedExternal:
      return system_colors::green();
    case core::SidecarPhase::unavailable:
    case core::SidecarPhase::exited:
      return system_colors::red();
    case core::SidecarPhase::stopped:
      break;
  }
  return primaryTextColor();
}

}  // namespace

bool isServiceRunning(core::SidecarPhase phase) {
  return phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
}

QString residentServiceText(const core::AppViewModel& viewModel) {
  return localizedString(QStringLiteral("resident.service")) + QStringLiteral(": ") +
         localizedString(viewModel.statusTitle());
}

std::optional<QString> residentPortText(const core::SidecarDisplayState& state) {
  if (!isServiceRunning(state.phase) || state.baseURL.port() < 0) return std::nullopt;
  return localizedFormat(QStringLiteral("resident.port"), QString::number(state.baseURL.port()));
}

QString residentActivityText(const std::optional<ServiceActivity>& activity) {
  if (!activity) return localizedString(QStringLiteral("resident.activity.unavailable"));
  return localizedFormat(QStringLiteral("resident.activity"), activity->processing,
                         activity->queued, activity->paused);
}

ResidentMenuView::ResidentMenuView(ResidentAppController& runtime, Actions actions,
                                   core::UserDefaults& defaults, AboutOndaraController* about,
                                   QObject* parent)
    : QObject(parent),
      runtime_(runtime),
      actions_(std::move(actions)),
      defaults_(defaults),
      aboutController_(about ? about : &AboutOndaraController::shared()),
      menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("ResidentMenu"));
  serviceRow_ = addInformationRow();
  portRow_ = addInformationRow();
  activityRow_ = addInformationRow();
  menu_->addSeparator();
  // The items' symbols take the weight of the menu's text.
  const QFont::Weight weight = menu_->font().weight();
  open_ = menu_->addAction(symbolIcon(QStringLiteral("macwindow"), weight), QString());
  connect(open_, &QAction::triggered, this, [this] {
    if (actions_.openMainWindow) actions_.openMainWindow();
  });
  startStop_ = menu_->addAction(QString());
  connect(startStop_, &QAction::triggered, this, [this] { startOrStop(); });
  menu_->addSeparator();
  settings_ = menu_->addAction(symbolIcon(QStringLiteral("gearshape"), weight), QString());
  connect(settings_, &QAction::triggered, this, [this] { openSettings(); });
  // The desktop has no application menu whose About item a command could replace: this item is
  // the application's one About command.
  about_ = menu_->addAction(symbolIcon(QStringLiteral("info.circle"), weight), QString());
  connect(about_, &QAction::triggered, this, [this] { aboutController_->setPresented(true); });
  menu_->addSeparator();
  quit_ = menu_->addAction(symbolIcon(QStringLiteral("power"), weight), QString());
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit_, &QAction::triggered, this, [this] {
    menu_->hide();
    if (actions_.quit) actions_.quit();
  });
  // Qt matches an application shortcut of a menu's item only through the widgets holding the
  // item, and the tray menu is nobody's submenu: with the main window hidden, Ctrl+Q in the open
  // menu would reach no one. The menu takes the key itself when no shortcut took it first.
  menu_->installEventFilter(this);

  // Qt menus post no tracking or item notifications to hook live views into: the information
  // rows are this menu's own widgets, written again on every change of what they show, so an open
  // menu follows the engine and a reopened one holds the same three rows.
  connect(&runtime_.viewModel(), &core::AppViewModel::stateChanged, this, [this] { refresh(); });
  connect(&runtime_, &ResidentAppController::activityChanged, this, [this] { refresh(); });
  connect(&runtime_, &ResidentAppController::isChangingServiceChanged, this, [this] { refresh(); });
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { refresh(); });
  // The rows' text colours come from the look: set again when it changes while the menu is open.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  // A new interface language writes the rows and items again, also while the menu is open.
  // Queued, so the lookup has taken the new language first.
  connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, this,
          [this](const QString& key) {
            if (key != QLatin1String(core::OndaraSettingKeys::appLanguage)) return;
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
          });
  // The quit label follows the stop-on-quit setting as it is written, also while the menu is open.
  connect(&defaults_, &core::UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(core::OndaraSettingKeys::stopSidecarOnQuit)) refresh();
  });
  refresh();
}

ResidentMenuView::~ResidentMenuView() = default;

bool ResidentMenuView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menu_.get() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (quit_->isEnabled() && QKeySequence(key->keyCombination()) == quit_->shortcut()) {
      quit_->trigger();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

QWidgetAction* ResidentMenuView::addInformationRow() {
  auto* row = new QWidgetAction(menu_.get());
  auto* label = new QLabel();
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(16, 0, 16, 0);
  label->setFixedHeight(24);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->setDefaultWidget(label);
  menu_->addAction(row);
  return row;
}

void ResidentMenuView::setRow(QWidgetAction* row, const QString& text, const QColor& color) {
  row->setText(text);
  auto* label = static_cast<QLabel*>(row->defaultWidget());
  label->setText(text);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->adjustSize();
}

void ResidentMenuView::refresh() {
  const auto& state = runtime_.viewModel().state();
  setRow(serviceRow_, residentServiceText(runtime_.viewModel()), menuPhaseColor(state.phase));
  const QColor text = primaryTextColor();
  const auto port = residentPortText(state);
  portRow_->setVisible(port.has_value());
  activityRow_->setVisible(port.has_value());
  if (port) {
    setRow(portRow_, *port, text);
    setRow(activityRow_, residentActivityText(runtime_.activity()), text);
  }
  setTextKey(*open_, QStringLiteral("resident.open"));
  setTextKey(*settings_, QStringLiteral("resident.settings"));
  setTextKey(*about_, QStringLiteral("app.action.about_ondara"));
  const bool running = isServiceRunning(state.phase);
  setTextKey(*startStop_,
             running ? QStringLiteral("resident.stop") : QStringLiteral("resident.start"));
  startStop_->setIcon(
      symbolIcon(running ? QStringLiteral("stop.circle") : QStringLiteral("play.circle"),
                 menu_->font().weight()));
  startStop_->setEnabled(!runtime_.isChangingService() &&
                         state.phase != core::SidecarPhase::starting);
  setTextKey(*quit_, core::OndaraSettings::shouldStopSidecarOnQuit(defaults_)
                         ? QStringLiteral("resident.quit_and_stop")
                         : QStringLiteral("resident.quit_keep_service"));
}

QStringList ResidentMenuView::informationRows() const {
  QStringList rows;
  for (auto* row : {serviceRow_, portRow_, activityRow_}) {
    if (row->isVisible()) rows.append(row->text());
  }
  return rows;
}

QColor ResidentMenuView::serviceRowColor() const {
  return static_cast<QLabel*>(serviceRow_->defaultWidget())->palette().color(QPalette::WindowText);
}

QList<QColor> ResidentMenuView::informationRowColors() const {
  QList<QColor> colors;
  for (auto* row : {serviceRow_, portRow_, activityRow_}) {
    if (!row->isVisible()) continue;
    const auto* label = static_cast<QLabel*>(row->defaultWidget());
    colors.append(label->palette().color(QPalette::WindowText));
  }
  return colors;
}

void ResidentMenuView::startOrStop() { startOrStopService(&runtime_); }

void ResidentMenuView::openSettings() {
  auto& shell = runtime_.shellState();
  shell.setSelectedModule(ProductShellModule::settings);
  shell.commitModuleSelection();
  if (actions_.openMainWindow) actions_.openMainWindow();
}

QColor trayMarkInk(std::optional<ColorScheme> desktopScheme) {
  return desktopScheme == ColorScheme::light ? QColor(Qt::black) : QColor(Qt::white);
}

void ResidentMenuInformation::tintTrayMark() {
  tray_.setIcon(ondaraMenuBarMark(trayMarkInk(DesktopColorScheme::shared().preferred())));
}

ResidentMenuInformation::ResidentMenuInformation(ResidentAppController& runtime,
                                                 ResidentMenuView::Actions actions, QObject* parent)
    : QObject(parent), view_(runtime, std::move(actions)) {
  connect(&DesktopColorScheme::shared(), &DesktopColorScheme::changed, this,
          [this] { tintTrayMark(); });
  tintTrayMark();
  tray_.setToolTip(localizedString(QStringLiteral("app.name")));
  tray_.setContextMenu(&view_.menu());
  // Trays that report a plain click as a trigger (XEmbed, the StatusNotifier hosts) open the
  // context menu only on a context click: a plain click on the mark opens it too.
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why != QSystemTrayIcon::Trigger) return;
    QMenu& menu = view_.menu();
    if (!menu.isVisible()) menu.popup(QCursor::pos());
  });
  tray_.show();
}

}  // namespace ondara::app
