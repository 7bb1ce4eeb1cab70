#pragma once
// What the speech engine card shows for a model library entry: whether the model can generate
// now (status title, message and tone), its variant label, its summary tags, and the title and
// kind of its action button. Two hosts show the card: the model and voice selection view, from
// the selection its host passes, and the inspector's own engine section, from the view model's
// current selection; the few rules where they differ depend on `host`.

#include <QList>
#include <QString>
#include <optional>

#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

enum class SpeechEngineStatusTone { neutral, warning };

enum class EngineCardHost { selectionView, inspector };

// The selection the card speaks for, read by the host at call time.
struct EngineSelectionContext {
  EngineCardHost host = EngineCardHost::selectionView;
  std::optional<QString> variantRef;
  core::ModelStatus status = core::ModelStatus::notInstalled;
  bool variantReady = false;
  bool runtimeInstallInFlight = false;
  // Inspector only: the entry is the speech entry of the selected model id (the variant rule of
  // the status applies only then).
  bool entryIsSelectedSpeechModel = true;
};

struct SpeechEngineStatusPresentation {
  QString title;
  QString message;
  SpeechEngineStatusTone tone = SpeechEngineStatusTone::warning;

  bool operator==(const SpeechEngineStatusPresentation&) const = default;
};

// What the card's button does.
enum class EngineAction { installRuntime, openModelChooser, openModelLibrary };

// What the engine card shows.
struct SpeechEngineInfoCardContent {
  QString primaryValue;
  std::optional<QString> variantLabel;
  QList<QString> summaryTags;
  std::optional<QString> statusTitle;
  std::optional<QString> statusMessage;
  std::optional<SpeechEngineStatusTone> statusTone;
  QString buttonTitle;
  bool buttonEnabled = true;

  bool operator==(const SpeechEngineInfoCardContent&) const = default;
};

// The card of an entry under a selection; the button is enabled unless a runtime installs.
SpeechEngineInfoCardContent engineCardContent(const core::ModelLibraryEntry& entry,
                                              const EngineSelectionContext& context);

std::optional<SpeechEngineStatusPresentation> engineStatusPresentation(
    const core::ModelLibraryEntry& entry, const EngineSelectionContext& context);
// The message while a runtime installs: the missing (else required) capabilities' titles joined
// by " + ", else the capability description.
QString runtimeInstallProgressMessage(
    const std::optional<core::RuntimeManagementDescriptor>& runtime);
std::optional<QString> engineVariantLabel(const core::ModelLibraryEntry& entry,
                                          const EngineSelectionContext& context);
QList<QString> engineSummaryTags(const core::ModelLibraryEntry& entry,
                                 const EngineSelectionContext& context);
QString engineButtonTitle(const core::ModelLibraryEntry& entry,
                          const EngineSelectionContext& context);
EngineAction engineAction(const core::ModelLibraryEntry& entry,
                          const EngineSelectionContext& context);

}  // namespace ondara::app
