/*
 * Turns the clone screen's raw values (an input mode, a duration, a language text, a list of
 * levels) into text keys, labels, menu options and bar rectangles. Nothing here keeps state:
 * callers pass in the display state, and the shared language catalogue and text table are only
 * read. A sample is first picked by mode, and its duration then runs through one range test that
 * decides both save readiness and the guidance tone. The language functions trim their input and
 * treat blank and automatic alike before any lookup. The level bars are built in two steps, first
 * the values and then their geometry.
 */
#include "app/voice_clone/logic/voice_clone_rules.hpp"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/voice_language.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;

// A middle dot between spaces, shared by the finished sample's status and the running time so both
// read alike.
const QString kStatusSeparator = QStringLiteral(" \u00B7 ");

}  // namespace

// These texts also end up in the object names of the mode picker's segments, such as
// "mode:upload", so changing one changes how that segment is found.
QString rawValue(VoiceCloneInputMode mode) {
  switch (mode) {
    case VoiceCloneInputMode::upload:
      return QStringLiteral("upload");
    case VoiceCloneInputMode::record:
      return QStringLiteral("record");
    case VoiceCloneInputMode::systemAudio:
      return QStringLiteral("systemAudio");
  }
  return {};
}

// Each mode reads only its own fields of the state, so a finished recording never stands in for a
// missing upload, and switching modes loses nothing.
VoiceCloneSample voiceCloneSample(const core::SidecarDisplayState& state, VoiceCloneInputMode mode,
                                  std::optional<double> uploadedDuration) {
  switch (mode) {
    case VoiceCloneInputMode::upload:
      return {state.voiceCloneUploadedAudioURL, state.voiceCloneUploadedReferenceText,
              uploadedDuration};
    case VoiceCloneInputMode::record:
      return {state.voiceCloneReferenceAudioURL, state.voiceCloneRecordedReferenceText,
              state.voiceCloneLastRecordingDuration};
    case VoiceCloneInputMode::systemAudio:
      return {state.voiceCloneSystemAudioURL, state.voiceCloneSystemAudioReferenceText,
              state.voiceCloneLastSystemAudioDuration};
  }
  // Reached only by a value outside the enum. The empty sample has no audio, so it can never be
  // saved.
  return {};
}

// A missing duration fails, and so does NaN, because both comparisons are then false. The
// unrounded value is tested: 4.96 fails although it is displayed as "5.0s".
bool isApprovedReferenceDuration(std::optional<double> seconds) {
  return seconds && *seconds >= 5.0 && *seconds <= 20.0;
}

// An upload whose duration has not been measured yet counts as not approved, so saving stays
// closed until the measurement arrives.
bool canSaveVoiceClone(const VoiceCloneSample& sample, const QString& nameDraft, bool isSaving,
                       bool isRecording) {
  return sample.audioURL && !core::text::isBlank(sample.referenceText) &&
         !core::text::isBlank(nameDraft) && isApprovedReferenceDuration(sample.duration) &&
         !isSaving && !isRecording;
}

// The mode's place in the key varies: a recording of 3.2 seconds gives
// "voice_clone.guidance.too_short_record", a missing one gives
// "voice_clone.guidance.record_no_audio", and a good length names no mode. System audio is
// "system" here, not the "systemAudio" of rawValue.
QString voiceCloneGuidanceKey(VoiceCloneInputMode mode, std::optional<double> seconds) {
  const QString suffix = mode == VoiceCloneInputMode::upload   ? QStringLiteral("upload")
                         : mode == VoiceCloneInputMode::record ? QStringLiteral("record")
                                                               : QStringLiteral("system");
  const QString base = QStringLiteral("voice_clone.guidance.");
  if (!seconds) return base + suffix + QStringLiteral("_no_audio");
  // These limits repeat those of isApprovedReferenceDuration and must change together with them,
  // or the advice would contradict the tone and the save test.
  if (*seconds < 5.0) return base + QStringLiteral("too_short_") + suffix;
  if (*seconds > 20.0) return base + QStringLiteral("too_long_") + suffix;
  return base + QStringLiteral("in_range");
}

