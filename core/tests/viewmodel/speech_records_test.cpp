// Equality of the speech result, segment and queue records, and the queue item's derived
// properties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/viewmodel/display_records.hpp"

namespace ondara::core {
namespace {

// Checks the value semantics of the speech records: equality, constructor argument order, the
// words for status and mode, and the flags a queue item derives from its other fields. Small
// builders return a fresh baseline record, and most tests change one thing in a copy and compare.
// Text counts as equal when it is canonically equivalent, whereas an absent optional and an empty
// one are different. The queue item tests start from a failed script submission and remove one
// condition at a time to show what each flag depends on.
const QString kPrecomposed = QString::fromUtf8("caf\u00e9");
// The same visible word as kPrecomposed, but with a separate combining accent: five UTF-16 units
// instead of four, so plain QString comparison treats them as different.
const QString kDecomposed = QString::fromUtf8("cafe\u0301");

// Request id, speed, job id and segments are left absent, so a test can show the effect of filling
// any one of them.
SpeechResult result() {
  SpeechResult value(QUrl::fromLocalFile("/tmp/a.wav"), {}, "kokoro", "af_heart", {}, {},
                     ArtifactSnapshot{"art_1", "/tmp/a.wav", {}, {}, {}, {}, {}}, {});
  return value;
}

// Two items built with the same id are equal, which lets tests vary a single field such as status
// or metadata.
SpeechSegmentResultItem segment(const char* id) {
  SpeechSegmentResultItem item(id, "completed", {}, {}, {}, {}, {}, {});
  return item;
}

// A snapshot with a distinct value in every field and the given display name.
SpeechGenerationRequestSnapshot snapshotNamed(const std::optional<QString>& voiceDisplayName) {
  return SpeechGenerationRequestSnapshot("input", QString("processed"), QString("instructions"),
                                         QString("block"), 7, QString("speaker"),
                                         QString("Speaker 2"), "model", QString("ref"), "af_heart",
                                         QString("asset"), voiceDisplayName, 1.1, 0.2, 0.3, 0.4, 5,
                                         0.6, 0.7, 0.8, QString("English"), QString("female"));
}

TEST(SpeechRecords, TextComparesByCanonicalEquivalence) {
  // This guards the test itself: if the two strings were already equal, the comparisons below
  // would prove nothing.
  ASSERT_NE(kPrecomposed, kDecomposed);
  SpeechResult left = result();
  SpeechResult right = result();
  left.voiceID = kPrecomposed;
  right.voiceID = kDecomposed;
  EXPECT_EQ(left, right);

  // The accented text sits in both a plain and an optional field, so equivalence must also reach
  // inside the optional.
  SpeechGenerationContext contextLeft{kPrecomposed, "a", "m", "v", kPrecomposed, {}, {}};
  SpeechGenerationContext contextRight{kDecomposed, "a", "m", "v", kDecomposed, {}, {}};
  EXPECT_EQ(contextLeft, contextRight);
  // Dropping one side's asset id leaves present against absent, which must be unequal whatever the
  // text is.
  contextRight.voiceAssetID.reset();
  EXPECT_NE(contextLeft, contextRight);

  // Script records too; a different revision or an absent voice asset makes them unequal.
  const SpeechScriptBlock block{"b", "s", kPrecomposed, 1};
  EXPECT_EQ(block, (SpeechScriptBlock{"b", "s", kDecomposed, 1}));
  EXPECT_NE(block, (SpeechScriptBlock{"b", "s", kPrecomposed, 2}));
  const SpeechScriptSpeaker speaker{"s", kPrecomposed, "narrator", "v", QString("a")};
  EXPECT_EQ(speaker, (SpeechScriptSpeaker{"s", kDecomposed, "narrator", "v", QString("a")}));
  EXPECT_NE(speaker, (SpeechScriptSpeaker{"s", kPrecomposed, "narrator", "v", std::nullopt}));
}

TEST(SpeechRecords, ResultsDifferInEveryStoredField) {
  const SpeechResult base = result();
  SpeechResult otherFile = base;
  otherFile.audioURL = QUrl::fromLocalFile("/tmp/b.wav");
  SpeechResult otherArtifact = base;
  otherArtifact.artifact.sampleRate = 24000;
  SpeechResult emptySegments = base;
  // All counts are zero and all lists empty, yet a present segment result must still differ from
  // an absent one.
  emptySegments.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  SpeechResult withSegment = base;
  withSegment.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  withSegment.speechSegments->items = {segment("s1")};
  SpeechResult otherStatus = withSegment;
  // The change lies inside a list element, so equality has to descend through the optional and the
  // list.
  otherStatus.speechSegments->items[0].status = "failed";
  SpeechResult emptyRequestID = base;
  // The optional now holds an empty string, which must not be taken for the absent request id of
  // the baseline.
  emptyRequestID.requestID = QString();

  for (const SpeechResult* other : {&otherFile, &otherArtifact, &emptySegments, &emptyRequestID}) {
    EXPECT_NE(base, *other);
  }
  EXPECT_NE(withSegment, otherStatus);
  EXPECT_EQ(withSegment, withSegment);
}

// Neighbouring arguments of one type are easily swapped; each must land in its own field. The
// result takes its job id after the speed, though it stores it third.
TEST(SpeechRecords, EveryConstructorArgumentLandsInItsOwnField) {
  // The two artifacts carry different ids, so swapping the manifest and merged arguments below
  // would be noticed.
  const ArtifactSnapshot artifact{"art", "/a.wav", {}, {}, {}, {}, {}};
  const ArtifactSnapshot manifest{"manifest", {}, {}, {}, {}, {}, {}};
  const SpeechResult speech(QUrl::fromLocalFile("/a.wav"), QString("req"), "model", "voice", 1.5,
                            QString("job"), artifact, std::nullopt);
  EXPECT_EQ(speech.requestID, QString("req"));
  EXPECT_EQ(speech.speechJobID, QString("job"));
  EXPECT_EQ(speech.modelID, "model");
  EXPECT_EQ(speech.voiceID, "voice");
  EXPECT_EQ(speech.generationSpeed, 1.5);

  // The counts 3, 2 and 1 are all different, so exchanging total, completed and failed cannot go
  // unseen.
  const SpeechSegmentResult segments("job", QString("req"), 3, 2, 1, QString("mode"),
                                     QString("reason"), {segment("s1")}, manifest, artifact);
  EXPECT_EQ(
      (std::vector<qint64>{segments.itemsTotal, segments.itemsCompleted, segments.itemsFailed}),
      (std::vector<qint64>{3, 2, 1}));
  EXPECT_EQ(segments.executionMode, QString("mode"));
  EXPECT_EQ(segments.executionReason, QString("reason"));
  EXPECT_EQ(segments.manifestArtifact, manifest);
  EXPECT_EQ(segments.mergedArtifact, artifact);

  // The speed sits between the instructions and the language, apart from the other numbers, and
  // the integer steps interrupt the doubles. Adding a parameter here can shift later values
  // without a compile error, since many neighbours share a type.
  const SpeechSegmentItemRequestSnapshot request(
      QString("model"), QString("ref"), QString("voice"), QString("asset"), QString("name"),
      QString("original"), QString("input"), QString("processed"), QString("instructions"), 1.1,
      QString("en"), 0.2, 0.3, 0.4, 5, 0.6, 0.7, 0.8, std::nullopt);
  EXPECT_EQ((QList<std::optional<QString>>{
                request.model, request.modelRef, request.voice, request.voiceAssetID,
                request.voiceDisplayName, request.originalInput, request.input,
                request.processedInput, request.instructions, request.language}),
            (QList<std::optional<QString>>{"model", "ref", "voice", "asset", "name", "original",
                                           "input", "processed", "instructions", "en"}));
  // Exact comparison of doubles is fine here because the same literals go in and come out with no
  // arithmetic between.
  EXPECT_EQ((QList<std::optional<double>>{request.speed, request.temperature, request.topP,
                                          request.repetitionPenalty, request.cfgScale, request.pace,
                                          request.exaggeration}),
            (QList<std::optional<double>>{1.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8}));
  EXPECT_EQ(request.steps, 5);

  // The nullopt after the playback range keeps its slot, so "out" must reach outputName.
  const SpeechSegmentResultItem item("s1", "failed", artifact, SpeechSegmentPlaybackRange(1, 2, 3),
                                     std::nullopt, QString("out"), {{"k", "v"}}, request);
  EXPECT_EQ(item.status, "failed");
  EXPECT_EQ(item.outputName, QString("out"));
  EXPECT_EQ(item.playbackRange, SpeechSegmentPlaybackRange(1, 2, 3));

  // Five optional texts follow one another, and each gets its own word so that a shift by one
  // position is visible.
  const SpeechSegmentDraftItem draft("d1", "text", QString("voice"), QString("asset"),
                                     QString("en"), QString("calm"), QString("out"), {});
  EXPECT_EQ((QList<std::optional<QString>>{draft.voice, draft.voiceAssetID, draft.language,
                                           draft.instructions, draft.outputName}),
            (QList<std::optional<QString>>{"voice", "asset", "en", "calm", "out"}));

  const SpeechGenerationContext context("input", "processed", "model", "voice", QString("asset"),
                                        QString("en"), QString("female"));
  EXPECT_EQ((QStringList{context.inputText, context.processedInputText, context.modelID,
                         context.voiceID}),
            (QStringList{"input", "processed", "model", "voice"}));
  EXPECT_EQ((QList<std::optional<QString>>{context.voiceAssetID, context.speechLanguage,
                                           context.voiceGender}),
            (QList<std::optional<QString>>{"asset", "en", "female"}));
}

TEST(SpeechRecords, MapsCompareByContentAndNotANumberEqualsNothing) {
  SpeechSegmentResultItem left = segment("s1");
  SpeechSegmentResultItem right = segment("s1");
  // The entries go in as a, b on the left and b, a on the right; equality must not depend on
  // insertion order.
  left.metadata.insert("a", "1");
  left.metadata.insert("b", "2");
  right.metadata.insert("b", "2");
  right.metadata.insert("a", "1");
  EXPECT_EQ(left, right);

  // The end lies before the start and the duration matches neither. The constructor keeps all
  // three as given: it does not reorder them or compute 2 - 5 = -3.
  SpeechSegmentPlaybackRange backwards{5.0, 2.0, 9.0};
  EXPECT_DOUBLE_EQ(backwards.endSeconds, 2.0);
  EXPECT_DOUBLE_EQ(backwards.durationSeconds, 9.0);

  SpeechResult nan = result();
  // A NaN is unequal even to itself, so a result with such a speed never equals its own copy. Code
  // that detects changes by comparison would see a change every time.
  nan.generationSpeed = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan == nan);

