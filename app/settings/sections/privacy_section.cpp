/*
 * Lays out two switches, a microphone permission row and an info panel with fixed texts. Switch
 * changes go to setters of the settings model; the model's changed signal and appearance changes
 * run refresh(), which reads the values back. The permission row is filled from one presentation
 * object that supplies the badge text, tint, button title, symbol and function to run, so what the
 * button says and what it does change together. The model is held by reference and must outlive
 * the page.
 */
#include "app/settings/sections/privacy_section.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The platform's standard colours of the appearance shown.
QColor tintColor(SettingsPrivacyPermissionPresentation::Tint tint) {
  using Tint = SettingsPrivacyPermissionPresentation::Tint;
  // The secondary tint leaves the switch and shares the final return, so the function yields a
  // colour for each listed tint.
  switch (tint) {
    case Tint::orange:
      return system_colors::orange();
    case Tint::red:
      return system_colors::red();
    case Tint::green:
      return system_colors::green();
    case Tint::secondary:
      break;
  }
  return settingsSecondaryText();
}

}  // namespace

SettingsPrivacySectionView::SettingsPrivacySectionView(SettingsWorkspaceModel& model,
                                                       QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("SettingsPrivacySectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);

  auto* safety = new SettingsCard(localizedString("settings.privacy.voice_safety.title"), this);
  confirmation_ = new SettingsToggleRow(
      QStringLiteral("checkmark.shield"),
      localizedString("settings.privacy.voice_safety.confirmation"),
      localizedString("settings.privacy.voice_safety.confirmation.desc"), safety);
  keepRecordings_ = new SettingsToggleRow(
      QStringLiteral("cylinder"), localizedString("settings.privacy.workspace.keep_recordings"),
      localizedString("settings.privacy.workspace.keep_recordings.desc"), safety);
  // Both are kept in this computer's settings.
  for (SettingsToggleRow* row : {confirmation_, keepRecordings_}) {
    // The text also decides the badge's colour: the row passes it to settingsToggleBadgeTint(),
    // which gives blue to a text it does not know.
    row->setBadge(localizedString("settings.storage.overview.stored"));
    // Added before the second row, so the line falls between the two and not after the last.
    if (row == keepRecordings_) safety->rows().addWidget(settingsDivider(safety));
    safety->rows().addWidget(row);
  }
  layout->addWidget(safety);

  auto* permissions = new SettingsCard(localizedString("settings.privacy.permissions.title"), this);
  auto* row = new QHBoxLayout();
  row->setSpacing(14);
  // The value-initialised tint is provisional; refresh() sets the real one before the constructor
  // returns.
  microphoneIcon_ = settingsIconBadge(QStringLiteral("mic"), tintColor({}), permissions);
  row->addWidget(microphoneIcon_);
  row->addLayout(settingsRowTexts(localizedString("settings.privacy.permissions.microphone"),
                                  localizedString("settings.privacy.permissions.microphone.desc"),
                                  permissions),
                 1);
  // The badge keeps its own width, centred in a frame 136 points wide.
  auto* badgeFrame = new QWidget(permissions);
  // The fixed frame keeps the button from shifting when the badge's text changes length.
  badgeFrame->setFixedWidth(136);
  auto* badgeLayout = new QHBoxLayout(badgeFrame);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  microphoneBadge_ = new SettingsBadge(badgeFrame);
  microphoneBadge_->setObjectName(QStringLiteral("MicrophoneBadge"));
  badgeLayout->addWidget(microphoneBadge_, 0, Qt::AlignCenter);
  row->addWidget(badgeFrame, 0, Qt::AlignVCenter);
  // Title and symbol come from refresh(). The width is fixed at 250, so a longer title does not
  // widen the row.
  microphoneAction_ = settingsActionButton({}, {}, 250, permissions);
  microphoneAction_->setObjectName(QStringLiteral("MicrophoneAction"));
  row->addWidget(microphoneAction_);
  permissions->addRow(row);
  layout->addWidget(permissions);

  localFirst_ = new SettingsInfoPanel(
      QStringLiteral("info.circle"), localizedString("settings.privacy.voice_safety.local_first"),
      localizedString("settings.privacy.voice_safety.local_first.desc"), this);
  layout->addWidget(localFirst_);
  layout->addStretch(1);

  connect(confirmation_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setVoiceCloneConfirmation(on); });
  connect(keepRecordings_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setKeepSourceRecordingsAfterClone(on); });
  // The button runs the action of the presentation it shows.
  connect(microphoneAction_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a presentation without an action makes the click
    // do nothing.
    if (microphoneRun_) microphoneRun_();
  });
  connect(&model_, &SettingsWorkspaceModel::changed, this, [this] { refresh(); });
  // The badge and icon are given plain colours, which do not follow the appearance by themselves,
  // so the tint has to be resolved again.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  refresh();
}

void SettingsPrivacySectionView::refresh() {
  confirmation_->setChecked(model_.voiceCloneConfirmation());
  keepRecordings_->setChecked(model_.keepSourceRecordingsAfterClone());
  // Fetched once per refresh, so the badge, icon and button all describe the same permission
  // state.
  const auto presentation = model_.microphonePermissionPresentation();
  const QColor tint = tintColor(presentation.tint);
  microphoneBadge_->setBadge(presentation.badge, tint);
  tintSettingsIconBadge(*microphoneIcon_, tint);
  microphoneAction_->setText(presentation.actionTitle);
  microphoneAction_->setSymbol(presentation.actionIcon);
  microphoneRun_ = presentation.action;
}

}  // namespace ondara::app