// Having no sample yet is a normal starting point, so it gets the quiet tone instead of the
// warning.
VoiceCloneGuidanceTone voiceCloneGuidanceTone(std::optional<double> seconds) {
  if (!seconds) return VoiceCloneGuidanceTone::secondary;
  return isApprovedReferenceDuration(seconds) ? VoiceCloneGuidanceTone::accent
                                              : VoiceCloneGuidanceTone::warning;
}

// NaN and infinite values also become 0, so the labels built on this never show "nan", "inf" or a
// minus sign.
QString voiceCloneSeconds(double seconds) {
  const double shown = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
  // One decimal and an "s" in every interface language.
  return QString::asprintf("%.1fs", shown);
}

QString voiceCloneStatusLine(const QString& readyText, std::optional<double> seconds) {
  // Only a missing duration drops the number; a duration of 0 still shows as "0.0s".
  if (!seconds) return readyText;
  return readyText + kStatusSeparator + voiceCloneSeconds(*seconds);
}

QString voiceCloneElapsedLabel(const QString& stopText, const std::optional<QDateTime>& startedAt,
                               const QDateTime& now) {
  // 3240 milliseconds become 3.24 and show as "3.2s". If the clock is set back during a recording
  // the difference turns negative, and voiceCloneSeconds then shows 0.
  const double elapsed = startedAt ? static_cast<double>(startedAt->msecsTo(now)) / 1000.0 : 0.0;
  return stopText + kStatusSeparator + voiceCloneSeconds(elapsed);
}

QList<core::VoiceAsset> recentClonedVoices(const QList<core::VoiceAsset>& voices) {
  QList<core::VoiceAsset> cloned;
  for (const core::VoiceAsset& voice : voices) {
    if (voice.sourceType() == core::VoiceSourceType::cloned) cloned.append(voice);
  }
  // The creation times are compared as text, which matches time order only while they share one
  // sortable format. A missing time counts as the empty text, the smallest, and the stable sort
  // keeps the given order among equals.
  std::stable_sort(cloned.begin(), cloned.end(),
                   [](const core::VoiceAsset& a, const core::VoiceAsset& b) {
                     return a.createdAt().value_or(QString()) > b.createdAt().value_or(QString());
                   });
  // The size test has to come first, since begin() + 5 would lie past the end of a shorter list.
  if (cloned.size() > 5) cloned.erase(cloned.begin() + 5, cloned.end());
  return cloned;
}

std::optional<core::VoiceAsset> duplicateVoiceName(const QString& nameDraft,
                                                   const QList<core::VoiceAsset>& voices,
                                                   const QString& localeIdentifier) {
  const QLocale locale(localeIdentifier);
  // Draft and voice names are lowered by the same locale, because letter pairs differ between
  // languages, as with the Turkish dotted and dotless i.
  const QString name = locale.toLower(core::text::trimmedWhitespaceAndNewlines(nameDraft));
  // Without this exit a blank draft would match a voice whose own name is blank.
  if (name.isEmpty()) return std::nullopt;
  for (const core::VoiceAsset& voice : voices) {
    if (locale.toLower(core::text::trimmedWhitespaceAndNewlines(voice.displayName())) == name) {
      return voice;
    }
  }
  return std::nullopt;
}

// Kept recordings, no pending file and a file outside the managed folder all lead to the plain
// confirmation. The URL is read only after the test that it exists.
QString voiceCloneSaveConfirmationKey(bool keepSourceRecordings,
                                      const std::optional<QUrl>& pendingURL,
                                      const QString& recordingsFolder) {
  // The same test as the deletion after the save: the file's real folder is the managed one.
  if (!keepSourceRecordings && pendingURL &&
      core::isManagedVoiceCloneRecording(*pendingURL, recordingsFolder)) {
    return QStringLiteral("voice_clone.save.confirmation_keep_recordings");
  }
  return QStringLiteral("voice_clone.save.confirmation_approved");
}

