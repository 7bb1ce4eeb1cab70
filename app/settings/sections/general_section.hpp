#pragma once
// The General page: application behaviour, the start-up workspace, speech playback with the
// long-text options behind a disclosure row, the update block of website builds, the store card
// of store builds, and the entry to resetting all settings. The theme grid's swatch button is here
// too.

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <functional>
#include <vector>

#include "app/settings/sections/app_updates_section.hpp"
#include "app/settings/settings_kit_views.hpp"
#include "app/settings/settings_workspace_model.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::app {

class SegmentedModeControl;

// One swatch of the theme grid: a 20-point circle in the theme's gradient (with a white check
// mark while selected) beside the theme's name, on a faint rounded background that grows
// stronger on hover and when selected. A click runs the button's clicked signal; the selection
// is set from outside only.
class GeneralThemeChoice final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit GeneralThemeChoice(AppTheme theme, QWidget* parent = nullptr);

  AppTheme theme() const { return theme_; }
  bool isSelected() const { return isChecked(); }
  void setSelected(bool selected) { setChecked(selected); }
  bool hovered() const { return hovered_; }
  // The opacity of the adaptive foreground behind the label: 0.07 selected, 0.04 hovered,
  // 0.001 otherwise.
  double backgroundOpacity() const;
  // Where the swatch circle is drawn.
  QRect swatchRect() const;
  // The name as painted at the present width: whole, or elided when the choice is too narrow.
  QString shownName() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void nextCheckState() override {}

 private:
  int nameWidth() const;
  QRect nameRect() const;

  AppTheme theme_;
  bool hovered_ = false;
};

// The swatches of every theme, in as many columns as the width allows, each at least 80 points
// and as wide as the widest name needs.
class GeneralThemeGrid final : public QWidget {
  Q_OBJECT

 public:
  explicit GeneralThemeGrid(QWidget* parent = nullptr);
  const std::vector<GeneralThemeChoice*>& choices() const { return choices_; }
  void select(AppTheme theme);

 Q_SIGNALS:
  void chosen(AppTheme theme);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(int columns);

  std::vector<GeneralThemeChoice*> choices_;
  int columns_ = 0;
};

// Opens a web address with the system's handler.
using OpenStoreURL = std::function<void(const QUrl&)>;
void openWithSystemHandler(const QUrl& url);

class SettingsGeneralSectionView final : public QWidget {
  Q_OBJECT

 public:
  SettingsGeneralSectionView(SettingsWorkspaceModel& model,
                             std::function<void()> showResetConfirmation,
                             AppUpdateController& updateController,
                             SettingsAppUpdatesSectionView::OpenURL openUpdateURL,
                             QWidget* parent = nullptr);

  bool showsLongTextSettings() const { return showsLongTextSettings_; }
  void setShowsLongTextSettings(bool shows);

  SettingsToggleRow& launchAtLoginRow() const { return *launchAtLogin_; }
  SettingsToggleRow& resourceMonitorRow() const { return *resourceMonitor_; }
  SettingsToggleRow& autoplayRow() const { return *autoplay_; }
  SettingsToggleRow& normalizeRow() const { return *normalize_; }
  QLabel& loginItemNote() const { return *loginNote_; }
  QComboBox& startupWorkspace() const { return *startupWorkspace_; }
  SegmentedModeControl& appearanceMode() const { return *appearance_; }
  // The language picker of the moment: built anew when the effective language changes.
  QComboBox& languagePicker() const { return *language_; }
  GeneralThemeGrid& themeGrid() const { return *themeGrid_; }
  // The colour of the badges that carry the theme's accent.
  QColor accentTint() const { return accentTint_; }
  QPushButton& longTextDisclosure() const { return *disclosure_; }
  QSlider& maxChunkSlider() const { return *maxChunk_; }
  QSlider& crossfadeSlider() const { return *crossfade_; }
  QPushButton& resetButton() const { return *reset_; }
  // The update block; none in app-store builds.
  SettingsAppUpdatesSectionView* appUpdatesSection() const { return appUpdates_; }
  // The store card, shown in store builds in place of the update block (which it hides); its
  // button opens the store with `open`.
  void showUpdateBlockFor(core::AppDistributionChannel channel,
                          OpenStoreURL open = openWithSystemHandler);
  QWidget& storeCard() const { return *storeCard_; }
  QPushButton& storeButton() const { return *storeButton_; }

 private:
  void refresh();
  // The appearance and theme choosers and the accent badges, as stored now.
  void refreshLookChoosers();
  void rebuildLanguagePicker();

  SettingsWorkspaceModel& model_;
  SettingsToggleRow* launchAtLogin_;
  SettingsToggleRow* resourceMonitor_;
  SettingsToggleRow* autoplay_;
  SettingsToggleRow* normalize_;
  QLabel* loginNote_;
  QComboBox* startupWorkspace_;
  SegmentedModeControl* appearance_;
  QHBoxLayout* languageRow_;
  QComboBox* language_ = nullptr;
  QString languagePickerID_;
  GeneralThemeGrid* themeGrid_;
  QLabel* themeBadge_;
  QLabel* longTextBadge_;
  QLabel* maxChunkBadge_;
  QLabel* crossfadeBadge_;
  QColor accentTint_;
  QWidget* storeCard_;
  QPushButton* storeButton_;
  OpenStoreURL openStore_;
  QPushButton* disclosure_;
  QWidget* longText_;
  QSlider* maxChunk_;
  QLabel* maxChunkValue_;
  QSlider* crossfade_;
  QLabel* crossfadeValue_;
  QPushButton* reset_;
  SettingsAppUpdatesSectionView* appUpdates_ = nullptr;
  bool showsLongTextSettings_ = false;
};

}  // namespace ondara::app
