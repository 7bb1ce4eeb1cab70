// Runtime installs: the index of the latest install job per capability, the guarded install of
// a capability's runtime followed to its end, and the jobs overlay's snapshots of the index.
#include <QCollator>
#include <QPointer>
#include <algorithm>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Ordering time of a job: updatedAt if set, else createdAt, else 0. A job created at 100 and
// updated at 140 sorts as 140, and a job with neither time loses to one with a positive time.
double jobSortKey(const JobResponse& job) {
  return job.updatedAt.value_or(job.createdAt.value_or(0));
}

// Paused counts as active, so a paused job still blocks a second submission for its capability. A
// job in another status does not stand in the way of a new install.
bool isActiveInstall(const JobResponse& job) {
  return job.status == JobStatus::queued || job.status == JobStatus::processing ||
         job.status == JobStatus::paused;
}

// Shares its code, runtime_install_unavailable, with the refusal for bundled runtimes in
// runGuardedRuntimeInstall, so the code alone does not tell the two cases apart.
SidecarUserError unresolvedTargetError() {
  return SidecarUserError(
      QStringLiteral("runtime_install_unavailable"),
      QStringLiteral("Ondara could not resolve this managed runtime install target."),
      QStringLiteral("Refresh the vezuv evezir status and try again."), std::nullopt);
}

}  // namespace

QHash<QString, JobResponse> latestRuntimeInstallJobsByCapability(const QList<JobResponse>& jobs) {
  QHash<QString, JobResponse> latest;
  for (const JobResponse& job : jobs) {
    // A job that names no capability cannot be filed under a key, so it is left out of the index.
    if (!job.result || !job.result->capabilityID) continue;
    // Trimming puts jobs whose IDs differ only in surrounding whitespace under one key. An ID that
    // is blank after trimming is skipped below.
    const QString key = text::trimmedWhitespaceAndNewlines(*job.result->capabilityID);
    if (key.isEmpty()) continue;
    const auto found = latest.constFind(key);
    // The strict comparison keeps the earlier list element on a tie: of jobs with times 100, 140
    // and 140, the second one stays.
    if (found == latest.constEnd() || jobSortKey(*found) < jobSortKey(job)) latest.insert(key, job);
  }
  return latest;
}

// The index changes made by a refresh, a recorded job and a progress update pass through here,
// which keeps their order of signals the same. The callback runs before this method returns, so
// callers may capture locals by reference.
void ModelLibraryWorkspaceModel::writeRuntimeInstallIndex(const std::function<void()>& write) {
  // Announced before the write, so a directly connected listener still reads the old index.
  Q_EMIT objectWillChange();
  write();
  // Raised before stateChanged goes out, so a directly connected listener already finds the new
  // revision together with the new index.
  ++libraryRevision_;
  Q_EMIT stateChanged(state_);
}

// Rebuilds the index from the sidecar's job list. If the fetch fails, the existing index stays as
// it was.
QCoro::Task<void> ModelLibraryWorkspaceModel::refreshRuntimeInstallJobs(bool silenceErrors) {
  ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  // The lambda captures this copy instead of the model, so the fetch does not reach through a
  // model that may be destroyed meanwhile.
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<QList<JobResponse>>(
      [sidecar] { return sidecar->fetchRuntimeInstallJobs(); },
      AppErrorEntry::runtimeInstallJobsFailed);
  const Handled<QList<JobResponse>> jobs = co_await handled;
  // The model can be destroyed while the fetch is suspended, so members are touched only after
  // this test.
  if (!self) co_return;
  if (jobs.value) {
    QHash<QString, JobResponse> index = latestRuntimeInstallJobsByCapability(*jobs.value);
    // The fetched index replaces the old one whole: a capability without a job in the fetched list
    // loses its entry.
    self->writeRuntimeInstallIndex(
        [&] { self->runtimeInstallJobsByCapability_ = std::move(index); });
  } else if (silenceErrors) {
    self->clearErrorMessage();
  }
}

