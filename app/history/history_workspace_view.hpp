#pragma once
// The history screen: speech, voice conversion and transcription results twenty to a page, as a
// list or a grid, with search, selection, delete and clear (always confirmed), refresh and
// paging; a request-audit section; and the audit centre and artifact detail sheets its rows open.
// It keeps only view state: every list and operation is the view model's.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "app/history/history_workspace_rules.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/workspace_page.hpp"

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace ondara::core {
class AppViewModelBase;
class Clock;
class HistoryWorkspaceModel;
class PlaybackWorkspaceModel;
class SpeechWorkspaceModel;
class TranscriptionWorkspaceModel;
class VoiceSwapWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class ProgressArc;

class ArtifactDetailOverlay;
class AuditCenterOverlay;
class HistoryRequestAuditSectionView;
class RequestAuditWorkspaceView;

struct HistoryWorkspaceInputs {
  std::function<void()> openSpeech;
  std::function<void()> openTranscribe;
  std::function<void()> openVoiceSwap;
  std::function<void(const QString& message, OndaraAppNotice::Style style,
                     std::optional<double> seconds)>
      presentNotice;
  // The clock of refresh timings and the audit centre's search pause; none: the view model's.
  core::Clock* clock = nullptr;
};

class HistoryWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  HistoryWorkspaceView(core::AppViewModel& viewModel, HistoryWorkspaceInputs inputs,
                       QWidget* parent = nullptr);
  ~HistoryWorkspaceView() override;

  static constexpr int pageSize = kHistoryPageSize;

  // -- View state --
  HistorySection selectedSection() const { return selectedSection_; }
  void selectSection(HistorySection section);
  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  HistoryLayoutMode layoutMode() const { return layoutMode_; }
  void setLayoutMode(HistoryLayoutMode mode);
  bool selectionMode() const { return selectionMode_; }
  void toggleSelectionMode();
  const QSet<QString>& selectedIDs() const { return selectedIDs_; }
  void toggleSelection(const QString& id);
  bool isMutatingHistory() const { return isMutatingHistory_; }
  bool isRefreshingHistory() const { return isRefreshingHistory_; }
  int currentPage() const { return currentPage_; }
  const std::optional<HistoryPendingConfirmation>& pendingConfirmation() const {
    return pendingConfirmation_;
  }
  const std::optional<ArtifactLookupContext>& selectedArtifactLookup() const {
    return selectedArtifactLookup_;
  }
  void setSelectedArtifactLookup(std::optional<ArtifactLookupContext> lookup);
  const std::optional<AuditCenterQuery>& auditCenterQuery() const { return auditCenterQuery_; }
  void setAuditCenterQuery(std::optional<AuditCenterQuery> query);
  bool hideSystemNoise() const;
  bool meaningfulRequestsOnly() const;

  // -- Derived values --
  QList<core::SpeechHistoryEntry> filteredSpeechEntries() const;
  QList<core::VoiceSwapHistoryEntry> filteredVoiceSwapEntries() const;
  QList<core::TranscriptionHistoryEntry> filteredTranscriptionEntries() const;
  qsizetype filteredEntryCount() const;
  int pageCount() const;
  int shownPage() const;
  int loadedSpeechPageCount() const;
  int loadedTranscriptionPageCount() const;
  bool isLoadingSectionPage() const;
  qsizetype sectionEntryCount() const;
  // The ids of the rows on show, in order.
  QList<QString> shownEntryIDs() const;
  // True while the shown page starts beyond the held entries and is being loaded.
  bool isShowingPageLoad() const;

  // -- Operations --
  void reloadSection(HistorySection section);
  void requestDeleteSelected();
  void requestClearSection();
  void dismissPendingConfirmation();
  void confirmPendingAction();
  QCoro::Task<void> refreshCurrentSection();
  void goToNextPage();
  void previousPage();
  void previewTranscriptionSource(const core::TranscriptionHistoryEntry& entry);
  void openArtifactDetail(const core::ArtifactSnapshot& artifact, const QString& title,
                          const QString& subtitle);
  void openAuditCenter(const std::optional<QString>& requestID, const QString& title,
                       const QString& subtitle);
  void openAuditCenter();

  // The sheets on show (none when closed).
  QDialog* confirmationSheet() const;
  ArtifactDetailOverlay* artifactSheet() const;
  AuditCenterOverlay* auditCenterSheet() const;
  // The request-audit section's workspace, made anew each time the section is shown (none while
  // another section is).
  RequestAuditWorkspaceView* requestAuditWorkspace() const;
  // How often the rows were built (they are rebuilt only when what they show changed).
  int rowBuildCount() const { return rowBuildCount_; }
  // Compares the rows' inputs with the shown ones and rebuilds them when they differ.
  void refreshView();

 Q_SIGNALS:
  // After every change of the view state or of what the screen shows.
  void viewDidChange();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct RowsKey;
  QCoro::Task<void> performDeletion(HistoryPendingConfirmation confirmation, int page);
  QCoro::Task<void> performClear(HistoryPendingConfirmation confirmation);
  QCoro::Task<void> reloadPageAfterDeletion(HistorySection section, int page);
  void loadShownPage(int page);
  void buildChrome();
  void updateChrome();
  void rebuildRows(const RowsKey& key);
  QWidget* makeSection(QWidget* parent);
  void presentConfirmationSheet();
  void presentArtifactSheet();
  void presentAuditSheet();
  void placeRequestAuditSection();
  int gridColumns() const;
  RowsKey rowsKey() const;
  void changed();

  // The view-model parts the screen works with; coroutines and row actions hold a copy.
  struct Parts {
    core::AppViewModelBase& shared;
    core::HistoryWorkspaceModel& history;
    core::PlaybackWorkspaceModel& playback;
    core::SpeechWorkspaceModel& speech;
    core::TranscriptionWorkspaceModel& transcription;
    core::VoiceSwapWorkspaceModel& voiceSwap;
  };

  Parts parts_;
  HistoryWorkspaceInputs inputs_;
  core::Clock* clock_;
  HistorySection selectedSection_ = HistorySection::speech;
  QString searchText_;
  HistoryLayoutMode layoutMode_ = HistoryLayoutMode::list;
  bool selectionMode_ = false;
  QSet<QString> selectedIDs_;
  bool isMutatingHistory_ = false;
  bool isRefreshingHistory_ = false;
  int currentPage_ = 1;
  std::optional<HistoryPendingConfirmation> pendingConfirmation_;
  std::optional<ArtifactLookupContext> selectedArtifactLookup_;
  std::optional<AuditCenterQuery> auditCenterQuery_;
  std::optional<int> pageLoadInFlight_;
  int rowBuildCount_ = 0;
  bool hasBeenActive_ = false;
  std::unique_ptr<RowsKey> shownKey_;

  QList<QPushButton*> sectionTabs_;
  QWidget* toolbar_ = nullptr;
  QWidget* auditBar_ = nullptr;
  QLineEdit* search_ = nullptr;
  QList<QPushButton*> refreshButtons_;
  QPushButton* selectButton_ = nullptr;
  QPushButton* listButton_ = nullptr;
  QPushButton* gridButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QStackedWidget* cardStack_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* rows_ = nullptr;
  // The section card's content, dimmed while the history reloads.
  QGraphicsOpacityEffect* contentOpacity_ = nullptr;
  QPointer<QPropertyAnimation> contentFade_;
  QWidget* refreshIndicator_ = nullptr;
  QLabel* refreshSymbol_ = nullptr;
  ProgressArc* refreshArc_ = nullptr;
  // The refresh buttons' turning arcs, shown in place of the arrow while a refresh runs.
  QList<ProgressArc*> refreshButtonArcs_;
  QPointer<HistoryRequestAuditSectionView> auditSection_;
  QWidget* pagination_ = nullptr;
  QPushButton* previousButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QPointer<QDialog> confirmation_;
  QString confirmationIdentity_;
  QPointer<ArtifactDetailOverlay> artifactSheet_;
  QPointer<AuditCenterOverlay> auditSheet_;
};

}  // namespace ondara::app
