#pragma once
// The speech workspace screen's pure rules: mode, composer sizing and sync, instructions kind,
// inline tags and presets, the processed preview, the generation card's derived values and the
// segments sheet's identity. No widgets; the screen feeds them the display state.

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/workspace_actions.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// The system font at a pixel size; the screen's text sizes are pixels.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// -- Mode --
SpeechMode effectiveSpeechMode(const std::optional<SpeechMode>& override, bool multiBlockMode);

// The live card's elapsed time from `startedAt` to `now`: "00:00" without a start, whole seconds
// (none below 0) as "%02d:%02d" under an hour, else "%d:%02d:%02d".
QString generationElapsedText(const std::optional<QDateTime>& startedAt, const QDateTime& now);

// -- Composer --
// The least composer panel height (what the formula gives on a short screen) and the editor
// area's least height with the instructions shown.
inline constexpr double kLeastComposerPanelHeight = 180;
inline constexpr double kLeastComposerEditorHeight = 112;
// The composer panel's height for a screen of `screenHeight`, the composer text height and,
// when the instructions composer shows, the instructions panel height.
double composerPanelHeight(double screenHeight, double textHeight,
                           std::optional<double> instructionsHeight);
// The editor area's height inside a panel of `panelHeight` (at least 112 with instructions).
double composerEditorHeight(double panelHeight, std::optional<double> instructionsHeight);
// The composer panel's and its editor area's heights while the instructions' room is open by
// `instructionsRoom` (0 closed, 1 open): each moves from the closed panel's to the open one's.
std::pair<double, double> composerHeights(double screenHeight, double textHeight,
                                          std::optional<double> instructionsHeight,
                                          double instructionsRoom);
// The height of `text` laid out in `font` at `width` as the text editor lays it out: broken at
// word boundaries, and anywhere in a word longer than the line, each line with its leading.
double editorWrappedTextHeight(const QString& text, const QFont& font, double width);
// The composer text's measured height for a workspace width (15 pt system font, at least one
// line), plus 90 × `previewExpansion`: 0 with the processed preview closed, 1 expanded, between
// while it opens or closes.
double composerTextHeight(const QString& text, double workspaceWidth, double previewExpansion);
// Whether the view model's new input text replaces the composer's own copy.
bool composerAdoptsInputText(const QString& newText, const QString& composerText, bool isEditing,
                             const core::SidecarDisplayState& state);
// Whether generate (button and shortcut) is enabled for the composer's text.
bool canGenerateComposerText(const QString& composerText, const core::SidecarDisplayState& state,
                             bool selectedModelAvailable);
// Whether the engine takes work: running or connected.
bool engineIsUsable(core::SidecarPhase phase);
// User-perceived characters (grapheme clusters).
qsizetype perceivedCharacterCount(const QString& text);

// -- Instructions and inline tags --
enum class SpeechInstructionsComposerKind {
  instructions,
  omnivoiceTags,
  voxcpmInstructionsAndTags,
  none
};

SpeechInstructionsComposerKind speechInstructionsComposerKind(
    const QString& selectedModelID, bool selectedModelSupportsInstructions,
    const QString& instructions);
bool acceptsSpeechInstructions(const QString& selectedModelID,
                               bool selectedModelSupportsInstructions);
const QList<QString>& omnivoiceInlineTags();
const QList<QString>& voxcpmInlineTags();
const QList<QString>& speechInstructionsPresetKeys();

// The instructions after applying a preset text, or absent when nothing changes.
std::optional<QString> instructionsWithPreset(const QString& instructions, const QString& preset,
                                              bool selectedModelSupportsInstructions);

struct InlineTagInsertion {
  QString text;
  TextRange selection;
};
// `tag` in place of the (clamped) selection, with a space added on a side that needs one.
InlineTagInsertion insertInlineTag(const QString& text, TextRange selection, const QString& tag);

// The wrapped tag palette's estimated height for a workspace width.
double inlineTagsFlowHeight(const QList<QString>& tags, double workspaceWidth);
double speechInstructionsPanelHeight(const QString& selectedModelID, double workspaceWidth);

// -- Processed preview --
std::optional<QString> processedPreviewText(const core::SidecarDisplayState& state,
                                            const QString& composerText);

// -- Generation card --
// The newest running item that is no script-block preview, or none.
std::optional<core::SpeechGenerationQueueItem> activeStandardQueueItem(
    const QList<core::SpeechGenerationQueueItem>& queue);

struct GenerationCardFacts {
  std::optional<core::SpeechGenerationQueueItem> activeItem;
  std::optional<core::SpeechSegmentResult> progressSegments;
  bool showsSegmentProgress = false;
  double currentJobProgress = 0;
  qint64 expectedSegmentCount = 0;
  std::optional<double> singleGenerationProgress;
};
GenerationCardFacts generationCardFacts(const core::SidecarDisplayState& state,
                                        std::optional<double> displayProgress);

// Whether the live face shows. `segmentsAreScriptBlocks` tells script results apart.
bool isShowingGenerationProgress(
    const core::SidecarDisplayState& state, const GenerationCardFacts& facts,
    const std::optional<QString>& generatingScriptBlockID,
    const std::function<bool(const std::optional<core::SpeechSegmentResult>&)>&
        segmentsAreScriptBlocks);

// The result card's title, and whether it warns (failed segments).
struct ResultCardTitle {
  QString title;
  bool warns = false;
  qint64 failedCount = 0;
};
ResultCardTitle resultCardTitle(const std::optional<core::SpeechSegmentResult>& segments);

// The segments result behind the shown generation: the last segments, else the history entry of
// the same request, artifact id or artifact path.
std::optional<core::SpeechSegmentResult> displayedSpeechSegments(
    const core::SidecarDisplayState& state,
    const std::optional<core::SpeechResult>& completedSpeechForCard);

// -- Playback buttons --
// Whether `current` (the view model's lastSpeech) is the generation `speech`: same artifact id,
// else same artifact path, else same audio URL; a mismatch of ids still compares the rest.
bool isSameSpeechGeneration(const std::optional<core::SpeechResult>& current,
                            const core::SpeechResult& speech);

// -- Segments sheet --
// "jobID|requestID|id,id,…" of the shown result, empty without one.
QString segmentsSheetSignature(const std::optional<core::SpeechSegmentResult>& result);

}  // namespace ondara::app