bool offersVoiceCloneTranscriptFill(const QString& cloneLanguage) {
  return core::ModelLanguageCatalog::supportsLanguage(
      cloneLanguage, QStringLiteral("qwen3-asr"), core::ModelLanguageCatalog::qwen3ASRLanguages());
}

// Only a match with a catalogue display name returns false; a language that just the language
// table knows still needs preparation.
bool cloneLanguageNeedsPreparation(const QString& cloneLanguage) {
  const QString language = core::text::trimmedWhitespaceAndNewlines(cloneLanguage);
  if (language.isEmpty() || LanguageMetadata::normalizedKey(language) == QLatin1String("auto")) {
    return true;
  }
  for (const OmniVoiceLanguageOption& option : OmniVoiceLanguages::shared().catalog()) {
    if (LanguageMetadata::matches(language, option.displayName)) return false;
  }
  return true;
}

CloneLanguageOption currentCloneLanguage(const QString& cloneLanguage) {
  const QString trimmed = core::text::trimmedWhitespaceAndNewlines(cloneLanguage);
  QString name;
  if (trimmed.isEmpty() || LanguageMetadata::normalizedKey(trimmed) == QLatin1String("auto")) {
    name = QStringLiteral("English");
  } else {
    // The lookup is asked with hyphens and lower case, so "zh_CN" is sought as "zh-cn". The
    // fallback gets the trimmed text in its original spelling.
    QString key = trimmed;
    key.replace(QLatin1Char('_'), QLatin1Char('-'));
    const auto& lookup = OmniVoiceLanguages::shared().lookup();
    const auto it = lookup.constFind(key.toLower());
    name = it != lookup.cend() ? it->displayName : LanguageMetadata::displayName(trimmed);
  }
  // The flag comes from the resolved name, not from the input, so a code and a name that resolve
  // to the same language show the same flag.
  return {name, voiceLanguageFlag(name)};
}

QString cloneLanguageLabel(const QString& name) {
  const QString display = LanguageMetadata::displayName(name);
  const QString key = voiceLanguageLocalizationKey(display);
  // A lookup that hands back its own key means there is no translation, and the display name is
  // shown instead of a raw key.
  const QString text = localizedString(key);
  return text != key ? text : display;
}

QList<CloneLanguageOption> cloneLanguageOptions(const QString& cloneLanguage,
                                                const QList<QString>& commonLanguages) {
  QList<CloneLanguageOption> options;
  for (const QString& name : commonLanguages) {
    QString flag;
    if (LanguageMetadata::normalizedKey(name) == QLatin1String("auto")) {
      flag = shownLanguageFlag(QStringLiteral("\U0001F310"), name);
    } else {
      const QString display = LanguageMetadata::displayName(name);
      flag = omniVoiceLanguageFlag(display);
      // A white flag from the OmniVoice table gives way to the language table's flag. Testing the
      // start of the text also catches a white flag followed by further code points.
      if (flag.startsWith(QStringLiteral("\U0001F3F3"))) flag = LanguageMetadata::flag(display);
    }
    options.append({name, flag});
  }
  const CloneLanguageOption current = currentCloneLanguage(cloneLanguage);
  // Names are compared by language, not by spelling, so a current language written differently is
  // not listed twice.
  const bool listed = std::any_of(options.cbegin(), options.cend(), [&](const auto& option) {
    return LanguageMetadata::matches(option.name, current.name);
  });
  // Second, or first in an empty list.
  if (!listed) options.insert(std::min<qsizetype>(1, options.size()), current);
  return options;
}

QString cloneGenderLabelKey(const QString& gender) {
  if (gender.isEmpty()) return QStringLiteral("Select");
  return gender == QLatin1String("Female") ? QStringLiteral("voices.gender.female")
                                           : QStringLiteral("voices.gender.male");
}

bool isCloneStyleTagSelected(const QString& tags, const QString& tag) {
  return core::VoiceMetadata::parseStyleTags(tags).contains(tag);
}

