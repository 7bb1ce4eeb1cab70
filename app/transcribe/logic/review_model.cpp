/*
 * Turns transcript edit suggestions into review rows with context text and highlight ranges, and
 * carries out the adopt, clear, select and play requests made on them. Changes go through the
 * draft store and the timeline, while the row itself is a snapshot that the suggestion_highlight
 * functions read without touching either. The two finish methods run once the display state holds
 * a new answer, and cut the links between old suggestion ids and recorded edits. Text positions
 * come in two units, UTF-16 positions and grapheme offsets, and have to be converted whenever they
 * cross between a segment and the joined preview. The silence_parameters functions read, write and
 * print the silence settings kept in user defaults.
 */
#include "app/transcribe/logic/review_model.hpp"

#include <QChar>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/grapheme_text.hpp"
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/text_values.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;

// The number of characters of `text` before the UTF-16 position `position`.
qint64 characterOffset(const QString& text, qsizetype position) {
  // A position inside a cluster rounds down, because only clusters that end at or before it are
  // counted. With clusters [0,2) and [2,3), position 1 gives 0, position 2 gives 1 and position 3
  // gives 2.
  qint64 count = 0;
  for (const auto& range : graphemeRanges(text)) {
    if (range.upper > position) break;
    ++count;
  }
  return count;
}

// The UTF-16 position of the character offset `offset` of `text`; none past its end.
std::optional<qsizetype> utf16Position(const QList<CharacterRange>& characters, qint64 offset) {
  if (offset < 0 || offset > characters.size()) return std::nullopt;
  // An offset equal to the count is valid and maps to the end of the text, so the exclusive upper
  // bound of a range can be converted like its lower one.
  if (offset == characters.size()) return characters.isEmpty() ? 0 : characters.last().upper;
  return characters[offset].lower;
}

// The transcript's segments ordered by start, then id.
QList<core::TranscriptSegment> sortedSegments(const core::TranscriptResult& transcript) {
  // Sorts a copy, so the transcript keeps its own segment order. The id breaks ties between equal
  // starts, which keeps the choice of first and last segment the same from call to call.
  auto segments = transcript.segments;
  std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
    return a.start != b.start ? a.start < b.start : a.id < b.id;
  });
  return segments;
}

// The segments around one silence, grouped by how they relate to it. `listed` follows the order of
// the suggestion's ids, `overlapping` follows the sorted order, and `before` and `after` stay
// empty at the edges of the transcript.
struct SilenceNeighbourhood {
  QList<core::TranscriptSegment> listed;
  QList<core::TranscriptSegment> overlapping;
  std::optional<core::TranscriptSegment> before;
  std::optional<core::TranscriptSegment> after;
};

SilenceNeighbourhood silenceNeighbourhood(const core::TranscriptEditSuggestion& suggestion,
                                          const QList<core::TranscriptSegment>& sorted) {
  SilenceNeighbourhood result;
  for (qint64 id : suggestion.segmentIDs) {
    // An id with no matching segment is skipped. A repeated id is appended again here;
    // mergedContextSegment drops such repeats later.
    const auto found = std::find_if(sorted.begin(), sorted.end(),
                                    [id](const auto& segment) { return segment.id == id; });
    if (found != sorted.end()) result.listed.append(*found);
  }
  for (const auto& segment : sorted) {
    // Strict comparisons keep touching segments out. For a silence from 2.0 to 3.0, a segment from
    // 1.0 to 2.0 counts as `before` and one from 3.0 to 4.0 as `after`, neither as overlapping.
    if (segment.end > suggestion.start && segment.start < suggestion.end) {
      result.overlapping.append(segment);
    }
    // Keeps the latest end seen so far; on equal ends the earlier segment in sorted order stays.
    if (segment.end <= suggestion.start && (!result.before || segment.end > result.before->end)) {
      result.before = segment;
    }
    if (segment.start >= suggestion.end && (!result.after || segment.start < result.after->start)) {
      result.after = segment;
    }
  }
  return result;
}

// Both ends of each block are inclusive. One hit in the character is enough for
// contextJoinSeparator to join two texts without a space.
bool hasCJKScalar(const QString& text) {
  static constexpr std::pair<char32_t, char32_t> blocks[] = {
      {0x2E80, 0x2EFF}, {0x2F00, 0x2FDF}, {0x3040, 0x312F}, {0x31A0, 0x31BF}, {0x31F0, 0x31FF},
      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0xFF66, 0xFF9D}};
  for (char32_t scalar : text.toUcs4()) {
    for (const auto& [low, high] : blocks) {
      if (scalar >= low && scalar <= high) return true;
    }
  }
  return false;
}

// True as soon as one scalar is neither punctuation nor a symbol, so blanks pass too;
// contextJoinSeparator rules out blank characters before it asks.
bool hasWordContent(const QString& text) {
  for (char32_t scalar : text.toUcs4()) {
    if (!QChar::isPunct(scalar) && !QChar::isSymbol(scalar)) return true;
  }
  return false;
}

// Marks are accepted beside letters and numbers, so a letter written with a separate combining
// accent still counts as part of a word.
bool hasNonAlphanumericScalar(const QString& text) {
  for (char32_t scalar : text.toUcs4()) {
    if (!QChar::isLetterOrNumber(scalar) && !QChar::isMark(scalar)) return true;
  }
  return false;
}

}  // namespace

// --- Silence parameters --------------------------------------------------------------------------

