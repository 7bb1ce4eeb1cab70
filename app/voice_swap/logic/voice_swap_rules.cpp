/*
 * Holds the decisions behind the voice conversion screen: progress smoothing, which button, hint
 * and shortcut to offer, and the texts for results, history, source and target. For progress,
 * conversionProgressStageSpan turns the source's length into a span, which goes to
 * updateConversionProgressSmoothing with a report and to displayedConversionProgress for the value
 * at a given time; the caller owns the state passed between them. canStartConversion underlies the
 * button and action line rules, so a condition added there also needs a matching text in
 * conversionHintText.
 */
#include "app/voice_swap/logic/voice_swap_rules.hpp"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "app/speech_inspector/model_card_labels.hpp"
#include "app/transcribe/logic/transcription_progress.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/support/internet_date.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;

// Negative when the second time lies before the first; updateConversionProgressSmoothing raises
// that to 0, so a clock set back does not lower its estimate.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
  return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

std::optional<ModelStatus> statusForShortcut(const VoiceSwapReadiness& readiness) {
  if (readiness.selectedVariant) return readiness.selectedVariant->status;
  if (readiness.model) return readiness.model->status;
  return std::nullopt;
}

}  // namespace

// Brings a report into 0 to 100. A missing, NaN, infinite or negative one becomes 0, which
// updateConversionProgressSmoothing takes as a restart; even positive infinity gives 0, not 100.
double clampedConversionProgress(std::optional<double> progress) {
  if (!progress || !std::isfinite(*progress) || *progress <= 0) return 0;
  return std::min(100.0, *progress);
}

// Shares 90 points among stages of 30 seconds of audio, a begun stage counting whole. A 30 s
// source gives one stage of 90, 31 s two of 45; an unknown or unusable length counts as 90 s and
// gives three of 30.
double conversionProgressStageSpan(std::optional<double> sourceDurationSeconds) {
  double duration = 90;
  if (sourceDurationSeconds && std::isfinite(*sourceDurationSeconds) &&
      *sourceDurationSeconds > 0) {
    duration = *sourceDurationSeconds;
  }
  const double stages = std::max(1.0, std::ceil(duration / 30.0));
  return 90.0 / stages;
}

// Percent per second: 82% of a stage in 18 seconds, so a span of 30 gives 24.6 / 18, about 1.37.
// The minimum of 0.25 takes over for spans below about 5.5, such as the 4.5 of a ten-minute
// source.
double conversionProgressRate(double span) { return std::max(0.25, span * 0.82 / 18.0); }

// Gives the point 82% into the stage that x lies in, counting stages from 8. With span 30, x = 40
// is in stage k = 1, and 30 * 1.82 + 8 = 62.6. The span divides, so it must be above 0.
double conversionProgressStageFloor(double x, double span) {
  x = clampedConversionProgress(x);
  if (x < 8 || x >= 98) return x;
  const double k = std::max(0.0, std::floor((x - 8) / span));
  // For x between 97.5 and 98 the cap gives less than x, which is why the caller takes the larger
  // of the two.
  return std::min(97.5, std::max(x, span * (k + 0.82) + 8));
}

void resetConversionProgressSmoothing(ProgressSmoothingState& state, std::optional<double> progress,
                                      const QDateTime& now) {
  beginProgressSmoothing(state, now, clampedConversionProgress(progress));
}

// A missing or zero report starts the smoothing over, while one that is lower than the last but
// above zero is ignored. A report of 40 at span 30, once taken, sets the anchor to 40 and the
// target to 62.6.
void updateConversionProgressSmoothing(ProgressSmoothingState& state,
                                       std::optional<double> reported, const QDateTime& now,
                                       double span) {
  const double x = clampedConversionProgress(reported);
  if (x == 0) return resetConversionProgressSmoothing(state, 0.0, now);
  // A report within half a percent of the last one taken changes nothing (until 100).
  if (x < 100 && x <= state.lastObservedRealProgress + 0.5) return;
  // Measured from the old anchor, so it must come before the anchor's date is replaced below.
  const double elapsed = std::max(0.0, secondsBetween(state.anchorDate, now));
  if (x >= 10) {
    state.anchorValue = x;
  } else {
    // Below 10 the anchor moves to where the estimate has got to, since the report may lie behind
    // it. From anchor 0 and target 32.6 at span 30, 6 seconds give 8.2. The climb stops at the
    // target, and the old anchor is the lower limit.
    const double shown = std::min(
        99.0, std::max(state.anchorValue,
                       std::min(state.targetValue,
                                state.anchorValue + conversionProgressRate(span) * elapsed)));
    state.anchorValue = shown;
  }
  state.anchorDate = now;
  state.targetValue = std::max(x, conversionProgressStageFloor(x, span));
  state.lastObservedRealProgress = x;
}

// Pass the same span as to updateConversionProgressSmoothing, so that both work with the same
// rate.
double displayedConversionProgress(const ProgressSmoothingState& state,
                                   std::optional<double> realProgress, const QDateTime& at,
                                   double span) {
  return state.displayedProgress(clampedConversionProgress(realProgress), at,
                                 conversionProgressRate(span));
}

