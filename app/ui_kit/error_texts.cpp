#include "app/ui_kit/error_texts.hpp"

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

std::optional<QString> sidecarErrorText(const std::optional<QString>& code, const QString& field,
                                        const std::optional<QString>& fallback) {
  if (code) {
    const QString trimmed = code->trimmed();
    if (!trimmed.isEmpty()) {
      const QString key = QStringLiteral("errors.sidecar.") + trimmed + QLatin1Char('.') + field;
      const QString text = localizedString(key);
      if (text != key) return text;
    }
  }
  if (!fallback) return std::nullopt;
  const QString trimmed = fallback->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return localizedString(trimmed);
}

namespace {

const QString kSubmissionUnknown = QStringLiteral("speech_job_submission_unknown");

// A failed script item whose submission may have reached the engine and can still be confirmed.
bool submissionNeedsConfirmation(const core::SpeechGenerationQueueItem& item) {
  return item.status == core::SpeechGenerationQueueStatus::failed &&
         item.displayMode == core::SpeechGenerationQueueDisplayMode::scriptBlocks &&
         item.errorCode == kSubmissionUnknown && !item.jobID &&
         item.pendingScriptSubmission.has_value();
}

}  // namespace

std::optional<QString> presentedSpeechErrorCode(const core::SidecarDisplayState& state) {
  if (state.errorCode != kSubmissionUnknown) return state.errorCode;
  for (const auto& item : state.speechGenerationQueue) {
    if (submissionNeedsConfirmation(item) && item.errorMessage == state.errorMessage) {
      return QStringLiteral("speech_script_submission_recoverable");
    }
  }
  return state.errorCode;
}

}  // namespace ondara::app