namespace silence_parameters {

// The list is built on the first call and lives until the program ends, so callers may hold on to
// the reference. The same goes for the two lists below. Values read by stored() are not checked
// against these lists.
const QList<qint64>& minimumSilenceOptions() {
  static const QList<qint64> options{600, 800, 1000, 1500, 2000, 3000, 4000, 5000, 8000};
  return options;
}

const QList<qint64>& silenceThresholdOptions() {
  static const QList<qint64> options{-36, -42, -48, -54};
  return options;
}

const QList<qint64>& silenceKeepContextOptions() {
  static const QList<qint64> options{100, 150, 200, 250, 300};
  return options;
}

// Reads the three settings as they are saved. Only a NaN or infinite threshold is replaced, by
// -42; the two integers pass through unchanged.
SilenceParameters stored(const core::UserDefaults& defaults) {
  SilenceParameters parameters;
  const double threshold =
      defaults.value(QString::fromLatin1(keys::transcriptSilenceThresholdDB)).toDouble();
  parameters.thresholdDB = std::isfinite(threshold) ? threshold : -42.0;
  parameters.minimumDurationMilliseconds = defaults.integerValue(
      QString::fromLatin1(keys::transcriptSilenceMinimumDurationMilliseconds));
  parameters.paddingMilliseconds =
      defaults.integerValue(QString::fromLatin1(keys::transcriptSilencePaddingMilliseconds));
  return parameters;
}

qint64 thresholdSelection(double storedThreshold) {
  // Converting a double outside the integer's range is undefined in C++, so the size is tested
  // before the cast. The maximum rounds up to 2^63 as a double, which is why the test is >= and
  // not >.
  if (!std::isfinite(storedThreshold) ||
      std::fabs(storedThreshold) >= static_cast<double>(std::numeric_limits<qint64>::max())) {
    return -42;
  }
  // Drops the fraction towards zero: -42.9 becomes -42.
  return static_cast<qint64>(std::trunc(storedThreshold));
}

// Saved as a double, the type in which stored() reads it back.
void setThresholdSelection(core::UserDefaults& defaults, qint64 value) {
  defaults.setValue(QString::fromLatin1(keys::transcriptSilenceThresholdDB),
                    static_cast<double>(value));
}

void setMinimumDuration(core::UserDefaults& defaults, qint64 value) {
  defaults.setValue(QString::fromLatin1(keys::transcriptSilenceMinimumDurationMilliseconds), value);
}

void setPadding(core::UserDefaults& defaults, qint64 value) {
  defaults.setValue(QString::fromLatin1(keys::transcriptSilencePaddingMilliseconds), value);
}

// The closed menus' values: the plain number and its unit, in every language.
QString minimumDurationText(const SilenceParameters& parameters) {
  return QString::number(parameters.minimumDurationMilliseconds) + QStringLiteral(" ms");
}

// Goes through thresholdSelection so that the text shows the same whole number as the menu
// selection: a stored -42.7 reads "-42 dB".
QString thresholdText(const SilenceParameters& parameters) {
  return QString::number(thresholdSelection(parameters.thresholdDB)) + QStringLiteral(" dB");
}

QString paddingText(const SilenceParameters& parameters) {
  return QString::number(parameters.paddingMilliseconds) + QStringLiteral(" ms");
}

}  // namespace silence_parameters

// --- Review model --------------------------------------------------------------------------------

ReviewModel::ReviewModel(TimelineModel& timeline, TranscribeWorkspaceDraftStore& store,
                         TimelineViewState& view, const core::SidecarDisplayState& state,
                         TimelineActions actions)
    : timeline_(timeline),
      store_(store),
      view_(view),
      state_(state),
      actions_(std::move(actions)) {}

// Blank segments are left out before joining, so they add no extra space: " a ", "" and "b" give
// "a b".
QString ReviewModel::joinedSegmentText(const QList<core::TranscriptSegment>& segments) {
  QStringList texts;
  for (const auto& segment : segments) {
    const auto text = segment.text.trimmed();
    if (!text.isEmpty()) texts.append(text);
  }
  return texts.join(QLatin1Char(' '));
}

// Copies the current transcript and puts the draft's edited segments and their joined text in
// place of the original ones. Gives none when there is no transcript or the builder returns no
// segments; the transcript in the state is not changed.
std::optional<core::TranscriptResult> ReviewModel::analysisTranscript() const {
  if (!transcript()) return std::nullopt;
  const auto& current = *transcript();
  const auto edited = TranscriptDraftExportBuilder::editedSegments(current, store_.draftSnapshot());
  if (!edited) return std::nullopt;
  core::TranscriptResult result = current;
  result.text = joinedSegmentText(*edited);
  result.segments = *edited;
  // With "unit" granularity and no separate timing list, the segments themselves serve as the
  // timing units. They are taken from `current`, because `result.segments` already holds the
  // edited ones at this point.
  if (!current.timingUnits &&
      current.timestampGranularity == std::optional<QString>(QStringLiteral("unit"))) {
    result.timingUnits = current.segments;
  }
  result.extractedAudioArtifact.reset();
  result.sourceArtifact.reset();
  result.transcriptionJobID.reset();
  return result;
}

// `previous` must be captured before the new answer is stored in the state, or the comparison
// would find no difference. An identical answer leaves the selection and the recorded removals as
// they were.
void ReviewModel::finishEditAnalysis(
    const std::optional<core::TranscriptEditSuggestionResponse>& previous) {
  if (previous == state_.lastTranscriptEditSuggestions) return;
  store_.detachAllSuggestionRemovals();
  timeline_.setSelectedSuggestionID(std::nullopt);
}

