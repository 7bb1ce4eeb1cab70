#pragma once
// Widget-free rules of the transcription setup bar and screen: the language menu, the model
// card's status and install offer and the help of the two review actions.

#include <QList>
#include <QString>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

// One entry of the language menu; `code` is what is stored (empty for automatic detection).
struct TranscribeLanguageOption {
  QString code;
  QString name;
  QString flag;

  bool operator==(const TranscribeLanguageOption&) const = default;
};

// "", "Automatic", the globe.
TranscribeLanguageOption automaticLanguageOption();

// "Chinese" first, then "English" (first exact name each), then the rest in their order.
QList<TranscribeLanguageOption> pinPreferredLanguages(QList<TranscribeLanguageOption> options);

// The automatic option, then the entry's declared languages sorted by their displayed labels
// with Chinese and English pinned; just the automatic option without an entry.
QList<TranscribeLanguageOption> transcribeLanguageOptions(
    const std::optional<core::ModelLibraryEntry>& entry);

// The option the stored language stands for, and the code to store in its place when the
// stored text is a display name (its code) or no option at all (empty). A blank or exactly
// matching code is never rewritten.
struct LanguageOptionSelection {
  TranscribeLanguageOption option;
  std::optional<QString> replacement;
};
LanguageOptionSelection selectedLanguageOption(const QList<TranscribeLanguageOption>& options,
                                               const QString& storedLanguage);

// An install job that still runs (queued, processing, paused).
bool isActiveInstallJob(const std::optional<core::JobResponse>& job);

// The entry misses a runtime that can be installed inside the application.
bool canInstallRuntime(const std::optional<core::ModelLibraryEntry>& entry,
                       core::ModelStatus effectiveStatus);

// The key of the model card's status line.
QString modelStatusTextKey(core::ModelStatus effectiveStatus, bool hasActiveInstallJob);

// The variant chip's text: the chosen variant ref, else the entry's active variant, else its
// model ref, shown by the matching variant's display name (looked up) or the ref itself.
std::optional<QString> selectedVariantLabel(const std::optional<core::ModelLibraryEntry>& entry,
                                            const std::optional<QString>& selectedVariantRef);

// What the two review actions look at.
struct ReviewActionInputs {
  bool isEditingTimelineRow = false;
  bool isAnalyzing = false;
  bool isTranscribing = false;
  bool hasTranscript = false;
};
// The help key of the first rule that disables the action; none while it is enabled.
std::optional<QString> editSuggestionAnalysisHelpKey(const ReviewActionInputs& inputs);
std::optional<QString> silenceDetectionHelpKey(const ReviewActionInputs& inputs);

}  // namespace ondara::app
