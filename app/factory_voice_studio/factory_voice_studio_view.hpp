#pragma once
// The developer screen for the built-in voices: draft voices planned per language and engine,
// their reference audio generated, reviewed and edited, and the preset voices' samples. Every
// engine call goes through the view model; the tasks it starts hold a guarded pointer to the
// screen and drop their answer once it is gone.

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/factory_voice_studio/logic/studio_rules.hpp"
#include "core/support/cancel.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class PlaybackWorkspaceModel;
class VoiceLibraryWorkspaceModel;
class Clock;
class PlaybackSessionModel;
}  // namespace ondara::core

namespace ondara::app {

// The one data model of the screen.
struct FactoryVoiceStudioState {
  QList<FactoryVoiceStagingRecord> records;
  std::optional<QString> selectedRecordID;
  StudioSidebarTab sidebarTab = StudioSidebarTab::stockVoicePlanner;
  QList<PresetVoiceInfo> presetVoices;
  PresetVoiceModelFilter presetModelFilter = PresetVoiceModelFilter::all;
  std::optional<QString> selectedPresetID;
  QSet<QString> generatingIDs;
  bool isBatchBusy = false;
  FeedbackBoard itemFeedback;
  std::optional<QString> errorMessage;
  std::optional<QString> planErrorMessage;
  std::optional<FactoryVoiceStagingRecord> pendingDeleteRecord;
  QSet<QString> planLanguages{QStringLiteral("English"), QStringLiteral("Chinese")};
  int planCount = 1;
  FactoryVoiceEngine planEngine = FactoryVoiceEngine::qwen3;
  StudioEditor editor;
};

class PillButton;

class FactoryVoiceStudioView final : public QWidget {
  Q_OBJECT

 public:
  FactoryVoiceStudioView(core::AppViewModel& viewModel, core::PlaybackSessionModel& playbackSession,
                         QWidget* parent = nullptr);
  ~FactoryVoiceStudioView() override;

  const FactoryVoiceStudioState& state() const { return state_; }
  core::PlaybackWorkspaceModel& playback() { return playback_; }

  const FactoryVoiceStagingRecord* selectedRecord() const;
  std::optional<PresetVoiceInfo> selectedPreset() const;

  // Tabs, selection and plan inputs, as the controls set them.
  void setSidebarTab(StudioSidebarTab tab);
  void selectRecord(const QString& id);
  void selectPreset(const QString& id);
  void setPresetModelFilter(PresetVoiceModelFilter filter);
  void setPlanEngine(FactoryVoiceEngine engine);
  void setPlanLanguage(const QString& language, bool ticked);
  void setPlanCount(int count);
  StudioEditor& editor() { return state_.editor; }
  void editorChanged();
  // Brings the editor's chips and fields in line with its state, in place.
  void refreshEditor();
  void toggleStyleTag(const QString& tag);
  void chooseOmniVoiceTag(const QString& tag, const QList<QString>& group, bool isAccentGroup);

  // Actions: each starts a task that runs to its end without the screen keeping it; only the
  // studio load is the appear task of the current showing, which leaving the view cancels.
  void startLoadStudio();
  void startLoadPresetVoices();
  void startGenerateDrafts();
  void startGenerateAudio(const FactoryVoiceStagingRecord& record);
  void startApprove(const FactoryVoiceStagingRecord& record);
  void startReject(const FactoryVoiceStagingRecord& record);
  void startSaveEdits(const FactoryVoiceStagingRecord& record);
  void requestDelete(const FactoryVoiceStagingRecord& record);
  void dismissDeleteConfirmation();
  void confirmDelete(const FactoryVoiceStagingRecord& record);
  void startGenerateSampleText(const PresetVoiceInfo& voice);
  void startGenerateSampleAudio(const PresetVoiceInfo& voice);
  // The preview buttons: a staged record's reference audio through the view model's studio
  // player members, a preset's sample by its path; a press pauses the file that plays.
  void toggleStagedSample(const FactoryVoiceStagingRecord& record);
  bool isPlayingStagedSample(const FactoryVoiceStagingRecord& record) const;
  void togglePresetSample(const PresetVoiceInfo& voice);

  // Stores the item's message; 4 s later on the core clock the item's message is removed,
  // whichever it is then.
  void setItemFeedback(const QString& itemID, const QString& message, bool isError);