// The key depends only on the two times as fixed3 writes them, so two cuts whose times come out
// the same share one key.
QString ReviewModel::manualCutKey(double start, double end) {
  return QStringLiteral("manual:") + fixed3(start) + QLatin1Char(':') + fixed3(end);
}

// Works in two steps: adopted cuts move from their old silence id to a manual key, then the other
// records forget that id. The cuts keep their start and end throughout. `previous` has to be the
// answer held before the new one was stored.
void ReviewModel::finishSilenceAnalysis(
    const std::optional<core::TranscriptEditSuggestionResponse>& previous) {
  if (previous == state_.lastTranscriptSilenceSuggestions) return;
  timeline_.setSelectedSuggestionID(std::nullopt);
  if (!previous) return;
  // Silence ids are positions in the answer: the next answer's "silence_0001" is another
  // silence, so an adopted cut must no longer be filed under the id.
  std::set<QString> ids;
  for (const auto& suggestion : previous->suggestions) {
    if (isSilenceSuggestion(suggestion)) ids.insert(suggestion.id);
  }
  // A working copy, handed back to the store only if a cut was moved.
  auto operations = store_.timedRemovalOperations();
  bool operationsChanged = false;
  for (const auto& id : ids) {
    const auto found = operations.find(id);
    if (found == operations.end()) continue;
    // Copied out before the erase, since erasing invalidates the iterator. The operation's own id
    // and its map key have to change together, as both name the same cut.
    auto operation = found->second;
    operations.erase(found);
    const auto key = manualCutKey(operation.start, operation.end);
    operation.id = key;
    // If the key is already present, this operation replaces the one filed there.
    operations[key] = operation;
    operationsChanged = true;
  }
  if (operationsChanged) store_.setTimedRemovalOperations(std::move(operations));

  auto units = store_.suggestionMediaRemovalUnitIDs();
  auto candidateKeys = store_.suggestionDeletionCandidateKeys();
  auto rows = store_.rowRemovalSuggestionIDs();
  auto spans = store_.timelineRemovalSpans();
  bool recordsChanged = false;
  for (const auto& id : ids) {
    // `|=` evaluates its right side even when the flag is already true. With a short-circuiting
    // `||` the later erases would be skipped after the first hit, and stale ids would stay behind.
    recordsChanged |= units.erase(id) > 0;
    recordsChanged |= candidateKeys.erase(id) > 0;
  }
  for (auto& [row, suggestionIDs] : rows) {
    for (const auto& id : ids) recordsChanged |= suggestionIDs.erase(id) > 0;
  }
  // A row whose last suggestion id was just removed has nothing left to record, so its entry goes
  // as well.
  std::erase_if(rows, [](const auto& entry) { return entry.second.empty(); });
  for (auto& [row, list] : spans) {
    for (auto& span : list) {
      if (span.sourceSuggestionID && ids.contains(*span.sourceSuggestionID)) {
        // Only the link to the suggestion is cut; the span itself stays, and with it the text
        // removal it describes.
        span.sourceSuggestionID.reset();
        recordsChanged = true;
      }
    }
  }
  // Covers only the four record sets below. Moved cuts have already been written back above, so
  // returning here loses nothing.
  if (!recordsChanged) return;
  store_.setSuggestionMediaRemovalUnitIDs(std::move(units));
  store_.setSuggestionDeletionCandidateKeys(std::move(candidateKeys));
  store_.setRowRemovalSuggestionIDs(std::move(rows));
  store_.setTimelineRemovalSpans(std::move(spans));
}

// --- List and bulk actions -----------------------------------------------------------------------

bool ReviewModel::isUnitsLocked() const {
  // Both conditions are needed: the unit view alone does not lock a transcript without timing
  // units. While locked, the methods here that adopt, clear or select do nothing, and rows are
  // dimmed; playback still works.
  return view_.timelineViewMode == QLatin1String("unit") && timeline_.hasTranscriptTimingUnits();
}

// A silence is never blocked, as it covers no words to edit by hand. For the rest, one manually
// edited id among those covered is enough.
bool ReviewModel::isBlockedByManualEdits(const core::TranscriptEditSuggestion& suggestion) const {
  if (isSilenceSuggestion(suggestion)) return false;
  const auto covered = TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
  const auto& edited = store_.manuallyEditedSegmentIDs();
  return std::any_of(covered.begin(), covered.end(),
                     [&](qint64 id) { return edited.contains(id); });
}

// A suggestion blocked by manual edits is not clearable even if the store reports it as applied,
// so bulk clearing leaves hand-made edits alone.
bool ReviewModel::isClearable(const core::TranscriptEditSuggestion& suggestion) const {
  return !isBlockedByManualEdits(suggestion) &&
         store_.isSuggestionApplied(suggestion, transcript());
}

bool ReviewModel::allSuggestionsApplied(
    const QList<core::TranscriptEditSuggestion>& suggestions) const {
  // all_of is true for an empty list, so that case is answered separately.
  if (suggestions.isEmpty()) return false;
  return std::all_of(suggestions.begin(), suggestions.end(),
                     [this](const auto& suggestion) { return isClearable(suggestion); });
}

