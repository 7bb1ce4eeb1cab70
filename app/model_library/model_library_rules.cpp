/*
 * Derives what the library shows from the model entries and the sidecar state, and holds no state
 * of its own. The current selection gives the preferred variant, that variant gives the effective
 * status of an entry, and the status gives the card's text, colour and detail. Variant rows take a
 * similar path through variantStatus and currentVariantRef into one set of labels. Readiness is
 * shared within a model family, so callers pass the whole entry list along with the entry. During
 * a download, the last two functions write the new figures into an entry and redo just the texts
 * that depend on them.
 */
#include "app/model_library/model_library_rules.hpp"

#include "app/model_library/model_entry_labels.hpp"
#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::ModelLibraryEntry;
using core::ModelLibraryTask;
using core::ModelStatus;
using core::ModelVariant;
using core::SidecarDisplayState;

const QString kJoint = QString::fromUtf8("  \u2022  ");

// The pointer leads into the entry's own variant list, so it is valid only while that entry lives
// and the list is unchanged. The first match wins.
const ModelVariant* variantWithRef(const ModelLibraryEntry& entry, const QString& ref) {
  for (const ModelVariant& variant : entry.variants) {
    if (variant.modelRef == ref) return &variant;
  }
  return nullptr;
}

// The active variant goes before the entry's own reference; the result is empty when neither is
// set.
std::optional<QString> fallbackRef(const ModelLibraryEntry& entry) {
  return entry.activeVariant ? entry.activeVariant : entry.modelRef;
}

// Turns an empty string into no value, so that callers can use value_or or test the optional
// alone.
std::optional<QString> nonEmptyValue(const std::optional<QString>& value) {
  if (!value || value->isEmpty()) return std::nullopt;
  return value;
}

// The texts of a row that follow its download's figures.
QString activeDownloadStatusText(const core::ModelDownloadState& download) {
  return downloadStatusLabel(download);
}
// Used for the full row and for the transfer update, so both word the same figures alike.
std::optional<QString> downloadSummaryLine(const core::ModelDownloadState& download) {
  return nonEmptyValue(variantDownloadDetailLine(download));
}

}  // namespace

QList<ModelLibraryEntry> libraryContentEntries(const QList<ModelLibraryEntry>& all) {
  QList<ModelLibraryEntry> entries;
  for (const ModelLibraryEntry& entry : all) {
    if (entry.task != ModelLibraryTask::llm) entries.append(entry);
  }
  return entries;
}

QList<ModelLibraryEntry> entriesForTask(const QList<ModelLibraryEntry>& entries,
                                        ModelLibraryTask task) {
  QList<ModelLibraryEntry> found;
  for (const ModelLibraryEntry& entry : entries) {
    if (entry.task == task) found.append(entry);
  }
  return found;
}

QList<ModelLibraryEntry> familySiblings(const ModelLibraryEntry& entry,
                                        const QList<ModelLibraryEntry>& all) {
  QList<ModelLibraryEntry> siblings;
  // Two empty optionals compare equal, so without this return all entries lacking a family would
  // become siblings of each other.
  if (!entry.sharedModelFamily) return siblings;
  const QString id = entry.id();
  for (const ModelLibraryEntry& other : all) {
    if (other.sharedModelFamily == entry.sharedModelFamily && other.id() != id) {
      siblings.append(other);
    }
  }
  return siblings;
}

// A variant is available if it is so itself or if a family sibling lists the same modelRef as
// available. For example, a variant marked notInstalled here but available in a sibling gives
// available. Any other status of a sibling is ignored and the variant's own is returned.
ModelStatus variantStatus(const ModelVariant& variant, const ModelLibraryEntry& entry,
                          const QList<ModelLibraryEntry>& all) {
  if (variant.status == ModelStatus::available) return ModelStatus::available;
  for (const ModelLibraryEntry& sibling : familySiblings(entry, all)) {
    const ModelVariant* same = variantWithRef(sibling, variant.modelRef);
    if (same && same->status == ModelStatus::available) return ModelStatus::available;
  }
  return variant.status;
}

