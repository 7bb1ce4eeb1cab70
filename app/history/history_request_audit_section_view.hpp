#pragma once
// The history screen's request-audit section: the request-audit workspace, inset 14 (18 at the
// bottom), given the host's audit-centre query and the two stored noise settings, which it
// follows as they change. Each section made starts with no request and no artifact selected.

#include <QWidget>
#include <functional>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "app/audit/request_audit_detail_panel.hpp"

namespace ondara::core {
class AppViewModel;
class Clock;
class UserDefaults;
}  // namespace ondara::core

namespace ondara::app {

class RequestAuditWorkspaceView;

class HistoryRequestAuditSectionView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    bool isActive = false;
    // The host's audit-centre query: read and written through these.
    std::function<std::optional<AuditCenterQuery>()> auditCenterQuery;
    std::function<void(std::optional<AuditCenterQuery>)> setAuditCenterQuery;
    NoticePresenter showNotice;
    core::Clock* clock = nullptr;
  };

  HistoryRequestAuditSectionView(core::AppViewModel& viewModel, Inputs inputs,
                                 QWidget* parent = nullptr);

  RequestAuditWorkspaceView& workspace() const { return *workspace_; }
  void setActive(bool active);

  // The stored noise settings, true where none is stored.
  static bool hideSystemNoise(const core::UserDefaults& defaults);
  static bool meaningfulRequestsOnly(const core::UserDefaults& defaults);

 private:
  RequestAuditWorkspaceView* workspace_ = nullptr;
};

}  // namespace ondara::app
