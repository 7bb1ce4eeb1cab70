/*
 * Holds the speech screen's decisions as free functions that work on the values passed in and keep
 * no changing state, so they can be called in any order and as often as needed. One group sizes
 * the composer by measuring text and tags, another handles instructions and inline tags, and a
 * third reads the sidecar's display state. There generationCardFacts picks the active queue item
 * and derives its progress, and isShowingGenerationProgress takes those facts to decide whether
 * the live display applies. An empty optional generally means there is nothing to show or change.
 */
#include "app/speech_workspace/speech_screen_rules.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/text_lookup.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

bool isTrimmedEmpty(const QString& text) { return text.trimmed().isEmpty(); }

const QString kOmniVoice = QStringLiteral("omnivoice");
const QString kVoxCPM = QStringLiteral("voxcpm");

// Returns the segments of the first entry, in list order, that both matches and has segments. A
// matching entry without segments is passed over, so a later match can still answer.
std::optional<core::SpeechSegmentResult> historySegments(
    const QList<core::SpeechHistoryEntry>& history,
    const std::function<bool(const core::SpeechHistoryEntry&)>& matches) {
  for (const auto& entry : history) {
    if (entry.speechSegments && matches(entry)) return entry.speechSegments;
  }
  return std::nullopt;
}

}  // namespace

QFont systemFont(int pixelSize, QFont::Weight weight) {
  QFont font;
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// An explicit choice wins over the mode that the number of blocks would suggest.
SpeechMode effectiveSpeechMode(const std::optional<SpeechMode>& override, bool multiBlockMode) {
  if (override) return *override;
  return multiBlockMode ? SpeechMode::script : SpeechMode::single;
}

// The panel takes a share of the screen, grows with its text and stops at the room available. On a
// screen of 900 with a short text and no instructions, the room is 598 (if the least height is not
// more) and the share 0.55 * 900 = 495, which is the result. A text 1000 high would stop at 598.
double composerPanelHeight(double screenHeight, double textHeight,
                           std::optional<double> instructionsHeight) {
  const double available = std::max(screenHeight - 302, kLeastComposerPanelHeight);
  if (instructionsHeight) {
    // With instructions open the share is larger, and the text competes together with the
    // instructions and the gap of 12. For a screen of 900, a text of 100 and instructions of 96
    // that is max(549, 208) = 549.
    const double grown = std::max(std::min(std::max(0.61 * screenHeight, 332.0), available),
                                  textHeight + *instructionsHeight + 12);
    return std::min(std::min(available, 740.0), grown);
  }
  const double grown =
      std::max(textHeight, std::min(std::max(0.55 * screenHeight, 240.0), available));
  return std::min(std::min(available, 680.0), grown);
}

double composerEditorHeight(double panelHeight, std::optional<double> instructionsHeight) {
  if (!instructionsHeight) return panelHeight;
  // Undoes the sum made for the panel: 549 less 96 and the gap of 12 leaves 441 for the editor.
  // The floor keeps the editor usable when the panel is short.
  return std::max(panelHeight - *instructionsHeight - 12, kLeastComposerEditorHeight);
}

// Returns the panel height first and the editor height second, blended between closed and open by
// instructionsRoom, where 0 is closed and 1 fully open. With 495 closed, 549 open and an editor of
// 441, a room of 0.5 gives 522 and 468. Both start from the same closed height, so the gap between
// them grows evenly during the movement.
std::pair<double, double> composerHeights(double screenHeight, double textHeight,
                                          std::optional<double> instructionsHeight,
                                          double instructionsRoom) {
  const double closed = composerPanelHeight(screenHeight, textHeight, std::nullopt);
  if (!instructionsHeight) return {closed, closed};
  const double open = composerPanelHeight(screenHeight, textHeight, instructionsHeight);
  const double editor = composerEditorHeight(open, instructionsHeight);
  return {closed + (open - closed) * instructionsRoom, closed + (editor - closed) * instructionsRoom};
}

double editorWrappedTextHeight(const QString& text, const QFont& font, double width) {
  // Wrapped as the editor wraps it: at word boundaries, and anywhere in a word too long for a line.
  QTextOption option;
  option.setWrapMode(hasWordWrapOpportunity(text) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                  : QTextOption::WrapAnywhere);
  double measured = 0;
  // split keeps empty parts, so blank lines and a newline at the end count as paragraphs. An empty
  // paragraph still yields one line from createLine and so adds its height.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width has to be set before the height is read and before the next createLine, because
      // it decides how much text the line takes up.
      line.setLineWidth(width);
      line.setLeadingIncluded(true);
      measured += line.height();
    }
    layout.endLayout();
  }
  return measured;
}

