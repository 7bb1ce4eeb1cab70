/*
 * Builds the overlay's title key and subtitle from plain values and callbacks, with one switch
 * case per entry context. A counting callback is called only in the case that shows its number,
 * and an unset one counts as 0. The raw context name and the speech count travel in the header, so
 * the logging function can report them later without counting again. Two small mappings give the
 * embedded page its source filter and selection context.
 */
#include "app/voice_library/logic/voice_library_overlay_header.hpp"

#include <QStringList>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/lang/language_metadata.hpp"

namespace ondara::app {
namespace {

// The decimal count, one blank and the text of the key.
QString countText(int count, const QString& key) {
  return QString::number(count) + QLatin1Char(' ') + localizedString(key);
}

const QString kAvailable = QStringLiteral("voices.subtitle.voices_available");

}  // namespace

VoiceLibraryOverlayHeader voiceLibraryOverlayHeader(
    core::VoiceLibraryEntryContext context, const VoiceLibraryOverlayHeaderSources& sources) {
  VoiceLibraryOverlayHeader header;
  header.loggedContext = core::rawValue(context);
  switch (context) {
    case core::VoiceLibraryEntryContext::library:
      header.titleKey = QStringLiteral("voices.overlay.title");
      header.subtitle = countText(sources.voiceAssetsTotal, kAvailable);
      break;
    case core::VoiceLibraryEntryContext::speech: {
      // The accent title needs all three: no resolved language, a selected model, and that model's
      // support for managed voices. A resolved language alone brings back the general title.
      const bool accent = !sources.resolvedLanguage && sources.selectedModelDisplayName &&
                          sources.selectedModelSupportsManagedVoices;
      header.titleKey = accent ? QStringLiteral("voices.overlay.accent_library")
                               : QStringLiteral("voices.overlay.title");
      // Without a model the subtitle falls back to the size of the whole library, but the logged
      // speech count is 0: with 12 voices the text starts with "12" and the log gets 0.
      if (!sources.selectedModelDisplayName) {
        header.subtitle = countText(sources.voiceAssetsTotal, kAvailable);
        header.speechContextVoiceCount = 0;
      } else {
        // Called once and kept, because the number goes into both the header field and the
        // subtitle.
        const int count = sources.speechBrowseAllCount ? sources.speechBrowseAllCount() : 0;
        header.speechContextVoiceCount = count;
        header.subtitle = countText(count, kAvailable) + QStringLiteral(". ") +
                          localizedString(QStringLiteral("voices.overlay.speech_context")) +
                          QLatin1Char(' ') + *sources.selectedModelDisplayName;
      }
      break;
    }
    case core::VoiceLibraryEntryContext::speechRole: {
      header.titleKey = QStringLiteral("voices.overlay.choose_role");
      // Collected as a list so that a missing model or language leaves no stray separator: join
      // puts " · " only between parts that exist. The count is present in every case, so the
      // subtitle is never empty.
      QStringList parts;
      parts.push_back(countText(
          sources.speechScriptOptionsCount ? sources.speechScriptOptionsCount() : 0, kAvailable));
      if (sources.selectedModelDisplayName) parts.push_back(*sources.selectedModelDisplayName);
      // The default filter name wins over the resolved language. It is labelled directly, while
      // the resolved language first goes through its display name; one made only of blanks adds no
      // part, and " en " is looked up as "en".
      if (sources.defaultLanguageFilterName) {
        parts.push_back(voiceLanguageLabel(*sources.defaultLanguageFilterName));
      } else if (sources.resolvedLanguage && !sources.resolvedLanguage->trimmed().isEmpty()) {
        parts.push_back(voiceLanguageLabel(
            core::LanguageMetadata::displayName(sources.resolvedLanguage->trimmed())));
      }
      header.subtitle = parts.join(QStringLiteral(" · "));
      break;
    }
    case core::VoiceLibraryEntryContext::voiceSwap:
      header.titleKey = QStringLiteral("voices.overlay.target_library");
      header.subtitle = countText(sources.voiceSwapTargetCount ? sources.voiceSwapTargetCount() : 0,
                                  QStringLiteral("voices.subtitle.managed_ready_for_conversion"));
      break;
    case core::VoiceLibraryEntryContext::voiceDesign:
      header.titleKey = QStringLiteral("voices.overlay.designed_voices");
      header.subtitle = countText(sources.designedVoiceCount,
                                  QStringLiteral("voices.subtitle.voice_design_samples_available"));
      break;
  }
  return header;
}

// Only the voice design context narrows the overlay to one source; nullopt means no restriction.
std::optional<core::VoiceSourceType> overlaySourceFilter(core::VoiceLibraryEntryContext context) {
  if (context == core::VoiceLibraryEntryContext::voiceDesign)
    return core::VoiceSourceType::designed;
  return std::nullopt;
}

// The library, speech and voice design contexts all share the speech selection rules through the
// default branch, and so would an enumerator added later without a case of its own.
core::VoiceLibrarySelectionContext overlaySelectionContext(core::VoiceLibraryEntryContext context) {
  switch (context) {
    case core::VoiceLibraryEntryContext::speechRole:
      return core::VoiceLibrarySelectionContext::speechRole;
    case core::VoiceLibraryEntryContext::voiceSwap:
      return core::VoiceLibrarySelectionContext::voiceSwap;
    default:
      return core::VoiceLibrarySelectionContext::speech;
  }
}

// Logs the subtitle's length in UTF-16 units, not its text.
void logOverlaySubtitle(const VoiceLibraryOverlayHeader& header, int voiceAssetsTotal,
                        double startedAt) {
  core::RuntimeDiagnosticsLogger::Metadata metadata{
      {QStringLiteral("entry_context"), header.loggedContext},
      {QStringLiteral("subtitle_length"), QString::number(header.subtitle.size())},
      {QStringLiteral("voice_assets_total"), QString::number(voiceAssetsTotal)},
  };
  // Tests whether a count was set, not whether it is above zero: a speech header without a model
  // still logs "0", while the other contexts leave the entry out.
  if (header.speechContextVoiceCount) {
    metadata.insert(QStringLiteral("speech_context_voice_count"),
                    QString::number(*header.speechContextVoiceCount));
  }
  core::RuntimeDiagnosticsLogger::logTimedAppEvent(
      QStringLiteral("voices.library.overlay_subtitle"), startedAt, metadata,
      voiceAssetsTotal >= 50 ? 0.0 : 8.0);
}

}  // namespace ondara::app
