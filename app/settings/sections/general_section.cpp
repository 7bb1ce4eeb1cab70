#include "app/settings/sections/general_section.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

const QList<ProductShellModule>& workspaceChoices() {
  static const QList<ProductShellModule> choices{
      ProductShellModule::speech,   ProductShellModule::transcribe, ProductShellModule::voiceSwap,
      ProductShellModule::voices,   ProductShellModule::models,     ProductShellModule::history,
      ProductShellModule::agentAPI, ProductShellModule::settings};
  return choices;
}

QString t(const char* key) { return localizedString(QString::fromLatin1(key)); }

// A slider row: title, value text, and a slider in steps of `step` over [low, high].
QSlider* sliderRow(QVBoxLayout& rows, QWidget* parent, const QString& title, int low, int high,
                   int step, QLabel*& value) {
  auto* header = new QHBoxLayout();
  auto* label = new QLabel(title, parent);
  label->setTextFormat(Qt::PlainText);
  value = new QLabel(parent);
  value->setTextFormat(Qt::PlainText);
  header->addWidget(label, 1);
  header->addWidget(value);
  rows.addLayout(header);
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(low, high);
  slider->setSingleStep(step);
  slider->setPageStep(step);
  slider->setAccessibleName(title);
  rows.addWidget(slider);
  return slider;
}

// A row with a label and a picker at its end.
QComboBox* pickerRow(QVBoxLayout& rows, QWidget* parent, const QString& title) {
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(title, parent);
  label->setTextFormat(Qt::PlainText);
  auto* picker = new QComboBox(parent);
  picker->setAccessibleName(title);
  row->addWidget(label, 1);
  row->addWidget(picker);
  rows.addLayout(row);
  return picker;
}

void selectData(QComboBox& picker, const QString& value) {
  const QSignalBlocker blocker(&picker);
  picker.setCurrentIndex(picker.findData(value));
}

}  // namespace

SettingsGeneralSectionView::SettingsGeneralSectionView(
    SettingsWorkspaceModel& model, std::function<void()> showResetConfirmation,
    AppUpdateController& updateController, SettingsAppUpdatesSectionView::OpenURL openUpdateURL,
    QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("SettingsGeneralSectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);

  auto* behaviour = new SettingsCard(t("settings.general.interface.title"), this);
  appearance_ = pickerRow(behaviour->rows(), behaviour, t("settings.general.appearance.mode"));
  for (const auto mode : allAppAppearanceModes()) {
    appearance_->addItem(localizedString(QStringLiteral("settings.appearance.") + rawValue(mode)),
                         rawValue(mode));
  }
  theme_ = pickerRow(behaviour->rows(), behaviour, t("settings.general.appearance.theme"));
  for (const auto theme : allAppThemes()) theme_->addItem(localizedName(theme), rawValue(theme));
  resourceMonitor_ = new SettingsToggleRow(
      t("settings.general.app_behavior.show_resource_monitor"),
      t("settings.general.app_behavior.show_resource_monitor.desc"), behaviour);
  launchAtLogin_ =
      new SettingsToggleRow(t("settings.general.app_behavior.launch_at_login"),
                            t("settings.general.app_behavior.launch_at_login.desc"), behaviour);
  loginNote_ = settingsNoteLabel(behaviour);
  loginNote_->setObjectName(QStringLiteral("LoginItemNote"));
  behaviour->rows().addWidget(resourceMonitor_);
  behaviour->rows().addWidget(launchAtLogin_);
  behaviour->rows().addWidget(loginNote_);
  layout->addWidget(behaviour);

  auto* startup = new SettingsCard(t("settings.general.startup.title"), this);
  auto* startupRow = new QHBoxLayout();
  auto* startupLabel = new QLabel(t("settings.general.startup_workspace.label"), startup);
  startupLabel->setTextFormat(Qt::PlainText);
  startupWorkspace_ = new QComboBox(startup);
  for (const auto module : workspaceChoices()) {
    startupWorkspace_->addItem(localizedString(titleKey(module)), rawValue(module));
  }
  startupRow->addWidget(startupLabel, 1);
  startupRow->addWidget(startupWorkspace_);
  startup->rows().addLayout(startupRow);
  layout->addWidget(startup);

  auto* playback = new SettingsCard(t("settings.general.speech_playback.title"), this);
  autoplay_ =
      new SettingsToggleRow(t("settings.general.speech_generation.autoplay"),
                            t("settings.general.speech_generation.autoplay.desc"), playback);
  playback->rows().addWidget(autoplay_);
  disclosure_ = new QPushButton(playback);
  disclosure_->setFlat(true);
  disclosure_->setCursor(Qt::PointingHandCursor);
  disclosure_->setObjectName(QStringLiteral("LongTextDisclosure"));
  playback->rows().addWidget(disclosure_);
  longText_ = new QWidget(playback);
  auto* longRows = new QVBoxLayout(longText_);
  longRows->setContentsMargins(0, 0, 0, 0);
  maxChunk_ =
      sliderRow(*longRows, longText_, t("settings.general.speech_generation.auto_segment_limit"),
                100, 1000, 50, maxChunkValue_);
  crossfade_ =
      sliderRow(*longRows, longText_, t("settings.general.speech_generation.segment_crossfade"), 0,
                200, 10, crossfadeValue_);
  normalize_ =
      new SettingsToggleRow(t("settings.general.speech_generation.normalize"),
                            t("settings.general.speech_generation.normalize.desc"), longText_);
  longRows->addWidget(normalize_);
  playback->rows().addWidget(longText_);
  layout->addWidget(playback);

  if (updateController.releaseInfo().distributionChannel == core::AppDistributionChannel::website) {
    appUpdates_ =
        new SettingsAppUpdatesSectionView(updateController, std::move(openUpdateURL), this);
    layout->addWidget(appUpdates_);
  }

  auto* resetRow = new QHBoxLayout();
  auto* resetTexts = new QVBoxLayout();
  auto* resetLabel = new QLabel(t("settings.general.reset.label"), this);
  auto* resetDetail = new QLabel(t("settings.general.reset.description"), this);
  resetLabel->setTextFormat(Qt::PlainText);
  resetDetail->setTextFormat(Qt::PlainText);
  resetDetail->setEnabled(false);
  resetTexts->addWidget(resetLabel);
  resetTexts->addWidget(resetDetail);
  resetRow->setContentsMargins(14, 4, 14, 8);
  resetRow->setSpacing(14);
  resetRow->addLayout(resetTexts, 1);
  reset_ = new SettingsLinkButton(QStringLiteral("settings.general.reset.action"),
                                  QStringLiteral("arrow.counterclockwise"), this);
  resetRow->addWidget(reset_);
  layout->addLayout(resetRow);
  layout->addStretch(1);

  connect(resourceMonitor_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setShowResourceMonitor(on); });
  connect(launchAtLogin_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setLaunchAtLogin(on); });
  connect(autoplay_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setAutoplayGeneratedAudio(on); });
  connect(normalize_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setSpeechLongTextNormalizeAudio(on); });
  connect(startupWorkspace_, &QComboBox::activated, this, [this](int index) {
    model_.setDefaultWorkspace(startupWorkspace_->itemData(index).toString());
  });
  connect(appearance_, &QComboBox::activated, this, [this](int index) {
    model_.setAppAppearanceMode(appearance_->itemData(index).toString());
  });
  connect(theme_, &QComboBox::activated, this,
          [this](int index) { model_.setAppTheme(theme_->itemData(index).toString()); });
  connect(maxChunk_, &QSlider::valueChanged, this,
          [this](int value) { model_.setLongTextMaxChunkBinding(value); });
  connect(crossfade_, &QSlider::valueChanged, this,
          [this](int value) { model_.setLongTextCrossfadeBinding(value); });
  connect(disclosure_, &QPushButton::clicked, this,
          [this] { setShowsLongTextSettings(!showsLongTextSettings_); });
  connect(reset_, &QPushButton::clicked, this, [action = std::move(showResetConfirmation)] {
    if (action) action();
  });
  connect(&model_, &SettingsWorkspaceModel::changed, this, [this] { refresh(); });
  refresh();
}

