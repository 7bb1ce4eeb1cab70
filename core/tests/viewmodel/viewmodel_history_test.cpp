// The operation history in the view model over a scripted engine: the full refresh and paging,
// the merge, deletions and clears, audits and the manifest, recording and script retries.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "core/engine_client/url_error.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/history/history_rules.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Builds an entry with just what the merge and the deletions look at: id, task name, request and
// time. The time is plain text and is not checked here, so a test may pass "yesterday" or a bare
// "2025". The task name is fixed to "speech_generation", and tests about other tasks overwrite it.
SpeechHistoryEntry speech(QString id, std::optional<QString> requestID, QString time) {
  SpeechHistoryEntry entry;
  entry.id = std::move(id);
  entry.historyTaskName = QStringLiteral("speech_generation");
  entry.requestID = std::move(requestID);
  entry.createdAt = std::move(time);
  return entry;
}

// Leaves the source URL unset, so two entries built here differ only in id, request and time. A
// test that is about the source sets it itself afterwards.
TranscriptionHistoryEntry historyTranscription(QString id, std::optional<QString> requestID,
                                               QString time) {
  TranscriptionHistoryEntry entry;
  entry.id = std::move(id);
  entry.requestID = std::move(requestID);
  entry.createdAt = std::move(time);
  return entry;
}

// Works on any list whose elements have an id. The order is kept, so a comparison with the result
// checks the positions as well as the members.
QStringList ids(const auto& entries) {
  QStringList out;
  for (const auto& entry : entries) out.append(entry.id);
  return out;
}

// Carries both a message and a suggestion, so that a silenced failure can be told from a shown
// one: the tests check whether these two texts reach the state or are dropped.
SidecarUserError historyEngineError(QString code = QStringLiteral("history_failed")) {
  return SidecarUserError(code, QStringLiteral("The engine failed."), QStringLiteral("Try again."),
                          std::nullopt);
}

// Tests arrange a starting point by copying state(), editing the copy and handing it back through
// setState(). Editing the copy alone changes nothing in the model, which is why each arrangement
// ends with setState().
class HistoryViewModelTest : public test::FakeSidecarViewModelTest {
 protected:
  AppViewModel& vm() { return *model_; }
  const SidecarDisplayState& state() { return model_->state(); }
};

// -- Merge rules --------------------------------------------------------------------------

