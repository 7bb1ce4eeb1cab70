#pragma once
// The rules of the voice clone screen, widget-free: the sample of each input mode, save
// readiness, the duration guidance and status lines, the recent cloned voices, the duplicate
// name test, the confirmation message choice, the details card's language, gender and style-tag
// values, and the live level bars.

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/api/voice_records.hpp"

namespace ondara::core {
struct SidecarDisplayState;
}

namespace ondara::app {

enum class VoiceCloneInputMode { upload, record, systemAudio };
QString rawValue(VoiceCloneInputMode mode);
inline constexpr VoiceCloneInputMode kVoiceCloneInputModes[] = {
    VoiceCloneInputMode::upload, VoiceCloneInputMode::record, VoiceCloneInputMode::systemAudio};

// The audio file, transcript and duration of one input mode; the upload's duration is the
// screen's own measurement.
struct VoiceCloneSample {
  std::optional<QUrl> audioURL;
  QString referenceText;
  std::optional<double> duration;
};
VoiceCloneSample voiceCloneSample(const core::SidecarDisplayState& state, VoiceCloneInputMode mode,
                                  std::optional<double> uploadedDuration);

// 5 to 20 seconds, both included.
bool isApprovedReferenceDuration(std::optional<double> seconds);
// Audio, a transcript and a name that are not blank, an approved duration, and neither a save
// nor a recording running.
bool canSaveVoiceClone(const VoiceCloneSample& sample, const QString& nameDraft, bool isSaving,
                       bool isRecording);

// The guidance text key of a duration in a mode.
QString voiceCloneGuidanceKey(VoiceCloneInputMode mode, std::optional<double> seconds);
enum class VoiceCloneGuidanceTone { secondary, accent, warning };
VoiceCloneGuidanceTone voiceCloneGuidanceTone(std::optional<double> seconds);

// "7.0s"; a duration of 0 or less shows as 0.
QString voiceCloneSeconds(double seconds);
// "<ready> · 7.0s", or the ready text alone without a duration.
QString voiceCloneStatusLine(const QString& readyText, std::optional<double> seconds);
// "<stop> · 3.2s": the time since the start (0 without one), never negative.
QString voiceCloneElapsedLabel(const QString& stopText, const std::optional<QDateTime>& startedAt,
                               const QDateTime& now);

// The cloned voices by their creation text, greatest first (stable, undated last), at most five.
QList<core::VoiceAsset> recentClonedVoices(const QList<core::VoiceAsset>& voices);
// The first voice of any kind whose trimmed name equals the trimmed draft ignoring letter case in
// the locale; none for a blank draft.
std::optional<core::VoiceAsset> duplicateVoiceName(const QString& nameDraft,
                                                   const QList<core::VoiceAsset>& voices,
                                                   const QString& localeIdentifier);
// The save confirmation's message key: the keep-recordings text exactly when the save will delete
// a managed recording of `recordingsFolder`.
QString voiceCloneSaveConfirmationKey(bool keepSourceRecordings,
                                      const std::optional<QUrl>& pendingURL,
                                      const QString& recordingsFolder);

// The transcript fill is offered for languages the recognition model declares.
bool offersVoiceCloneTranscriptFill(const QString& cloneLanguage);
// A blank, automatic or non-catalogue clone language is replaced when the screen appears.
bool cloneLanguageNeedsPreparation(const QString& cloneLanguage);

struct CloneLanguageOption {
  QString name;
  QString flag;
  bool operator==(const CloneLanguageOption&) const = default;
};
// The language the menu shows: "English" for blank or automatic, else the catalogue's or the
// table's display name; with its flag.
CloneLanguageOption currentCloneLanguage(const QString& cloneLanguage);
// The label of a language name: its localized text, else its display name.
QString cloneLanguageLabel(const QString& name);
// One option per common language; the current language second when none matches it (or alone
// when there are no common languages).
QList<CloneLanguageOption> cloneLanguageOptions(const QString& cloneLanguage,
                                                const QList<QString>& commonLanguages);
// "Select" for no gender, the female key for "Female", the male key for any other.
QString cloneGenderLabelKey(const QString& gender);
// The chip's tag is among the parsed tags.
bool isCloneStyleTagSelected(const QString& tags, const QString& tag);
// The parsed tags with the chip's tag removed or appended, joined by ", ".
QString toggledCloneStyleTags(const QString& tags, const QString& tag);

// The level bars: the newest `count` levels clamped to 0...1 and zero-padded in front; while
// recording mapped so that quiet input rests at 0; smoothed over neighbours from 3 values on.
QList<double> streamingWaveformSamples(const QList<double>& levels, bool isRecording, int count);
struct LevelBar {
  QRectF rect;
  double opacity = 0;  // of the tint
};
// The bars of a canvas; the 2-point flat line at 8 % when not recording and no level came yet.
QList<LevelBar> streamingWaveformBars(const QList<double>& levels, bool isRecording, int count,
                                      double barWidth, double width, double height);

}  // namespace ondara::app