bool canStartConversion(const VoiceSwapReadiness& readiness) {
  return readiness.hasSource && readiness.hasTarget && readiness.targetHasReferenceFile &&
         readiness.isReady && !readiness.isConverting;
}

// canStartConversion is false during a conversion, so the second test is what keeps the button
// enabled then.
bool convertButtonEnabled(const VoiceSwapReadiness& readiness) {
  return canStartConversion(readiness) || readiness.isConverting;
}

// A running runtime install outranks the hint. There is no line once a conversion can start or is
// under way.
VoiceSwapActionLine voiceSwapActionLine(const VoiceSwapReadiness& readiness) {
  if (readiness.runtimeInstallActive) return VoiceSwapActionLine::installingBadge;
  if (!canStartConversion(readiness) && !readiness.isConverting) return VoiceSwapActionLine::hint;
  return VoiceSwapActionLine::none;
}

// The order matters. With source and target chosen and isReady true, only the target's reference
// file can still hold back a conversion that is not yet running, hence the second text. The last
// text may read selectedVariant because an absent one has already returned.
QString conversionHintText(const VoiceSwapReadiness& readiness, const QString& localeIdentifier) {
  if (!readiness.hasSource || !readiness.hasTarget) {
    return localizedString(QStringLiteral("voice_swap.hint.select_source_and_target"));
  }
  if (readiness.isReady)
    return localizedString(QStringLiteral("voice_swap.hint.need_managed_voice"));
  if (readiness.selectedVariant &&
      (readiness.selectedVariant->status == ModelStatus::dependencyMissing ||
       readiness.selectedVariant->status == ModelStatus::notInstalled)) {
    return localizedString(QStringLiteral("alert.missing_runtime.voice_swap.message"));
  }
  if (!readiness.selectedVariant) {
    return localizedString(QStringLiteral("voice_swap.hint.chatterbox_unavailable"));
  }
  Q_UNUSED(localeIdentifier);
  return localizedFormat(QStringLiteral("voice_swap.hint.install_variant"),
                         readiness.selectedVariant->displayName);
}

// Readiness must be what is lacking: a missing reference file alone does not bring up the
// shortcut.
bool showsModelLibraryShortcut(const VoiceSwapReadiness& readiness) {
  return readiness.hasSource && readiness.hasTarget && !readiness.isReady &&
         !readiness.isConverting && !readiness.runtimeInstallActive;
}

// An unknown status counts as not installed. A missing download is named first, whatever the
// runtime; the runtime title needs a model that supports installing it in the app, so with neither
// model nor variant the enable title results.
QString modelLibraryShortcutTitleKey(const VoiceSwapReadiness& readiness) {
  const ModelStatus status = statusForShortcut(readiness).value_or(ModelStatus::notInstalled);
  if (status == ModelStatus::notDownloaded)
    return QStringLiteral("voice_swap.shortcut.install_model");
  const bool installable = readiness.model && readiness.model->runtimeManagement &&
                           readiness.model->runtimeManagement->supportsInAppRuntimeInstall();
  if (installable &&
      (status == ModelStatus::dependencyMissing || status == ModelStatus::notInstalled)) {
    return QStringLiteral("model_library.action.install_runtime");
  }
  return QStringLiteral("voice_swap.shortcut.enable_model");
}

std::optional<ModelStatus> voiceSwapModelRowStatus(
    const std::optional<core::TTSModelOption>& model,
    const std::optional<core::ModelVariant>& selectedVariant) {
  if (selectedVariant) return selectedVariant->status;
  if (model) return model->status;
  return std::nullopt;
}

QString modelStatusKey(std::optional<ModelStatus> status) {
  return modelStatusTextKey(status.value_or(ModelStatus::notInstalled));
}

// A remembered reference that the model does not list gives no variant. The preferred one is used
// only when nothing is remembered.
std::optional<core::ModelVariant> selectedConversionVariant(
    const std::optional<core::TTSModelOption>& model, const std::optional<QString>& rememberedRef) {
  if (!model) return std::nullopt;
  if (rememberedRef) {
    for (const core::ModelVariant& variant : model->variants) {
      if (variant.modelRef == *rememberedRef) return variant;
    }
    return std::nullopt;
  }
  return core::preferredVariant(*model);
}

std::optional<QString> voiceSwapResultCaption(const core::VoiceSwapResult& result,
                                              const QList<core::VoiceAsset>& voices) {
  // A known duration decides the caption, and the target voice is then not looked up.
  if (result.artifact.durationSeconds) {
    return localizedString(QStringLiteral("voice_swap.label.generated")) + QLatin1Char(' ') +
           formatOptionalDuration(result.artifact.durationSeconds) + QLatin1Char(' ') +
           localizedString(QStringLiteral("voice_swap.label.audio"));
  }
  // Kept on purpose: names the voice the result was converted to, not the one selected now. After
  // another target is picked, the selected voice would mislabel a result made with another voice,
  // which is a wrong result.
  if (!result.targetVoiceAssetID || result.targetVoiceAssetID->isEmpty()) return std::nullopt;
  // An id that is not in the list, as after its voice was deleted, gives no caption.
  for (const core::VoiceAsset& voice : voices) {
    if (voice.id() == *result.targetVoiceAssetID) {
      return localizedString(QStringLiteral("voice_swap.label.converted_to")) + QLatin1Char(' ') +
             voice.displayName();
    }
  }
  return std::nullopt;
}

