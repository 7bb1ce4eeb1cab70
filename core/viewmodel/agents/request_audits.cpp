// The request audit and the agent manifest as the screens read them: the latest audit entries
// and the capability list are published; the other reads pass straight through.
#include <QPointer>

#include "core/viewmodel/agents/agents_workspace_model.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"

namespace ondara::core {

// Replaces the published list with the first page. On a failure the shown list stays as it is,
// unlike the manifest refresh below, which clears its fields.
QCoro::Task<void> HistoryWorkspaceModel::refreshRecentRequestAudits(qint64 limit,
                                                                    bool meaningfulOnly,
                                                                    bool silenceErrors,
                                                                    CancelToken token) {
  // The model can be destroyed while the request is awaited, so the code after the await goes
  // through this pointer instead of this.
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  // A newer refresh cancels this one: an older answer arriving last would otherwise bring back
  // a list that no longer holds the latest entries.
  const CancelToken refresh = supersede(recentRequestAuditsRefresh_);
  // Ties the caller's token to the refresh token. The request then needs one token only, which
  // fires for a cancel by the caller as well as for a newer refresh.
  const ScopedCancelAction follow(token, [refresh] { refresh.cancel(); });
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<RequestAuditPage>(
      [sidecar, limit, meaningfulOnly, refresh] {
        // The absent arguments are the cursor, request id, capability id, caller and query, and
        // false is failedOnly: this asks for the first page, filtered by meaningfulOnly alone.
        return sidecar->fetchRequestAudits(limit, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, false, std::nullopt, meaningfulOnly,
                                           refresh);
      },
      AppErrorEntry::requestAuditRefreshFailed);
  const Handled<RequestAuditPage> page = co_await handled;
  if (!self) co_return;
  // A cancelled or superseded run failed too, so a silenced one clears the message as well.
  if (!page.value) {
    if (silenceErrors) self->clearErrorMessage();
  } else if (!refresh.isCancelled()) {
    // A page can still arrive after its refresh was cancelled. The check above drops it, so it
    // cannot overwrite the list of the refresh that took over.
    self->changeState(
        [&page](SidecarDisplayState& state) { state.recentRequestAudits = page.value->entries; });
  }
}

// A failure reaches the caller as the thrown exception. No member is used after the await, so this
// needs no pointer check; the local copy of sidecar_ serves the whole call.
QCoro::Task<RequestAuditPage> HistoryWorkspaceModel::fetchRequestAudits(
    qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
    std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
    std::optional<QString> query, bool meaningfulOnly) {
  auto sidecar = sidecar_;
  auto fetch = sidecar->fetchRequestAudits(limit, std::move(cursor), std::move(requestID),
                                           std::move(capabilityID), std::move(caller), failedOnly,
                                           std::move(query), meaningfulOnly);
  co_return co_await fetch;
}

QCoro::Task<QList<QString>> HistoryWorkspaceModel::fetchRequestAuditCallers(
    std::optional<QString> capabilityID, bool meaningfulOnly) {
  auto sidecar = sidecar_;
  auto fetch = sidecar->fetchRequestAuditCallers(std::move(capabilityID), meaningfulOnly);
  co_return co_await fetch;
}

// Also hands the caller's token to the request, which the other pass-through reads here do not
// take.
QCoro::Task<RequestAuditSummary> HistoryWorkspaceModel::fetchRequestAuditSummary(
    std::optional<QString> requestID, std::optional<QString> capabilityID,
    std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
    bool meaningfulOnly, CancelToken cancel) {
  auto sidecar = sidecar_;
  auto fetch = sidecar->fetchRequestAuditSummary(std::move(requestID), std::move(capabilityID),
                                                 std::move(caller), failedOnly, std::move(query),
                                                 meaningfulOnly, std::move(cancel));
  co_return co_await fetch;
}

QCoro::Task<PersistedArtifactDetail> HistoryWorkspaceModel::fetchArtifactDetail(
    QString artifactID) {
  auto sidecar = sidecar_;
  auto fetch = sidecar->fetchArtifact(std::move(artifactID));
  co_return co_await fetch;
}

// Returns the text to the caller only; the published agentManifestJSON is set by the refresh
// below.
QCoro::Task<QString> AgentsWorkspaceModel::fetchAgentManifestSlimJSON() {
  auto sidecar = sidecar_;
  auto fetch = sidecar->fetchAgentManifestJSON(QStringLiteral("slim"));
  co_return co_await fetch;
}

// Both branches reduce a failure to an empty snapshot, and the single state change at the end
// turns that into cleared fields.
QCoro::Task<void> AgentsWorkspaceModel::refreshAgentCapabilityManifest(bool silenceErrors) {
  ViewModelPointer<AgentsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  std::optional<AgentCapabilitiesSnapshot> snapshot;
  // The silenced branch bypasses withErrorHandling, so its failure never reaches the error display
  // and no message has to be cleared afterwards.
  if (silenceErrors) {
    try {
      auto fetch = sidecar->fetchCapabilities();
      snapshot = co_await fetch;
    } catch (...) {
    }
  } else {
    auto handled = withErrorHandling<AgentCapabilitiesSnapshot>(
        [sidecar] { return sidecar->fetchCapabilities(); },
        AppErrorEntry::agentManifestRefreshFailed);
    // The value is absent after a failure, which withErrorHandling has dealt with by then.
    snapshot = (co_await handled).value;
  }
  if (!self) co_return;
  // The three fields change together, so a subscriber never sees the capabilities of one snapshot
  // beside the raw text of another.
  self->changeState([&snapshot](SidecarDisplayState& state) {
    if (!snapshot) {
      state.agentCapabilityManifest.clear();
      state.agentManifestJSON.reset();
      state.agentManifestSnippetContext.reset();
      return;
    }
    state.agentCapabilityManifest = snapshot->capabilities;
    state.agentManifestJSON = snapshot->rawJSON;
    // A snapshot without raw text is parsed as an empty string here, while agentManifestJSON keeps
    // the absence.
    state.agentManifestSnippetContext =
        AgentManifestSnippetContext::parse(snapshot->rawJSON.value_or(QString()));
  });
}

}  // namespace ondara::core