void SettingsGeneralSectionView::setShowsLongTextSettings(bool shows) {
  showsLongTextSettings_ = shows;
  refresh();
}

void SettingsGeneralSectionView::refresh() {
  resourceMonitor_->setChecked(model_.showResourceMonitor());
  launchAtLogin_->setChecked(model_.launchAtLogin());
  autoplay_->setChecked(model_.autoplayGeneratedAudio());
  normalize_->setChecked(model_.speechLongTextNormalizeAudio());
  showLoginItemState(*launchAtLogin_, *loginNote_, model_.loginItemError(),
                     model_.loginItemUnavailabilityReason());
  selectData(*appearance_, model_.appAppearanceMode());
  selectData(*theme_, model_.appTheme());
  {
    const QSignalBlocker blocker(startupWorkspace_);
    startupWorkspace_->setCurrentIndex(startupWorkspace_->findData(
        rawValue(normalizedDefaultWorkspace(model_.defaultWorkspace()))));
  }
  {
    const QSignalBlocker blocker(maxChunk_);
    maxChunk_->setValue(static_cast<int>(model_.longTextMaxChunkBinding()));
  }
  {
    const QSignalBlocker blocker(crossfade_);
    crossfade_->setValue(static_cast<int>(model_.longTextCrossfadeBinding()));
  }
  maxChunkValue_->setText(
      QStringLiteral("%1 %2").arg(maxChunk_->value()).arg(t("settings.unit.characters")));
  crossfadeValue_->setText(
      QStringLiteral("%1 %2").arg(crossfade_->value()).arg(t("settings.unit.ms")));
  disclosure_->setText(QStringLiteral("%1  %2").arg(
      showsLongTextSettings_ ? QStringLiteral("▾") : QStringLiteral("▸"),
      t("settings.general.long_text.title")));
  disclosure_->setAccessibleDescription(showsLongTextSettings_
                                            ? t("settings.disclosure.expanded")
                                            : t("settings.disclosure.collapsed"));
  longText_->setVisible(showsLongTextSettings_);
}

}  // namespace ondara::app
