#pragma once
// The voice design screen: the description (or, for OmniVoice, attribute tags) and the script
// with templates, the seed row, generate and the style tags on the left; the settings card with
// the origin model, language, gender and sampling, the save card with the preview and the
// user's designed voices on the right. It keeps presentation state only; the draft lives in the
// view model's display state and changes through its operations.

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/ui_kit/workspace_page.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_common/page_sheet_sync.hpp"
#include "app/voice_common/voice_workspace_host_actions.hpp"
#include "app/voice_design/logic/templates.hpp"
#include "app/voice_design/logic/voice_design_rules.hpp"
#include "app/voice_library/voices_workspace_view.hpp"

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class ModelLibraryWorkspaceModel;
class PlaybackWorkspaceModel;
class VoiceDesignWorkspaceModel;
class VoiceLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class VoiceDesignWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  using SeedMode = VoiceDesignSeedMode;
  using Field = VoiceDesignField;
  enum class Tip { voiceDescription, script, seed, settings, temp, topP, repPen, steps, cfg };

  VoiceDesignWorkspaceView(core::AppViewModel& viewModel, VoiceWorkspaceHostActions host,
                           VoiceScreenEnvironment environment = {}, QWidget* parent = nullptr);
  ~VoiceDesignWorkspaceView() override;

  // Origin model, language and gender.
  std::optional<core::ModelLibraryEntry> originEntry() const;
  bool isOriginModelReady() const;
  void selectOriginModel(const QString& modelID);
  void openVoiceDesignModelLibrary();
  bool hasPendingModelLibraryOpen() const { return pendingLibraryOpen_; }
  QString displayedLanguage() const;
  QList<QString> languageOptions() const;

  // Sampling: the slider copies and the advanced section.
  struct SamplingCopies {
    double temperature = 0.9;
    double topP = 1.0;
    double repetitionPenalty = 1.05;
    qint64 steps = 16;
    double cfgScale = 2.0;
    bool operator==(const SamplingCopies&) const = default;
  };
  const SamplingCopies& samplingCopies() const { return copies_; }
  bool settingsExpanded() const { return settingsExpanded_; }
  void setSettingsExpanded(bool expanded);
  void resetSamplingDefaults();
  // A slider's reported value (a drag), as the slider itself would pass it.
  void sliderDidChange(SamplingSlider slider, double value);
  QSlider* slider(SamplingSlider which) const;
  SeedMode seedMode() const { return seedMode_; }
  void setSeedMode(SeedMode mode);
  const QString& customSeed() const { return customSeed_; }

  // Editors and tips.
  QPlainTextEdit* descriptionEditor() const { return description_; }
  QPlainTextEdit* scriptEditor() const { return script_; }
  QLineEdit* nameField() const { return nameField_; }
  std::optional<Tip> activeTip() const { return activeTip_; }
  void hoverTip(Tip tip, bool entered);

  // Actions.
  bool canGenerate() const;
  bool canPreview() const;
  bool canSave() const;
  void generate();
  void pressPreview();
  void pressSave();
  void randomizeName();
  void toggleStyleTag(const QString& tag);
  void toggleOmniVoiceTag(const QString& tag, const QList<QString>& section);

  // Templates.
  QList<VoiceTemplate> rowTemplates() const { return visibleTemplates(recentTemplateIDs_); }
  std::optional<QString> matchedTemplateID();
  void applyTemplate(const VoiceTemplate& voiceTemplate);
  void applyTemplateScript(const VoiceTemplate& voiceTemplate);
  void relocalizeMatchedTemplate(const QString& language);
  const QList<QString>& recentTemplateIDs() const { return recentTemplateIDs_; }
  VoiceTemplateMatcher& templateMatcher() { return matcher_; }
  void hoverTemplate(const QString& id, bool entered);
  const std::optional<QString>& hoveredTemplateID() const { return hoveredTemplateID_; }
  void setShowingTemplateLibrary(bool showing);
  bool isShowingTemplateLibrary() const { return showingTemplateLibrary_; }
  void setShowingMoreLanguagePicker(bool showing);
  bool isShowingMoreLanguagePicker() const { return showingMoreLanguagePicker_; }

  // Saved designed voices.
  QList<core::VoiceAsset> designedVoices() const;
  void requestDelete(const core::VoiceAsset& voice);
  void confirmDelete();
  void cancelDelete();
  const std::optional<core::VoiceAsset>& pendingDeleteVoice() const { return pendingDelete_; }
  QDialog* openSheet() const { return sheets_.sheet(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void appear();
  void stateDidChange();
  void alignOriginModelWithLanguage();
  void syncSamplingControls();
  void handleUnavailableOriginModel(const core::ModelLibraryEntry& entry);
  void notify(const QString& message, OndaraAppNotice::Style style, double seconds) const;
  void rebuild();
  void rebuildAdvanced();
  void syncFields();
  void syncSliders();
  void syncSheets();
  void showTipPopover();
  void recordRecent(const QString& id);

  QWidget* availabilityNotice(QWidget* parent);
  QWidget* templateRow(QWidget* parent, bool scriptOnly);
  QWidget* scriptGuidance(QWidget* parent);
  QWidget* omniVoicePanel(QWidget* parent);
  QWidget* seedAndGenerateRow(QWidget* parent);
  QWidget* styleTagPicker(QWidget* parent);
  QWidget* settingsRows(QWidget* parent);
  void syncSettingsRows();
  QWidget* advancedSection(QWidget* parent);
  QWidget* previewButton(QWidget* parent);
  QWidget* saveButton(QWidget* parent);
  QWidget* designedVoiceList(QWidget* parent);
  QWidget* templateLibrary();
  // The icon of `tip` at `weight`: semibold in the script header and the advanced toggle (whose
  // text is semibold), regular where nothing gives it a weight.
  QWidget* tipIcon(Tip tip, const QString& textKey, QFont::Weight weight, QColor (*ink)(),
                   QWidget* parent);

  core::VoiceDesignWorkspaceModel& viewModel_;
  core::VoiceLibraryWorkspaceModel& voiceLibrary_;
  core::ModelLibraryWorkspaceModel& modelLibrary_;
  core::PlaybackWorkspaceModel& playback_;
  VoiceWorkspaceHostActions host_;
  VoiceScreenEnvironment environment_;

  std::optional<Field> focusedField_;
  bool settingsExpanded_ = false;
  SeedMode seedMode_ = SeedMode::random;
  QString customSeed_ = QStringLiteral("0");
  SamplingCopies copies_;
  std::optional<Tip> activeTip_;
  bool showingTemplateLibrary_ = false;
  std::optional<core::VoiceAsset> pendingDelete_;
  QList<QString> recentTemplateIDs_;
  std::optional<QString> hoveredTemplateID_;
  bool isHoveringMoreTemplateChip_ = false;
  bool showingMoreLanguagePicker_ = false;
  VoiceTemplateMatcher matcher_;
  // The delayed library opening: a generation that a new choice or leaving moves on.
  std::uint64_t libraryOpenGeneration_ = 0;
  bool pendingLibraryOpen_ = false;

  // What the change handlers compare with.
  QString seenOrigin_;
  QString seenLanguage_;
  SamplingCopies seenSampling_;
  bool appearing_ = false;

  PageSheetSync sheets_{*this, QStringLiteral("voiceDesignSheet:")};
  QPointer<QWidget> tipPopover_;
  QPlainTextEdit* description_ = nullptr;
  QPlainTextEdit* script_ = nullptr;
  QLabel* descriptionCounter_ = nullptr;
  QLabel* scriptCounter_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QWidget* randomName_ = nullptr;
  QWidget* descriptionBox_ = nullptr;
  QLineEdit* seedField_ = nullptr;
  QString advancedKey_;
  QList<QSlider*> sliders_;
  QList<QLabel*> sliderValues_;
  QList<SamplingSlider> sliderKinds_;
  bool settingSliders_ = false;
  bool settingTexts_ = false;

  // Each section is built again only when what it shows changed; a new look restyles it in place.
  voice_clone_parts::KeyedSection notice_;
  voice_clone_parts::KeyedSection descriptionTemplates_;
  voice_clone_parts::KeyedSection scriptTemplates_;
  voice_clone_parts::KeyedSection guidance_;
  voice_clone_parts::KeyedSection omni_;
  voice_clone_parts::KeyedSection seed_;
  voice_clone_parts::KeyedSection tags_;
  voice_clone_parts::KeyedSection preview_;
  voice_clone_parts::KeyedSection save_;
  voice_clone_parts::KeyedSection voices_;
  QVBoxLayout* advancedHost_ = nullptr;
  // The settings rows stay; their menus and chips are updated in place.
  SymbolButton* originMenuButton_ = nullptr;
  QMenu* originMenu_ = nullptr;
  SymbolButton* languageMenuButton_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QList<SymbolButton*> genderChips_;
  QWidget* advancedToggle_ = nullptr;
};

}  // namespace ondara::app