TEST(HistoryRules, MergeKeepsOneEntryPerRequestAtTheNewestPosition) {
  struct Case {
    const char* name;
    QList<SpeechHistoryEntry> input;
    QStringList expected;
  };
  // The first case shows that winning and position are separate. "job_1" (:01) replaces "local"
  // (:05) for req_1 but takes over the :05 place, so it lands before "other" (:03); sorted by its
  // own time it would come after it. In the third case the request id is present but empty, and
  // merging on it would wrongly join "a" and "b". Several inputs are listed oldest first, so an
  // unsorted result would fail.
  const QList<Case> cases = {
      {"job_ id wins at the newer position",
       {speech("local", "req_1", "2025-03-01T12:00:05.000Z"),
        speech("other", "req_2", "2025-03-01T12:00:03.000Z"),
        speech("job_1", "req_1", "2025-03-01T12:00:01.000Z")},
       {"job_1", "other"}},
      {"equal scores keep the newer",
       {speech("older", "req_1", "2025-03-01T12:00:01.000Z"),
        speech("newer", "req_1", "2025-03-01T12:00:02.000Z")},
       {"newer"}},
      {"an empty request id keys by id",
       {speech("a", QString(), "2025-03-01T12:00:01.000Z"),
        speech("b", QString(), "2025-03-01T12:00:02.000Z")},
       {"b", "a"}},
      {"a time without fraction orders by its time",
       {speech("fraction", "r1", "2025-03-01T11:59:59.000Z"),
        speech("whole", "r2", "2025-03-01T12:00:00Z")},
       {"whole", "fraction"}},
      {"unreadable times sink to the end",
       {speech("unreadable", "r1", "yesterday"),
        speech("readable", "r2", "2020-01-01T00:00:00.000Z")},
       {"readable", "unreadable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is of ordered lists, so one check covers both which entry survived for a
    // request and where it was placed.
    EXPECT_EQ(ids(deduplicatedSpeechHistory(c.input)), c.expected);
  }
}

TEST(HistoryRules, SegmentsAndManagedSourcesRaiseThePreference) {
  // The plain entry is one second newer, so on time alone "a" would win. "b" can only win because
  // having a segment result outweighs being newer, even when that result is empty and its counts
  // are zero.
  SpeechHistoryEntry plain = speech("a", "req", "2025-03-01T12:00:02.000Z");
  SpeechHistoryEntry segmented = speech("b", "req", "2025-03-01T12:00:01.000Z");
  segmented.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  EXPECT_EQ(ids(deduplicatedSpeechHistory({plain, segmented})), QStringList{"b"});

  TranscriptionHistoryEntry local = historyTranscription("t1", "req", "2025-03-01T12:00:02.000Z");
  TranscriptionHistoryEntry managed = historyTranscription("t2", "req", "2025-03-01T12:00:01.000Z");
  // t2 is the older of the two and t1 has no source at all. The local file under the artifacts
  // folder is thus the one difference that can lift t2 above the newer entry.
  managed.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/state/artifacts/a.wav"));
  EXPECT_EQ(ids(deduplicatedTranscriptionHistory({local, managed})), QStringList{"t2"});
}

TEST(HistoryRules, RecordsKnowTheirSegmentsAndReplacement) {
  SpeechHistoryEntry entry = speech("a", "req", "2025-03-01T12:00:00.000Z");
  // Having a segment result is not enough to count as segmented speech: the total must be above
  // one. The steps go through no result, a total of 1 and a total of 2, and only the last is true.
  EXPECT_FALSE(entry.isSegmentedSpeech());
  entry.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  entry.speechSegments->itemsTotal = 1;
  EXPECT_FALSE(entry.isSegmentedSpeech());
  entry.speechSegments->itemsTotal = 2;
  EXPECT_TRUE(entry.isSegmentedSpeech());

  // The update time follows the new artifact only if that artifact has a date. The undated one
  // leaves 12:00:01 in place, while the dated one moves it to 2025-03-02.
  entry.updatedAt = QStringLiteral("2025-03-01T12:00:01.000Z");
  ArtifactSnapshot undated;
  EXPECT_EQ(entry.replacing(undated, std::nullopt).updatedAt, entry.updatedAt);
  ArtifactSnapshot dated;
  dated.createdAt = QStringLiteral("2025-03-02T00:00:00.000Z");
  // The second argument is the new segment result. Passing none removes the old one instead of
  // keeping it, as the last check shows, while createdAt remains the entry's own.
  const SpeechHistoryEntry replaced = entry.replacing(dated, std::nullopt);
  EXPECT_EQ(replaced.updatedAt, dated.createdAt);
  EXPECT_EQ(replaced.createdAt, entry.createdAt);
  EXPECT_FALSE(replaced.speechSegments);
}

TEST(HistoryRules, PlayerTitleCollapsesSpaceAndStopsAtFortyCharacters) {
  // A text of 100 characters is cut to exactly 40, with nothing appended beyond the limit. In the
  // next check line breaks and tabs count as space, runs shrink to one blank and both ends are
  // trimmed. An empty text gives an empty title.
  EXPECT_EQ(speechPlayerTitle(QString(100, QLatin1Char('x')), std::nullopt).size(), 40);
  EXPECT_EQ(speechPlayerTitle(QStringLiteral("  one \n\n two\t three "), std::nullopt),
            QStringLiteral("one two three"));
  EXPECT_EQ(speechPlayerTitle(QString(), std::nullopt), QString());
}

TEST(HistoryRules, IdsAreGroupedUnderTheirTasks) {
  // The repeated "b" is dropped and the rest is sorted, which gives the deletions a fixed order
  // whatever the order of the selection.
  EXPECT_EQ(distinctSortedHistoryIDs({"b", "a", "b"}), (QList<QString>{"a", "b"}));
  // Only "y" has a task in the map. "x" and "z" are missing from it and fall back to
  // "speech_generation", keeping the order in which they were given.
  const auto groups = groupHistoryEntryIDsByTask({"x", "y", "z"}, {{"y", "transcription"}});
  EXPECT_EQ(groups.value("speech_generation"), (QList<QString>{"x", "z"}));
  EXPECT_EQ(groups.value("transcription"), (QList<QString>{"y"}));
}

// -- Full refresh -------------------------------------------------------------------------

// A finished result is recorded in two published changes: the entries of its id or request go,
// then the new entry comes first.
TEST_F(HistoryViewModelTest, ARecordedResultReplacesItsIdAndRequestThenComesFirst) {
  // Entry "c" has no request id. It must survive the recording below, since a missing request is
  // not a match for another request.
  SidecarDisplayState start = state();
  start.recentSpeechHistory = {speech("a", "r1", "2025-01-01T00:00:02.000Z"),
                               speech("b", "r2", "2025-01-01T00:00:01.000Z"),
                               speech("c", std::nullopt, "2025-01-01T00:00:00.000Z")};
  start.recentTranscriptionHistory = {historyTranscription("t1", "q1", "2025-01-01T00:00:01.000Z"),
                                      historyTranscription("t2", "q2", "2025-01-01T00:00:00.000Z")};
  model_->setState(start);
  QList<QStringList> speechLists;
  QList<QStringList> transcriptionLists;
  // Declared after the two lists that the connected lambda writes to, so it is destroyed before
  // them. Its end breaks the connection, and no late signal can write into a list that is gone.
  QObject context;
  // Connected after setState(), so the starting lists are not recorded. From here each published
  // state adds one element to both lists, whichever of the two histories changed.
  QObject::connect(&vm(), &AppViewModel::stateChanged, &context,
                   [&](const SidecarDisplayState& next) {
                     speechLists.append(ids(next.recentSpeechHistory));
                     transcriptionLists.append(ids(next.recentTranscriptionHistory));
                   });

  // The result has a request id but no job id, so the entry made from it is named after the
  // request. Traced: "b" goes because its request is r2, leaving a, c; then the new entry "r2" is
  // put in front, giving r2, a, c.
  SpeechResult result(QUrl::fromLocalFile(QStringLiteral("/tmp/local.wav")), QStringLiteral("r2"),
                      {}, {}, {}, {}, ArtifactSnapshot{}, {});
  vm().makeSpeechHistoryEntry(result, SpeechGenerationContext({}, {}, {}, {}, {}, {}, {}),
                              std::nullopt);
  EXPECT_EQ(speechLists, (QList<QStringList>{{"a", "c"}, {"r2", "a", "c"}}));

  TranscriptResult transcript;
  // The id matches t2 and the request matches t1, so this one transcript displaces two different
  // entries. Matching on just one of the two would leave a stale row, and the first published list
  // would not be empty.
  transcript.transcriptionJobID = QStringLiteral("t2");
  transcript.requestID = QStringLiteral("q1");
  transcript.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/tmp/talk.wav"));
  // Recording the speech result also appended to this list, because the listener notes both
  // histories on each change. Those elements have to go before the transcription's own two changes
  // can be compared.
  transcriptionLists.clear();
  vm().recordTranscriptionHistoryEntry(transcript, std::nullopt);
  EXPECT_EQ(transcriptionLists, (QList<QStringList>{{}, {"t2"}}));
}

TEST_F(HistoryViewModelTest, FullRefreshSendsFourRequestsTogetherAndPublishesAll) {
  // With the clock held, answers scripted with a delay wait until advance() is called. That gives
  // the test a moment in which the requests are out and none has been answered.
  clock_.setAutoAdvance(false);
  SpeechHistoryPage speechPage;
  // Two entries of one request with the preferred one older, so the check on the published list
  // also shows that a full refresh runs its page through the merge.
  speechPage.entries = {speech("local", "req_1", "2025-03-01T12:00:05.000Z"),
                        speech("job_1", "req_1", "2025-03-01T12:00:01.000Z")};
  speechPage.nextCursor = QStringLiteral("cursor_2");
  speechPage.hasMore = true;
  // Deliberately not the number of entries in the page. The published total has to be the engine's
  // 7, not a count of the list, which holds one entry after the merge.
  speechPage.total = 7;
  sidecar_->speechHistoryScript.pushValue(speechPage, 100ms);
  TranscriptionHistoryPage transcriptionPage;
  transcriptionPage.entries = {historyTranscription("t1", "r", "2025-03-01T12:00:00.000Z")};
  transcriptionPage.total = 1;
  sidecar_->transcriptionHistoryScript.pushValue(transcriptionPage, 100ms);
  RequestAuditPage audits;
  audits.entries.append(RequestAuditEntry{});
  audits.entries.front().id = QStringLiteral("audit_1");
  sidecar_->requestAuditsScript.pushValue(audits, 100ms);

  // The task starts running as soon as it is called and goes on until it first has to wait, so the
  // requests are already in the call log when the next statement looks. The log's last four are
  // taken because setup may have made earlier calls.
  auto refresh = vm().refreshOperationHistory(true);
  // All four are asked before any answers.
  EXPECT_EQ(sidecar_->calls.mid(sidecar_->calls.size() - 4),
            (QStringList{"fetchSpeechHistory", "fetchTranscriptionHistory", "fetchVoiceSwapHistory",
                         "fetchRequestAudits"}));
  // Before the clock moves there is no answer, so the list must still be empty.
  EXPECT_TRUE(state().recentSpeechHistory.isEmpty());
  clock_.advance(100ms);
  test::runTask(std::move(refresh));

  ASSERT_EQ(sidecar_->speechOffsetRequests.size(), 1);
  // The pair is limit and offset: the full refresh asks for 20 entries from the start. Requests
  // made by cursor are recorded in a list of their own, which is used further down.
  EXPECT_EQ(sidecar_->speechOffsetRequests[0], (std::pair<qint64, qint64>{20, 0}));
  EXPECT_EQ(sidecar_->transcriptionOffsetRequests[0], (std::pair<qint64, qint64>{20, 0}));
  ASSERT_EQ(sidecar_->auditRequests.size(), 1);
  // The refresh narrows the audits to the meaningful ones but does not limit them to failures, so
  // successful requests remain visible.
  EXPECT_EQ(sidecar_->auditRequests[0].limit, 50);
  EXPECT_TRUE(sidecar_->auditRequests[0].meaningfulOnly);
  EXPECT_FALSE(sidecar_->auditRequests[0].failedOnly);

  EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"job_1"});
  EXPECT_EQ(state().speechHistoryNextCursor, QStringLiteral("cursor_2"));
  EXPECT_TRUE(state().hasMoreSpeechHistory);
  EXPECT_EQ(state().speechHistoryTotalCount, 7);
  EXPECT_EQ(ids(state().recentTranscriptionHistory), QStringList{"t1"});
  EXPECT_EQ(state().transcriptionHistoryTotalCount, 1);
  EXPECT_EQ(ids(state().recentRequestAudits), QStringList{"audit_1"});

  // The next cursor page continues after the full refresh's cursor.
  test::runTask(vm().refreshSpeechHistory(false, true));
  // This list holds requests made by cursor, so its size of 1 shows that the full refresh did not
  // go this way. The call gives no limit, and 12 is what is sent by default.
  ASSERT_EQ(sidecar_->speechHistoryRequests.size(), 1);
  EXPECT_EQ(sidecar_->speechHistoryRequests[0].cursor, QStringLiteral("cursor_2"));
  EXPECT_EQ(sidecar_->speechHistoryRequests[0].limit, 12);
}