// The whole text is parsed and rebuilt, so the separators between untouched tags are rewritten
// too.
QString toggledCloneStyleTags(const QString& tags, const QString& tag) {
  return toggledStyleTag(core::VoiceMetadata::parseStyleTags(tags), tag).join(QStringLiteral(", "));
}

// Returns exactly `count` values for any positive count. The order matters: levels are cleaned
// first, then mapped, and smoothed last, so the smoothing softens the edges that the quiet cut-off
// creates.
QList<double> streamingWaveformSamples(const QList<double>& levels, bool isRecording, int count) {
  if (count <= 0) return {};
  QList<double> values;
  values.reserve(count);
  const qsizetype first = std::max<qsizetype>(0, levels.size() - count);
  for (qsizetype i = first; i < levels.size(); ++i) {
    const double level = levels[i];
    // std::clamp would let NaN through, because every comparison with it is false, and it would
    // end up in the bar rectangles.
    values.append(std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0));
  }
  while (values.size() < count) values.prepend(0.0);
  if (isRecording) {
    for (double& v : values) {
      // Levels up to 0.036 rest at 0. The cut-off also keeps the base of the power below from
      // going negative, which would give NaN.
      if (v - 0.03 <= 0.006) {
        v = 0;
      } else {
        // Full height is reached at a level of 0.56. A level of 0.295 gives m = 0.5 and a value of
        // about 0.5; the exponent below 1 lifts the quieter levels.
        const double m = std::min((v - 0.03) / 0.53, 1.0);
        v = std::min(0.9 * std::pow(m, 0.85), 0.9);
      }
    }
  }
  if (values.size() >= 3) {
    // The copy keeps each step reading unsmoothed neighbours. The weights add up to 1 and the two
    // end values stay as they are: 0, 0, 1, 0, 0 becomes 0, 0.22, 0.56, 0.22, 0.
    const QList<double> raw = values;
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
      values[i] = 0.22 * raw[i - 1] + 0.56 * raw[i] + 0.22 * raw[i + 1];
    }
  }
  return values;
}

QList<LevelBar> streamingWaveformBars(const QList<double>& levels, bool isRecording, int count,
                                      double barWidth, double width, double height) {
  // Written as negations so that a NaN width or height is turned away as well.
  if (!(width > 0) || !(height > 0) || count <= 0) return {};
  if (!isRecording && levels.isEmpty()) {
    return {{QRectF(0, height / 2 - 1, width, 2), 0.08}};
  }
  const QList<double> samples = streamingWaveformSamples(levels, isRecording, count);
  const qsizetype n = samples.size();
  // With 75 bars of 2.4 on a width of 600 the step is 8, the offset 2.8 and the drawn width 2.4.
  // On a width of 225 the step is 3, and the bars narrow to 2.04 to keep gaps between them.
  const double step = n == 1 ? width : width / static_cast<double>(n);
  const double offset = std::max((step - barWidth) / 2, 0.0);
  const double drawn = std::min(barWidth, std::max(0.68 * step, 1.5));
  const double base = isRecording ? 0.34 : 0.2;
  const double fadeLength = std::clamp(0.1 * width, 28.0, 64.0);
  QList<LevelBar> bars;
  bars.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    const double x = offset + static_cast<double>(i) * step;
    // A silent bar keeps a visible height of 2 points. On a canvas 92 high a value of 0.5 gives
    // 42.32 points, and a value of 1 fills 90 % of the height.
    const double barHeight = std::max(height * (0.88 * samples[i] + 0.02), 2.0);
    const double centre = x + barWidth / 2;
    const double fade = std::min(std::clamp((centre + fadeLength) / fadeLength, 0.0, 1.0),
                                 std::clamp((width + fadeLength - centre) / fadeLength, 0.0, 1.0));
    bars.append({QRectF(x, (height - barHeight) / 2, drawn, barHeight), base * fade});
  }
  return bars;
}

}  // namespace ondara::app
