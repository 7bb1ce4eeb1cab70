#include "app/ui_kit/error_texts.hpp"

#include "app/ui_kit/text_lookup.hpp"
#include "core/api/errors.hpp"

namespace ondara::app {

std::optional<QString> trimmedNonEmpty(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
  return text ? trimmedNonEmpty(*text) : std::nullopt;
}

std::optional<QString> sidecarErrorText(const std::optional<QString>& code, const QString& field,
                                        const std::optional<QString>& fallback) {
  if (code) {
    if (const auto trimmed = trimmedNonEmpty(*code)) {
      const QString key = QStringLiteral("errors.sidecar.") + *trimmed + QLatin1Char('.') + field;
      const QString text = localizedString(key);
      if (text != key) return text;
    }
  }
  if (!fallback) return std::nullopt;
  const auto trimmed = trimmedNonEmpty(*fallback);
  if (!trimmed) return std::nullopt;
  return localizedString(*trimmed);
}

std::optional<QString> presentedSpeechErrorCode(const core::SidecarDisplayState& state) {
  if (state.errorCode != QStringLiteral("speech_job_submission_unknown")) return state.errorCode;
  for (const auto& item : state.speechGenerationQueue) {
    if (item.submissionNeedsConfirmation() && item.errorMessage == state.errorMessage) {
      return QStringLiteral("speech_script_submission_recoverable");
    }
  }
  return state.errorCode;
}

QString userFacingMessage(const std::exception& error) {
  if (const auto* sidecar = dynamic_cast<const core::SidecarUserError*>(&error)) {
    return sidecar->message;
  }
  return QString::fromUtf8(error.what());
}

}  // namespace ondara::app