TEST_F(HistoryViewModelTest, AFailingRequestOfTheFullRefreshChangesNoList) {
  struct Case {
    const char* name;
    std::function<void(test::FakeSidecar&)> fail;
  };
  const QList<Case> cases = {
      {"audits",
       [](test::FakeSidecar& s) { s.requestAuditsScript.pushFailure(historyEngineError()); }},
      {"speech",
       [](test::FakeSidecar& s) { s.speechHistoryScript.pushFailure(historyEngineError()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState start = state();
    // One speech entry is on screen and the transcriptions are empty, so the test can see both
    // kinds of damage: a kept list being replaced and an empty one being filled.
    start.recentSpeechHistory = {speech("kept", "r", "2025-01-01T00:00:00.000Z")};
    start.recentTranscriptionHistory.clear();
    start.errorCode.reset();
    vm().setState(start);
    SpeechHistoryPage page;
    page.entries = {speech("new", "r2", "2025-03-01T00:00:00.000Z")};
    // Removes whatever an earlier case left unserved. Scripted answers are taken in order, so a
    // leftover would be handed to this case's request in place of its own.
    sidecar_->speechHistoryScript.queued.clear();
    sidecar_->speechHistoryScript.pushValue(page);
    TranscriptionHistoryPage transcriptions;
    transcriptions.entries = {historyTranscription("t", "r", "2025-03-01T00:00:00.000Z")};
    sidecar_->transcriptionHistoryScript.pushValue(transcriptions);
    c.fail(*sidecar_);
    // The speech script now holds the good page followed by the failure. The page has to go, or
    // the request would be answered with it and the failure would never be reached.
    if (QString(c.name) == "speech") sidecar_->speechHistoryScript.queued.pop_front();

    test::runTask(vm().refreshOperationHistory(true));
    // In the audits case the speech and transcription requests succeed, yet their results are not
    // shown. The lists are published together after the four answers are in, so the user never
    // sees a half-refreshed history.
    EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"kept"});
    EXPECT_TRUE(state().recentTranscriptionHistory.isEmpty());
    // Silenced: the code stays, the texts go.
    EXPECT_EQ(state().errorCode, QStringLiteral("history_failed"));
    EXPECT_FALSE(state().errorMessage);
    EXPECT_FALSE(state().suggestion);
    // A refresh that failed early may not have used its other answers. They are dropped so that
    // the next case starts with empty scripts.
    sidecar_->transcriptionHistoryScript.queued.clear();
    sidecar_->requestAuditsScript.queued.clear();
  }
}

// A failed request of the full refresh cancels the others: the failure is published while the
// slow ones would still be answering.
// The four requests are awaited in order: the first of them to fail is the refresh's failure,
// also when a later one failed sooner, and it cancels the requests after it.
TEST_F(HistoryViewModelTest, TheFirstFailureInOrderFailsTheFullRefreshAndCancelsTheRest) {
  // The times are chosen so that order of failure and order of awaiting disagree: the audits fail
  // at 1 ms, speech fails at 5 ms, and the transcriptions would answer only after ten minutes.
  clock_.setAutoAdvance(false);
  SidecarDisplayState start = state();
  start.errorCode.reset();
  vm().setState(start);
  sidecar_->speechHistoryScript.queued.clear();
  sidecar_->speechHistoryScript.pushFailure(historyEngineError("speech_failed"), 5ms);
  sidecar_->transcriptionHistoryScript.pushValue(TranscriptionHistoryPage{},
                                                 std::chrono::minutes(10));
  bool auditsFailed = false;
  // A callable is queued instead of a plain failure so that the test can tell when the audit
  // request has really failed. Without that mark, the check that the refresh is still running
  // could pass simply because nothing had happened yet.
  sidecar_->requestAuditsScript.push(
      [&auditsFailed]() -> RequestAuditPage {
        auditsFailed = true;
        throw historyEngineError("audits_failed");
      },
      1ms);

  bool finished = false;
  // The lambda captures nothing and gets the model and the flag as reference parameters. The
  // lambda object is gone after this statement, so a coroutine that used captures would read freed
  // memory once resumed, whereas the references point to objects that outlive the task.
  auto refresh = [](AppViewModel& model, bool& done) -> QCoro::Task<void> {
    co_await model.refreshOperationHistory(false);
    done = true;
  }(vm(), finished);
  clock_.advance(1ms);
  ASSERT_TRUE(test::spinUntil([&] { return auditsFailed; }));
  EXPECT_FALSE(finished) << "the audit failure ended the refresh before the speech answer";
  // The audit failure has already happened but must not be published, because the refresh is still
  // waiting for the speech answer that comes first in order.
  EXPECT_FALSE(state().errorCode);
  // 1 ms plus 4 ms reaches the speech failure at 5 ms. The ten minutes of the transcription answer
  // are far off, so a finish at this point is possible only if that request was cancelled and not
  // waited for.
  clock_.advance(4ms);
  EXPECT_TRUE(test::spinUntil([&] { return finished; }))
      << "the refresh waited for the transcription request after the speech failure";
  EXPECT_EQ(state().errorCode, QStringLiteral("speech_failed"));
  EXPECT_TRUE(sidecar_->cancelledCalls.contains(QStringLiteral("fetchTranscriptionHistory")));
  // Moves the clock past the ten-minute answer, so that no scripted delay is still pending when
  // the test ends.
  clock_.advance(std::chrono::minutes(10));
  sidecar_->transcriptionHistoryScript.queued.clear();
  sidecar_->requestAuditsScript.queued.clear();
}

// A connection that closed before any answer (another request's abort can close one under a
// request just sent) fails the full refresh's first try only: the four are asked once more. A
// second loss, or any other transport failure, fails the refresh.
TEST_F(HistoryViewModelTest, ALostConnectionFailsOnlyTheFullRefreshsFirstTry) {
  const URLError lost(URLError::networkConnectionLost, QStringLiteral("The connection closed."));
  const URLError timedOut(URLError::timedOut, QStringLiteral("The request timed out."));
  // The tries column separates the rule from plain retrying: one loss leads to a second round that
  // succeeds, two losses stop after the second round, and a timeout gets no second round at all.
  const struct {
    const char* name;
    QList<URLError> auditFailures;
    int tries;
    bool published;
  } cases[] = {
      {"lost once", {lost}, 2, true},
      {"lost twice", {lost, lost}, 2, false},
      {"timed out", {timedOut}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState start = state();
    start.recentSpeechHistory = {speech("kept", "r", "2025-01-01T00:00:00.000Z")};
    start.errorCode.reset();
    start.errorMessage.reset();
    vm().setState(start);
    SpeechHistoryPage page;
    page.entries = {speech("new", "r2", "2025-03-01T00:00:00.000Z")};
    sidecar_->speechHistoryScript.queued.clear();
    // A standing answer, not a queued one, since the number of rounds differs by case. With a
    // single queued page the second round of "lost once" would not receive "new".
    sidecar_->speechHistoryScript.always(page);
    for (const URLError& failure : c.auditFailures)
      sidecar_->requestAuditsScript.pushFailure(failure);
    // The counters run on through the whole test, so each case compares against the values from
    // before its own refresh.
    const int speechBefore = sidecar_->callCount(QStringLiteral("fetchSpeechHistory"));
    const int auditsBefore = sidecar_->callCount(QStringLiteral("fetchRequestAudits"));

    test::runTask(vm().refreshOperationHistory(false));
    EXPECT_EQ(sidecar_->callCount(QStringLiteral("fetchRequestAudits")) - auditsBefore, c.tries);
    // The speech request is repeated as often as the audit request, although only the audits
    // failed. A retry repeats the whole set and does not combine answers from two rounds.
    EXPECT_EQ(sidecar_->callCount(QStringLiteral("fetchSpeechHistory")) - speechBefore, c.tries);
    EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{c.published ? "new" : "kept"});
    EXPECT_EQ(state().errorCode.has_value(), !c.published);
    if (!c.published) {
      // A transport failure brings no engine code of its own, so the refresh publishes its general
      // code. Engine errors, as in the tests above, keep theirs.
      EXPECT_EQ(state().errorCode, QStringLiteral("history_refresh_failed"));
    }
    sidecar_->requestAuditsScript.queued.clear();
    sidecar_->speechHistoryScript.always({});
  }
}

// -- Paging -------------------------------------------------------------------------------

TEST_F(HistoryViewModelTest, OffsetPagingKeepsTheEntriesBeforeThePage) {
  // Pages are counted from 1 and a page must hold at least one entry. Page 0 or size 0 returns
  // false before anything is sent, as the empty request lists confirm.
  EXPECT_FALSE(test::runTask(vm().refreshSpeechHistoryPage(0, 10, true)));
  EXPECT_FALSE(test::runTask(vm().refreshSpeechHistoryPage(1, 0, true)));
  EXPECT_FALSE(test::runTask(vm().refreshTranscriptionHistoryPage(0, 10, true)));
  EXPECT_TRUE(sidecar_->speechOffsetRequests.isEmpty());
  EXPECT_TRUE(sidecar_->transcriptionOffsetRequests.isEmpty());

  SidecarDisplayState start = state();
  // Seconds count down from 59 as i grows, so old_00 is the newest and the list already has the
  // newest-first order the merge produces. Otherwise sorting could change which entries stand
  // before the page.
  for (int i = 0; i < 25; ++i) {
    start.recentSpeechHistory.append(speech(
        QStringLiteral("old_%1").arg(i, 2, 10, QChar('0')), QStringLiteral("r_old_%1").arg(i),
        QStringLiteral("2025-02-01T00:00:%1.000Z").arg(59 - i, 2, 10, QChar('0'))));
  }
  vm().setState(start);
  SpeechHistoryPage page;
  // Older than the 25 entries above, so it sorts to the end. Its own request id keeps it from
  // being merged with one of them.
  page.entries = {speech("p3", "r_p3", "2025-01-01T00:00:00.000Z")};
  page.hasMore = false;
  page.total = 21;
  sidecar_->speechHistoryScript.pushValue(page);

  EXPECT_TRUE(test::runTask(vm().refreshSpeechHistoryPage(3, 10, true)));
  // Page 3 of size 10 starts at (3 - 1) * 10 = 20. The first 20 entries stay, old_20 to old_24 are
  // dropped, and the page's one entry follows, which makes 21.
  EXPECT_EQ(sidecar_->speechOffsetRequests.last(), (std::pair<qint64, qint64>{10, 20}));
  EXPECT_EQ(state().recentSpeechHistory.size(), 21);
  EXPECT_EQ(state().recentSpeechHistory.last().id, "p3");
  EXPECT_FALSE(state().isLoadingSpeechHistoryPage);
  EXPECT_EQ(state().speechHistoryTotalCount, 21);

  // A failed transcription page publishes its fallback and resets the flag.
  sidecar_->transcriptionHistoryScript.pushFailure(std::runtime_error("broken"));
  // The failure is not an engine error, so it has no code or text to show and the page load
  // supplies its own. The last argument is false, so the message is published along with the code.
  EXPECT_FALSE(test::runTask(vm().refreshTranscriptionHistoryPage(1, 10, false)));
  EXPECT_EQ(state().errorCode, QStringLiteral("transcription_history_refresh_failed"));
  EXPECT_EQ(state().errorMessage, QStringLiteral("Ondara could not load transcription history."));
  EXPECT_FALSE(state().isLoadingTranscriptionHistoryPage);
}

TEST_F(HistoryViewModelTest, SecondPageLoadWhileOneRunsSendsNothing) {
  // With the clock held the first load stays unanswered, which keeps the loading flag up while the
  // other loads are tried.
  clock_.setAutoAdvance(false);
  sidecar_->speechHistoryScript.pushValue({}, 50ms);
  auto first = vm().refreshSpeechHistoryPage(1, 10, true);
  EXPECT_TRUE(state().isLoadingSpeechHistoryPage);
  // Both loads return false at once even though the clock stands still, so they neither wait for
  // the running load nor queue behind it. Loads by page and loads by cursor share the one flag and
  // exclude each other.
  EXPECT_FALSE(test::runTask(vm().refreshSpeechHistoryPage(2, 10, true)));
  EXPECT_FALSE(test::runTask(vm().refreshSpeechHistory(false, true)));
  EXPECT_EQ(sidecar_->callCount("fetchSpeechHistory"), 1);
  clock_.advance(50ms);
  EXPECT_TRUE(test::runTask(std::move(first)));
  // The flag has to come down when the first load ends, since it would otherwise block later loads
  // for good.
  EXPECT_FALSE(state().isLoadingSpeechHistoryPage);
}

TEST_F(HistoryViewModelTest, CursorPagingResetsAndSilencesWithoutPublishing) {
  SidecarDisplayState start = state();
  start.recentSpeechHistory = {speech("shown", "r", "2025-01-01T00:00:00.000Z")};
  // The starting list is not empty, so this is the state after a last page. The flag alone has to
  // stop the next request.
  start.hasMoreSpeechHistory = false;
  vm().setState(start);
  // Nothing more: the next page is not asked for.
  test::runTask(vm().loadNextSpeechHistoryPage(true, std::nullopt, std::nullopt));
  EXPECT_TRUE(sidecar_->speechHistoryRequests.isEmpty());

  // A reset that keeps the list on screen until the first page arrives; silenced failure.
  sidecar_->speechHistoryScript.pushFailure(historyEngineError());
  EXPECT_FALSE(test::runTask(vm().refreshSpeechHistory(true, true, 5, QString("app"), false)));
  ASSERT_EQ(sidecar_->speechHistoryRequests.size(), 1);
  EXPECT_EQ(sidecar_->speechHistoryRequests[0].limit, 5);
  // A reset begins at the first page, so it must not send a cursor along. The limit of 5 and the
  // source mode are passed on as given.
  EXPECT_FALSE(sidecar_->speechHistoryRequests[0].cursor);
  EXPECT_EQ(sidecar_->speechHistoryRequests[0].sourceMode, QStringLiteral("app"));
  EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"shown"});
  // Silencing is stricter here than in the full refresh: not even the error code is published. The
  // return value of false is how the caller learns of the failure.
  EXPECT_FALSE(state().errorCode);
  EXPECT_FALSE(state().isLoadingSpeechHistoryPage);
}

