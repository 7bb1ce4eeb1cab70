/*
 * Turns catalog entries, stored settings and job states into what the setup bar shows, without
 * keeping any state of its own. The language menu is built as one list, labelled, sorted and
 * pinned, and a stored language is then resolved against that same list. The model card's rules
 * read an effective status that the caller has already settled. Text comes back partly as lookup
 * keys and partly as localized strings, so check which one a function returns before showing it.
 */
#include "app/transcribe/logic/setup_rules.hpp"

#include <algorithm>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

// Moves the option instead of copying it, so a pinned language does not show up again further
// down. The append must come before the erase, which invalidates the iterator. Without a match
// both lists stay as they are.
void pinFirstNamed(QList<TranscribeLanguageOption>& from, QList<TranscribeLanguageOption>& to,
                   const QString& name) {
  const auto found = std::find_if(
      from.begin(), from.end(), [&](const TranscribeLanguageOption& o) { return o.name == name; });
  if (found == from.end()) return;
  to.append(*found);
  from.erase(found);
}

// The checks run from the most immediate obstacle to the most basic one, and the first that holds
// gives the key. While a row is being edited during a transcription, the silence action yields
// "transcribe.silence.help.finish_timeline_edit". Only the busy ending differs between the two
// actions.
std::optional<QString> firstHelpKey(const ReviewActionInputs& inputs, const char* prefix,
                                    const char* busyKey) {
  const QString base = QString::fromLatin1(prefix);
  if (inputs.isEditingTimelineRow) return base + QStringLiteral("finish_timeline_edit");
  if (inputs.isAnalyzing) return base + QString::fromLatin1(busyKey);
  if (inputs.isTranscribing) return base + QStringLiteral("wait_transcription");
  if (!inputs.hasTranscript) return base + QStringLiteral("transcribe_first");
  return std::nullopt;
}

}  // namespace

TranscribeLanguageOption automaticLanguageOption() {
  return {QString(), QStringLiteral("Automatic"), QStringLiteral(u"\U0001F310")};
}

// The order of the two calls is the order in the menu. The list is taken by value because pinning
// removes entries from it.
QList<TranscribeLanguageOption> pinPreferredLanguages(QList<TranscribeLanguageOption> options) {
  QList<TranscribeLanguageOption> pinned;
  pinFirstNamed(options, pinned, QStringLiteral("Chinese"));
  pinFirstNamed(options, pinned, QStringLiteral("English"));
  pinned.append(options);
  return pinned;
}

QList<TranscribeLanguageOption> transcribeLanguageOptions(
    const std::optional<core::ModelLibraryEntry>& entry) {
  QList<TranscribeLanguageOption> options{automaticLanguageOption()};
  if (!entry) return options;
  QList<TranscribeLanguageOption> declared;
  for (const QString& code :
       core::ModelLanguageCatalog::declaredLanguages(entry->modelID, entry->languages)) {
    declared.append({code, core::LanguageMetadata::displayName(code),
                     shownLanguageFlag(core::LanguageMetadata::flag(code), code)});
  }
  // Plain comparison of the displayed labels, computed once per option.
  QList<std::pair<QString, TranscribeLanguageOption>> labelled;
  // The label serves for sorting only; the option keeps its plain name, which pinning compares
  // with "Chinese" and "English". Options with equal labels stay in their declared order.
  for (const auto& option : declared) labelled.append({voiceLanguageLabel(option.name), option});
  std::stable_sort(labelled.begin(), labelled.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  declared.clear();
  for (const auto& [label, option] : labelled) declared.append(option);
  options.append(pinPreferredLanguages(declared));
  return options;
}

LanguageOptionSelection selectedLanguageOption(const QList<TranscribeLanguageOption>& options,
                                               const QString& storedLanguage) {
  const QString trimmed = core::text::trimmedWhitespaceAndNewlines(storedLanguage);
  if (trimmed.isEmpty()) return {automaticLanguageOption(), std::nullopt};
  // Codes are tried over the whole list before names, so a matching code wins even if an earlier
  // option has that text as its name.
  for (const auto& option : options) {
    if (option.code == trimmed) return {option, std::nullopt};
  }
  for (const auto& option : options) {
    if (option.name == trimmed) return {option, option.code};
  }
  return {automaticLanguageOption(), QString()};
}

bool isActiveInstallJob(const std::optional<core::JobResponse>& job) {
  if (!job) return false;
  return job->status == core::JobStatus::queued || job->status == core::JobStatus::processing ||
         job->status == core::JobStatus::paused;
}

// Both conditions must hold: a status that points to a missing runtime, and an entry whose runtime
// management supports installing it in the app. A model that merely is not downloaded gets no
// offer.
bool canInstallRuntime(const std::optional<core::ModelLibraryEntry>& entry,
                       core::ModelStatus effectiveStatus) {
  if (!entry) return false;
  if (effectiveStatus != core::ModelStatus::dependencyMissing &&
      effectiveStatus != core::ModelStatus::notInstalled)
    return false;
  return entry->runtimeManagement && entry->runtimeManagement->supportsInAppRuntimeInstall();
}

QString modelStatusTextKey(core::ModelStatus effectiveStatus, bool hasActiveInstallJob) {
  // A running install hides the status beneath it, whatever that is.
  if (hasActiveInstallJob) return QStringLiteral("model_library.status.installing_runtime");
  switch (effectiveStatus) {
    case core::ModelStatus::available:
      return QStringLiteral("status.model.available");
    case core::ModelStatus::dependencyMissing:
      return QStringLiteral("status.model.dependency_missing");
    case core::ModelStatus::notDownloaded:
      return QStringLiteral("status.model.not_downloaded");
    case core::ModelStatus::notInstalled:
      break;
  }
  return QStringLiteral("status.model.not_installed");
}

std::optional<QString> selectedVariantLabel(const std::optional<core::ModelLibraryEntry>& entry,
                                            const std::optional<QString>& selectedVariantRef) {
  if (!entry) return std::nullopt;
  // Only the presence of a reference is tested, so a selected one wins even when no variant of the
  // entry matches it.
  const std::optional<QString> reference =
      selectedVariantRef ? selectedVariantRef
                         : (entry->activeVariant ? entry->activeVariant : entry->modelRef);
  if (!reference) return std::nullopt;
  for (const auto& variant : entry->variants) {
    if (variant.modelRef == *reference) return localizedString(variant.displayName);
  }
  return localizedString(*reference);
}

std::optional<QString> editSuggestionAnalysisHelpKey(const ReviewActionInputs& inputs) {
  return firstHelpKey(inputs, "transcribe.suggestion.help.", "already_analyzing");
}

std::optional<QString> silenceDetectionHelpKey(const ReviewActionInputs& inputs) {
  return firstHelpKey(inputs, "transcribe.silence.help.", "already_running");
}

}  // namespace ondara::app
