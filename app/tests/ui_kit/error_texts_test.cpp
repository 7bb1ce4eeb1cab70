/*
 * Checks how error codes and messages become the text a user sees, and which failed queue items
 * need a confirmation or may be retried. The text checks compare with the localized tables, looked
 * up by key, and with the fallback given by the caller. The queue checks start from one item whose
 * script submission is unconfirmed and change single fields, so each check shows which condition
 * decides.
 */
#include "app/ui_kit/error_texts.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/ui_kit/text_lookup.hpp"
#include "core/api/errors.hpp"

namespace ondara::app {
namespace {

using core::SpeechGenerationQueueDisplayMode;
using core::SpeechGenerationQueueItem;
using core::SpeechGenerationQueueStatus;

// The key is made of the prefix, the error code and the field: sidecar_start_timeout with
// suggestion leads here.
const QString kKnownKey = QStringLiteral("errors.sidecar.sidecar_start_timeout.suggestion");

// Builds an item that meets every condition for a confirmation: failed, in script blocks, with the
// matching error code, without a job, and with a pending submission that has a key. The message is
// left to the caller because it is compared with that of the state.
SpeechGenerationQueueItem unconfirmedScriptItem(std::optional<QString> message) {
  SpeechGenerationQueueItem item;
  item.id = QStringLiteral("speech_gen_1");
  item.status = SpeechGenerationQueueStatus::failed;
  item.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
  item.errorCode = QStringLiteral("speech_job_submission_unknown");
  item.errorMessage = std::move(message);
  item.pendingScriptSubmission =
      core::SpeechSegmentsRequest(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {},
                                  {}, {}, {}, {}, {}, {}, {}, false, QStringLiteral("key-1"));
  return item;
}

TEST(ErrorTexts, SidecarErrorTextPrefersTheTablesThenTheTrimmedFallback) {
  const QString known = localizedString(kKnownKey);
  // A missing entry would give back the key itself, and the comparisons below would then pass
  // without a real text.
  ASSERT_NE(known, kKnownKey);
  EXPECT_EQ(sidecarErrorText(QStringLiteral("sidecar_start_timeout"), QStringLiteral("suggestion"),
                             std::nullopt),
            known);
  // Space around the code is trimmed before the lookup, and a text in the tables wins over the
  // engine's own words.
  EXPECT_EQ(sidecarErrorText(QStringLiteral("  sidecar_start_timeout \n"),
                             QStringLiteral("suggestion"), QStringLiteral("engine words")),
            known);
  // A code of spaces counts as no code, so the fallback is used, trimmed.
  EXPECT_EQ(sidecarErrorText(QStringLiteral("  "), QStringLiteral("suggestion"),
                             QStringLiteral(" engine words ")),
            QStringLiteral("engine words"));
  // This code has no text for the field, and a fallback of white space counts as none, so there is
  // nothing to show.
  EXPECT_FALSE(sidecarErrorText(QStringLiteral("runtime_busy"), QStringLiteral("message"),
                                QStringLiteral(" \n "))
                   .has_value());
  EXPECT_FALSE(
      sidecarErrorText(QStringLiteral("runtime_busy"), QStringLiteral("message"), std::nullopt));
  // A fallback that is itself a key shows its text.
  EXPECT_EQ(sidecarErrorText(std::nullopt, QStringLiteral("message"), kKnownKey), known);
}

TEST(ErrorTexts, TrimmedNonEmptyAndUserFacingMessage) {
  EXPECT_FALSE(trimmedNonEmpty(QStringLiteral(" \n\t ")).has_value());
  // Only the ends are trimmed; the two spaces between the words stay.
  EXPECT_EQ(trimmedNonEmpty(QStringLiteral("  two  words ")), QStringLiteral("two  words"));
  EXPECT_EQ(userFacingMessage(core::SidecarUserError(QStringLiteral("c"), QStringLiteral("m"),
                                                     std::nullopt, std::nullopt)),
            QStringLiteral("m"));
  EXPECT_EQ(userFacingMessage(std::runtime_error("plain")), QStringLiteral("plain"));
}

TEST(ErrorTexts, PresentedSpeechErrorCodeFindsARecoverableScriptSubmission) {
  core::SidecarDisplayState state;
  state.errorCode = QStringLiteral("speech_job_submission_unknown");
  state.errorMessage = QStringLiteral("lost");
  EXPECT_EQ(presentedSpeechErrorCode(state), state.errorCode);  // empty queue

  state.speechGenerationQueue = {unconfirmedScriptItem(QStringLiteral("other"))};
  EXPECT_EQ(presentedSpeechErrorCode(state), state.errorCode);  // another message

  auto withJob = unconfirmedScriptItem(QStringLiteral("lost"));
  // An item with a job needs no confirmation, so the code stays although code and message match.
  withJob.jobID = QStringLiteral("job");
  state.speechGenerationQueue = {withJob};
  EXPECT_EQ(presentedSpeechErrorCode(state), state.errorCode);  // no confirmation needed

  // Now code and message match and the item needs a confirmation, so the more specific code
  // replaces the general one.
  state.speechGenerationQueue = {unconfirmedScriptItem(QStringLiteral("lost"))};
  EXPECT_EQ(presentedSpeechErrorCode(state),
            QStringLiteral("speech_script_submission_recoverable"));

  // Two absent messages count as equal, so the item is found without any text.
  state.errorMessage.reset();
  state.speechGenerationQueue = {unconfirmedScriptItem(std::nullopt)};
  EXPECT_EQ(presentedSpeechErrorCode(state),
            QStringLiteral("speech_script_submission_recoverable"));

  // The matching item is still in the queue, but another code is passed through unchanged.
  state.errorCode = QStringLiteral("other_code");
  EXPECT_EQ(presentedSpeechErrorCode(state), QStringLiteral("other_code"));
  state.errorCode.reset();
  EXPECT_FALSE(presentedSpeechErrorCode(state).has_value());
}

TEST(ErrorTexts, QueueItemConfirmationAndRetryRules) {
  EXPECT_TRUE(unconfirmedScriptItem(std::nullopt).submissionNeedsConfirmation());

  // Without an idempotency key the submission needs no confirmation.
  auto withoutKey = unconfirmedScriptItem(std::nullopt);
  withoutKey.pendingScriptSubmission->idempotencyKey.reset();
  EXPECT_FALSE(withoutKey.submissionNeedsConfirmation());
  auto plain = unconfirmedScriptItem(std::nullopt);
  plain.displayMode = SpeechGenerationQueueDisplayMode::standard;
  EXPECT_FALSE(plain.submissionNeedsConfirmation());
  EXPECT_TRUE(plain.canRetry());  // every failed item can be retried
  EXPECT_TRUE(unconfirmedScriptItem(std::nullopt).canRetry());

  // A completed item may be retried only for its failed segments: with itemsFailed at 0 there is
  // nothing to repeat, with 1 there is.
  SpeechGenerationQueueItem completed;
  completed.status = SpeechGenerationQueueStatus::completed;
  completed.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
  completed.speechSegments = core::SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  EXPECT_FALSE(completed.canRetry());
  completed.speechSegments->itemsFailed = 1;
  EXPECT_TRUE(completed.canRetry());
  // The failed segment still stands in the result, but in the standard mode it does not count.
  completed.displayMode = SpeechGenerationQueueDisplayMode::standard;
  EXPECT_FALSE(completed.canRetry());
  SpeechGenerationQueueItem canceled;
  canceled.status = SpeechGenerationQueueStatus::canceled;
  EXPECT_FALSE(canceled.canRetry());
}

}  // namespace
}  // namespace ondara::app
