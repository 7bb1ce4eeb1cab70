#pragma once
// What the model library's cards and variant rows show, derived from the library entries and the
// published display state: the effective statuses through shared model families, the current
// selections, the card's status line and empty state, and per variant its texts, dot colour and
// controls. Pure functions; no widget and no view model.

#include <QList>
#include <QString>
#include <optional>

#include "app/model_library/library_status_color.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

// The library's own list: every entry but the local text-AI ones, order kept.
QList<core::ModelLibraryEntry> libraryContentEntries(const QList<core::ModelLibraryEntry>& all);
QList<core::ModelLibraryEntry> entriesForTask(const QList<core::ModelLibraryEntry>& entries,
                                              core::ModelLibraryTask task);
// The other entries of `all` that share the entry's model family; none without a family.
QList<core::ModelLibraryEntry> familySiblings(const core::ModelLibraryEntry& entry,
                                              const QList<core::ModelLibraryEntry>& all);
// Available when the variant is, or when a family sibling has it available.
core::ModelStatus variantStatus(const core::ModelVariant& variant,
                                const core::ModelLibraryEntry& entry,
                                const QList<core::ModelLibraryEntry>& all);
qsizetype effectiveReadyVariantCount(const core::ModelLibraryEntry& entry,
                                     const QList<core::ModelLibraryEntry>& all);
// The entry is the model chosen for its task (never for alignment).
bool isCurrentSelection(const core::ModelLibraryEntry& entry,
                        const core::SidecarDisplayState& state);
// The variant the card speaks about: the task's selected variant for the current model, else the
// active variant, else the entry's reference.
std::optional<QString> preferredVariantRef(const core::ModelLibraryEntry& entry,
                                           const core::SidecarDisplayState& state);
core::ModelStatus effectiveStatus(const core::ModelLibraryEntry& entry,
                                  const QList<core::ModelLibraryEntry>& all,
                                  const core::SidecarDisplayState& state);
// A missing runtime the application can install itself.
bool needsRuntimeInstall(const core::ModelLibraryEntry& entry, core::ModelStatus status);
// The card's variant tag: the preferred variant's title, the reference when it names no variant.
std::optional<QString> variantTagText(const core::ModelLibraryEntry& entry,
                                      const core::SidecarDisplayState& state);
// Two language labels joined by ", ", then " +<rest>"; none without languages.
std::optional<QString> languageSummary(const core::ModelLibraryEntry& entry);

// The status line of a card.
struct LibraryCardStatus {
  QString text;
  LibraryStatusColor color = LibraryStatusColor::orange;
  std::optional<QString> detail;

  bool operator==(const LibraryCardStatus&) const = default;
};
LibraryCardStatus cardStatus(const core::ModelLibraryEntry& entry,
                             const QList<core::ModelLibraryEntry>& all,
                             const core::SidecarDisplayState& state, bool runtimeInstallInFlight);

// The empty library's card: title, symbol, message and optional hint (texts, not keys).
struct EmptyLibraryState {
  QString title;
  QString symbol;
  QString message;
  std::optional<QString> hint;

  bool operator==(const EmptyLibraryState&) const = default;
};
EmptyLibraryState emptyLibraryState(const core::SidecarDisplayState& state);

// -- Variant rows of the detail card --

// The current selection of the entry's task, with the voice-clone and local text-AI rules.
bool isCurrentEntry(const core::ModelLibraryEntry& entry, const core::SidecarDisplayState& state);
// The current entry's selected variant; none for another entry and for alignment.
std::optional<QString> currentVariantRef(const core::ModelLibraryEntry& entry,
                                         const core::SidecarDisplayState& state);

// The controls a row offers, left to right.
enum class VariantRowControls {
  runtimeInstallingBadge,  // the installing badge, no button
  downloadProgress,        // progress bar, Pause or Resume, Cancel
  retryAndDelete,          // Retry, Delete
  useAndDelete,            // Use (or the alignment text), Delete
  installRuntime,          // Install runtime, Delete when something is on disk
  runtimeNeededAndDelete,  // the runtime-needed text, Delete
  download,                // Download
};

struct VariantRowInputs {
  core::ModelLibraryEntry entry;
  core::ModelVariant variant;
  QList<core::ModelLibraryEntry> allEntries;
  // isRuntimeInstallInFlight for the entry's runtime descriptor.
  bool runtimeInstalling = false;
  // A runtime-install job is recorded for the descriptor's capability.
  bool hasRuntimeInstallJob = false;
};

struct VariantRowLabels {
  QString title;
  QString statusText;
  LibraryStatusColor dotColor = LibraryStatusColor::orange;
  std::optional<QString> note;
  std::optional<QString> sizeLine;
  std::optional<QString> summaryLine;
  VariantRowControls controls = VariantRowControls::download;
  bool isCurrentVariant = false;
  // Use is titled with the current-selection text for the current variant; an alignment entry
  // shows the used-after-transcription text in its place, no button.
  QString useTitle;
  bool useIsText = false;
  bool deleteEnabled = true;
  // installRuntime only: whether Delete is offered beside it.
  bool offersDelete = true;
  bool paused = false;

  bool operator==(const VariantRowLabels&) const = default;
};

VariantRowLabels variantRowLabels(const VariantRowInputs& inputs,
                                  const core::SidecarDisplayState& state);
// The labels of `inputs` whose active download only moved its figures since `labels` were made
// for the same inputs: the texts that follow the figures made anew, the rest kept.
VariantRowLabels transferredVariantRowLabels(VariantRowLabels labels,
                                             const VariantRowInputs& inputs);
// Writes `state` into `entry` as the catalogue does: each variant named `modelRef`, and the
// entry's own download when the reference is its own or its active one. The last variant
// written, or none.
const core::ModelVariant* applyTransferredDownload(core::ModelLibraryEntry& entry,
                                                   const QString& modelRef,
                                                   const core::ModelDownloadState& state);

}  // namespace ondara::app