// -- Deletions and clears ------------------------------------------------------------------

TEST_F(HistoryViewModelTest, DeletionsSendOneRequestPerDistinctIdAscending) {
  SidecarDisplayState start = state();
  // Sits in the speech list but belongs to another task. Its deletion must go out under
  // "media_edit", which shows that the task is read from the entry and not assumed from the list.
  SpeechHistoryEntry transcribed = speech("b", "r_b", "2025-01-01T00:00:00.000Z");
  transcribed.historyTaskName = QStringLiteral("media_edit");
  start.recentSpeechHistory = {speech("c", "r_c", "2025-01-01T00:00:00.000Z"), transcribed,
                               speech("keep", "r_k", "2025-01-01T00:00:00.000Z")};
  vm().setState(start);

  // An empty selection counts as not done: it returns false and sends no request.
  EXPECT_FALSE(test::runTask(vm().deleteSpeechHistoryEntries({})));
  EXPECT_TRUE(sidecar_->deletedHistoryEntries.isEmpty());

  SpeechHistoryEntry untasked = speech("d", "r_d", "2025-01-01T00:00:00.000Z");
  untasked.historyTaskName.clear();
  start.recentSpeechHistory.append(untasked);
  vm().setState(start);
  // The repeated "c" is sent once. The requests go by task name first and by id within the task: b
  // under media_edit, then c, d and unknown under speech_generation. An id that is not in the list
  // is still sent, under the default task.
  EXPECT_TRUE(test::runTask(vm().deleteSpeechHistoryEntries({"c", "b", "c", "unknown", "d"})));
  // An entry without a task name goes under the default task, never an empty one.
  const QList<std::pair<QString, QString>> expected = {{"media_edit", "b"},
                                                       {"speech_generation", "c"},
                                                       {"speech_generation", "d"},
                                                       {"speech_generation", "unknown"}};
  EXPECT_EQ(sidecar_->deletedHistoryEntries, expected);
  EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"keep"});

  // A failure on the second id stops there and leaves the list.
  start.recentTranscriptionHistory = {historyTranscription("t1", "a", "2025-01-01T00:00:00.000Z"),
                                      historyTranscription("t2", "b", "2025-01-01T00:00:00.000Z"),
                                      historyTranscription("t3", "c", "2025-01-01T00:00:00.000Z")};
  vm().setState(start);
  sidecar_->deletedHistoryEntries.clear();
  // The first deletion succeeds and the second fails. The selection t3, t2, t1 is sorted before
  // sending, so these answers go to t1 and t2.
  sidecar_->deleteHistoryEntryScript.pushValue({});
  sidecar_->deleteHistoryEntryScript.pushFailure(std::runtime_error("gone"));
  EXPECT_FALSE(test::runTask(vm().deleteTranscriptionHistoryEntries({"t3", "t2", "t1"})));
  // The failing request for t2 is recorded too, and t3 is not asked for. The list keeps its three
  // rows although t1 went through, because rows are taken out only after the whole run has
  // succeeded.
  EXPECT_EQ(sidecar_->deletedHistoryEntries.size(), 2);
  EXPECT_EQ(sidecar_->deletedHistoryEntries[0],
            (std::pair<QString, QString>{"transcription", "t1"}));
  EXPECT_EQ(state().recentTranscriptionHistory.size(), 3);
  EXPECT_EQ(state().errorCode, QStringLiteral("history_delete_failed"));
  EXPECT_EQ(state().errorMessage,
            QStringLiteral("Ondara could not delete the selected history items."));
}