// Newest first. Instants are compared as milliseconds since the epoch, so entries with different
// offsets sort by real time. The stable sort keeps equal ones in the order they came, including
// the unreadable ones at the end.
QList<core::VoiceSwapHistoryEntry> recentVoiceSwapsInOrder(
    QList<core::VoiceSwapHistoryEntry> entries) {
  // The internet form with fractional seconds only; any other text counts as the distant past.
  static const QRegularExpression form(QStringLiteral(
      "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:\\d{2})$"));
  const auto instant = [](const core::VoiceSwapHistoryEntry& entry) -> qint64 {
    if (!entry.createdAt || !form.match(*entry.createdAt).hasMatch())
      return std::numeric_limits<qint64>::min();
    const auto parsed = core::parseInternetDateTime(*entry.createdAt);
    return parsed ? parsed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&instant](const auto& a, const auto& b) { return instant(a) > instant(b); });
  return entries;
}

QList<QString> recentVoiceSwapChips(const core::VoiceSwapHistoryEntry& entry,
                                    const QList<core::TTSModelOption>& conversionModels) {
  QList<QString> chips;
  // The id stands in for the name, so the model chip is present even when the list lacks that
  // model.
  QString model = entry.result.speechModelID;
  for (const core::TTSModelOption& option : conversionModels) {
    if (option.id == entry.result.speechModelID) {
      model = option.displayName;
      break;
    }
  }
  chips.push_back(model);
  if (entry.result.artifact.durationSeconds) {
    chips.push_back(formatOptionalDuration(entry.result.artifact.durationSeconds));
  }
  if (entry.result.transcriptLanguage && !entry.result.transcriptLanguage->isEmpty()) {
    chips.push_back(
        voiceLanguageLabel(core::LanguageMetadata::displayName(*entry.result.transcriptLanguage)));
  }
  return chips;
}

// Only an absent path falls back to the URL's; one that is present but empty is returned as it is.
QString voiceSwapHistoryPlaybackKey(const core::VoiceSwapHistoryEntry& entry) {
  // The key the history toggle plays under (an empty one plays nothing).
  if (entry.result.artifact.path) return *entry.result.artifact.path;
  return entry.result.audioURL.path();
}

// A name of nothing but spaces counts as none. Without a URL as well, the title is empty.
QString voiceSwapSourceTitle(const QString& displayName, const std::optional<QUrl>& url) {
  const QString trimmed = displayName.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  if (url) return url->fileName();
  return QString();
}

QString voiceSwapSourceDetailLine(const QUrl& url, std::optional<double> durationSeconds) {
  if (durationSeconds && std::isfinite(*durationSeconds) && *durationSeconds > 0) {
    return localizedString(QStringLiteral("voice_swap.label.duration")) + QStringLiteral(": ") +
           formatOptionalDuration(durationSeconds);
  }
  const QFileInfo info(url.toLocalFile());
  if (info.exists() && info.isFile()) return byteText(info.size());
  // With neither duration nor file, the folder's name is shown: /audio/takes/one.wav gives
  // "takes".
  return QFileInfo(info.absolutePath()).fileName();
}

QList<TargetVoiceDetailRow> targetVoiceDetailRows(const core::VoiceAsset& voice) {
  QList<TargetVoiceDetailRow> rows;
  if (voice.primaryLanguage() && !voice.primaryLanguage()->isEmpty()) {
    const QString key = QStringLiteral("voices.language.") + voice.primaryLanguage()->toLower();
    // A text equal to its key means that no translation was found, and the stored language is
    // shown instead.
    const QString text = localizedString(key);
    rows.push_back({QStringLiteral("voice_swap.field.language"),
                    text == key ? *voice.primaryLanguage() : text});
  }
  if (voice.gender() && !voice.gender()->isEmpty()) {
    rows.push_back({QStringLiteral("voice_swap.field.gender"), voiceGenderLabel(*voice.gender())});
  }
  // The source is the stored kind's raw name with a capital, in every language.
  QString source = core::rawText(voice.sourceType());
  // An empty name has no first character to replace; its row is still added.
  if (!source.isEmpty()) source[0] = source[0].toUpper();
  rows.push_back({QStringLiteral("voice_swap.field.source"), source});
  return rows;
}

QList<QString> targetVoiceTagChips(const core::VoiceAsset& voice) {
  QList<QString> chips;
  for (const QString& tag : core::VoiceMetadata::effectiveStyleTags(voice)) {
    // The tag "Soft Spoken" looks up voices.tag.soft_spoken and, if that has no text, appears as
    // SOFT SPOKEN.
    QString key = QStringLiteral("voices.tag.") + tag.toLower();
    key.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString text = localizedString(key);
    chips.push_back((text == key ? tag : text).toUpper());
  }
  return chips;
}

}  // namespace ondara::app
