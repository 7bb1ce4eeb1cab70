#pragma once
// The request-audit workspace the history screen embeds. For now it shows its title only; it
// takes the inputs its host hands it (active flag, the host's audit-centre query, the two stored
// noise settings) and keeps its own selected request and artifact lookup.

#include <QWidget>
#include <functional>
#include <optional>

#include "app/audit_artifact_overlays/audit_records.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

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
  };

  RequestAuditWorkspaceView(core::AppViewModel& viewModel, Inputs inputs,
                            QWidget* parent = nullptr);

  const Inputs& inputs() const { return inputs_; }
  void setActive(bool active) { inputs_.isActive = active; }
  void setNoiseSettings(bool hideSystemNoise, bool meaningfulRequestsOnly);
  const std::optional<QString>& selectedRequestID() const { return selectedRequestID_; }
  const std::optional<ArtifactLookupContext>& selectedArtifactLookup() const {
    return selectedArtifactLookup_;
  }

 private:
  core::AppViewModel& viewModel_;
  Inputs inputs_;
  std::optional<QString> selectedRequestID_;
  std::optional<ArtifactLookupContext> selectedArtifactLookup_;
};

}  // namespace ondara::app
