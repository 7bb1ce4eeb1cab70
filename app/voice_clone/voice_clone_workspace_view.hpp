#pragma once
// The voice clone screen: voice details, the reference sample from a file, the microphone or the
// system audio, its transcript and style tags on the left; tips, the save card and the recent
// cloned voices on the right. It keeps presentation state and the name draft only; the clone
// itself lives in the view model's display state and changes through its operations.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

#include "app/ui_kit/workspace_page.hpp"
#include "app/voice_clone/logic/voice_clone_rules.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_common/page_sheet_sync.hpp"
#include "app/voice_common/voice_workspace_host_actions.hpp"
#include "app/voice_library/voices_workspace_view.hpp"

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class VoiceCloneWorkspaceModel;
class VoiceDesignWorkspaceModel;
class VoiceLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class VoiceCloneWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  VoiceCloneWorkspaceView(core::AppViewModel& viewModel, VoiceWorkspaceHostActions host,
                          VoiceScreenEnvironment environment = {}, QWidget* parent = nullptr);
  ~VoiceCloneWorkspaceView() override;

  VoiceCloneInputMode inputMode() const { return inputMode_; }
  // The input-mode picker's choice (refused while a recording runs).
  void selectInputMode(VoiceCloneInputMode mode);
  const QString& cloneNameDraft() const { return cloneNameDraft_; }
  std::optional<double> uploadedReferenceAudioDuration() const { return uploadedDuration_; }
  // The current input mode's file, transcript and duration.
  VoiceCloneSample currentSample() const;
  bool canSave() const;
  QList<core::VoiceAsset> recentVoices() const;

  void commitCloneNameDraft();
  void randomizeCloneName();
  // The save card's button, the save confirmation's confirm.
  void pressSave();
  void confirmSave();
  // The rows of the recent list.
  void requestDelete(const core::VoiceAsset& voice);
  void requestUseInSpeech(const core::VoiceAsset& voice);
  void toggleStyleTag(const QString& tag);
  // The transcript fill button's action.
  void fillScript();

  bool isShowingSaveConfirmation() const { return showingSaveConfirmation_; }
  const std::optional<core::VoiceAsset>& pendingDeleteVoice() const { return pendingDelete_; }
  const std::optional<core::VoiceAsset>& pendingUseVoice() const { return pendingUse_; }
  const std::optional<QUrl>& pendingSaveVoiceURL() const { return pendingSaveURL_; }
  QString saveConfirmationMessageKey() const;
  // The sheet open now, if any.
  QDialog* openSheet() const { return sheets_.sheet(); }
  QLineEdit* nameField() const { return nameField_; }
  QPlainTextEdit* transcriptEditor() const { return transcript_; }
  // The guidance key and the elapsed label as shown.
  QString guidanceKey() const;
  QString elapsedText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void stateDidChange();
  void appear();
  void prepareRecordMode(VoiceCloneInputMode mode);
  void ensureSupportedCloneLanguage();
  void refreshUploadedDuration();
  void rebuild();
  void syncFields();
  void syncSheets();
  void startSave(const QUrl& url);
  void tickElapsed();
  void tickIndicator();
  bool keepsSourceRecordings() const;
  bool asksForConfirmation() const;

  // The sections, each built afresh on a change (voice_clone_workspace_view.cpp and the section
  // files).
  QWidget* detailsCard(QWidget* parent);
  QWidget* languageMenu(QWidget* parent);
  QWidget* genderMenu(QWidget* parent);
  void syncMenus();
  QWidget* styleTagsCard(QWidget* parent);
  QWidget* referenceAudioCard(QWidget* parent);
  QWidget* samplePanel(QWidget* parent);
  QWidget* recorder(QWidget* parent, bool systemAudio);
  QWidget* fileRow(const QUrl& url, const QString& title, const QString& status,
                   std::function<void()> remove, QWidget* parent);
  QWidget* guidanceRow(QWidget* parent);
  QWidget* scriptHeader(QWidget* parent);
  QWidget* tipsCard(QWidget* parent);
  QWidget* saveCard(QWidget* parent);
  // The save card's summary, warning and button take the current draft and state.
  void syncSaveCard();
  QWidget* recentList(QWidget* parent);

  core::VoiceCloneWorkspaceModel& viewModel_;
  core::VoiceDesignWorkspaceModel& voiceDesign_;
  core::VoiceLibraryWorkspaceModel& voiceLibrary_;
  VoiceWorkspaceHostActions host_;
  VoiceScreenEnvironment environment_;
  VoiceCloneInputMode inputMode_ = VoiceCloneInputMode::upload;
  std::optional<core::VoiceAsset> pendingDelete_;
  std::optional<core::VoiceAsset> pendingUse_;
  std::optional<QUrl> pendingSaveURL_;
  bool showingSaveConfirmation_ = false;
  bool showingMoreLanguagePicker_ = false;
  std::optional<double> uploadedDuration_;
  // The uploaded file uploadedDuration_ belongs to (or is being measured for).
  QString measuredUpload_;
  QString cloneNameDraft_;
  // What the change handlers compare with.
  QString seenLanguage_;
  QString seenName_;
  std::optional<QUrl> seenUploaded_, seenRecorded_, seenSystem_;
  std::optional<double> seenRecordedDuration_, seenSystemDuration_;
  std::uint64_t probeGeneration_ = 0;
  std::uint64_t elapsedGeneration_ = 0;
  std::uint64_t indicatorGeneration_ = 0;
  // This screen started the running capture: it stops it when it goes.
  bool startedCapture_ = false;
  bool seenRecording_ = false;
  int indicatorPhase_ = 0;
  PageSheetSync sheets_{*this, QStringLiteral("voiceCloneSheet:")};
  QLineEdit* nameField_ = nullptr;
  QPlainTextEdit* transcript_ = nullptr;
  QLabel* transcriptPlaceholder_ = nullptr;
  bool settingTranscript_ = false;
  // The sections, each built again only when what it shows changed; a new look restyles it in place.
  voice_clone_parts::KeyedSection audio_;
  voice_clone_parts::KeyedSection scriptHeader_;
  voice_clone_parts::KeyedSection tags_;
  voice_clone_parts::KeyedSection tips_;
  voice_clone_parts::KeyedSection save_;
  voice_clone_parts::KeyedSection recent_;
  // The language and gender menus stay; their texts and rows are updated in place.
  SymbolButton* languageButton_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  SymbolButton* genderButton_ = nullptr;
  QMenu* genderMenu_ = nullptr;
  QWidget* randomName_ = nullptr;
  QLabel* elapsed_ = nullptr;
  // The save card's changing parts, by summary row name ("voice" ... "next_step").
  QList<std::pair<QString, QLabel*>> summaryValues_;
  QLabel* approvalWarning_ = nullptr;
  QWidget* saveButton_ = nullptr;
  QWidget* indicator_ = nullptr;
};

}  // namespace ondara::app