// Counts through variantStatus: of three variants, one available itself and one through a sibling,
// the result is 2.
qsizetype effectiveReadyVariantCount(const ModelLibraryEntry& entry,
                                     const QList<ModelLibraryEntry>& all) {
  qsizetype count = 0;
  for (const ModelVariant& variant : entry.variants) {
    if (variantStatus(variant, entry, all) == ModelStatus::available) ++count;
  }
  return count;
}

bool isCurrentSelection(const ModelLibraryEntry& entry, const SidecarDisplayState& state) {
  switch (entry.task) {
    case ModelLibraryTask::speech:
      return state.selectedModelID == entry.modelID;
    case ModelLibraryTask::voiceDesign:
      return state.voiceDesignOriginModelID == entry.modelID;
    case ModelLibraryTask::voiceSwap:
      return state.selectedVoiceSwapModelID == entry.modelID;
    case ModelLibraryTask::transcription:
      return state.selectedTranscriptionModelID == entry.modelID;
    // These tasks are never current by this test. isCurrentEntry covers voiceClone and llm by
    // other fields of the state.
    case ModelLibraryTask::alignment:
    case ModelLibraryTask::voiceClone:
    case ModelLibraryTask::llm:
      break;
  }
  return false;
}

std::optional<QString> preferredVariantRef(const ModelLibraryEntry& entry,
                                           const SidecarDisplayState& state) {
  // The chosen variant in the state belongs to the selected model, so it is used only when this
  // entry is that model. Other entries, and tasks without such a field here, get the fallback.
  const bool current = isCurrentSelection(entry, state);
  switch (entry.task) {
    case ModelLibraryTask::speech:
      if (current && state.selectedModelVariantRef) return state.selectedModelVariantRef;
      break;
    case ModelLibraryTask::voiceSwap:
      if (current && state.selectedVoiceSwapModelVariantRef) {
        return state.selectedVoiceSwapModelVariantRef;
      }
      break;
    case ModelLibraryTask::transcription:
      if (current && state.selectedTranscriptionModelVariantRef) {
        return state.selectedTranscriptionModelVariantRef;
      }
      break;
    default:
      break;
  }
  return fallbackRef(entry);
}

// When the preferred variant is found, it alone decides: if it is notDownloaded and another
// variant is available, the result is notDownloaded. The entry's own status and the ready count
// matter only when there is no preferred reference or it matches no variant.
ModelStatus effectiveStatus(const ModelLibraryEntry& entry, const QList<ModelLibraryEntry>& all,
                            const SidecarDisplayState& state) {
  if (const std::optional<QString> ref = preferredVariantRef(entry, state)) {
    if (const ModelVariant* variant = variantWithRef(entry, *ref)) {
      return variantStatus(*variant, entry, all);
    }
  }
  if (entry.status == ModelStatus::available || effectiveReadyVariantCount(entry, all) > 0) {
    return ModelStatus::available;
  }
  return entry.status;
}

// A true result implies that runtimeManagement is set, which is tested before it is dereferenced.
bool needsRuntimeInstall(const ModelLibraryEntry& entry, ModelStatus status) {
  return (status == ModelStatus::dependencyMissing || status == ModelStatus::notInstalled) &&
         entry.runtimeManagement && entry.runtimeManagement->supportsInAppRuntimeInstall();
}

std::optional<QString> variantTagText(const ModelLibraryEntry& entry,
                                      const SidecarDisplayState& state) {
  const std::optional<QString> ref = preferredVariantRef(entry, state);
  if (!ref) return std::nullopt;
  if (const ModelVariant* variant = variantWithRef(entry, *ref)) {
    return variantTitle(*variant, entry);
  }
  // A reference that matches no variant is shown as it is rather than dropped.
  return ref;
}

