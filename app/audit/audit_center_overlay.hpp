#pragma once
// The audit centre: summary counts, filters (capability, caller, failures, search with a 300 ms
// pause), the engine's request audit page by page, and entries that expand into their inputs and
// output artifacts. Opened on one request it is focused: the filters are locked until "show all".

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/audit/audit_center_rules.hpp"
#include "app/audit/audit_records.hpp"
#include "app/shell/shell_state.hpp"
#include "core/api/artifacts.hpp"
#include "core/api/audit_records.hpp"
#include "core/support/cancel.hpp"

class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace ondara::core {
class AppViewModel;
class HistoryWorkspaceModel;
class PlaybackWorkspaceModel;
class Clock;
}  // namespace ondara::core

namespace ondara::app {

class ArtifactDetailOverlay;
class AuditLabelButton;

class AuditCenterOverlay final : public QDialog {
  Q_OBJECT

 public:
  struct Services {
    core::Clock* clock = nullptr;  // the debounce's clock; none: the view model's
    std::function<void(const QString& message, OndaraAppNotice::Style style,
                       std::optional<double> seconds)>
        showNotice;
  };

  AuditCenterOverlay(core::AppViewModel& viewModel, std::optional<AuditCenterQuery> initialQuery,
                     std::function<void()> close, std::function<void(QString)> inspectArtifact,
                     Services services, QWidget* parent = nullptr);
  ~AuditCenterOverlay() override;

  static constexpr qint64 auditPageSize = 50;

  const std::optional<AuditCenterQuery>& initialQuery() const { return initialQuery_; }
  // Takes a query of the same identity (another subtitle) into the header, keeping the load and
  // the overlay's own state; a query of another identity is presented by a new overlay.
  void setQuery(AuditCenterQuery query);
  const QString& searchText() const { return searchText_; }
  bool failuresOnly() const { return failuresOnly_; }
  const QString& selectedCapability() const { return selectedCapability_; }
  const QString& selectedCaller() const { return selectedCaller_; }
  const std::optional<QString>& focusedRequestID() const { return focusedRequestID_; }
  const QList<core::RequestAuditEntry>& loadedEntries() const { return loadedEntries_; }
  const std::optional<QString>& nextCursor() const { return nextCursor_; }
  bool hasMoreAudits() const { return hasMoreAudits_; }
  const QList<QString>& callerFilterValues() const { return callerFilterValues_; }
  const std::optional<QString>& expandedEntryID() const { return expandedEntryID_; }
  bool isLoading() const { return isLoading_; }
  bool isLoadingMore() const { return isLoadingMore_; }
  const std::optional<QString>& loadErrorMessage() const { return loadErrorMessage_; }
  const std::optional<core::RequestAuditSummary>& auditSummary() const { return auditSummary_; }
  const std::optional<ArtifactLookupContext>& selectedArtifactLookup() const {
    return selectedArtifactLookup_;
  }
  ArtifactDetailOverlay* artifactSheet() const { return artifactSheet_.data(); }
  // True once the start-up of the current query has run to its end.
  bool hasStarted() const { return hasStarted_; }

  QList<core::RequestAuditEntry> visibleEntries() const;
  QString auditCountLabel() const;

  // The filter changes, each with its change handler.
  void setSearchText(const QString& text);
  void setSelectedCapability(const QString& capability);
  void setSelectedCaller(const QString& caller);
  void toggleFailuresOnly();
  void showAllRequests();
  void refresh();
  void toggleExpanded(const QString& entryID);
  void copyRequestID(const QString& requestID);
  void inspectOutputArtifact(const QString& artifactID);
  void setSelectedArtifactLookup(std::optional<ArtifactLookupContext> lookup);

  QCoro::Task<void> loadAudits(bool reset);
  void loadMoreAudits();
  QCoro::Task<void> loadCallerFilterValues();

 Q_SIGNALS:
  // After every change of the shown state.
  void stateDidChange();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QCoro::Task<void> runStartup(int generation);
  // Nil when the fetch fails or `cancel` ends it.
  QCoro::Task<std::optional<core::RequestAuditSummary>> loadAuditSummary(
      core::CancelToken cancel = core::CancelToken::none());
  AuditCenterFilters filters() const;
  void filterDidChange();
  void rebuildHeader();
  void rebuildFilters();
  void rebuildMetrics();
  void rebuildList();
  void changed();
  QWidget* makeEntryRow(const core::RequestAuditEntry& entry, QWidget* parent);
  QWidget* makeDetails(const core::RequestAuditEntry& entry, QWidget* parent);
  void presentArtifactSheet();

  core::HistoryWorkspaceModel& viewModel_;
  core::PlaybackWorkspaceModel& playback_;
  std::optional<AuditCenterQuery> initialQuery_;
  std::function<void()> close_;
  std::function<void(QString)> inspectArtifact_;
  Services services_;

  QString searchText_;
  bool failuresOnly_ = false;
  QString selectedCapability_;
  QString selectedCaller_;
  std::optional<QString> focusedRequestID_;
  QList<core::RequestAuditEntry> loadedEntries_;
  std::optional<QString> nextCursor_;
  bool hasMoreAudits_ = false;
  QList<QString> callerFilterValues_;
  std::optional<QString> expandedEntryID_;
  bool isLoading_ = false;
  bool isLoadingMore_ = false;
  bool reloadPending_ = false;
  std::optional<QString> loadErrorMessage_;
  std::optional<core::RequestAuditSummary> auditSummary_;
  std::optional<ArtifactLookupContext> selectedArtifactLookup_;
  int searchGeneration_ = 0;
  int startupGeneration_ = 0;
  std::optional<QString> startedKey_;
  bool hasStarted_ = false;

  QLabel* title_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* showAllAction_ = nullptr;
  QList<QLabel*> metricValues_;
  QLineEdit* search_ = nullptr;
  QToolButton* capabilityMenu_ = nullptr;
  QToolButton* callerMenu_ = nullptr;
  // The caller values the caller menu holds rows for.
  std::optional<QList<QString>> shownCallerValues_;
  AuditLabelButton* failuresToggle_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QWidget* listContent_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QPointer<ArtifactDetailOverlay> artifactSheet_;
  struct ListKey {
    bool isLoading = false;
    bool isLoadingMore = false;
    std::optional<QString> error;
    QList<core::RequestAuditEntry> entries;
    bool hasMore = false;
    std::optional<QString> expanded;
    bool focused = false;
    bool operator==(const ListKey&) const = default;
  };
  std::optional<ListKey> listKey_;
  // True while the list is built for an entry the user just opened.
  bool revealExpansion_ = false;
  // The records the artifact rows of the expanded entry's details loaded, by artifact id: a row
  // of the same details built again shows its record until its own load ends.
  QHash<QString, std::optional<core::PersistedArtifactDetail>> artifactRecords_;
  // The entry whose details those records belong to.
  std::optional<QString> artifactRecordsEntry_;
  // The play button of the expanded transcription's source and the file it plays.
  QPointer<QPushButton> sourcePlay_;
  QString sourcePlayPath_;
};

}  // namespace ondara::app