  // The currently open delete confirmation, if any.
  QDialog* deleteConfirmationSheet() const { return deleteSheet_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum class ReviewAction { generate, approve, reject };
  using Guard = QPointer<FactoryVoiceStudioView>;

  static QCoro::Task<void> loadStudio(Guard view, core::CancelToken cancel);
  static QCoro::Task<void> loadStagedRecords(Guard view,
                                             core::CancelToken cancel = core::CancelToken::none());
  static QCoro::Task<void> loadPresetVoices(Guard view,
                                            core::CancelToken cancel = core::CancelToken::none());
  static QCoro::Task<void> generateDrafts(Guard view);
  static QCoro::Task<void> reviewRecord(Guard view, ReviewAction action,
                                        FactoryVoiceStagingRecord record);
  static QCoro::Task<void> saveEdits(Guard view, FactoryVoiceStagingRecord record,
                                     FactoryVoiceUpdateRequest request);
  static QCoro::Task<void> deleteRecord(Guard view, QString id);
  static QCoro::Task<void> generateSampleText(Guard view, PresetVoiceInfo voice);
  static QCoro::Task<void> generateSampleAudio(Guard view, PresetVoiceInfo voice);
  static QCoro::Task<void> expireFeedback(Guard view, core::Clock& clock, QString itemID);

  void fillEditFields(const FactoryVoiceStagingRecord& record);
  // False (nothing starts) while the item is busy; else marks it busy.
  bool beginItemAction(const QString& id);
  // Shows the outcome for 4 s and clears the busy mark.
  void finishItemAction(const QString& id, const QString& message, bool isError);
  void setBusy(const QString& id, bool busy);
  void syncPresetSelection();

  // Rendering: the sidebar panel, the detail pane, and the action bar alone.
  void render();
  void renderSidebar();
  void renderDetail();
  void renderActionBar();
  // The same in place where the structure is unchanged (the same list of items, the same item
  // shown): rows, labels and the editor change; scroll offsets and the keyboard focus stay.
  void syncSidebar();
  void syncDetail();
  // The staged tab's list (or its empty hint), and its rows brought in line with the records:
  // rows stay while their record does, new ones are put in their place.
  QWidget* makeStagedList();
  void syncStagedList(QListWidget& list);
  void markStagedListSelection(QListWidget& list);
  void renderDeleteSheet();

  core::VoiceLibraryWorkspaceModel& viewModel_;
  core::PlaybackWorkspaceModel& playback_;
  core::PlaybackSessionModel& playbackSession_;
  FactoryVoiceStudioState state_;

  QList<QPushButton*> tabButtons_;
  QVBoxLayout* sidebarPanel_ = nullptr;
  QVBoxLayout* detailPane_ = nullptr;
  QWidget* sidebarContent_ = nullptr;
  StudioSidebarTab sidebarTab_ = StudioSidebarTab::stockVoicePlanner;
  QWidget* detailContent_ = nullptr;
  // The part the detail pane shows: a staged record's or a preset's detail.
  QWidget* detailBody_ = nullptr;
  StudioSidebarTab detailTab_ = StudioSidebarTab::stockVoicePlanner;
  std::optional<QString> detailItemID_;
  QWidget* actionBar_ = nullptr;
  QVBoxLayout* actionBarHolder_ = nullptr;
  PillButton* saveButton_ = nullptr;
  QPointer<QDialog> deleteSheet_;
  std::optional<QString> shownDeleteID_;
  // The appear task of the current showing: cancelled when the screen leaves the view, which
  // aborts its request in flight.
  core::CancelToken appearTask_;
};

// The screen's parts, each built in a file of its own beside the screen and wired to it.

// The batch-plan card of the staged voices tab: engine, ticked languages, drafts per language and
// the generate button, with the last planning failure under it (batch_plan_card.cpp).
QWidget* makeBatchPlanCard(FactoryVoiceStudioView& view, QWidget* parent);
// Brings the card in line with the state, in place: the engine, the ticks, the count, the busy
// spinner, the button and the error line; the language grid is built anew only for another
// engine's list.
void syncBatchPlanCard(FactoryVoiceStudioView& view, QWidget* root);

// The preset voices tab: the list panel with its model filter and the detail of the chosen
// voice with its sample text and sample audio actions (preset_voices_tab.cpp).
QWidget* makePresetListPanel(FactoryVoiceStudioView& view, QWidget* parent);
QWidget* makePresetDetail(FactoryVoiceStudioView& view, QWidget* parent);
QWidget* makePresetActionBar(FactoryVoiceStudioView& view, const PresetVoiceInfo& voice,
                             QWidget* parent);
// Shows the selected voice in the detail `makePresetDetail` built; false when that detail shows
// another voice or none.
bool refreshPresetDetail(FactoryVoiceStudioView& view, QWidget& detail);
// One row of the preset list.
QWidget* makePresetRow(FactoryVoiceStudioView& view, const PresetVoiceInfo& voice,
                       QWidget* parent);
// The list rows' play buttons: pause while their sample plays.
void syncPresetRowPlayButtons(FactoryVoiceStudioView& view, QWidget* root);

// The detail of the selected staged record (header, information cells, editor card, reference
// card, error line) and its action bar (staged_record_detail.cpp); the preview control is shared
// with the preset detail.
QWidget* makeStagedRecordDetail(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent);
QWidget* makeStagedActionBar(FactoryVoiceStudioView& view, const FactoryVoiceStagingRecord& record,
                             QWidget* parent);
// Shows `record` in the detail built for it; false when the editor's rows would differ.
bool refreshStagedRecordDetail(FactoryVoiceStudioView& view,
                               const FactoryVoiceStagingRecord& record, QWidget& detail);
// Shows pause while `playing`; a press runs `toggle`.
PillButton* makePreviewButton(FactoryVoiceStudioView& view, bool playing,
                              std::function<void()> toggle, QWidget* parent);

// The editor card of the selected staged record: name, language, gender, style tags, summary,
// reference text, and the design prompt or the OmniVoice voice tags, with the save button
// (staged_record_editor.cpp).
QWidget* makeStagedRecordEditor(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent);
// Brings the editor card's chips and fields in line with the editor state; false when the card
// was built for rows the record no longer has.
bool syncStagedRecordEditor(FactoryVoiceStudioView& view, const FactoryVoiceStagingRecord& record,
                            QWidget& card);

}  // namespace ondara::app