// Shows at most two labels and counts the rest: five labels A to E give "A, B +3", two give "A,
// B", and none gives no value.
std::optional<QString> languageSummary(const ModelLibraryEntry& entry) {
  const QList<QString> labels = languageLabels(entry.languages);
  if (labels.isEmpty()) return std::nullopt;
  if (labels.size() <= 2) return labels.join(QStringLiteral(", "));
  return labels.mid(0, 2).join(QStringLiteral(", ")) + QStringLiteral(" +") +
         QString::number(labels.size() - 2);
}

// Text and detail are chosen by two separate chains. In the first, a running install hides all
// else, and the entry's own ready and downloaded counts go before the effective status, which can
// draw on siblings.
LibraryCardStatus cardStatus(const ModelLibraryEntry& entry, const QList<ModelLibraryEntry>& all,
                             const SidecarDisplayState& state, bool runtimeInstallInFlight) {
  const ModelStatus effective = effectiveStatus(entry, all, state);
  LibraryCardStatus status;
  if (runtimeInstallInFlight) {
    status = {localizedString("model_library.status.installing_runtime"),
              LibraryStatusColor::accent, std::nullopt};
  } else if (entry.readyVariantCount() > 0) {
    status = {localizedString("model_library.status.installed"), LibraryStatusColor::accent,
              std::nullopt};
  } else if (entry.downloadedVariantCount() > 0) {
    status = {localizedString("model_library.status.downloaded"), LibraryStatusColor::green,
              std::nullopt};
  } else if (effective == ModelStatus::available && isCurrentSelection(entry, state)) {
    status = {localizedString("model_library.status.installed"), LibraryStatusColor::accent,
              std::nullopt};
  } else {
    status = {localizedString(modelStatusTextKey(effective)),
              effective == ModelStatus::available ? LibraryStatusColor::green
                                                  : LibraryStatusColor::orange,
              std::nullopt};
  }

  // This count includes variants ready through a sibling, so the detail can report a ready variant
  // even when the text above came from another branch. If no branch applies, the detail stays
  // empty.
  const qsizetype ready = effectiveReadyVariantCount(entry, all);
  if (runtimeInstallInFlight) {
    status.detail = status.text;
  } else if (ready >= 1) {
    status.detail = localizedFormat(QStringLiteral("model_library.unit.num_ready"), ready);
  } else if (needsRuntimeInstall(entry, effective)) {
    status.detail = localizedString("model_library.status.runtime_needed");
  } else if (const qsizetype downloaded = entry.downloadedVariantCount(); downloaded >= 1) {
    status.detail =
        localizedFormat(QStringLiteral("model_library.unit.num_downloaded"), downloaded);
  }
  return status;
}

EmptyLibraryState emptyLibraryState(const SidecarDisplayState& state) {
  // These defaults serve the stopped, unavailable and exited phases, which leave the switch
  // without changing them.
  const char* title = "model_library.empty.unavailable_title";
  const char* symbol = "bolt.slash";
  const char* message = "model_library.empty.unavailable_message";
  switch (state.phase) {
    case core::SidecarPhase::running:
    case core::SidecarPhase::connectedExternal:
      title = "model_library.empty.no_models_title";
      symbol = "shippingbox";
      message = "model_library.empty.no_models_message";
      break;
    case core::SidecarPhase::starting:
      title = "model_library.empty.loading_title";
      symbol = "clock.arrow.circlepath";
      message = "model_library.empty.loading_message";
      break;
    case core::SidecarPhase::stopped:
    case core::SidecarPhase::unavailable:
    case core::SidecarPhase::exited:
      break;
  }
  EmptyLibraryState empty;
  empty.title = localizedString(title);
  empty.symbol = QString::fromLatin1(symbol);
  // A non-empty error text replaces the message in any phase, while title and symbol still follow
  // the phase.
  empty.message = nonEmptyValue(state.errorMessage).value_or(localizedString(message));
  empty.hint = nonEmptyValue(state.suggestion);
  return empty;
}

