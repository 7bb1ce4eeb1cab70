/*
 * Reads three silence settings from the user defaults; each one falls back on its own to the
 * default in the struct when its key gives nothing usable.
 */
#include "app/transcribe/logic/transcribe_workspace_state.hpp"

#include "core/settings/settings.hpp"

namespace ondara::app {

TranscriptSilenceSettings readTranscriptSilenceSettings(const core::UserDefaults& defaults) {
  namespace keys = core::OndaraSettingKeys;
  TranscriptSilenceSettings settings;
  bool ok = false;
  const double threshold =
      defaults.value(QString::fromLatin1(keys::transcriptSilenceThresholdDB)).toDouble(&ok);
  if (ok) settings.thresholdDB = threshold;
  const QString minimum = QString::fromLatin1(keys::transcriptSilenceMinimumDurationMilliseconds);
  if (defaults.value(minimum).isValid())
    settings.minimumDurationMilliseconds = defaults.integerValue(minimum);
  const QString padding = QString::fromLatin1(keys::transcriptSilencePaddingMilliseconds);
  if (defaults.value(padding).isValid())
    settings.paddingMilliseconds = defaults.integerValue(padding);
  return settings;
}

}  // namespace ondara::app