  SpeechSegmentItemRequestSnapshot noCleanup({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                             {}, {}, {}, {}, {});
  // The snapshots differ only in the last argument: no cleanup settings against a
  // default-constructed set. The two must stay distinguishable.
  SpeechSegmentItemRequestSnapshot allOff({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                          {}, {}, {}, {}, SpeechTextCleanupBody{});
  EXPECT_NE(noCleanup, allOff);
}

TEST(SpeechRecords, StatusAndModeWordsMatchExactly) {
  // The loop casts 0 to 7, so it relies on the statuses being contiguous from zero with the
  // terminal ones from 5 upwards. Inserting or reordering enumerators means revisiting both
  // bounds.
  for (int index = 0; index < 8; ++index) {
    const auto status = static_cast<SpeechGenerationQueueStatus>(index);
    // A round trip through the word must return the same status, so no two of these statuses may
    // share a word.
    EXPECT_EQ(speechGenerationQueueStatusFromRawWord(rawWord(status)), status);
    EXPECT_EQ(isTerminal(status), index >= 5);
  }
  EXPECT_EQ(rawWord(SpeechGenerationQueueStatus::loadingModel), "loading_model");
  // Case, a hyphen for the underscore, and leading or trailing spaces each make a word unknown;
  // the parser returns an empty optional and does not guess.
  for (const char* word : {"Queued", "loading-model", " queued", "streaming_preview "}) {
    EXPECT_FALSE(speechGenerationQueueStatusFromRawWord(word)) << word;
  }
  EXPECT_EQ(speechGenerationQueueDisplayModeFromRawWord("script_blocks"),
            SpeechGenerationQueueDisplayMode::scriptBlocks);
  EXPECT_FALSE(speechGenerationQueueDisplayModeFromRawWord("Standard"));
}

// Meets every condition for asking the user to confirm: script mode, a failure with an unknown
// submission outcome, no job id, and a pending request that still has its idempotency key.
SpeechGenerationQueueItem failedScriptItem() {
  SpeechGenerationQueueItem item;
  item.id = "speech_gen_1";
  item.status = SpeechGenerationQueueStatus::failed;
  item.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
  item.errorCode = "speech_job_submission_unknown";
  // The idempotency key is the last argument; the confirmation flag depends on it being present.
  item.pendingScriptSubmission =
      SpeechSegmentsRequest(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {}, {}, {},
                            {}, {}, {}, {}, {}, false, QStringLiteral("key"));
  return item;
}

TEST(SpeechRecords, QueueItemConfirmationAndRetryFlags) {
  EXPECT_TRUE(failedScriptItem().submissionNeedsConfirmation());
  EXPECT_TRUE(failedScriptItem().canRetry());

  // Each of the three variants removes one condition: a job id is known, the key is gone, or the
  // item is not in script mode. Any one of them ends the need for confirmation, but the item is
  // still failed and so can be retried.
  auto withJob = failedScriptItem();
  withJob.jobID = "job_1";
  auto withoutKey = failedScriptItem();
  withoutKey.pendingScriptSubmission->idempotencyKey.reset();
  auto plain = failedScriptItem();
  plain.displayMode = SpeechGenerationQueueDisplayMode::standard;
  for (const auto& item : {withJob, withoutKey, plain}) {
    EXPECT_FALSE(item.submissionNeedsConfirmation());
    EXPECT_TRUE(item.canRetry());
  }

  auto completedScript = failedScriptItem();
  completedScript.status = SpeechGenerationQueueStatus::completed;
  // A completed script can be retried only for its failed segments: with itemsFailed at 0 there is
  // nothing to repeat, and with 1 there is.
  completedScript.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  EXPECT_FALSE(completedScript.canRetry());
  completedScript.speechSegments->itemsFailed = 1;
  EXPECT_TRUE(completedScript.canRetry());

  auto canceled = failedScriptItem();
  // Cancelling rules out a retry even though the pending request and its key are still there.
  canceled.status = SpeechGenerationQueueStatus::canceled;
  EXPECT_FALSE(canceled.canRetry());
  // Without script mode, a completed item has no failed segments to repeat.
  auto completedPlain = plain;
  completedPlain.status = SpeechGenerationQueueStatus::completed;
  EXPECT_FALSE(completedPlain.canRetry());
}

TEST(SpeechRecords, QueueItemPrimaryArtifactAndSegmentation) {
  SpeechGenerationQueueItem item;
  // A default item has neither a result nor segments, so both lookups must cope with absent
  // records.
  EXPECT_FALSE(item.primaryArtifactID());
  EXPECT_FALSE(item.primaryArtifactPath());

  item.speechResult = result();
  // Only the id is removed; the result keeps its path /tmp/a.wav.
  item.speechResult->artifact.id.reset();
  item.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  item.speechSegments->mergedArtifact = ArtifactSnapshot{};
  item.speechSegments->mergedArtifact->id = "art_merged";
  item.speechSegments->mergedArtifact->path = "/tmp/merged.wav";
  // Id and path are looked up separately, each preferring the speech result. The id therefore
  // falls back to the merged artifact while the path still comes from the result, so the pair may
  // describe two different artifacts.
  EXPECT_EQ(item.primaryArtifactID(), "art_merged");
  EXPECT_EQ(item.primaryArtifactPath(), "/tmp/a.wav");

  // Segment data alone does not make an item segmented; the total must exceed one.
  item.speechSegments->itemsTotal = 1;
  EXPECT_FALSE(item.isSegmentedSpeech());
  item.speechSegments->itemsTotal = 2;
  EXPECT_TRUE(item.isSegmentedSpeech());
}

TEST(SpeechRecords, QueueItemAndSnapshotCompareEveryField) {
  SpeechGenerationQueueItem left;
  left.id = "speech_gen_1";
  left.request.input = kPrecomposed;
  left.updatedAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
  SpeechGenerationQueueItem right = left;
  // Replacing the input with its decomposed form keeps the items equal, so the text rule also
  // holds inside the nested request.
  right.request.input = kDecomposed;
  EXPECT_EQ(left, right);
  // A single millisecond is enough to make the items unequal, so refreshing updatedAt alone counts
  // as a change.
  right.updatedAt = right.updatedAt.addMSecs(1);
  EXPECT_NE(left, right);

  const SpeechGenerationRequestSnapshot named = snapshotNamed(std::nullopt);
  auto revised = named;
  // Only the revision moves, from 7 to 8, so a request for an edited block is not taken for the
  // earlier one.
  revised.blockRevision = 8;
  EXPECT_NE(named, revised);
}

// Every argument lands in its own field; only an absent display name falls back to the voice id.
TEST(SpeechRecords, ConstructorsFillTheFieldsInOrder) {
  // The expected snapshot is filled by field name, independent of the constructor's order, so a
  // swapped argument there cannot be mirrored here.
  SpeechGenerationRequestSnapshot expected;
  expected.input = "input";
  expected.processedInput = "processed";
  expected.instructions = "instructions";
  expected.blockID = "block";
  expected.blockRevision = 7;
  expected.speakerID = "speaker";
  expected.speakerDisplayName = "Speaker 2";
  expected.modelID = "model";
  expected.modelRef = "ref";
  expected.voiceID = "af_heart";
  expected.voiceAssetID = "asset";
  expected.speed = 1.1;
  expected.temperature = 0.2;
  expected.topP = 0.3;
  expected.repetitionPenalty = 0.4;
  expected.steps = 5;
  expected.cfgScale = 0.6;
  expected.pace = 0.7;
  expected.exaggeration = 0.8;
  expected.language = "English";
  expected.voiceGender = "female";
  // An absent name becomes the voice id af_heart, a given name is kept, and an empty name stays
  // empty. The fallback tests for absence, not for blank text.
  const struct {
    std::optional<QString> given;
    QString stored;
  } names[] = {{std::nullopt, "af_heart"}, {QString("Heart"), "Heart"}, {QString(""), ""}};
  for (const auto& name : names) {
    SCOPED_TRACE(name.given.value_or("(absent)").toStdString());
    expected.voiceDisplayName = name.stored;
    EXPECT_EQ(snapshotNamed(name.given), expected);
  }

  const SpeechGenerationRequestSnapshot request = snapshotNamed(QString("Heart"));
  // The same approach for the queue item: assign by name first, then compare with one built
  // through the constructor.
  SpeechGenerationQueueItem item;
  item.id = "speech_gen_1";
  item.status = SpeechGenerationQueueStatus::finalizing;
  item.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
  item.allowsPreviewAutoplay = true;
  item.request = request;
  item.jobID = "job";
  item.requestID = "req";
  item.progress = 42;
  item.speechResult = result();
  item.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  item.speechSegments->itemsTotal = 3;
  item.historyID = "history";
  item.errorCode = "code";
  item.errorMessage = "message";
  item.createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
  item.updatedAt = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC);
  // The request id follows the job id, and the history id, error code and message are three more
  // neighbouring texts, so each has a different value.
  const SpeechGenerationQueueItem constructed(
      "speech_gen_1", SpeechGenerationQueueStatus::finalizing,
      SpeechGenerationQueueDisplayMode::scriptBlocks, true, request, QString("job"), QString("req"),
      42.0, result(), item.speechSegments, QString("history"), QString("code"), QString("message"),
      item.createdAt, item.updatedAt);
  EXPECT_EQ(constructed, item);
  // The constructor takes no argument for these three, so they start absent and have to be
  // assigned afterwards, as failedScriptItem does with its pending request.
  EXPECT_FALSE(constructed.scriptRetryRequest);
  EXPECT_FALSE(constructed.pendingScriptSubmission);
  EXPECT_FALSE(constructed.pendingScriptSubmissionBaseURL);
}

}  // namespace
}  // namespace ondara::core