double composerTextHeight(const QString& text, double workspaceWidth, double previewExpansion) {
  const QFont font = systemFont(15);
  const double width = std::max(workspaceWidth - 62, 320.0);
  const double measured = editorWrappedTextHeight(text, font, width);
  const double height = std::ceil(std::max(measured, QFontMetricsF(font).lineSpacing())) + 40;
  return height + 90 * previewExpansion;
}

QString generationElapsedText(const std::optional<QDateTime>& startedAt, const QDateTime& now) {
  if (!startedAt) return QStringLiteral("00:00");
  // A start later than `now`, as after a clock change, counts as 0 instead of giving negative
  // digits. Part seconds are dropped, so 59.9 s still reads 00:59.
  const qint64 seconds = std::max<qint64>(0, startedAt->msecsTo(now) / 1000);
  if (seconds < 3600) {
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
  }
  // From one hour on the hours come first, without padding: 3725 s reads 1:02:05, while 125 s
  // takes the branch above and reads 02:05.
  return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Decides whether text arriving from the state may replace what is in the composer. Outside
// editing, or with an empty composer, any different text is adopted. While the user edits existing
// text, it is kept from being cleared and from being replaced as long as a generation runs or a
// queue item is unfinished.
bool composerAdoptsInputText(const QString& newText, const QString& composerText, bool isEditing,
                             const core::SidecarDisplayState& state) {
  if (newText == composerText) return false;
  if (isEditing && !composerText.isEmpty()) {
    if (newText.isEmpty()) return false;
    if (state.isGenerating || state.isGeneratingSpeechSegments) return false;
    for (const auto& item : state.speechGenerationQueue) {
      if (!core::isTerminal(item.status)) return false;
    }
  }
  return true;
}

bool engineIsUsable(core::SidecarPhase phase) {
  return phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
}

// Whitespace alone does not count as text, and either kind of running generation blocks a new one.
bool canGenerateComposerText(const QString& composerText, const core::SidecarDisplayState& state,
                             bool selectedModelAvailable) {
  return !state.isGenerating && !state.isGeneratingSpeechSegments && engineIsUsable(state.phase) &&
         !isTrimmedEmpty(composerText) && selectedModelAvailable;
}

qsizetype perceivedCharacterCount(const QString& text) { return core::text::characterCount(text); }

// The two model IDs are tested first, so their own composers win whatever the support flag says.
// For other models, instructions already written keep the field on show even without support, so
// that the user can still see and edit them.
SpeechInstructionsComposerKind speechInstructionsComposerKind(
    const QString& selectedModelID, bool selectedModelSupportsInstructions,
    const QString& instructions) {
  if (selectedModelID == kOmniVoice) return SpeechInstructionsComposerKind::omnivoiceTags;
  if (selectedModelID == kVoxCPM) return SpeechInstructionsComposerKind::voxcpmInstructionsAndTags;
  if (selectedModelSupportsInstructions || !isTrimmedEmpty(instructions)) {
    return SpeechInstructionsComposerKind::instructions;
  }
  return SpeechInstructionsComposerKind::none;
}

// Unlike the composer kind, this ignores leftover instructions: a field may be on show for a model
// that does not accept what it holds.
bool acceptsSpeechInstructions(const QString& selectedModelID,
                               bool selectedModelSupportsInstructions) {
  return selectedModelID == kOmniVoice || selectedModelID == kVoxCPM ||
         selectedModelSupportsInstructions;
}

const QList<QString>& omnivoiceInlineTags() {
  static const QList<QString> tags = {
      "[laughter]",    "[sigh]",        "[confirmation-en]",    "[question-en]", "[question-ah]",
      "[question-oh]", "[question-ei]", "[question-yi]",        "[surprise-ah]", "[surprise-oh]",
      "[surprise-wa]", "[surprise-yo]", "[dissatisfaction-hnn]"};
  return tags;
}

// The spelling differs from the omnivoice list, for example in the capital of [Question-ah], so a
// tag from one list is not interchangeable with the other. The lists also feed the height
// measurement, so adding a tag can add a row.
const QList<QString>& voxcpmInlineTags() {
  static const QList<QString> tags = {
      "[laughing]",           "[sigh]",        "[Uhm]",         "[Shh]",         "[Question-ah]",
      "[Question-ei]",        "[Question-en]", "[Question-oh]", "[Surprise-wa]", "[Surprise-yo]",
      "[Dissatisfaction-hnn]"};
  return tags;
}

const QList<QString>& speechInstructionsPresetKeys() {
  static const QList<QString> keys = {"speech.instructions.preset.slow_measured",
                                      "speech.instructions.preset.crisp_direct",
                                      "speech.instructions.preset.soft_reassuring",
                                      "speech.instructions.preset.bright_excited",
                                      "speech.instructions.preset.serious_authoritative",
                                      "speech.instructions.preset.low_breathy",
                                      "speech.instructions.preset.dramatic_expressive",
                                      "speech.instructions.preset.clear_instructional"};
  return keys;
}

// An empty optional means leave the field alone, either because the model takes no instructions or
// because the preset is already there. The check is a case-sensitive search anywhere in the text,
// so choosing a preset twice does not repeat it. Otherwise the preset goes on a new line after the
// trimmed text.
std::optional<QString> instructionsWithPreset(const QString& instructions, const QString& preset,
                                              bool selectedModelSupportsInstructions) {
  if (!selectedModelSupportsInstructions) return std::nullopt;
  const QString current = instructions.trimmed();
  if (current.isEmpty()) return preset;
  if (current.contains(preset)) return std::nullopt;
  return current + QLatin1Char('\n') + preset;
}

// Replaces the selection with the tag and adds a space on a side only where text touches it.
// Inserting [sigh] at position 5 of "helloworld" gives "hello [sigh] world".
InlineTagInsertion insertInlineTag(const QString& text, TextRange selection, const QString& tag) {
  const TextRange range = clampTextRange(selection, text.size());
  const QString before = text.left(range.location);
  const QString after = text.mid(range.location + range.length);
  const auto separated = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n'); };
  // The emptiness test must come first, as back() and front() need at least one character.
  const bool leading = !before.isEmpty() && !separated(before.back());
  const bool trailing = !after.isEmpty() && !separated(after.front());
  const QString inserted = (leading ? QStringLiteral(" ") : QString()) + tag +
                           (trailing ? QStringLiteral(" ") : QString());
  // The caret lands after everything inserted, including an added trailing space: 5 + 8 = 13 in
  // the example, just before "world". Positions count QString's UTF-16 units.
  return {before + inserted + after, TextRange{range.location + inserted.size(), 0}};
}

// Repeats the tags' line breaking with numbers alone, to know the height before any layout. With
// 220 available and tags 100, 100 and 60 wide, the first two fill 208 with their gap and the third
// opens a second row; at a row height of 30 the result is 2 * 30 + 8 = 68.
double inlineTagsFlowHeight(const QList<QString>& tags, double workspaceWidth) {
  const QFontMetricsF metrics(systemFont(12, QFont::DemiBold));
  double rowHeight = tags.isEmpty() ? 28 : 0;
  const double available = std::max(workspaceWidth - 60, 220.0);
  int lines = tags.isEmpty() ? 1 : 0;
  double lineWidth = 0;
  for (const QString& tag : tags) {
    const QSizeF size = metrics.size(Qt::TextSingleLine, tag);
    const double width = std::ceil(size.width()) + 20;
    rowHeight = std::max(rowHeight, std::ceil(size.height()) + 14);
    // The first tag always opens a row, and a tag wider than the room gets a row to itself.
    if (lines > 0 && lineWidth + 8 + width <= available) {
      lineWidth += 8 + width;
    } else {
      ++lines;
      lineWidth = width;
    }
  }
  return rowHeight * lines + 8.0 * (lines - 1);
}

// Just the tag rows depend on the width; a model without tags gets the same height at any width.
double speechInstructionsPanelHeight(const QString& selectedModelID, double workspaceWidth) {
  if (selectedModelID == kOmniVoice)
    return inlineTagsFlowHeight(omnivoiceInlineTags(), workspaceWidth);
  if (selectedModelID == kVoxCPM) {
    return inlineTagsFlowHeight(voxcpmInlineTags(), workspaceWidth) + 108 + 33;
  }
  return 96;
}

std::optional<QString> processedPreviewText(const core::SidecarDisplayState& state,
                                            const QString& composerText) {
  if (isTrimmedEmpty(composerText)) return std::nullopt;
  QString processed = state.preprocessed(composerText);
  // Text that preprocessing leaves unchanged yields no preview, since it would only repeat the
  // composer.
  if (processed == composerText) return std::nullopt;
  return processed;
}

// Finished items and those belonging to a script block are left out. Among the rest the latest
// update wins, and equal updates are settled by the later creation. The pointer refers into the
// queue, which is not changed here, and the item is copied on return.
std::optional<core::SpeechGenerationQueueItem> activeStandardQueueItem(
    const QList<core::SpeechGenerationQueueItem>& queue) {
  const core::SpeechGenerationQueueItem* best = nullptr;
  for (const auto& item : queue) {
    if (core::isTerminal(item.status) || item.request.blockID) continue;
    // Stable: a later item wins only when strictly newer.
    if (!best || item.updatedAt > best->updatedAt ||
        (item.updatedAt == best->updatedAt && item.createdAt > best->createdAt)) {
      best = &item;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

GenerationCardFacts generationCardFacts(const core::SidecarDisplayState& state,
                                        std::optional<double> displayProgress) {
  GenerationCardFacts facts;
  facts.activeItem = activeStandardQueueItem(state.speechGenerationQueue);
  const auto* item = facts.activeItem ? &*facts.activeItem : nullptr;
  // The active item's own segments come before those of the last run, which serve only when the
  // item has none.
  facts.progressSegments =
      item && item->speechSegments ? item->speechSegments : state.lastSpeechSegments;
  const qint64 itemTotal = item && item->speechSegments ? item->speechSegments->itemsTotal : 0;
  const qint64 expected = state.speechSegmentsExpectedItemCount.value_or(0);
  // A count of 1 is treated as a single generation, so segment progress needs either the segment
  // flag or more than one segment from the item or the expected count.
  facts.showsSegmentProgress = state.isGeneratingSpeechSegments || itemTotal > 1 || expected > 1;
  facts.currentJobProgress =
      item && item->progress ? *item->progress : state.speechSegmentsJobProgress.value_or(0);
  const qint64 lastTotal = state.lastSpeechSegments ? state.lastSpeechSegments->itemsTotal : 0;
  // The sources may fill in at different times, so the largest known count is taken: expected 0,
  // item 12 and last 8 give 12.
  facts.expectedSegmentCount = std::max({expected, itemTotal, lastTotal, qint64{0}});
  if (item && !facts.showsSegmentProgress) {
    const auto progress = item->progress ? item->progress : displayProgress;
    if (progress) {
      // NaN compares false with both bounds, so clamp could not bring it into range; it is tested
      // first and shown as 100. Other values are limited, so 130 also becomes 100. The live face
      // later turns this number into an integer, which NaN would not allow.
      facts.singleGenerationProgress =
          std::isnan(*progress) ? 100.0 : std::clamp(*progress, 0.0, 100.0);
    }
  }
  return facts;
}

// Expects facts made from the same state. Script generations are kept out in three ways: by the
// block being generated, by the item's display mode and by its segments. With no active item, the
// last segments stand in for the item's.
bool isShowingGenerationProgress(
    const core::SidecarDisplayState& state, const GenerationCardFacts& facts,
    const std::optional<QString>& generatingScriptBlockID,
    const std::function<bool(const std::optional<core::SpeechSegmentResult>&)>&
        segmentsAreScriptBlocks) {
  if (generatingScriptBlockID) return false;
  if (!state.isGenerating && !state.isGeneratingSpeechSegments) return false;
  if (!facts.activeItem) return !segmentsAreScriptBlocks(state.lastSpeechSegments);
  return facts.activeItem->displayMode == core::SpeechGenerationQueueDisplayMode::standard &&
         !segmentsAreScriptBlocks(facts.activeItem->speechSegments);
}

// One failed segment is enough for the warning title, which joins the completed text and the
// failure count. Missing segments count as no failures and give the plain title.
ResultCardTitle resultCardTitle(const std::optional<core::SpeechSegmentResult>& segments) {
  ResultCardTitle result;
  result.failedCount = segments ? segments->itemsFailed : 0;
  if (result.failedCount >= 1) {
    result.warns = true;
    result.title =
        localizedString(QStringLiteral("speech.generation.completed")) +
        QStringLiteral(" \u00b7 ") +
        QString::number(result.failedCount) + QLatin1Char(' ') +
        localizedString(QStringLiteral("speech.generation.failed"));
  } else {
    result.title = localizedString(QStringLiteral("speech.generation.complete"));
  }
  return result;
}

// Segments still held in the state win; otherwise the history is searched by request ID, then
// artifact ID, then path. Each search also requires segments, so a match without them does not end
// the lookup and the next key gets its turn.
std::optional<core::SpeechSegmentResult> displayedSpeechSegments(
    const core::SidecarDisplayState& state,
    const std::optional<core::SpeechResult>& completedSpeechForCard) {
  if (state.lastSpeechSegments) return state.lastSpeechSegments;
  if (!completedSpeechForCard) return std::nullopt;
  const auto& speech = *completedSpeechForCard;
  const auto& history = state.recentSpeechHistory;
  if (speech.requestID) {
    const QString requestID = *speech.requestID;
    if (auto found = historySegments(history, [&requestID](const core::SpeechHistoryEntry& entry) {
          return entry.requestID == requestID;
        })) {
      return found;
    }
  }
  if (speech.artifact.id) {
    const QString id = *speech.artifact.id;
    if (auto found = historySegments(history, [&id](const core::SpeechHistoryEntry& entry) {
          return entry.artifact.id == id;
        })) {
      return found;
    }
  }
  if (speech.artifact.path) {
    const QString path = *speech.artifact.path;
    if (auto found = historySegments(history, [&path](const core::SpeechHistoryEntry& entry) {
          return entry.artifact.path == path;
        })) {
      return found;
    }
  }
  return std::nullopt;
}

// One agreeing key is enough: differing IDs do not rule out a match, because an equal path is
// still accepted. Empty IDs and paths are ignored, as two blanks would otherwise count as equal.
// The audio URL decides when neither key matches.
bool isSameSpeechGeneration(const std::optional<core::SpeechResult>& current,
                            const core::SpeechResult& speech) {
  if (!current) return false;
  const auto& a = current->artifact;
  const auto& b = speech.artifact;
  if (a.id && !a.id->isEmpty() && b.id && *a.id == *b.id) return true;
  if (a.path && !a.path->isEmpty() && b.path && *a.path == *b.path) return true;
  return current->audioURL == speech.audioURL;
}

// Joins job, request and item IDs, as in "job1|req1|a,b". The signature changes when items are
// added, removed or reordered, but not when an item changes under the same ID. No result gives an
// empty string, which a present result cannot produce because of its separators.
QString segmentsSheetSignature(const std::optional<core::SpeechSegmentResult>& result) {
  if (!result) return {};
  QStringList ids;
  for (const auto& item : result->items) ids.append(item.id);
  return result->jobID + QLatin1Char('|') + result->requestID.value_or(QString()) +
         QLatin1Char('|') + ids.join(QLatin1Char(','));
}

}  // namespace ondara::app