// -- Variant rows --

bool isCurrentEntry(const ModelLibraryEntry& entry, const SidecarDisplayState& state) {
  // Wider than isCurrentSelection: voiceClone and llm entries are matched by their entry id, not
  // by modelID. An llm entry is also current when it holds the selected variant, whatever the
  // selected library id is.
  switch (entry.task) {
    case ModelLibraryTask::voiceClone:
      return state.selectedLibraryModelID == entry.id();
    case ModelLibraryTask::llm:
      if (state.selectedLLMModelVariantRef &&
          variantWithRef(entry, *state.selectedLLMModelVariantRef)) {
        return true;
      }
      return state.selectedLibraryModelID == entry.id();
    default:
      return isCurrentSelection(entry, state);
  }
}

std::optional<QString> currentVariantRef(const ModelLibraryEntry& entry,
                                         const SidecarDisplayState& state) {
  if (!isCurrentEntry(entry, state)) return std::nullopt;
  switch (entry.task) {
    case ModelLibraryTask::speech:
      // Speech has no fallback: with no variant chosen in the state, no row is marked as current.
      // The tasks below fall back to the active variant or the entry's own reference.
      return state.selectedModelVariantRef;
    case ModelLibraryTask::voiceSwap:
      return state.selectedVoiceSwapModelVariantRef ? state.selectedVoiceSwapModelVariantRef
                                                    : fallbackRef(entry);
    case ModelLibraryTask::transcription:
      return state.selectedTranscriptionModelVariantRef ? state.selectedTranscriptionModelVariantRef
                                                        : fallbackRef(entry);
    case ModelLibraryTask::llm:
      return state.selectedLLMModelVariantRef ? state.selectedLLMModelVariantRef
                                              : fallbackRef(entry);
    case ModelLibraryTask::voiceDesign:
    case ModelLibraryTask::voiceClone:
      return fallbackRef(entry);
    // isCurrentEntry is false for alignment, so the early return above has already answered for
    // it.
    case ModelLibraryTask::alignment:
      break;
  }
  return std::nullopt;
}