// One clearable suggestion is enough here, while allSuggestionsApplied needs every one. In a
// partly applied list, both the adopt and the clear action are therefore enabled.
bool ReviewModel::hasClearableSuggestions(
    const QList<core::TranscriptEditSuggestion>& suggestions) const {
  return std::any_of(suggestions.begin(), suggestions.end(),
                     [this](const auto& suggestion) { return isClearable(suggestion); });
}

bool ReviewModel::isAdoptAllEnabled(
    const QList<core::TranscriptEditSuggestion>& suggestions) const {
  return !isUnitsLocked() && !allSuggestionsApplied(suggestions);
}

bool ReviewModel::isClearAllEnabled(
    const QList<core::TranscriptEditSuggestion>& suggestions) const {
  return !isUnitsLocked() && hasClearableSuggestions(suggestions);
}

// Each suggestion is checked when its turn comes, so the check sees what earlier ones in the same
// pass have changed. Those already applied and not blocked are skipped, which makes a second run
// harmless for them.
void ReviewModel::adoptAllSuggestions(const QList<core::TranscriptEditSuggestion>& suggestions) {
  if (isUnitsLocked()) return;
  for (const auto& suggestion : suggestions) {
    const bool blocked = isBlockedByManualEdits(suggestion);
    if (!blocked && store_.isSuggestionApplied(suggestion, transcript())) continue;
    const auto covered = TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
    // Blocked or ambiguous suggestions, and those without candidate spans, do not go through the
    // store's adoptSuggestion; only their covered ids and suggestion id are passed to the
    // timeline.
    if (blocked || suggestion.ambiguousMatch || suggestion.candidateSpans.isEmpty()) {
      timeline_.applySuggestionChange({covered, suggestion.id, true});
    } else {
      timeline_.applySuggestionChange(
          store_.adoptSuggestion(suggestion, std::nullopt, {}, transcript()));
    }
  }
}

void ReviewModel::clearAllAppliedSuggestions(
    const QList<core::TranscriptEditSuggestion>& suggestions) {
  if (isUnitsLocked()) return;
  for (const auto& suggestion : suggestions) {
    if (!isClearable(suggestion)) continue;
    timeline_.applySuggestionChange(store_.clearSuggestion(suggestion, transcript()));
  }
}

ReviewCapsuleColors ReviewModel::reviewActionCapsuleColors(bool isClearAction, bool isDark) {
  // Takes the colour by value, so each call returns a tinted copy and `ink` and `green` stay
  // opaque for the next one.
  const auto with = [](QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
  };
  const QColor ink = isDark ? QColor(Qt::white) : QColor(Qt::black);
  // The platform's standard green in each appearance (not pure green).
  const QColor green = isDark ? QColor(48, 209, 88) : QColor(52, 199, 89);
  if (isClearAction) {
    return {with(ink, 0.94), with(ink, isDark ? 0.06 : 0.045), with(ink, isDark ? 0.12 : 0.08)};
  }
  // The adopt action uses green throughout, except that its first colour is nearly opaque white in
  // the dark appearance.
  return {isDark ? with(QColor(Qt::white), 0.97) : with(green, 0.84),
          with(green, isDark ? 0.34 : 0.14), with(green, isDark ? 0.42 : 0.22)};
}

// --- Rows ----------------------------------------------------------------------------------------

SuggestionRowValue ReviewModel::suggestionRow(
    const core::TranscriptEditSuggestion& suggestion) const {
  // Gathers everything a row shows at one moment; later changes to the store or the selection need
  // a new row. At most one of the two context fields is filled: sourceContextPreview declines
  // silences, and silenceContextSegments declines everything else.
  SuggestionRowValue row;
  row.suggestion = suggestion;
  row.sourceContextPreview = sourceContextPreview(suggestion);
  row.silenceContextSegments = silenceContextSegments(suggestion);
  row.manualContextDeleteTexts = manualContextDeleteTexts(suggestion);
  row.localizedKindLabel = localizedString(TimelineModel::suggestionKindLabelKey(suggestion.kind));
  row.displayState = store_.displayState(suggestion, transcript());
  row.appliedDeletionCandidate = store_.appliedDeletionCandidate(suggestion, transcript());
  row.isSelected = view_.selectedSuggestionID == suggestion.id;
  row.hasContextPreview = isSilenceSuggestion(suggestion);
  row.isDisabled = isUnitsLocked();
  row.opacity = row.isDisabled ? 0.48 : 1.0;
  return row;
}

QString ReviewModel::contextJoinSeparator(const QString& textSoFar, const QString& nextText) {
  // Looks only at the two characters that meet. A space is added when both are letters or numbers
  // outside the CJK blocks: "one" and "two" get a space, "one" and "二" get none. The check for
  // empty texts also protects the last() and first() calls below.
  if (textSoFar.isEmpty() || nextText.isEmpty()) return {};
  const auto lastCharacters = graphemeRanges(textSoFar);
  const auto firstCharacters = graphemeRanges(nextText);
  const auto& lastRange = lastCharacters.last();
  // Takes the whole grapheme rather than one UTF-16 unit, so a surrogate pair or a combining
  // accent is not cut in half before the tests.
  const QString last = textSoFar.mid(lastRange.lower, lastRange.length());
  const QString first = nextText.left(firstCharacters.first().upper);
  for (const auto& character : {last, first}) {
    if (character.trimmed().isEmpty() || hasCJKScalar(character) || !hasWordContent(character) ||
        hasNonAlphanumericScalar(character)) {
      return {};
    }
  }
  return QStringLiteral(" ");
}