// Yields one ID or none. The empty list for a missing descriptor makes isRuntimeInstallInFlight
// answer false without a separate case.
QList<QString> ModelLibraryWorkspaceModel::runtimeInstallCandidateCapabilityIDs(
    const std::optional<RuntimeManagementDescriptor>& runtime) const {
  if (!runtime) return {};
  return {runtime->capabilityID};
}

// Combines two sources. The pending set covers an install from its first step, before a job
// exists, until the catalogue refresh has ended; the index covers active jobs this model did not
// start itself, such as those found by a refresh.
bool ModelLibraryWorkspaceModel::isRuntimeInstallInFlight(
    const std::optional<RuntimeManagementDescriptor>& runtime) const {
  for (const QString& capabilityID : runtimeInstallCandidateCapabilityIDs(runtime)) {
    if (runtimeInstallPendingCapabilityIDs_.contains(capabilityID)) return true;
    const auto job = runtimeInstallJobsByCapability_.constFind(capabilityID);
    if (job != runtimeInstallJobsByCapability_.constEnd() && isActiveInstall(*job)) return true;
  }
  return false;
}

std::optional<JobResponse> ModelLibraryWorkspaceModel::runtimeInstallJob(
    const std::optional<QString>& capabilityID) const {
  if (!capabilityID) return std::nullopt;
  const auto found = runtimeInstallJobsByCapability_.constFind(*capabilityID);
  if (found == runtimeInstallJobsByCapability_.constEnd()) return std::nullopt;
  return *found;
}