// A deletion from the inspector also takes the deleted job's queue items and current result out
// of the speech workspace; another job's stay. Playing an entry needs its audio path.
TEST_F(HistoryViewModelTest, AnInspectorDeletionPrunesTheSpeechWorkspace) {
  SidecarDisplayState start = state();
  start.recentSpeechHistory = {speech("job_del", "r_d", "2025-01-01T00:00:00.000Z"),
                               speech("job_keep", "r_k", "2025-01-01T00:00:00.000Z")};
  // The two queue items are tied to their jobs through different fields: this one by its history
  // id, the other by its job id.
  SpeechGenerationQueueItem deleted;
  deleted.id = QStringLiteral("item-del");
  deleted.historyID = QStringLiteral("job_del");
  SpeechGenerationQueueItem kept;
  kept.id = QStringLiteral("item-keep");
  kept.jobID = QStringLiteral("job_keep");
  start.speechGenerationQueue = {deleted, kept};
  SpeechResult current({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  current.audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/current.wav"));
  current.speechJobID = QStringLiteral("job_del");
  start.lastSpeech = current;
  start.lastSpeechGeneration = current;
  vm().setState(start);

  // Without an audio path there is nothing to play.
  vm().toggleSpeechHistoryPlayback(start.recentSpeechHistory.first());
  // The toggled entry has no audio path, so the call must leave the current result as it was and
  // not replace it with an entry that cannot be played.
  EXPECT_EQ(state().lastSpeechGeneration, current);

  // The other job's deletion leaves the current result.
  SidecarDisplayState other = state();
  // Points the current result at a job that is not being deleted. The deletion of job_del then has
  // a list row and a queue item to remove, but no result.
  other.lastSpeechGeneration->speechJobID = QStringLiteral("job_elsewhere");
  other.lastSpeech = other.lastSpeechGeneration;
  vm().setState(other);
  EXPECT_TRUE(
      test::runTask(vm().deleteSpeechHistoryEntryFromInspector(start.recentSpeechHistory.first())));
  EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"job_keep"});
  ASSERT_EQ(state().speechGenerationQueue.size(), 1);
  EXPECT_EQ(state().speechGenerationQueue.first().id, QStringLiteral("item-keep"));
  EXPECT_TRUE(state().lastSpeechGeneration) << "another job's result stays";

  // The current result's own job: the workspace lets go of it.
  EXPECT_TRUE(test::runTask(
      vm().deleteSpeechHistoryEntryFromInspector(speech("job_elsewhere", "r_e", "2025"))));
  // The entry deleted here was not in the recent list, yet the workspace still lets go of its
  // result. Pruning goes by the job's id and does not depend on a row being found.
  EXPECT_FALSE(state().lastSpeechGeneration);
  EXPECT_FALSE(state().lastSpeech);

  // A failed deletion prunes nothing.
  other.lastSpeechGeneration->speechJobID = QStringLiteral("job_keep");
  other.lastSpeech = other.lastSpeechGeneration;
  other.speechGenerationQueue = {kept};
  vm().setState(other);
  sidecar_->deleteHistoryEntryScript.pushFailure(historyEngineError());
  EXPECT_FALSE(
      test::runTask(vm().deleteSpeechHistoryEntryFromInspector(speech("job_keep", "r_k", "2025"))));
  EXPECT_EQ(state().speechGenerationQueue.size(), 1);
  EXPECT_TRUE(state().lastSpeechGeneration);
}

// An entry with audio plays under its collapsed text and pauses when pressed again.
TEST_F(HistoryViewModelTest, ASpeechHistoryEntryWithAudioPlaysAndPauses) {
  QTemporaryDir folder;
  const QString path = folder.filePath("entry.wav");
  // A real file is written because playback needs audio it can open; the path alone would not do.
  test::writeSilentWav(path, 1.0);
  SpeechHistoryEntry entry = speech("job_play", "r_p", "2025-01-01T00:00:00.000Z");
  entry.inputText = QStringLiteral("  Good \n morning  ");
  entry.artifact.path = path;
  vm().toggleSpeechHistoryPlayback(entry);
  EXPECT_TRUE(vm().isPlayingAudioArtifact(path));
  // The player shows the entry's text through the same rule as the title test above: the line
  // break and the extra blanks in "  Good \n morning  " shrink to "Good morning".
  EXPECT_EQ(vm().playbackSession().playerTitle(), QStringLiteral("Good morning"));
  vm().toggleSpeechHistoryPlayback(entry);
  EXPECT_FALSE(vm().isPlayingAudioArtifact(path));
  // After the second press the session reports ready and not playing, and the same call can start
  // the entry again.
  EXPECT_EQ(vm().playbackSession().playbackState(), PlaybackState::ready());
}

TEST_F(HistoryViewModelTest, TranscriptionClearSendsThreeInOrderAndStopsAtAFailure) {
  SidecarDisplayState start = state();
  start.recentTranscriptionHistory = {historyTranscription("t1", "a", "2025-01-01T00:00:00.000Z")};
  vm().setState(start);
  // One success and one failure are queued for three requests. The second request fails, so the
  // third must not be sent.
  sidecar_->clearHistoryScript.pushValue({});
  sidecar_->clearHistoryScript.pushFailure(historyEngineError());
  test::runTask(vm().clearTranscriptionHistory());
  EXPECT_EQ(sidecar_->clearedHistoryTasks, (QStringList{"transcription", "media_edit"}));
  // The first task was already cleared by the engine, yet the row stays: the list is emptied only
  // when the three requests have succeeded.
  EXPECT_EQ(state().recentTranscriptionHistory.size(), 1);

  sidecar_->clearedHistoryTasks.clear();
  // The script has run out, so the fake's default success answers the three requests and the full
  // order can be seen.
  test::runTask(vm().clearTranscriptionHistory());
  EXPECT_EQ(sidecar_->clearedHistoryTasks,
            (QStringList{"transcription", "media_edit", "media_repair"}));
  EXPECT_TRUE(state().recentTranscriptionHistory.isEmpty());
  EXPECT_FALSE(state().hasMoreTranscriptionHistory);
  EXPECT_EQ(state().transcriptionHistoryTotalCount, 0);

  // Copied afresh from the model. The copy from the top of the test still holds the transcription,
  // and setting it again would bring that row back.
  start = state();
  start.recentSpeechHistory = {speech("s", "r", "2025-01-01T00:00:00.000Z")};
  start.speechHistoryNextCursor = QStringLiteral("c");
  vm().setState(start);
  test::runTask(vm().clearSpeechHistory());
  EXPECT_EQ(sidecar_->clearedHistoryTasks.last(), "speech_generation");
  EXPECT_TRUE(state().recentSpeechHistory.isEmpty());
  // The cursor goes along with the entries, since it points into the list that was just cleared.
  EXPECT_FALSE(state().speechHistoryNextCursor);
  EXPECT_FALSE(state().hasMoreSpeechHistory);
  EXPECT_EQ(state().speechHistoryTotalCount, 0);
}

TEST_F(HistoryViewModelTest, RemovingFromTheListSendsNothing) {
  SidecarDisplayState start = state();
  // Two rows share the id "a" but have different requests. Removal goes by id, so both disappear
  // and not just the one that was passed.
  start.recentSpeechHistory = {speech("a", "r1", "2025-01-01T00:00:00.000Z"),
                               speech("b", "r2", "2025-01-01T00:00:00.000Z"),
                               speech("a", "r3", "2025-01-01T00:00:00.000Z")};
  vm().setState(start);
  vm().removeSpeechHistoryEntryFromRecentList(start.recentSpeechHistory.front());
  EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"b"});
  EXPECT_TRUE(sidecar_->deletedHistoryEntries.isEmpty());
}

// -- Audits and manifest -------------------------------------------------------------------