std::optional<TranscriptSuggestionContextPreview> ReviewModel::sourceContextPreview(
    const core::TranscriptEditSuggestion& suggestion) const {
  if (isSilenceSuggestion(suggestion) || !transcript()) return std::nullopt;
  TranscriptSuggestionContextPreview preview;
  // Running length of the preview in graphemes, not UTF-16 units. For "one" and "two" the first
  // entry covers 0 to 3, the space takes 3 to 4, and the second entry covers 4 to 7.
  qint64 length = 0;
  for (const auto& segment : transcript()->segments) {
    // Walks the transcript rather than the id list, so the preview follows transcript order
    // whatever order the ids have.
    if (!suggestion.segmentIDs.contains(segment.id)) continue;
    const auto text = segment.text.trimmed();
    if (text.isEmpty()) continue;
    const auto separator = contextJoinSeparator(preview.text, text);
    preview.text += separator;
    // size() counts UTF-16 units, which equals the grapheme count here because the separator is
    // either empty or a single space.
    length += separator.size();
    TranscriptSuggestionContextPreview::Segment entry;
    entry.id = segment.id;
    entry.text = text;
    entry.start = segment.start;
    entry.end = segment.end;
    entry.lowerOffset = length;
    preview.text += text;
    length += graphemeRanges(text).size();
    entry.upperOffset = length;
    // Placements are computed against the trimmed text, because their offsets must index
    // `entry.text`. They are relative to the segment; timedHighlightRanges adds `lowerOffset` to
    // reach the preview.
    for (const auto& placement :
         TranscriptTimelineTokenBuilder::placements(segment, transcript()->timingUnits, text)) {
      if (!placement.token.timedUnit || !placement.range) continue;
      const qint64 lower = characterOffset(text, placement.range->lower);
      const qint64 upper = characterOffset(text, placement.range->upper);
      // A unit that covers no whole grapheme ends up with equal offsets and is dropped.
      if (lower < upper) {
        entry.unitPlacements.append({placement.token.timedUnit->unitID, lower, upper});
      }
    }
    preview.segments.append(std::move(entry));
  }
  if (preview.text.isEmpty() || preview.segments.isEmpty()) return std::nullopt;
  return preview;
}

std::optional<QStringList> ReviewModel::silenceContextSegments(
    const core::TranscriptEditSuggestion& suggestion) const {
  // Returns at most two lines to place the silence: from the overlapping segments if there are
  // any, else from the listed ones, else from the nearest neighbours on each side.
  if (!isSilenceSuggestion(suggestion) || !transcript() || transcript()->segments.isEmpty()) {
    return std::nullopt;
  }
  const auto around = silenceNeighbourhood(suggestion, sortedSegments(*transcript()));
  QList<std::optional<core::TranscriptSegment>> picked;
  const auto ends = [&](const QList<core::TranscriptSegment>& list) {
    // Only the outer segments are kept: A, B and C give A and C, and a single segment is picked
    // once.
    picked = {list.first()};
    if (list.size() >= 2) picked.append(list.last());
  };
  if (!around.overlapping.isEmpty()) {
    ends(around.overlapping);
  } else if (!around.listed.isEmpty()) {
    ends(around.listed);
  } else {
    picked = {around.before, around.after};
  }
  QStringList lines;
  for (const auto& segment : picked) {
    if (!segment) continue;
    const auto text = segment->text.trimmed();
    if (!text.isEmpty()) appendUnique(lines, text);
  }
  if (lines.isEmpty()) return std::nullopt;
  return lines;
}

QStringList ReviewModel::removedTextRuns(const core::TranscriptSegment& segment) const {
  // Joins neighbouring removed tokens into one run and starts afresh after each kept token. If
  // tokens "a", "b" and "d" of "a", "b", "c", "d" are removed, the runs are "ab" and "d".
  QStringList runs;
  if (!transcript()) return runs;
  // The draft's text wins over the transcript's, so the tokens match the row as it has been
  // edited.
  const auto draft = store_.timelineDrafts().find(segment.id);
  const QString rowText =
      draft != store_.timelineDrafts().end() ? draft->second.text : segment.text;
  const auto spanTokens = timeline_.removedTextTokenIDs(segment);
  QString accumulator;
  const auto close = [&] {
    const auto text = accumulator.trimmed();
    if (!text.isEmpty()) runs.append(text);
    accumulator.clear();
  };
  for (const auto& placement :
       TranscriptTimelineTokenBuilder::placements(segment, transcript()->timingUnits, rowText)) {
    const auto& token = placement.token;
    bool removed = false;
    // Timed tokens depend on the media removals alone. For the others an exclusion beats both an
    // explicit removal and a removal span, so a word can be kept inside a removed stretch.
    if (token.timedUnit) {
      removed = store_.mediaRemovalUnitIDs().contains(token.timedUnit->unitID);
    } else {
      removed = !store_.textRemovalTokenExclusionIDs().contains(token.id) &&
                (store_.textRemovalTokenIDs().contains(token.id) || spanTokens.contains(token.id));
    }
    if (removed) {
      accumulator += token.text;
    } else {
      close();
    }
  }
  // Without this last call, a run that reaches the end of the row would be lost.
  close();
  return runs;
}

