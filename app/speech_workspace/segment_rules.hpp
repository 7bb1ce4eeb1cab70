#pragma once
// The segments sheet's and the segment regeneration's pure rules: row texts, the regeneration
// draft with its model, language and voice rules, the parameter rows and the run's request.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// -- Segment rows --
QString segmentsSummaryLine(const core::SpeechSegmentResult& result);
QString segmentDisplayTitle(const core::SpeechSegmentResultItem& item, qsizetype position);
QString segmentRowSummary(const core::SpeechSegmentResultItem& item);
std::optional<QString> segmentScriptPreview(const core::SpeechSegmentResultItem& item);
QString segmentStatusText(const core::SpeechSegmentResultItem& item);
QString segmentParameterSummary(const core::SpeechSegmentResultItem& item);
// Equal after trimming and collapsing every white-space run; both absent match.
bool segmentTextsMatch(const std::optional<QString>& first, const std::optional<QString>& second);
struct SegmentDetailField {
  QString titleKey;
  QString value;
};
QList<SegmentDetailField> segmentDetailFields(const core::SpeechSegmentResultItem& item,
                                              qsizetype position);

// -- Regeneration draft --
struct SegmentRegenerationDraft {
  QString id;
  QString segmentID;
  qsizetype index = 0;
  QString text;
  QString instructions;
  QString modelID;
  QString modelRef;
  QString language;
  QString voiceID;
  QString voiceAssetID;
  double speed = 1;
  double temperature = 0;
  double topP = 0;
  double repetitionPenalty = 0;
  qint64 steps = 0;
  double cfgScale = 0;
  double pace = 0;
  double exaggeration = 0;

  bool operator==(const SegmentRegenerationDraft&) const = default;
};

// The view model's two voice tests, injected so the rules stay pure.
struct VoiceReadiness {
  std::function<bool(const core::VoiceAsset&, const core::TTSModelOption&)> isRuntimeReady;
  std::function<bool(const core::VoiceAsset&, const core::TTSModelOption&)> isVisible;
};
// The real tests of the view model's voice lists.
VoiceReadiness viewModelVoiceReadiness();

// A draft from the item's request, the rest from the display state's selection.
SegmentRegenerationDraft makeSegmentRegenerationDraft(const core::SpeechSegmentResultItem& item,
                                                      qsizetype position,
                                                      const core::SidecarDisplayState& state,
                                                      const QString& draftID);
const core::TTSModelOption* speechModelEntry(const QList<core::TTSModelOption>& models,
                                             const QString& id);
std::optional<QString> defaultModelRef(const core::TTSModelOption& entry);
bool voiceAssetMatchesRegenerationLanguage(const core::VoiceAsset& asset,
                                           const core::TTSModelOption& model,
                                           const QString& language);
QList<core::VoiceAsset> sortedByDisplayName(QList<core::VoiceAsset> assets);
void reconcileSegmentRegenerationVoice(SegmentRegenerationDraft& draft,
                                       const core::TTSModelOption& model,
                                       const QList<core::VoiceAsset>& voiceAssets,
                                       const VoiceReadiness& readiness);
void normalizeSegmentRegenerationDraft(SegmentRegenerationDraft& draft,
                                       const core::SidecarDisplayState& state,
                                       const VoiceReadiness& readiness);
void selectSegmentRegenerationModel(SegmentRegenerationDraft& draft, const QString& modelID,
                                    const core::SidecarDisplayState& state,
                                    const VoiceReadiness& readiness);
void selectSegmentRegenerationLanguage(SegmentRegenerationDraft& draft, const QString& language,
                                       const core::SidecarDisplayState& state,
                                       const VoiceReadiness& readiness);
void selectSegmentRegenerationVoice(SegmentRegenerationDraft& draft, const QString& voiceAssetID,
                                    const core::SidecarDisplayState& state);

// Menu options: (value, label).
using MenuOption = std::pair<QString, QString>;
QList<MenuOption> segmentRegenerationModelOptions(const SegmentRegenerationDraft& draft,
                                                  const core::SidecarDisplayState& state);
QList<MenuOption> segmentRegenerationLanguageOptions(const SegmentRegenerationDraft& draft,
                                                     const core::SidecarDisplayState& state);
QList<MenuOption> segmentRegenerationVoiceOptions(const SegmentRegenerationDraft& draft,
                                                  const core::SidecarDisplayState& state,
                                                  const VoiceReadiness& readiness);
// The label of the bound value's option, else the value, else the placeholder's text.
QString menuLabel(const QList<MenuOption>& options, const QString& value,
                  const QString& placeholderKey);

// -- Parameter rows --
enum class ParameterControl { slider, stepper };
struct ParameterRow {
  QString id;
  QString title;
  ParameterControl control = ParameterControl::slider;
  double minimum = 0;
  double maximum = 0;
  double step = 0.05;
  // A descriptor with min > max or a non-finite bound gives a disabled row.
  bool enabled = true;
};
// The row of a descriptor, or none for an id the draft has no field for.
std::optional<ParameterRow> segmentRegenerationParameterRow(
    const core::SpeechControlOption& control);
// The draft field of a known id as a number, and its write (steps rounded half away from zero).
std::optional<double> draftParameterValue(const SegmentRegenerationDraft& draft, const QString& id);
void setDraftParameterValue(SegmentRegenerationDraft& draft, const QString& id, double value);

// -- Run --
QString segmentRegenerationVoiceID(const SegmentRegenerationDraft& draft,
                                   const QList<core::VoiceAsset>& voiceAssets);
core::SpeechGenerationRequestSnapshot segmentRegenerationRequest(
    const SegmentRegenerationDraft& draft, const core::SidecarDisplayState& state);
core::SpeechSegmentItemRequestSnapshot regeneratedItemRequest(
    const core::SpeechGenerationRequestSnapshot& request, const core::VoiceAsset* asset,
    const core::SidecarDisplayState& state);
QString regeneratedSegmentDetailsText(const core::SpeechResult& result);

}  // namespace ondara::app

namespace ondara::app {

// Deletes the result's audio file and artifact file (each once) when it is an unkept speech
// file of the temporary audio folder; everything else stays. Failures are ignored.
void removeTemporarySpeechAudio(const core::SpeechResult& result);

}  // namespace ondara::app