TEST_F(HistoryViewModelTest, RecentAuditsAndManifestFailures) {
  SidecarDisplayState start = state();
  start.recentRequestAudits.append(RequestAuditEntry{});
  start.recentRequestAudits.front().id = QStringLiteral("kept");
  vm().setState(start);
  sidecar_->requestAuditsScript.pushFailure(std::runtime_error("down"));
  // The arguments are the limit, the meaningful-only choice and silencing. The false in the middle
  // must reach the engine, as the last check of this part shows.
  test::runTask(vm().refreshRecentRequestAudits(50, false, true));
  EXPECT_EQ(ids(state().recentRequestAudits), QStringList{"kept"});
  EXPECT_EQ(state().errorCode, QStringLiteral("request_audit_refresh_failed"));
  // Silenced, so only the code is published, and the rows already shown stay.
  EXPECT_FALSE(state().errorMessage);
  EXPECT_FALSE(sidecar_->auditRequests.last().meaningfulOnly);

  AgentCapabilitiesSnapshot snapshot;
  snapshot.capabilities = AgentCapabilityManifestItem::productCapabilities();
  snapshot.rawJSON = QStringLiteral("{}");
  sidecar_->capabilitiesScript.pushValue(snapshot);
  test::runTask(vm().refreshAgentCapabilityManifest(true));
  EXPECT_EQ(state().agentCapabilityManifest, snapshot.capabilities);
  EXPECT_EQ(state().agentManifestJSON, QStringLiteral("{}"));
  // The snapshot above names no snippet context, and the state still ends up with the product
  // defaults.
  EXPECT_EQ(state().agentManifestSnippetContext, AgentManifestSnippetContext::productDefaults());

  // Removes the code left by the audit failure. Without this the last check could not tell whether
  // the silenced manifest failure published a code.
  vm().clearTransientError();
  sidecar_->capabilitiesScript.pushFailure(historyEngineError());
  test::runTask(vm().refreshAgentCapabilityManifest(true));
  // Unlike the history lists, the manifest does not survive a failed refresh: the items, the JSON
  // and the snippet context are emptied together, so no outdated manifest is offered.
  EXPECT_TRUE(state().agentCapabilityManifest.isEmpty());
  EXPECT_FALSE(state().agentManifestJSON);
  EXPECT_FALSE(state().agentManifestSnippetContext);
  EXPECT_FALSE(state().errorCode);
}

// The summary read ends at its cancel: a scripted answer still waiting on the clock, and a
// request to a silent engine, which the client aborts.
TEST_F(HistoryViewModelTest, TheAuditSummaryReadEndsAtItsCancel) {
  clock_.setAutoAdvance(false);
  // The clock is held and is not advanced in this test, so this answer cannot arrive. Only the
  // cancel can end the read.
  sidecar_->requestAuditSummaryScript.pushValue(RequestAuditSummary{4, 1, 2, 1}, 1h);
  const CancelToken scripted;
  auto waiting = vm().fetchRequestAuditSummary({}, {}, {}, false, {}, true, scripted);
  scripted.cancel();
  // The caller gets TaskCancelled as an exception and not an empty summary, so a cancelled read
  // cannot be mistaken for one with zero counts.
  EXPECT_THROW(test::runTask(std::move(waiting)), TaskCancelled);
  EXPECT_EQ(sidecar_->cancelledCalls, QStringList{"fetchRequestAuditSummary"});

  test::SilentServer silent;
  // From here the fake passes the request on to a server that accepts the connection but does not
  // answer, so the cancel is tested on a real network request as well.
  sidecar_->currentURL = silent.baseURL();
  sidecar_->forwardsToEngine = true;
  const CancelToken forwarded;
  auto request = vm().fetchRequestAuditSummary({}, {}, {}, false, {}, true, forwarded);
  // The cancel has to hit a request that is under way. Cancelling before the connection exists
  // would test only that a request is not started.
  ASSERT_TRUE(test::waitForConnection(silent));
  forwarded.cancel();
  EXPECT_THROW(test::runTask(std::move(request)), TaskCancelled);
}

// A conversion history request whose token fires ends its request and publishes nothing: no
// list, no cleared message.
TEST_F(HistoryViewModelTest, AConversionHistoryRefreshEndsAtItsCancel) {
  clock_.setAutoAdvance(false);
  VoiceSwapHistoryEntry fetched;
  fetched.id = QStringLiteral("swap_new");
  sidecar_->voiceSwapHistoryScript.pushValue(QList<VoiceSwapHistoryEntry>{fetched}, 1h);
  SidecarDisplayState before = state();
  VoiceSwapHistoryEntry kept;
  kept.id = QStringLiteral("swap_kept");
  before.recentVoiceSwaps = {kept};
  // An earlier failure is put in place so that the end of the run can be read off the texts: the
  // code must stay while the message goes.
  before.errorCode = QStringLiteral("earlier");
  before.errorMessage = QStringLiteral("Earlier.");
  vm().setState(before);
  const CancelToken token;
  auto refresh = vm().refreshVoiceSwapHistory(true, token);
  token.cancel();
  // Cancelling does not throw here, unlike the audit summary read. The refresh catches it and
  // returns false.
  EXPECT_FALSE(test::runTask(std::move(refresh)));
  EXPECT_EQ(sidecar_->cancelledCalls, QStringList{"fetchVoiceSwapHistory"});
  ASSERT_EQ(state().recentVoiceSwaps.size(), 1);
  EXPECT_EQ(state().recentVoiceSwaps.front().id, QStringLiteral("swap_kept"));
  // The cancel ended the run as a failure: silenced, it takes the message and suggestion away.
  EXPECT_EQ(state().errorCode, QStringLiteral("earlier"));
  EXPECT_FALSE(state().errorMessage);
}

