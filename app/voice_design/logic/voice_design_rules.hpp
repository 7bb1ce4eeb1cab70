#pragma once
// The rules of the voice design screen, widget-free: the origin models and their readiness, the
// rule that keeps the origin model able to speak the design language, the language menu, the
// sampling sliders and their reset, the script's counts, when generate, preview and save are
// allowed, the preview button, the saved designed voices and the OmniVoice attribute sections.

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "core/api/voice_records.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::core {
struct SidecarDisplayState;
struct PlaybackState;
}  // namespace ondara::core

namespace ondara::app {

inline const QString kQwen3VoiceDesignModelID = QStringLiteral("qwen3-tts-voice-design");
inline const QString kVoxCPMModelID = QStringLiteral("voxcpm");
inline const QString kOmniVoiceModelID = QStringLiteral("omnivoice");

// The model menu's items, in order.
const QList<QString>& voiceDesignOriginModels();
// The name key of an origin model; any other identifier is named like the Qwen3 model.
QString originModelNameKey(const QString& modelID);

// The first entry whose model identifier equals `modelID` exactly.
std::optional<core::ModelLibraryEntry> originModelEntry(
    const QList<core::ModelLibraryEntry>& entries, const QString& modelID);
// An entry with at least one ready variant.
bool isOriginModelReady(const std::optional<core::ModelLibraryEntry>& entry);
// The menu item's title: the model's name, with " · " and the entry's status for an entry
// without a ready variant.
QString originModelMenuItemTitle(const QString& modelID,
                                 const QList<core::ModelLibraryEntry>& entries);
// The notice key of an entry that cannot run; none for a ready entry (its name is shown).
std::optional<QString> unavailableModelNoticeKey(const core::ModelLibraryEntry& entry);
QString unavailableModelNoticeText(const core::ModelLibraryEntry& entry);
// The availability box's title and message keys.
struct AvailabilityNoticeKeys {
  QString titleKey;
  QString messageKey;
  bool operator==(const AvailabilityNoticeKeys&) const = default;
};
AvailabilityNoticeKeys availabilityNoticeKeys(const std::optional<core::ModelLibraryEntry>& entry);

// The design screen's seed: a fresh one at each preview, or the one typed in.
enum class VoiceDesignSeedMode { random, custom };
// The design screen's two text fields.
enum class VoiceDesignField { instructions, sampleText };

// What keeps the origin model able to speak the design language.
enum class OriginAlignment { none, prepareLanguage, switchToVoxCPM, switchToOmniVoice };
OriginAlignment originAlignment(const QString& language, const QString& originModelID);

// The language the menu shows (never written back).
QString displayedDesignLanguage(const QString& language, const QString& originModelID,
                                const QList<QString>& commonLanguages);
// The menu's languages; for OmniVoice the shown language second when no entry matches it (first
// when the list is empty).
QList<QString> designLanguageOptions(const QString& language, const QString& originModelID,
                                     const QList<QString>& commonLanguages);

// Steps and CFG scale for OmniVoice and VoxCPM; temperature, top-p and repetition penalty for
// any other model.
bool usesStepsAndCFG(const QString& originModelID);
enum class SamplingSlider { temperature, topP, repetitionPenalty, steps, cfgScale };
struct SamplingSliderInfo {
  SamplingSlider slider;
  QString name;
  QString titleKey;
  QString tipKey;
  double minimum;
  double maximum;
};
// The advanced section's sliders for a model, in order.
QList<SamplingSliderInfo> samplingSliders(const QString& originModelID);
// A slider position of value × 100.
int sliderPosition(double value);
double sliderValue(int position);
// The steps a slider value stores: truncated toward zero.
qint64 stepsFromSliderValue(double value);
// The values the reset sets: steps and CFG scale, or the three Qwen3 values.
struct SamplingReset {
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> temperature, topP, repetitionPenalty;
  bool operator==(const SamplingReset&) const = default;
};
SamplingReset samplingReset(const QString& originModelID);

// "Chinese", "Japanese" and "Korean" (exactly) count the script in characters.
bool countsScriptInCharacters(const QString& language);
// Words of the trimmed script, or its non-blank characters.
int scriptCount(const QString& script, const QString& language);
// The user-perceived characters of a text, blanks and line breaks included.
int editorCharacterCount(const QString& text);

// Generate: a ready model, a script, a description unless OmniVoice, nothing running.
bool canGenerateVoiceDesign(const core::SidecarDisplayState& state, bool modelReady);
// Preview: a ready model, a draft, nothing running.
bool canPreviewVoiceDesign(const core::SidecarDisplayState& state, bool modelReady);
// Save: a draft, a name, neither a save nor a generation running.
bool canSaveVoiceDesign(const core::SidecarDisplayState& state);

enum class PreviewButtonLook { play, pause, disabledPlay };
PreviewButtonLook previewButtonLook(bool isEnabled, bool previewPlaying);
enum class PreviewPress { pause, resume, fetch };
PreviewPress previewPress(bool previewLoaded, const core::PlaybackState& state);

// The designed voices by creation text, newest first (stable, undated last), at most five.
QList<core::VoiceAsset> designedVoicesForSidebar(const QList<core::VoiceAsset>& voices);

// The attribute sections shown for a model and language.
struct OmniVoiceSection {
  QString titleKey;
  QList<QString> tags;
};
bool usesChineseOmniVoiceTags(const QString& originModelID, const QString& language);
std::optional<QList<QString>> omniVoiceAccentTags(const QString& originModelID,
                                                  const QString& language);
QList<OmniVoiceSection> omniVoiceSections(const QString& originModelID, const QString& language);
// The set with the section's other tags removed and the tag toggled.
QSet<QString> toggledOmniVoiceTags(const QSet<QString>& tags, const QString& tag,
                                   const QList<QString>& section);
// The chip's label: the tag itself for Chinese tags, else its localized text when one exists.
QString omniVoiceTagLabel(const QString& tag, bool chineseTags);

}  // namespace ondara::app