// Builds one snapshot per indexed capability, with texts taken from the library where an entry
// describes that runtime, and sorts them for display.
QList<RuntimeInstallProgressSnapshot> ModelLibraryWorkspaceModel::runtimeInstallProgressSnapshots()
    const {
  const QList<ModelLibraryEntry> entries = modelLibraryEntries();
  QList<RuntimeInstallProgressSnapshot> snapshots;
  for (auto it = runtimeInstallJobsByCapability_.cbegin();
       it != runtimeInstallJobsByCapability_.cend(); ++it) {
    const JobResponse& job = it.value();
    RuntimeInstallProgressSnapshot snapshot;
    snapshot.id = job.id;
    snapshot.capabilityID = it.key();
    // The capability ID stands in for title and description when no library entry names this
    // capability.
    snapshot.title = it.key();
    snapshot.description = it.key();
    for (const ModelLibraryEntry& entry : entries) {
      if (entry.runtimeManagement && entry.runtimeManagement->capabilityID == it.key()) {
        snapshot.title = entry.runtimeManagement->title;
        snapshot.description = entry.runtimeManagement->description;
        // Several entries may need the same runtime; the first one supplies the texts.
        break;
      }
    }
    snapshot.status = job.status;
    snapshot.progress = job.progress;
    if (job.error) {
      snapshot.errorCode = job.error->code;
      snapshot.errorMessage = job.error->message;
    }
    snapshot.createdAt = job.createdAt;
    snapshot.updatedAt = job.updatedAt;
    snapshots.append(std::move(snapshot));
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Must follow the same fallback as jobSortKey, so the overlay orders jobs by the time that chose
  // them for the index.
  const auto key = [](const RuntimeInstallProgressSnapshot& s) {
    return s.updatedAt.value_or(s.createdAt.value_or(0));
  };
  // Newest first, then by title without regard to case: "b" at 200, "z" at 300 and "A" at 200 come
  // out as z, A, b.
  std::stable_sort(
      snapshots.begin(), snapshots.end(),
      [&](const RuntimeInstallProgressSnapshot& a, const RuntimeInstallProgressSnapshot& b) {
        if (key(a) != key(b)) return key(a) > key(b);
        return collator.compare(a.title, b.title) < 0;
      });
  return snapshots;
}

// Looks the capability up in the library and installs it with the entry found, so the caller's
// descriptor matters only when no entry matches.
QCoro::Task<void> ModelLibraryWorkspaceModel::installRuntimeCapability(
    QString capabilityID, std::optional<RuntimeManagementDescriptor> runtimeDescriptor) {
  std::optional<ModelLibraryEntry> libraryEntry;
  for (const ModelLibraryEntry& entry : modelLibraryEntries()) {
    if (entry.runtimeManagement && entry.runtimeManagement->capabilityID == capabilityID) {
      libraryEntry = entry;
      break;
    }
  }
  const std::optional<RuntimeManagementDescriptor> descriptor =
      libraryEntry ? libraryEntry->runtimeManagement : runtimeDescriptor;
  if (!descriptor) {
    applyError(unresolvedTargetError(), state_.phase);
    co_return;
  }
  auto install = installRuntime(*descriptor, libraryEntry);
  co_await install;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::installLibraryModelRuntime(ModelLibraryEntry entry) {
  clearErrorMessage();
  if (!entry.runtimeManagement) co_return;
  // Copied out first because the next call moves the entry; the order in which arguments are
  // initialised is not fixed, so reading the descriptor there could see a moved-from entry.
  const RuntimeManagementDescriptor descriptor = *entry.runtimeManagement;
  auto install = installRuntime(descriptor, std::move(entry));
  co_await install;
}

// A retry is a new install without a fallback descriptor, so a capability absent from the library
// ends in the unresolved target error.
QCoro::Task<void> ModelLibraryWorkspaceModel::retryRuntimeInstall(QString capabilityID) {
  auto install = installRuntimeCapability(std::move(capabilityID), std::nullopt);
  co_await install;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::installRuntime(
    RuntimeManagementDescriptor descriptor, std::optional<ModelLibraryEntry> libraryEntry) {
  // Kept separately because the descriptor is moved into the guarded install, while the ID is
  // needed afterwards to remove the pending mark.
  const QString capabilityID = descriptor.capabilityID;
  // Tested and marked in one step, before anything awaits: a second install of the same
  // capability started meanwhile does nothing.
  if (runtimeInstallPendingCapabilityIDs_.contains(capabilityID)) co_return;
  runtimeInstallPendingCapabilityIDs_.insert(capabilityID);
  // The mark changes what isRuntimeInstallInFlight answers, so the revision moves with it, here
  // and again on removal.
  ++libraryRevision_;
  ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  // Remembered so that an error published during the install can be told from one that was already
  // there.
  const std::optional<QString> presentationBefore = state_.errorPresentationID;
  auto guarded = runGuardedRuntimeInstall(std::move(descriptor), std::move(libraryEntry));
  co_await guarded;
  if (!self) co_return;
  // What the install published stays shown through the catalogue refresh, which clears the
  // message and suggestion when it succeeds.
  std::optional<SidecarDisplayState> published;
  if (self->state_.errorPresentationID != presentationBefore && self->state_.errorMessage) {
    published = self->state_;
  }
  // The pending mark stays set during this refresh, so the capability still counts as in flight
  // until the catalogue has been read again.
  auto refresh = self->refreshModels(true, true);
  co_await refresh;
  if (!self) co_return;
  self->runtimeInstallPendingCapabilityIDs_.remove(capabilityID);
  ++self->libraryRevision_;
  // Restores only what the refresh wiped. If the install published error A and the refresh merely
  // cleared its text, A's text returns; if the refresh published error B, the ID differs and B
  // stays.
  if (published && self->state_.errorPresentationID == published->errorPresentationID &&
      !self->state_.errorMessage) {
    self->changeState([&published](SidecarDisplayState& state) {
      state.errorMessage = published->errorMessage;
      state.suggestion = published->suggestion;
    });
  }
}

// Refuses or skips the install before anything is submitted; only a managed, downloadable runtime
// without an active job reaches the sidecar.
QCoro::Task<void> ModelLibraryWorkspaceModel::runGuardedRuntimeInstall(
    RuntimeManagementDescriptor descriptor, std::optional<ModelLibraryEntry> libraryEntry) {
  clearErrorMessage();
  if (descriptor.installScope != RuntimeCapabilityInstallScope::managedData) {
    applyError(SidecarUserError(
                   QStringLiteral("runtime_install_unavailable"),
                   QStringLiteral("This runtime must be provided by the app bundle."),
                   QStringLiteral("Install a build profile that already bundles this runtime."),
                   std::nullopt),
               state_.phase);
    co_return;
  }
  if (descriptor.downloadPolicy == RuntimeCapabilityDownloadPolicy::manualOnly) {
    applyError(
        SidecarUserError(QStringLiteral("runtime_install_manual_only"),
                         QStringLiteral("This runtime is not configured for in-app installation."),
                         QStringLiteral("Use a build that bundles the runtime, or switch to a "
                                        "model that is already ready."),
                         std::nullopt),
        state_.phase);
    co_return;
  }
  const auto indexed = runtimeInstallJobsByCapability_.constFind(descriptor.capabilityID);
  // An active job is already indexed, so no second one is submitted and no error is shown. The
  // caller still refreshes the catalogue.
  if (indexed != runtimeInstallJobsByCapability_.constEnd() && isActiveInstall(*indexed)) {
    co_return;
  }
  ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  auto handled = withErrorHandling<JobResponse>(
      [self, descriptor, libraryEntry]() -> QCoro::Task<JobResponse> {
        // This lambda is not itself a coroutine: the throw happens during the call, and otherwise
        // it hands back the task of the member coroutine.
        if (!self) throw TaskCancelled();
        return self->submitAndAwaitRuntimeInstall(descriptor, libraryEntry);
      },
      AppErrorEntry::runtimeInstallFailed);
  // The returned job is not needed here, because submitAndAwaitRuntimeInstall has already recorded
  // it in the index.
  co_await handled;
}

// Submits the job and follows it to its end, writing the first answer, the updates on the way and
// the final job to the index.
QCoro::Task<JobResponse> ModelLibraryWorkspaceModel::submitAndAwaitRuntimeInstall(
    RuntimeManagementDescriptor descriptor, std::optional<ModelLibraryEntry> libraryEntry) {
  const QString capabilityID = descriptor.capabilityID;
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("runtime_install.submit"),
      {{QStringLiteral("capability_id"), capabilityID},
       {QStringLiteral("model"), libraryEntry ? libraryEntry->modelID : QStringLiteral("-")},
       {QStringLiteral("task"),
        libraryEntry ? enumText(libraryEntry->task) : QStringLiteral("-")}});
  ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto submit = sidecar->submitRuntimeInstallJob(capabilityID);
  const JobResponse submitted = co_await submit;
  if (!self) throw TaskCancelled();
  // Recorded before waiting, because updateRuntimeInstallProgress changes only an entry that
  // already exists.
  self->recordRuntimeInstallJob(submitted, capabilityID);
  JobCompletionWaitOptions options;
  options.fallbackFailureMessage =
      QStringLiteral("Ondara could not finish installing the required runtime.");
  options.maxPollCount = 3600;
  options.stalledJobProgressThreshold = 95.0;
  options.maxStalledUpdatedAtAge = 20.0;
  // The callbacks hold the guarded pointer, so a call that arrives after the model is gone does
  // nothing.
  options.onProgress = [self, capabilityID](double progress) {
    if (self) self->updateRuntimeInstallProgress(capabilityID, progress);
  };
  options.onJobUpdate = [self, capabilityID](const JobResponse& job) {
    if (self) self->recordRuntimeInstallJob(job, capabilityID);
  };
  auto wait = self->awaitJobCompletion(submitted, std::move(options));
  const JobResponse finished = co_await wait;
  // Puts the final status in place of the last update, so the index no longer reports an earlier
  // stage of the job.
  if (self) self->recordRuntimeInstallJob(finished, capabilityID);
  co_return finished;
}

// Files the job under the requested capability ID, not the one in job.result, which may be absent.
// An existing entry is replaced.
void ModelLibraryWorkspaceModel::recordRuntimeInstallJob(const JobResponse& job,
                                                         const QString& capabilityID) {
  writeRuntimeInstallIndex([&] { runtimeInstallJobsByCapability_.insert(capabilityID, job); });
}

void ModelLibraryWorkspaceModel::updateRuntimeInstallProgress(const QString& capabilityID,
                                                              double progress) {
  const auto found = runtimeInstallJobsByCapability_.find(capabilityID);
  // Leaving here also skips the signals and the revision step, since nothing would change.
  if (found == runtimeInstallJobsByCapability_.end()) return;
  writeRuntimeInstallIndex([&] { found->progress = progress; });
}

}  // namespace ondara::core