// A silenced refresh that its token cancels fails like any other: the lists stay, and the
// message and suggestion shown are cleared while the error code stays.
TEST_F(HistoryViewModelTest, ASilencedRefreshEndedByItsTokenClearsTheMessage) {
  clock_.setAutoAdvance(false);
  using Start = std::function<QCoro::Task<void>(AppViewModel&, CancelToken)>;
  // Each row holds a script that delays the answer by an hour, the refresh to start, and the name
  // of the call that must show up as cancelled.
  const struct {
    const char* name;
    std::function<void(test::FakeSidecar&)> stall;
    // The token is taken by value, so the suspended coroutine keeps its own copy and does not
    // refer to the caller's variable.
    Start start;
    const char* call;
  } cases[] = {
      {"full refresh",
       [](test::FakeSidecar& s) {
         s.speechHistoryScript.queued.clear();
         s.speechHistoryScript.pushValue(SpeechHistoryPage{}, 1h);
       },
       [](AppViewModel& model, CancelToken token) -> QCoro::Task<void> {
         co_await model.refreshOperationHistory(true, token);
       },
       "fetchSpeechHistory"},
      {"recent audits",
       [](test::FakeSidecar& s) { s.requestAuditsScript.pushValue(RequestAuditPage{}, 1h); },
       [](AppViewModel& model, CancelToken token) -> QCoro::Task<void> {
         co_await model.refreshRecentRequestAudits(20, true, true, token);
       },
       "fetchRequestAudits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState before = state();
    before.recentSpeechHistory = {speech("kept", "r", "2025-01-01T00:00:00.000Z")};
    before.errorCode = QStringLiteral("earlier");
    before.errorMessage = QStringLiteral("Earlier.");
    before.suggestion = QStringLiteral("Later.");
    vm().setState(before);
    sidecar_->cancelledCalls.clear();
    c.stall(*sidecar_);
    const CancelToken token;
    auto refresh = c.start(vm(), token);
    token.cancel();
    test::runTask(std::move(refresh));
    // Checks for containment and not equality, because the full refresh has several requests out
    // and may cancel more than the stalled one.
    EXPECT_TRUE(sidecar_->cancelledCalls.contains(QString::fromLatin1(c.call)));
    EXPECT_EQ(ids(state().recentSpeechHistory), QStringList{"kept"});
    EXPECT_EQ(state().errorCode, QStringLiteral("earlier"));
    EXPECT_FALSE(state().errorMessage);
    EXPECT_FALSE(state().suggestion);
    // Lets the hour run out on the held clock, so that no stalled delay is carried into the next
    // case.
    clock_.advance(1h);
  }
}

// -- Recording ------------------------------------------------------------------------------

TEST_F(HistoryViewModelTest, RecordedEntriesReplaceThoseOfTheSameRequest) {
  SidecarDisplayState start = state();
  start.recentSpeechHistory = {speech("older", "req_1", "2025-01-01T00:00:00.000Z"),
                               speech("other", "req_2", "2025-01-01T00:00:00.000Z")};
  vm().setState(start);
  SpeechResult result(QUrl::fromLocalFile(QStringLiteral("/tmp/out.wav")), QStringLiteral("req_1"),
                      {}, {}, {}, {}, ArtifactSnapshot{}, {});
  vm().makeSpeechHistoryEntry(result, SpeechGenerationContext({}, {}, {}, {}, {}, {}, {}),
                              std::nullopt);
  // "older" goes because it has the same request, although its id differs from the new entry's.
  // "other" keeps its place behind the new entry.
  EXPECT_EQ(ids(state().recentSpeechHistory), (QStringList{"req_1", "other"}));

  // Without a job id and a request id, the local path of the audio is the last thing left that can
  // name the entry.
  result.requestID.reset();
  vm().makeSpeechHistoryEntry(result, SpeechGenerationContext({}, {}, {}, {}, {}, {}, {}),
                              std::nullopt);
  EXPECT_EQ(state().recentSpeechHistory.front().id, QStringLiteral("/tmp/out.wav"));

  // A transcription without any id gets a fresh one each time.
  TranscriptResult transcript;
  transcript.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/media/talk.wav"));
  vm().recordTranscriptionHistoryEntry(transcript, std::nullopt);
  vm().recordTranscriptionHistoryEntry(transcript, std::nullopt);
  ASSERT_EQ(state().recentTranscriptionHistory.size(), 2);
  // The two recordings are identical and share their source, but both stay in the list. With ids
  // derived from the source, the second would have replaced the first.
  EXPECT_NE(state().recentTranscriptionHistory[0].id, state().recentTranscriptionHistory[1].id);
  EXPECT_TRUE(state().recentTranscriptionHistory[0].timingUnits.isEmpty());
  // The display name was not given; it is the file name taken from the source URL.
  EXPECT_EQ(state().recentTranscriptionHistory[0].sourceDisplayName, QStringLiteral("talk.wav"));
}

TEST_F(HistoryViewModelTest, SegmentedRecordTakesTheFirstItemRequestAndTheResultSpeed) {
  SpeechSegmentResult segments(QStringLiteral("job_seg"), {}, 0, 0, 0, {}, {}, {}, {}, {});
  // The first item has no request snapshot. It makes sure that the search goes on to the first
  // item that has one and does not stop at the first item.
  SpeechSegmentResultItem bare(QStringLiteral("s0"), {}, {}, {}, {}, {}, {}, {});
  SpeechSegmentResultItem described(
      QStringLiteral("s1"), {}, {}, {}, {}, {}, {},
      SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                       {}, {}, {}, {}));
  described.request->model = QStringLiteral("item-model");
  described.request->voice = QStringLiteral("item-voice");
  // Set unlike the result's 1.25 so that the source of the recorded speed can be told. The item's
  // model and voice are used, but its speed is not.
  described.request->speed = 0.5;
  segments.items = {bare, described};
  SpeechGenerationRequestSnapshot snapshot;
  snapshot.modelID = QStringLiteral("snapshot-model");
  snapshot.language = QStringLiteral("de");
  SpeechResult result({}, {}, {}, {}, 1.25, {}, ArtifactSnapshot{}, {});
  vm().recordSpeechHistoryEntry(result, segments, QStringLiteral("text"), std::nullopt,
                                std::nullopt, snapshot);
  const SpeechHistoryEntry& entry = state().recentSpeechHistory.front();
  EXPECT_EQ(entry.id, "job_seg");
  EXPECT_EQ(entry.modelID, "item-model");
  EXPECT_EQ(entry.voiceID, "item-voice");
  // The item's request has no language, so the value comes from the request snapshot. For the
  // model it is the other way round: the item's value beats "snapshot-model".
  EXPECT_EQ(entry.language, QStringLiteral("de"));
  EXPECT_DOUBLE_EQ(entry.speed, 1.25);
}

// -- Script retry ---------------------------------------------------------------------------

SpeechHistoryEntry partlyFailedScript() {
  SpeechHistoryEntry entry = speech("job_script", "req", "2025-01-01T00:00:00.000Z");
  // The counts agree with the items added below: two in total, one completed and one failed. They
  // are not computed from the items, so changing the loop means changing them as well.
  SpeechSegmentResult segments(QStringLiteral("job_script"), {}, 2, 1, 1, {}, {}, {}, {}, {});
  for (int i = 0; i < 2; ++i) {
    SpeechSegmentResultItem item(
        QStringLiteral("block_%1").arg(i),
        i == 0 ? QStringLiteral("completed") : QStringLiteral("failed"), {}, {}, {}, {},
        {{QStringLiteral("speaker_id"), QStringLiteral("narrator")}},
        SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                         {}, {}, {}, {}));
    // Model, language and speed are the same for both items, while voice, input and instructions
    // carry the index. A retry accepts the second kind of difference but not the first.
    item.request->model = QStringLiteral("kokoro");
    item.request->voice = QStringLiteral("voice_%1").arg(i);
    item.request->input = QStringLiteral("Line %1").arg(i);
    item.request->instructions = QStringLiteral("calm %1").arg(i);
    item.request->language = QStringLiteral("en");
    item.request->speed = 1.0;
    segments.items.append(item);
  }
  entry.speechSegments = segments;
  return entry;
}