QStringList ReviewModel::manualContextDeleteTexts(
    const core::TranscriptEditSuggestion& suggestion) const {
  // Collects what is removed in the rows the suggestion covers, whichever action removed it. The
  // highlight functions use these texts in place of the suggestion's own when the row is in the
  // manualOverride state.
  QStringList texts;
  if (!transcript()) return texts;
  const auto targets = TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
  if (targets.empty()) return texts;
  for (const auto& segment : transcript()->segments) {
    if (!targets.contains(segment.id)) continue;
    for (const auto& run : removedTextRuns(segment)) appendUnique(texts, run);
  }
  return texts;
}

std::optional<core::TranscriptSegment> ReviewModel::mergedContextSegment(
    const QList<core::TranscriptSegment>& segments,
    const core::TranscriptEditSuggestion& suggestion) {
  // Makes one segment that runs from the first kept start to the last kept end, gaps included: 1.0
  // to 2.0 "a" and 3.0 to 4.0 "b" give 1.0 to 4.0 "a b". The list order decides which segments are
  // first and last. Repeated ids and blank texts are dropped, and none is returned if nothing
  // remains, so the caller can try its next group.
  QList<core::TranscriptSegment> kept;
  std::set<qint64> seen;
  for (const auto& segment : segments) {
    if (!seen.insert(segment.id).second) continue;
    if (!segment.text.trimmed().isEmpty()) kept.append(segment);
  }
  if (kept.isEmpty()) return std::nullopt;
  core::TranscriptSegment merged;
  merged.id = kept.first().id;
  merged.start = kept.first().start;
  merged.end = kept.last().end;
  QStringList texts;
  for (const auto& segment : kept) texts.append(segment.text.trimmed());
  merged.text = texts.join(QLatin1Char(' '));
  merged.confidence = suggestion.confidence;
  return merged;
}

std::optional<core::TranscriptSegment> ReviewModel::silenceContextClipSegment(
    const core::TranscriptEditSuggestion& suggestion) const {
  if (!isSilenceSuggestion(suggestion) || !transcript() || transcript()->segments.isEmpty()) {
    return std::nullopt;
  }
  const auto around = silenceNeighbourhood(suggestion, sortedSegments(*transcript()));
  // Uses the same order of preference as silenceContextSegments, but a group with only blank texts
  // falls through to the next one here.
  if (auto merged = mergedContextSegment(around.overlapping, suggestion)) return merged;
  if (auto merged = mergedContextSegment(around.listed, suggestion)) return merged;
  QList<core::TranscriptSegment> neighbours;
  // Appended in time order, because the merged clip takes its start from the first and its end
  // from the last, and so spans the silence between them.
  if (around.before) neighbours.append(*around.before);
  if (around.after) neighbours.append(*around.after);
  return mergedContextSegment(neighbours, suggestion);
}

core::TranscriptSegment ReviewModel::suggestionPreviewSegment(
    const core::TranscriptEditSuggestion& suggestion) {
  core::TranscriptSegment segment;
  // -1 marks a suggestion tied to no segment.
  segment.id = suggestion.segmentIDs.isEmpty() ? -1 : suggestion.segmentIDs.first();
  segment.start = suggestion.start;
  segment.end = suggestion.end;
  segment.text = suggestion.text;
  segment.confidence = suggestion.confidence;
  return segment;
}

// Choosing the selected suggestion again deselects it and also clears the highlight and the
// pending scroll. Choosing another replaces the highlighted ids, so nothing is left over from the
// previous one.
void ReviewModel::toggleSuggestionSelection(const core::TranscriptEditSuggestion& suggestion) {
  if (isUnitsLocked()) return;
  if (view_.selectedSuggestionID == suggestion.id) {
    view_.highlightedTimelineSegmentIDs.clear();
    timeline_.setSelectedSuggestionID(std::nullopt);
    view_.shouldScrollToTimelineHighlight = false;
    return;
  }
  view_.highlightedTimelineSegmentIDs =
      TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
  view_.shouldScrollToTimelineHighlight = true;
  timeline_.setSelectedSuggestionID(suggestion.id);
}

void ReviewModel::playSuggestionPreview(const core::TranscriptEditSuggestion& suggestion) {
  // With no playback callback set, the request is dropped.
  if (!actions_.playPreviewSegment) return;
  actions_.playPreviewSegment(suggestionPreviewSegment(suggestion),
                              localizedString(QStringLiteral("transcribe.media.original")));
}

// Plays the speech around a silence. For other suggestions, or when no surrounding text is found,
// it plays the suggestion's own time range under the other title.
void ReviewModel::playSuggestionContextClip(const core::TranscriptEditSuggestion& suggestion) {
  const auto context = silenceContextClipSegment(suggestion);
  if (!context) {
    playSuggestionPreview(suggestion);
    return;
  }
  if (!actions_.playPreviewSegment) return;
  actions_.playPreviewSegment(
      *context, localizedString(QStringLiteral("transcribe.suggestion.original_context")));
}

// Selects the suggestion before changing it, as do the two candidate methods below;
// clearSuggestionFromReview makes no selection itself.
void ReviewModel::markSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion) {
  if (isUnitsLocked()) return;
  timeline_.setSelectedSuggestionID(suggestion.id);
  timeline_.adoptSuggestionFromReview(suggestion);
}

void ReviewModel::applySuggestionCandidateFromReview(
    const core::TranscriptEditSuggestion& suggestion,
    const core::TranscriptEditCandidateSpan& span) {
  if (isUnitsLocked()) return;
  timeline_.setSelectedSuggestionID(suggestion.id);
  timeline_.applySuggestionCandidateSpan(suggestion, span);
}

