#include "app/settings/sections/local_engine_section.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {
QString t(const char* key) { return localizedString(QString::fromLatin1(key)); }
}  // namespace

SettingsLocalEngineSectionView::SettingsLocalEngineSectionView(SettingsWorkspaceModel& model,
                                                               QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("SettingsLocalEngineSectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);

  auto* defaultsCard = new SettingsCard(t("settings.local_engine.defaults.title"), this);
  auto* portRow = new QHBoxLayout();
  auto* portLabel = new QLabel(t("settings.local_engine.defaults.port"), defaultsCard);
  portLabel->setTextFormat(Qt::PlainText);
  port_ = new QSpinBox(defaultsCard);
  // The stepper stops at both ends; a stored value outside them is shown as stored.
  port_->setRange(1024, 65535);
  port_->setAccessibleName(portLabel->text());
  portRow->addWidget(portLabel, 1);
  portRow->addWidget(port_);
  defaultsCard->rows().addLayout(portRow);
  auto* portNote = new QLabel(t("settings.local_engine.defaults.port_note"), defaultsCard);
  portNote->setTextFormat(Qt::PlainText);
  portNote->setWordWrap(true);
  portNote->setEnabled(false);
  defaultsCard->rows().addWidget(portNote);
  layout->addWidget(defaultsCard);

  auto* lifecycle = new SettingsCard(t("settings.local_engine.lifecycle.title"), this);
  stopOnQuit_ =
      new SettingsToggleRow(t("settings.local_engine.lifecycle.auto_stop"), {}, lifecycle);
  launchAtLogin_ = new SettingsToggleRow(
      t("settings.general.app_behavior.launch_sidecar_at_login"),
      t("settings.general.app_behavior.launch_sidecar_at_login.desc"), lifecycle);
  loginNote_ = settingsNoteLabel(lifecycle);
  loginNote_->setObjectName(QStringLiteral("LoginItemNote"));
  lifecycle->rows().addWidget(stopOnQuit_);
  lifecycle->rows().addWidget(launchAtLogin_);
  lifecycle->rows().addWidget(loginNote_);
  layout->addWidget(lifecycle);
  layout->addStretch(1);

  connect(port_, &QSpinBox::valueChanged, this,
          [this](int value) { model_.setDefaultSidecarPort(value); });
  connect(stopOnQuit_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setStopSidecarOnQuit(on); });
  connect(launchAtLogin_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setLaunchSidecarAtLogin(on); });
  connect(&model_, &SettingsWorkspaceModel::changed, this, [this] { refresh(); });
  refresh();
}

void SettingsLocalEngineSectionView::refresh() {
  const qint64 stored = model_.defaultSidecarPort();
  {
    const QSignalBlocker blocker(port_);
    const qint64 shown = std::clamp<qint64>(stored, 0, std::numeric_limits<int>::max());
    port_->setRange(static_cast<int>(std::min<qint64>(1024, shown)),
                    static_cast<int>(std::max<qint64>(65535, shown)));
    port_->setValue(static_cast<int>(shown));
  }
  stopOnQuit_->setChecked(model_.stopSidecarOnQuit());
  launchAtLogin_->setChecked(model_.launchSidecarAtLogin());
  const auto error = model_.loginItemError();
  const auto unavailable = model_.loginItemUnavailabilityReason();
  launchAtLogin_->toggle().setEnabled(!unavailable.has_value());
  const QString note = error ? *error : unavailable.value_or(QString());
  loginNote_->setText(note);
  loginNote_->setVisible(!note.isEmpty());
}

}  // namespace ondara::app