// Each part of the row has its own chain of conditions, and the order within a chain is its
// priority. isCurrentVariant is set first because the note, summary, use title and delete state
// read it.
VariantRowLabels variantRowLabels(const VariantRowInputs& in, const SidecarDisplayState& state) {
  const ModelLibraryEntry& entry = in.entry;
  const ModelVariant& variant = in.variant;
  const std::optional<core::RuntimeManagementDescriptor>& runtime = entry.runtimeManagement;
  const ModelStatus effective = variantStatus(variant, entry, in.allEntries);
  const bool offered = needsRuntimeInstall(entry, effective);
  const std::optional<core::ModelDownloadState>& download = variant.download;
  const bool active = download && core::isActive(download->status);
  // Set by assignment: the conditional form reads as maybe-uninitialized to GCC 12.
  std::optional<JobStatus> downloadStatus;
  if (download) downloadStatus = download->status;
  const std::optional<QString> currentRef = currentVariantRef(entry, state);

  VariantRowLabels row;
  row.title = variantTitle(variant, entry);
  row.isCurrentVariant = currentRef && *currentRef == variant.modelRef;

  // An active download goes before a runtime install in the text, while the dot below puts the
  // install first. A row with both shows the download's text beside an accent dot.
  if (active) {
    row.statusText = activeDownloadStatusText(*download);
  } else if (in.runtimeInstalling && offered) {
    row.statusText = localizedString("model_library.status.installing_runtime");
  } else if (download) {
    row.statusText = jobStatusLabel(download->status);
  } else {
    row.statusText = localizedString(modelStatusTextKey(effective));
  }

  if (in.runtimeInstalling) {
    row.dotColor = LibraryStatusColor::accent;
  } else if (!downloadStatus) {
    row.dotColor = effective == ModelStatus::available ? LibraryStatusColor::green
                                                       : LibraryStatusColor::orange;
  } else {
    switch (*downloadStatus) {
      case JobStatus::queued:
      case JobStatus::processing:
        row.dotColor = LibraryStatusColor::blue;
        break;
      case JobStatus::paused:
        row.dotColor = LibraryStatusColor::orange;
        break;
      case JobStatus::failed:
      case JobStatus::canceled:
        row.dotColor = LibraryStatusColor::red;
        break;
      case JobStatus::completed:
        row.dotColor = LibraryStatusColor::green;
        break;
    }
  }

  const auto runtimeTitle = [&runtime] {
    return runtimeCapabilityTitle(runtime->capabilityID, runtime->title);
  };
  // A missing runtime is named first, then a runtime already present for a model still to be
  // downloaded, then how a download ended, and last whether the variant is ready.
  if (offered && runtime) {
    row.note = runtimeTitle();
  } else if (runtime && effective == ModelStatus::notDownloaded &&
             !runtime->installedCapabilityIDs.isEmpty()) {
    row.note = localizedString("model_library.status.runtime_installed");
  } else if (downloadStatus == JobStatus::canceled) {
    // An empty optional never equals a status, so rows without a download pass by this test and
    // the next.
    row.note = localizedString("status.download.canceled_keep");
  } else if (downloadStatus == JobStatus::failed) {
    row.note = localizedString("status.download.retry_reuses");
  } else if (effective != ModelStatus::available) {
    row.note.reset();
  } else {
    row.note = row.isCurrentVariant ? localizedString("model_library.status.current_selection")
                                    : localizedString("model_library.status.ready");
  }

  const core::ModelLibraryVariantPresentation presentation = entry.presentation(variant);
  // Sizes appear only with no download or a completed one. In other states the summary line
  // carries the download's own text and sizeLine stays unset.
  if (!downloadStatus || *downloadStatus == JobStatus::completed) {
    QList<QString> parts;
    // The size measured on disk is preferred to the approximate one.
    if (variant.localSizeBytes) {
      parts.append(localizedFormat(QStringLiteral("model_library.unit.model_size"),
                                   byteText(*variant.localSizeBytes)));
    } else if (presentation.approximateFootprint) {
      parts.append(localizedFormat(QStringLiteral("model_library.unit.model_size"),
                                   *presentation.approximateFootprint));
    }
    if (runtime) {
      // While the runtime is still to be installed, the size is what is missing. If that is
      // unknown, or nothing is offered, the installed size is used when there is one.
      if (offered && runtime->approximateMissingSizeBytes) {
        parts.append(localizedFormat(QStringLiteral("model_library.unit.runtime_size"),
                                     byteText(*runtime->approximateMissingSizeBytes)));
      } else if (runtime->installedSizeBytes) {
        parts.append(localizedFormat(QStringLiteral("model_library.unit.runtime_size"),
                                     byteText(*runtime->installedSizeBytes)));
      }
    }
    // A last resort when neither model nor runtime size is known. Given the outer condition, the
    // download is a completed one here.
    if (parts.isEmpty() && download) {
      if (const std::optional<QString> bytes = downloadBytesLabel(*download)) {
        parts.append(localizedFormat(QStringLiteral("model_library.unit.model_size"), *bytes));
      }
    }
    if (!parts.isEmpty()) row.sizeLine = parts.join(kJoint);
  }

  // A joint is left out beside an empty presentation line: the line would otherwise start or
  // end in a lone bullet (a broken text, not a look).
  const auto joined = [](const QString& first, const QString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    return first + kJoint + second;
  };
  if (in.runtimeInstalling && runtime) {
    row.summaryLine = runtimeCapabilityDescription(runtime->capabilityID, runtime->description);
  } else if (download && download->status != JobStatus::completed) {
    row.summaryLine = downloadSummaryLine(*download);
  } else {
    const QString detail = variantPresentationDetailLine(presentation);
    QString summary = detail;
    // With a detail of D, a missing runtime R gives R, bullet, D, whereas an available current
    // variant gives D, bullet, the selection text. Otherwise D stands alone, and an empty result
    // becomes no value.
    if (offered && runtime) {
      summary = joined(runtimeTitle(), detail);
    } else if (effective == ModelStatus::available && row.isCurrentVariant) {
      summary = joined(detail, localizedString("model_library.status.current_selection"));
    }
    row.summaryLine = nonEmptyValue(summary);
  }

  row.paused = downloadStatus == JobStatus::paused;
  row.useTitle = row.isCurrentVariant ? localizedString("model_library.status.current_selection")
                                      : localizedString("model_library.action.use");
  // The badge needs a job as well as the installing flag; without the job the row falls through to
  // the controls below.
  if (in.runtimeInstalling && in.hasRuntimeInstallJob) {
    row.controls = VariantRowControls::runtimeInstallingBadge;
  } else if (active) {
    row.controls = VariantRowControls::downloadProgress;
  } else if (downloadStatus == JobStatus::failed || downloadStatus == JobStatus::canceled) {
    row.controls = VariantRowControls::retryAndDelete;
  } else if (effective == ModelStatus::available) {
    row.controls = VariantRowControls::useAndDelete;
    // The variant in use cannot be deleted from its row. Alignment variants are never current, so
    // theirs stays enabled.
    row.deleteEnabled = !row.isCurrentVariant;
    if (entry.task == ModelLibraryTask::alignment) {
      row.useIsText = true;
      row.useTitle = localizedString("model_library.unit.used_after_transcription");
    }
  } else if (offered) {
    row.controls = VariantRowControls::installRuntime;
    // Delete is offered only when there is a sign of files to remove: a completed download or a
    // local path.
    row.offersDelete = downloadStatus == JobStatus::completed || variant.localPath.has_value();
  } else if (downloadStatus == JobStatus::completed && effective != ModelStatus::notDownloaded) {
    // The download has finished but the variant is not available and no install can be offered. A
    // status of notDownloaded goes on to the last branch instead, so the model can be fetched
    // again.
    row.controls = VariantRowControls::runtimeNeededAndDelete;
  } else {
    row.controls = VariantRowControls::download;
  }
  return row;
}