void ReviewModel::applySuggestionDeletionCandidateFromReview(
    const core::TranscriptEditSuggestion& suggestion,
    const core::TranscriptEditDeletionCandidate& candidate) {
  if (isUnitsLocked()) return;
  timeline_.setSelectedSuggestionID(suggestion.id);
  timeline_.applySuggestionDeletionCandidate(suggestion, candidate);
}

void ReviewModel::clearSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion) {
  if (isUnitsLocked()) return;
  timeline_.clearSuggestionFromReview(suggestion);
}

// --- Highlighting --------------------------------------------------------------------------------

namespace suggestion_highlight {
namespace {

// Ranges are half-open, so [0,3) and [3,5) touch without overlapping. An empty range overlaps
// nothing.
bool rangesOverlap(const Range& a, const Range& b) {
  return !a.isEmpty() && !b.isEmpty() && a.lower < b.upper && b.lower < a.upper;
}

bool overlapsAny(const Range& range, const QList<Range>& chosen) {
  return std::any_of(chosen.begin(), chosen.end(),
                     [&](const Range& other) { return rangesOverlap(range, other); });
}

// Skips past occurrences that are already taken. For "the" in "the cat the" with [0,3) chosen, the
// search goes on from 3 and returns [8,11).
std::optional<Range> firstFreeOccurrence(const QString& needle, const QString& text,
                                         const QList<Range>& chosen) {
  qsizetype from = 0;
  while (auto found = firstOccurrence(text, needle, from)) {
    if (!overlapsAny(*found, chosen)) return found;
    // Stops when a match does not move the search forward; an empty match could otherwise repeat
    // forever.
    if (found->upper <= from) break;
    from = found->upper;
  }
  return std::nullopt;
}

void appendIfFree(const Range& range, QList<Range>& chosen) {
  if (!overlapsAny(range, chosen)) chosen.append(range);
}

// A missing or blank anchor sets no condition. Otherwise the trimmed anchor may stand anywhere in
// the part, not just next to the match.
bool anchorHolds(const std::optional<QString>& anchor, const QString& part) {
  if (!anchor || anchor->trimmed().isEmpty()) return true;
  return part.contains(anchor->trimmed());
}

}  // namespace

// mid() copes with shorter lists, so fewer than five candidates are returned as they are. The
// default is picked from these five as well, so it is one that can be seen.
QList<core::TranscriptEditDeletionCandidate> visibleDeletionCandidates(
    const SuggestionRowValue& row) {
  return row.suggestion.deletionCandidates.mid(0, 5);
}

// The order of preference is the candidate marked as selected, then the one whose text equals the
// suggestion's delete text, then the first. Rows that are not idle have no default.
std::optional<core::TranscriptEditDeletionCandidate> defaultDeletionCandidate(
    const SuggestionRowValue& row) {
  if (row.displayState != TranscriptEditSuggestionDisplayState::idle) return std::nullopt;
  const auto visible = visibleDeletionCandidates(row);
  for (const auto& candidate : visible) {
    if (candidate.selected) return candidate;
  }
  const auto& deleteText = row.suggestion.deleteText;
  if (deleteText && !deleteText->trimmed().isEmpty()) {
    for (const auto& candidate : visible) {
      if (candidate.deleteText.trimmed() == deleteText->trimmed()) return candidate;
    }
    // A delete text that matches no visible candidate gives none; falling back to the first would
    // point at other words than the suggestion names.
    return std::nullopt;
  }
  if (visible.isEmpty()) return std::nullopt;
  return visible.first();
}

// What was really applied wins over the default.
std::optional<core::TranscriptEditDeletionCandidate> shownDeletionCandidate(
    const SuggestionRowValue& row) {
  if (row.appliedDeletionCandidate) return row.appliedDeletionCandidate;
  return defaultDeletionCandidate(row);
}

QStringList cleanedHighlightTexts(const QStringList& texts) {
  QStringList cleaned;
  for (const auto& text : texts) {
    const auto trimmed = text.trimmed();
    if (!trimmed.isEmpty()) appendUnique(cleaned, trimmed);
  }
  return cleaned;
}

// The order matters: textHighlightRanges lets earlier texts claim their place first. The
// candidate's texts therefore come before the suggestion's own, and the suggestion's full text
// comes last.
QStringList highlightTexts(const SuggestionRowValue& row) {
  if (row.displayState == TranscriptEditSuggestionDisplayState::manualOverride) {
    return cleanedHighlightTexts(row.manualContextDeleteTexts);
  }
  QStringList texts;
  if (const auto candidate = shownDeletionCandidate(row)) {
    texts << candidate->deleteText << candidate->text;
    for (const auto& span : candidate->spans) texts << span.text;
  }
  if (row.suggestion.deleteText) texts << *row.suggestion.deleteText;
  texts << row.suggestion.text;
  return cleanedHighlightTexts(texts);
}

QList<core::TranscriptEditCandidateSpan> highlightSpans(const SuggestionRowValue& row) {
  if (const auto candidate = shownDeletionCandidate(row)) {
    if (!candidate->spans.isEmpty()) return candidate->spans;
    // A candidate without spans is treated as one span made from its own times, text and unit ids.
    return {{candidate->start, candidate->end, candidate->text, candidate->matchedUnitIDs}};
  }
  return row.suggestion.candidateSpans;
}

// Finds highlights by time: each span is matched against each preview segment it overlaps, and the
// hits are translated into UTF-16 ranges of the preview. An empty result makes
// highlightedContextRanges search by text instead.
QList<Range> timedHighlightRanges(const SuggestionRowValue& row,
                                  const TranscriptSuggestionContextPreview& preview) {
  const auto spans = highlightSpans(row);
  if (spans.isEmpty()) return {};
  const auto previewCharacters = graphemeRanges(preview.text);
  QList<Range> recorded;
  for (const auto& span : spans) {
    for (const auto& segment : preview.segments) {
      if (!(segment.start < span.end && span.start < segment.end)) continue;
      const auto characters = graphemeRanges(segment.text);
      QList<UnitPlacement> placements;
      for (const auto& unit : segment.unitPlacements) {
        // Offsets outside the text must be skipped here, because the utf16Position results below
        // are dereferenced without a further check.
        if (unit.lowerOffset < 0 || unit.upperOffset > characters.size() ||
            unit.lowerOffset >= unit.upperOffset) {
          continue;
        }
        placements.append(UnitPlacement{unit.unitID,
                                        {*utf16Position(characters, unit.lowerOffset),
                                         *utf16Position(characters, unit.upperOffset)}});
      }
      // A temporary removal that exists only to ask matchedRange where the span falls; it is not
      // stored. Its times are clipped to the segment: a span from 1.0 to 4.0 over a segment from
      // 2.0 to 3.0 becomes 2.0 to 3.0.
      TranscriptTimelineRemovalSpan removal;
      // The times in their shortest exact decimal form.
      removal.id = QString::number(span.start, 'g', QLocale::FloatingPointShortest) +
                   QLatin1Char('-') +
                   QString::number(span.end, 'g', QLocale::FloatingPointShortest) +
                   QLatin1Char('-') + QString::number(segment.id);
      removal.sourceSuggestionID = row.suggestion.id;
      removal.start = std::max(span.start, segment.start);
      removal.end = std::min(span.end, segment.end);
      removal.text = span.text;
      for (qint64 id : span.matchedUnitIDs) {
        // Keeps only units placed in this segment, since a span may also name units of its
        // neighbours.
        if (std::any_of(segment.unitPlacements.begin(), segment.unitPlacements.end(),
                        [id](const auto& unit) { return unit.unitID == id; })) {
          removal.matchedUnitIDs.append(id);
        }
      }
      const auto found = TranscriptTextRun::matchedRange(removal, segment.text, placements);
      if (!found) continue;
      // The match is in UTF-16 positions of the segment, so it is first turned into graphemes,
      // then shifted. Graphemes 0 to 3 of a segment whose `lowerOffset` is 4 become 4 to 7 of the
      // preview, and only then UTF-16 again.
      const qint64 lower = characterOffset(segment.text, found->lower) + segment.lowerOffset;
      const qint64 upper = characterOffset(segment.text, found->upper) + segment.lowerOffset;
      if (lower < 0 || upper > previewCharacters.size() || lower >= upper) continue;
      recorded.append(
          {*utf16Position(previewCharacters, lower), *utf16Position(previewCharacters, upper)});
    }
  }
  return TranscriptTextRun::mergedRanges(recorded);
}

QList<Range> textHighlightRanges(const SuggestionRowValue& row, const QString& text,
                                 const QStringList& texts) {
  // Runs two passes. The first takes a text's first occurrence only if the context before and
  // after agrees; the second drops that condition and takes free occurrences. Matches backed by
  // context thus get their place before looser ones can occupy it.
  QList<Range> chosen;
  for (const auto& needle : texts) {
    const auto found = firstOccurrence(text, needle);
    if (!found) continue;
    if (anchorHolds(row.suggestion.contextBefore, text.left(found->lower)) &&
        anchorHolds(row.suggestion.contextAfter, text.mid(found->upper)) &&
        !overlapsAny(*found, chosen)) {
      chosen.append(*found);
    }
  }
  for (const auto& needle : texts) {
    if (const auto found = firstFreeOccurrence(needle, text, chosen)) appendIfFree(*found, chosen);
  }
  // Ranges were added in the order of the texts, so they are sorted into reading order for the
  // caller.
  std::sort(chosen.begin(), chosen.end(),
            [](const Range& a, const Range& b) { return a.lower < b.lower; });
  return chosen;
}

// A manual override shows only what was removed by hand, so the suggestion's timed spans are not
// consulted. Otherwise timed ranges win, and the text search runs only when they yield nothing.
QList<Range> highlightedContextRanges(const SuggestionRowValue& row,
                                      const TranscriptSuggestionContextPreview& preview) {
  if (row.displayState == TranscriptEditSuggestionDisplayState::manualOverride) {
    return textHighlightRanges(row, preview.text,
                               cleanedHighlightTexts(row.manualContextDeleteTexts));
  }
  auto ranges = timedHighlightRanges(row, preview);
  if (!ranges.isEmpty()) return ranges;
  return textHighlightRanges(row, preview.text, highlightTexts(row));
}

// Text such as "800 ms silence" has its number taken out and put into the localized format; text
// of another shape is looked up as a key itself.
QString silenceLabel(const QString& text) {
  if (const auto milliseconds = integerValue(text, QString(), QStringLiteral(" ms silence"))) {
    return localizedFormat(QStringLiteral("suggestion.format.silence_ms"),
                           static_cast<long long>(*milliseconds));
  }
  return localizedString(text);
}

}  // namespace suggestion_highlight

}  // namespace ondara::app
