#pragma once
// The request-audit workspace the history screen embeds: two metrics, the recent audited
// requests (reloaded every 5 s while active) and the panel of the selected one. It takes the
// inputs its host hands it (active flag, the host's audit-centre query, the two stored noise
// settings, a notice presenter and a clock) and keeps its own selected request and artifact
// lookup.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "app/audit/request_audit_detail_panel.hpp"
#include "core/api/audit_records.hpp"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class HistoryWorkspaceModel;
class Clock;
}  // namespace ondara::core

namespace ondara::app {

class ArtifactDetailOverlay;

class RequestAuditWorkspaceView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    bool isActive = false;
    // The host's audit-centre query: read and written through these.
    std::function<std::optional<AuditCenterQuery>()> auditCenterQuery;
    std::function<void(std::optional<AuditCenterQuery>)> setAuditCenterQuery;
    bool hideSystemNoise = true;
    bool meaningfulRequestsOnly = true;
    NoticePresenter showNotice;
    // The polling clock; none: the view model's.
    core::Clock* clock = nullptr;
  };

  static constexpr qint64 pageSize = 50;

  RequestAuditWorkspaceView(core::AppViewModel& viewModel, Inputs inputs,
                            QWidget* parent = nullptr);
  ~RequestAuditWorkspaceView() override;

  const Inputs& inputs() const { return inputs_; }
  // A change starts a new polling task (or ends the running one).
  void setActive(bool active);
  // A change of the meaningful setting while active starts one more refresh.
  void setNoiseSettings(bool hideSystemNoise, bool meaningfulRequestsOnly);
  const std::optional<QString>& selectedRequestID() const { return selectedRequestID_; }
  const std::optional<ArtifactLookupContext>& selectedArtifactLookup() const {
    return selectedArtifactLookup_;
  }
  // Presents the artifact sheet for a set lookup; none dismisses it.
  void setSelectedArtifactLookup(std::optional<ArtifactLookupContext> lookup);
  ArtifactDetailOverlay* artifactSheet() const;

  const QList<core::RequestAuditEntry>& visibleEntries() const { return visible_; }
  std::optional<core::RequestAuditEntry> selectedEntry() const;
  // The row buttons in list order.
  QList<QAbstractButton*> rowButtons() const { return rows_; }
  void selectRequest(const QString& requestID);
  RequestAuditDetailPanel* detailPanel() const { return panel_; }
  QString requestsTodayText() const;
  QString lastActivityText() const;

 private:
  void buildChrome();
  void refresh();
  void updateRows();
  void restyleRows();
  void startPolling();
  void refreshOnce();

  core::HistoryWorkspaceModel& viewModel_;
  Inputs inputs_;
  core::Clock* clock_ = nullptr;
  std::optional<QString> selectedRequestID_;
  std::optional<ArtifactLookupContext> selectedArtifactLookup_;
  QPointer<ArtifactDetailOverlay> artifactSheet_;
  QList<core::RequestAuditEntry> visible_;
  bool hasShownRows_ = false;
  int pollGeneration_ = 0;
  QLabel* todayValue_ = nullptr;
  QLabel* lastValue_ = nullptr;
  QWidget* listHost_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QScrollArea* listScroll_ = nullptr;
  QWidget* emptyHolder_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QList<QAbstractButton*> rows_;
  RequestAuditDetailPanel* panel_ = nullptr;
  QWidget* chrome_ = nullptr;
};

}  // namespace ondara::app