// Writes the state to all variants with this reference and returns the last one written, or null
// if none matched. The pointer leads into the entry's variant list and is valid until that list
// changes.
const core::ModelVariant* applyTransferredDownload(core::ModelLibraryEntry& entry,
                                                   const QString& modelRef,
                                                   const core::ModelDownloadState& state) {
  const core::ModelVariant* written = nullptr;
  for (core::ModelVariant& variant : entry.variants) {
    if (variant.modelRef != modelRef) continue;
    variant.download = state;
    written = &variant;
  }
  // The entry's own download follows when the reference is its own or its active variant's. This
  // does not depend on a variant having matched, so a null result does not mean the entry is
  // unchanged.
  if (entry.modelRef == modelRef || entry.activeVariant == modelRef) entry.download = state;
  return written;
}

VariantRowLabels transferredVariantRowLabels(VariantRowLabels labels, const VariantRowInputs& in) {
  // The variant must hold a download, since it is dereferenced without a test;
  // applyTransferredDownload is what puts one there.
  const core::ModelDownloadState& download = *in.variant.download;
  // The dot, note, controls and size line are carried over from the labels passed in, so those
  // must come from a row whose download was already active. An active download has first claim on
  // the status text, so it needs no condition.
  labels.statusText = activeDownloadStatusText(download);
  // Mirrors the first summary branch of variantRowLabels: during a runtime install the line
  // describes the runtime and must not be replaced by download figures.
  if (!in.runtimeInstalling || !in.entry.runtimeManagement) {
    labels.summaryLine = downloadSummaryLine(download);
  }
  return labels;
}

}  // namespace ondara::app
