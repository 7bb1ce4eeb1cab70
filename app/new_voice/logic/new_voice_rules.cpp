/*
 * Decides, without any state, when the error banner shows, which two lines it carries and how long
 * a notice stays.
 */
#include "app/new_voice/logic/new_voice_rules.hpp"

#include <algorithm>
#include <cmath>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

QString bannerLine(const std::optional<QString>& code, const QString& field,
                   const QString& genericKey) {
  return sidecarErrorText(code, field, genericKey).value_or(localizedString(genericKey));
}

}  // namespace

bool showsNewVoiceErrorBanner(const std::optional<QString>& presentationID,
                              const std::optional<QString>& dismissedID,
                              const std::optional<QString>& message) {
  // Closing one presentation does not hide the next, whose id differs from the dismissed one. With
  // nothing dismissed, the empty optional differs from any id.
  return presentationID && dismissedID != presentationID && message;
}

NewVoiceErrorBannerTexts newVoiceErrorBannerTexts(const std::optional<QString>& code) {
  return {bannerLine(code, QStringLiteral("message"), QStringLiteral("voices.new_voice.error.failed")),
          bannerLine(code, QStringLiteral("suggestion"),
                     QStringLiteral("voices.new_voice.error.retry"))};
}

std::chrono::milliseconds newVoiceNoticeDuration(double seconds) {
  // Checked before the conversion: a huge or undefined value must not overflow it.
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(0);
  // The cap keeps the product within the integer range: 2.5 gives 2500 ms, and 1e300 gives
  // 86,400,000 ms.
  const double capped = std::min(seconds, 86'400.0);
  return std::chrono::milliseconds(static_cast<qint64>(std::llround(capped * 1000.0)));
}

}  // namespace ondara::app