TEST(HistoryRules, ScriptRetryRequestNeedsACompleteUniformSnapshot) {
  const SpeechHistoryEntry good = partlyFailedScript();
  const auto request = speechScriptRetryRequest(good, 50, true, true);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->reuseJobID, QStringLiteral("job_script"));
  EXPECT_TRUE(request->persistSegmentArtifacts);
  // The instructions differ from item to item, so they travel with the items and the request as a
  // whole has none. The language is common to both and is set on the request.
  EXPECT_FALSE(request->instructions);
  EXPECT_EQ(request->language, QStringLiteral("en"));
  EXPECT_EQ(request->items[1].instructions, QStringLiteral("calm 1"));
  EXPECT_EQ(request->crossfadeMilliseconds, 50);

  struct Case {
    const char* name;
    std::function<void(SpeechSegmentResult&)> spoil;
  };
  // Each case breaks one condition and leaves the others intact, so a refusal can have only that
  // cause. Text made of blanks counts as missing, both for an input and for the job id.
  const QList<Case> cases = {
      {"no completed item", [](SpeechSegmentResult& s) { s.itemsCompleted = 0; }},
      {"a canceled item", [](SpeechSegmentResult& s) { s.items[1].status = "canceled"; }},
      {"duplicate ids", [](SpeechSegmentResult& s) { s.items[1].id = s.items[0].id; }},
      {"another speed", [](SpeechSegmentResult& s) { s.items[1].request->speed = 1.5; }},
      {"another model", [](SpeechSegmentResult& s) { s.items[1].request->model = "other"; }},
      {"a blank input", [](SpeechSegmentResult& s) { s.items[1].request->input = "  "; }},
      {"a blank job", [](SpeechSegmentResult& s) { s.jobID = " "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, so that the damage done by one does not carry over and hide whether
    // the next is refused for its own reason.
    SpeechHistoryEntry spoiled = good;
    c.spoil(*spoiled.speechSegments);
    EXPECT_FALSE(speechScriptRetryRequest(spoiled, 50, true, true));
  }
  // The entry is the good one here; turning off the last flag is enough to refuse the retry.
  EXPECT_FALSE(speechScriptRetryRequest(good, 50, true, false));
}

TEST_F(HistoryViewModelTest, ScriptRetryRefusalsArePublished) {
  // Has no segment result at all, so there is nothing to build a retry from. The refusal is
  // published with a suggestion pointing to the other way of restoring the script.
  SpeechHistoryEntry plain = speech("job_plain", "req", "2025-01-01T00:00:00.000Z");
  test::runTask(vm().retrySpeechScriptHistoryEntry(plain));
  EXPECT_EQ(state().errorCode, QStringLiteral("script_retry_snapshot_incomplete"));
  EXPECT_EQ(state().suggestion,
            QStringLiteral("Use Reuse to review and restore the script, then generate again."));

  // A job of another task is not the script's.
  JobResponse other;
  other.id = QStringLiteral("job_script");
  // The id is the expected one and only the task differs: "tts.speech" where a script job has
  // "tts.speech_generation". A matching id alone must not be accepted.
  other.task = QStringLiteral("tts.speech");
  other.status = JobStatus::failed;
  sidecar_->jobStatusScript.pushValue(other);
  const SpeechSegmentsRequest request(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {},
                                      {}, {}, {}, {}, {}, {}, {}, QStringLiteral("job_script"),
                                      false, {});
  test::runTask(vm().retrySpeechScriptJob(request, {}, std::nullopt, std::nullopt));
  EXPECT_EQ(state().errorMessage,
            QStringLiteral("The vezuv evezir returned a different job for this script."));
  // The flag must be lowered on the way out of a refusal too, or no later retry could start.
  EXPECT_FALSE(vm().speechScriptRetryInProgress);

  // A retry while one runs is refused and leaves the flag.
  vm().speechScriptRetryInProgress = true;
  test::runTask(vm().retrySpeechScriptJob(request, {}, std::nullopt, std::nullopt));
  EXPECT_EQ(state().errorCode, QStringLiteral("speech_generation_in_progress"));
  EXPECT_TRUE(vm().speechScriptRetryInProgress);
}

// A script job still running is resumed with the request as it was and the queue item's id; a
// job that ended is sent again as a reuse of its id, persisted, under a fresh key and item.
TEST_F(HistoryViewModelTest, ScriptRetryResumesARunningJobAndResendsAnEndedOne) {
  // The idempotency key and the persist flag are set to values that a resend must change, and the
  // two items are there to show that they are carried over.
  const SpeechSegmentsRequest request(QString(), {}, QString(), {},
                                      {SpeechSegmentDraftItem({}, {}, {}, {}, {}, {}, {}, {}),
                                       SpeechSegmentDraftItem({}, {}, {}, {}, {}, {}, {}, {})},
                                      0, false, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {},
                                      QStringLiteral("job_script"), false,
                                      QStringLiteral("script_KEPT"));
  JobResponse job;
  job.id = QStringLiteral("job_script");
  job.task = QStringLiteral("tts.speech_generation");
  JobResponse ended = job;
  ended.status = JobStatus::failed;
  const SidecarUserError refused(QStringLiteral("engine_refused"), QStringLiteral("No."),
                                 std::nullopt, std::nullopt);

  for (JobStatus status : {JobStatus::queued, JobStatus::processing}) {
    SCOPED_TRACE(static_cast<int>(status));
    sidecar_->calls.clear();
    sidecar_->segmentsRequests.clear();
    JobResponse running = job;
    running.status = status;
    // Two status answers are needed: the first tells the retry that the job is still running, the
    // second ends the observation that follows. With the first alone there would be no final
    // status to finish on.
    sidecar_->jobStatusScript.pushValue(running);
    sidecar_->jobStatusScript.pushValue(ended);
    const qsizetype queued = state().speechGenerationQueue.size();
    test::runTask(
        vm().retrySpeechScriptJob(request, {}, QStringLiteral("item-kept"), std::nullopt));
    // A running job is only watched. Submitting here would send the script a second time while the
    // first job is still at work.
    EXPECT_EQ(sidecar_->callCount(QStringLiteral("submitSpeechSegmentJob")), 0);
    EXPECT_GE(sidecar_->callCount(QStringLiteral("getJobStatus")), 2);
    // The given item is used; no new one is queued.
    EXPECT_EQ(state().speechGenerationQueue.size(), queued);
    EXPECT_FALSE(vm().speechScriptRetryInProgress);
  }

  // A completed job is treated like a failed or canceled one: it can no longer be watched, so the
  // retry has to send it again.
  for (JobStatus status : {JobStatus::failed, JobStatus::completed, JobStatus::canceled}) {
    SCOPED_TRACE(static_cast<int>(status));
    sidecar_->segmentsRequests.clear();
    JobResponse over = job;
    over.status = status;
    sidecar_->jobStatusScript.pushValue(over);
    // The submission is refused so that the run ends right after sending. The request is recorded
    // all the same, which is what the checks below look at.
    sidecar_->submitSegmentsJobScript.pushFailure(refused);
    const qsizetype queued = state().speechGenerationQueue.size();
    test::runTask(vm().retrySpeechScriptJob(request, {}, QStringLiteral("item-kept"),
                                            QStringLiteral("job_script")));
    ASSERT_EQ(sidecar_->segmentsRequests.size(), 1);
    const SpeechSegmentsRequest& sent = sidecar_->segmentsRequests[0];
    EXPECT_EQ(sent.reuseJobID, QStringLiteral("job_script"));
    EXPECT_TRUE(sent.persistSegmentArtifacts);
    ASSERT_TRUE(sent.idempotencyKey);
    // Reusing the old key could make the engine take the resend for the request it has already
    // handled, so the key must be a new one.
    EXPECT_NE(*sent.idempotencyKey, QStringLiteral("script_KEPT"));
    EXPECT_EQ(sent.items.size(), 2);
    // A queue item of its own, not the given one.
    ASSERT_EQ(state().speechGenerationQueue.size(), queued + 1);
    EXPECT_NE(state().speechGenerationQueue.first().id, QStringLiteral("item-kept"));
    EXPECT_FALSE(vm().speechScriptRetryInProgress);
  }

  // A status read that fails without an engine error of its own.
  sidecar_->segmentsRequests.clear();
  sidecar_->jobStatusScript.pushFailure(std::runtime_error("socket"));
  test::runTask(vm().retrySpeechScriptJob(request, {}, std::nullopt, std::nullopt));
  EXPECT_EQ(state().errorCode, QStringLiteral("speech_job_observation_failed"));
  EXPECT_EQ(state().errorMessage,
            QStringLiteral("Ondara could not check the original script job."));
  EXPECT_EQ(state().suggestion,
            QStringLiteral("Check the vezuv evezir, then retry this same script job."));
  // When the status cannot be read, the job may still be running, so nothing is sent again and the
  // user is asked to check first.
  EXPECT_TRUE(sidecar_->segmentsRequests.isEmpty());
  EXPECT_FALSE(vm().speechScriptRetryInProgress);
}

// A silenced failed refresh keeps only the code; an unsilenced one keeps all three; a cancelled
// silenced one clears an earlier message. Clearing empties the list only on success.
TEST_F(HistoryViewModelTest, VoiceConversionHistoryRefreshAndClear) {
  const SidecarUserError refused(QStringLiteral("swap_refused"), QStringLiteral("No."),
                                 QStringLiteral("Later."), std::nullopt);
  // Each row gives what must be left of the earlier code, message and suggestion. A failure
  // replaces the code even when silenced, while a cancel leaves the earlier one in place.
  const struct {
    const char* name;
    bool silence;
    bool cancelled;
    std::optional<QString> code, message, suggestion;
  } cases[] = {
      {"silenced", true, false, "swap_refused", std::nullopt, std::nullopt},
      {"shown", false, false, "swap_refused", "No.", "Later."},
      {"silenced cancel", true, true, "earlier", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState before = state();
    before.errorCode = QStringLiteral("earlier");
    before.errorMessage = QStringLiteral("Earlier.");
    before.suggestion = QStringLiteral("Earlier suggestion.");
    vm().setState(before);
    if (c.cancelled) {
      sidecar_->voiceSwapHistoryScript.pushFailure(TaskCancelled());
    } else {
      sidecar_->voiceSwapHistoryScript.pushFailure(refused);
    }
    // The three outcomes, a cancel included, return false to the caller; they differ only in what
    // is published.
    EXPECT_FALSE(test::runTask(vm().refreshVoiceSwapHistory(c.silence)));
    EXPECT_EQ(state().errorCode, c.code);
    EXPECT_EQ(state().errorMessage, c.message);
    EXPECT_EQ(state().suggestion, c.suggestion);
  }

  VoiceSwapHistoryEntry entry;
  entry.id = QStringLiteral("swap_1");
  SidecarDisplayState listed = state();
  listed.recentVoiceSwaps = {entry};
  vm().setState(listed);
  // One failure is queued for two clears. The first clear fails and keeps the entry, the second
  // finds the script empty and succeeds.
  sidecar_->clearHistoryScript.pushFailure(refused);
  test::runTask(vm().clearVoiceSwapHistory());
  EXPECT_EQ(state().recentVoiceSwaps.size(), 1);
  EXPECT_EQ(state().errorCode, QStringLiteral("swap_refused"));
  test::runTask(vm().clearVoiceSwapHistory());
  EXPECT_TRUE(state().recentVoiceSwaps.isEmpty());
  // The failed request is recorded as well, so the name appears twice. Unlike the transcription
  // clear, a single task covers this history.
  EXPECT_EQ(sidecar_->clearedHistoryTasks, (QStringList{"voice_swap", "voice_swap"}));
}

}  // namespace
}  // namespace ondara::core
