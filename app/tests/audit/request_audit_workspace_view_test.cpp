// The request-audit workspace over the scripted engine facade on manual clocks: polling while
// active, the meaningful and noise settings, selection fallback, kept row widgets, copying, the
// artifact row, the source-audio row; the audit centre's first page beside its summary; and
// artifact-row playback on the null audio output; the press areas of the rounded controls.
#include "app/audit/request_audit_workspace_view.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/agent_api_chrome/agent_api_rows.hpp"
#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_artifact_row.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_engine_playback_test.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::test::CannedAnswer;

// Drives the request-audit view, the audit-centre overlay, the artifact rows and the artifact
// sheet the way a user would, and checks what they show and what they fetch. A test first scripts
// answers on the facade or the fake engine, then shows a widget, waits with settle or spinUntil
// until a condition holds, and reads the result through accessors or child widgets found by object
// name. Scripted delays and poll sleeps run on manual clocks, so a held answer stays pending until
// the test advances time. State set with publish reaches the view without a fetch, which separates
// display tests from loading tests.
core::RequestAuditEntry audit(const QString& requestID, const QString& path,
                              std::optional<QString> capability = QStringLiteral("tts.speech")) {
  core::RequestAuditEntry entry;
  entry.id = requestID;
  entry.requestID = requestID;
  entry.method = QStringLiteral("POST");
  entry.path = path;
  entry.statusCode = 202;
  entry.capabilityID = std::move(capability);
  entry.completedAt = QStringLiteral("2026-05-28T20:26:00Z");
  return entry;
}

// One call of the view's showNotice callback, kept with its arguments so that a test can check
// text, style and duration after the click that raised it.
struct Notice {
  QString message;
  OndaraAppNotice::Style style;
  std::optional<double> seconds;
};

// Base of the tests that need both scripted audit pages and an engine address. GoogleTest builds a
// new instance for each test, so call records, clock and notices start afresh every time.
class RequestAuditWorkspaceTest : public ::testing::Test {
 protected:
  RequestAuditWorkspaceTest() {
    // Without automatic advance a poll sleep ends only when a test moves the clock, so 5 s
    // intervals cost no real time and their edges can be hit to the millisecond.
    pollClock_.setAutoAdvance(false);
    // Audit pages come from the facade's script in these tests, while an artifact record is
    // answered by engine_, so the facade has to name that engine's address.
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().forwardsToEngine = true;
  }

  // Builds a shown view of fixed size, so that layout checks start from known geometry. Passing
  // false keeps polling off, which lets a test plant its own entries with publish and not have a
  // load replace them. The view holds a pointer to pollClock_ and a callback that captures this
  // fixture, so it must be destroyed before the fixture; as a local of the test body it is.
  std::unique_ptr<RequestAuditWorkspaceView> make(bool active) {
    RequestAuditWorkspaceView::Inputs inputs;
    inputs.isActive = active;
    inputs.clock = &pollClock_;
    inputs.showNotice = [this](const QString& message, OndaraAppNotice::Style style,
                               std::optional<double> seconds) {
      notices_.push_back({message, style, seconds});
    };
    auto view = std::make_unique<RequestAuditWorkspaceView>(fixture_.viewModel(), inputs);
    view->resize(1100, 700);
    view->show();
    return view;
  }

  // Replaces both lists in a copy of the model's state and sets it back, which is how a finished
  // poll looks to the view, without a facade request. Leaving out history empties the
  // transcription list; it does not keep the earlier one.
  void publish(QList<core::RequestAuditEntry> entries,
               QList<core::TranscriptionHistoryEntry> history = {}) {
    auto state = fixture_.viewModel().state();
    state.recentRequestAudits = std::move(entries);
    state.recentTranscriptionHistory = std::move(history);
    fixture_.viewModel().setState(std::move(state));
  }

  // Counts the audit requests recorded by the facade since the test began. The record is never
  // trimmed here, so index 3 is the fourth request even after activity has stopped and started
  // again.
  qsizetype loads() const { return fixture_.fakePointer()->auditRequests.size(); }

  // Waits until the poll task sleeps for the `n`-th time.
  bool sleeping(int n) {
    // The clock counts a sleep from its start: sleeping(1) needs 5000 ms and is met before the
    // clock has moved, sleeping(2) needs 10000 ms. Tests wait for this before advancing, since an
    // advance made while no sleep is pending would not shorten the one that follows.
    return fixture_.settle([&] { return pollClock_.totalSlept() >= n * 5000ms; });
  }

  // Moves the poll clock and then runs the event loop, so that a poll woken by the move gets its
  // turn before the caller counts loads. Without the spin, a check that nothing was loaded would
  // pass merely because nothing had run yet.
  void advancePoll(std::chrono::milliseconds by) {
    pollClock_.advance(by);
    fixture_.spin();
  }

  // Declared before fixture_, so it is destroyed after it: the engine whose address the facade
  // holds outlives the view model and everything built on it.
  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  core::ManualClock pollClock_;
  std::vector<Notice> notices_;
};

// Walks one view through active, inactive and active again, counting facade requests at each
// point. The counts build on one another: two from polling, the third on return, the fourth from
// the changed meaningful setting.
TEST_F(RequestAuditWorkspaceTest, PollsEveryFiveSecondsOnlyWhileActive) {
  // The same page answers every request, so the count of loads does not depend on how many answers
  // were queued.
  fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{
      {audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))},
      std::nullopt,
      false});
  auto view = make(true);
  ASSERT_TRUE(fixture_.settle([&] { return loads() == 1; }));
  EXPECT_EQ(fixture_.fakePointer()->auditRequests.at(0).limit, 50);
  EXPECT_TRUE(fixture_.fakePointer()->auditRequests.at(0).meaningfulOnly);
  ASSERT_TRUE(fixture_.settle([&] { return view->visibleEntries().size() == 1; }));
  // The interval must have begun before the clock is moved, otherwise the 4999 ms below would not
  // be measured from the poll's own sleep.
  ASSERT_TRUE(sleeping(1));

  // The two advances add up to exactly 5000 ms: at 4999 the count must still be 1, and the last
  // millisecond releases the second load.
  advancePoll(4999ms);
  EXPECT_EQ(loads(), 1) << "not before 5 s";
  advancePoll(1ms);
  ASSERT_TRUE(fixture_.settle([&] { return loads() == 2; }));
  ASSERT_TRUE(sleeping(2));

  view->setActive(false);
  // Two whole intervals pass while inactive. Had a timer kept running, the count would have
  // reached 4 by the check below.
  advancePoll(5000ms);
  advancePoll(5000ms);
  EXPECT_EQ(loads(), 2) << "no loads while inactive";

  // The clock is not moved after this call, so the third load can only come from the activation
  // itself and not from an interval running out.
  view->setActive(true);
  ASSERT_TRUE(fixture_.settle([&] { return loads() == 3; })) << "at once on return";

  // The second argument is still true here, matching what the first request sent as
  // meaningfulOnly. The first argument acts on entries already loaded, so changing it needs no
  // request.
  view->setNoiseSettings(false, true);
  // No load may follow; a wrong one could wait for the summary still on its way from the engine.
  QTest::qWait(200);
  EXPECT_EQ(loads(), 3) << "the noise setting only filters";
  // Turning the second argument off changes what the engine is asked for, so the loaded entries no
  // longer suffice and a new request must go out with meaningfulOnly false.
  view->setNoiseSettings(false, false);
  ASSERT_TRUE(fixture_.settle([&] { return loads() == 4; }));
  EXPECT_FALSE(fixture_.fakePointer()->auditRequests.at(3).meaningfulOnly);
  // Nor a second one after it.
  QTest::qWait(200);
  EXPECT_EQ(loads(), 4);
}

// A background refresh must not disturb the user: its failure leaves the last good list in place
// and neither an error message nor a suggestion in the shared state.
TEST_F(RequestAuditWorkspaceTest, AFailedRefreshKeepsTheListAndClearsTheMessage) {
  // Starts inactive so that the list can be planted first; an active view would send its first
  // request before there was anything to keep.
  auto view = make(false);
  publish({audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))});
  fixture_.fake().requestAuditsScript.pushFailure(
      core::SidecarUserError(QStringLiteral("engine_busy"), QStringLiteral("Busy."),
                             QStringLiteral("Wait."), QStringLiteral("req-err")));
  view->setActive(true);
  ASSERT_TRUE(fixture_.settle([&] { return loads() == 1; }));
  // Reaching the next sleep proves two things: the failure has been handled by the time the state
  // is read, and one failed load does not end the polling.
  ASSERT_TRUE(sleeping(1));
  EXPECT_EQ(view->visibleEntries().size(), 1);
  EXPECT_FALSE(fixture_.viewModel().state().errorMessage);
  EXPECT_FALSE(fixture_.viewModel().state().suggestion);
}

// Separates the chosen request ID from the entry shown. The choice survives its request leaving
// the list, and the first entry stands in until the request comes back.
TEST_F(RequestAuditWorkspaceTest, SelectionFallsBackAndReturnsAndRowsAreKept) {
  auto view = make(false);
  const QList<core::RequestAuditEntry> three = {
      audit(QStringLiteral("req_a"), QStringLiteral("/v1/jobs/audio/speech")),
      audit(QStringLiteral("req_b"), QStringLiteral("/v1/jobs/audio/speech")),
      audit(QStringLiteral("req_c"), QStringLiteral("/v1/jobs/audio/speech"))};
  publish(three);
  ASSERT_EQ(view->rowButtons().size(), 3);
  EXPECT_EQ(view->rowButtons().at(0)->property("selected").toBool(), true);
  // Dividers stand between rows, so three rows have two; a divider after the last row would make
  // it three.
  EXPECT_EQ(view->findChildren<QFrame*>(QStringLiteral("audit_workspace.divider")).size(), 2);

  const auto buttons = view->rowButtons();
  publish(three);
  // Compares widget pointers, not contents: rows rebuilt with the same text would fail here, as
  // they would lose focus, hover and a held press.
  EXPECT_EQ(view->rowButtons(), buttons) << "an unchanged poll keeps the row widgets";

  view->rowButtons().at(2)->click();
  EXPECT_EQ(view->selectedEntry()->requestID, QStringLiteral("req_c"));
  EXPECT_TRUE(view->rowButtons().at(2)->property("selected").toBool());
  EXPECT_FALSE(view->rowButtons().at(0)->property("selected").toBool());

  // Leaves req_a and req_b, so the chosen req_c is gone. The shown entry and the highlighted row
  // move to req_a, yet selectedRequestID still answers req_c.
  publish(three.mid(0, 2));
  EXPECT_EQ(view->selectedEntry()->requestID, QStringLiteral("req_a"));
  EXPECT_EQ(view->selectedRequestID(), QStringLiteral("req_c"));
  EXPECT_TRUE(view->rowButtons().at(0)->property("selected").toBool());
  // The remembered ID matches again, so the selection returns without a click. Overwriting the ID
  // during the fallback would leave req_a selected here.
  publish(three);
  EXPECT_EQ(view->selectedEntry()->requestID, QStringLiteral("req_c"));
  EXPECT_TRUE(view->rowButtons().at(2)->property("selected").toBool());
}

// A poll that brings new requests and drops old ones keeps the rows of the requests still
// shown, the list's scroll offset and a press held on a row.
TEST_F(RequestAuditWorkspaceTest, AChangedPollKeepsRowsScrollAndAHeldPress) {
  // Combines the three things a list rebuild would destroy, the row objects, the scroll offset and
  // a pressed button, and changes the list in three ways at once: an insert on top, a removal at
  // the end and an edit in the middle.
  auto view = make(false);
  QList<core::RequestAuditEntry> entries;
  for (int i = 0; i < 30; ++i)
    entries.append(audit(QStringLiteral("req_%1").arg(i), QStringLiteral("/v1/jobs/audio/speech")));
  publish(entries);
  fixture_.spin();
  auto* list = view->findChild<QScrollArea*>(QStringLiteral("audit_workspace.list"));
  ASSERT_NE(list, nullptr);
  // A precondition on the fixture: with a maximum of 200 or less, setValue could be clamped to the
  // end of the range and the later comparison would say little about keeping an offset.
  ASSERT_GT(list->verticalScrollBar()->maximum(), 200) << "the fixture's list must scroll";
  list->verticalScrollBar()->setValue(200);
  // A QPointer turns null when its object is deleted, so a row destroyed by the update is reported
  // by a check and not touched through a dangling pointer.
  QPointer<QAbstractButton> pressed = view->rowButtons().at(12);
  QList<QPointer<QAbstractButton>> before;
  for (auto* row : view->rowButtons()) before.append(row);
  // Only the press is sent; the release follows after the update. A button that is replaced in
  // between could never turn the two into a click.
  QTest::mousePress(pressed.data(), Qt::LeftButton, {}, pressed->rect().center());
  ASSERT_TRUE(pressed->isDown());

  // One new request on top, the oldest one dropped, one request's status changed.
  auto next = entries.mid(0, 29);
  // Index 5 is counted before the prepend below. With req_new on top, the changed entry sits at
  // index 6 of both the new list and the rows, which is why the badge check reads at(6) there and
  // at(5) in the old entries.
  next[5].statusCode = 500;
  next.prepend(audit(QStringLiteral("req_new"), QStringLiteral("/v1/jobs/audio/speech")));
  publish(next);
  fixture_.spin();

  EXPECT_EQ(view->findChild<QScrollArea*>(QStringLiteral("audit_workspace.list")), list);
  EXPECT_EQ(list->verticalScrollBar()->value(), 200) << "the list stays where it was scrolled";
  const auto rows = view->rowButtons();
  // 30 entries less the oldest plus the new one is 30 again, so the count alone would not show the
  // change; the identity checks below do.
  ASSERT_EQ(rows.size(), 30);
  EXPECT_EQ(rows.at(0)->property("requestID").toString(), QStringLiteral("req_new"));
  // Every kept row has moved down by one because of the insert: the widget that stood at index 0
  // for req_0 must now stand at index 1 and still carry req_0.
  for (int i = 0; i < 29; ++i) {
    EXPECT_EQ(rows.at(i + 1), before.at(i).data()) << "row of req_" << i << " kept";
    EXPECT_EQ(rows.at(i + 1)->property("requestID").toString(), QStringLiteral("req_%1").arg(i));
  }
  EXPECT_TRUE(before.at(29).isNull()) << "the dropped request's row goes";
  EXPECT_EQ(view->findChildren<QFrame*>(QStringLiteral("audit_workspace.divider")).size(), 29);
  ASSERT_FALSE(pressed.isNull());
  EXPECT_TRUE(pressed->isDown()) << "the press survives the poll";
  // The row pressed at index 12 is now at index 13. The click must select the request that the row
  // belongs to, req_12, and not whichever request took over its old position.
  QTest::mouseRelease(pressed.data(), Qt::LeftButton, {}, pressed->rect().center());
  EXPECT_EQ(view->selectedRequestID(), QStringLiteral("req_12"));
  EXPECT_TRUE(pressed->property("selected").toBool());

  // The changed status shows in the kept row.
  const auto* badge =
      rows.at(6)->findChild<QWidget*>(QStringLiteral("audit_workspace.status_badge"));
  ASSERT_NE(badge, nullptr);
  // The kept widget must have taken the new entry's badge. Comparing with the key computed for
  // that entry keeps this check independent of the wording of the badge.
  EXPECT_EQ(badge->property("badgeKey").toString(), app::statusBadge(next.at(6)).textKey);
  EXPECT_NE(app::statusBadge(next.at(6)).textKey, app::statusBadge(entries.at(5)).textKey)
      << "the fixture's change must change the badge";
}

// Covers a list that is empty after filtering, not one that came back empty: an entry was
// delivered but none is shown.
TEST_F(RequestAuditWorkspaceTest, EmptyListShowsBothEmptyCardsAndZeroMetrics) {
  auto view = make(false);
  // A /health call without a capability is noise under the default settings, so it counts neither
  // as a request of today nor as last activity.
  publish({audit(QStringLiteral("req_h"), QStringLiteral("/health"), std::nullopt)});
  EXPECT_EQ(view->requestsTodayText(), QStringLiteral("0"));
  EXPECT_EQ(view->lastActivityText(), localizedString(QStringLiteral("audit.status.no_activity")));
  QStringList messages;
  // Both cards use the same object name for their message, so the texts are collected and looked
  // up without relying on the order of the children. Hidden labels are skipped, since a message
  // that exists but is not shown would prove nothing.
  for (auto* label : view->findChildren<QLabel*>(QStringLiteral("audit_workspace.empty_message")))
    if (!label->isHidden()) messages.append(label->text());
  EXPECT_TRUE(
      messages.contains(localizedString(QStringLiteral("audit_workspace.empty.no_requests"))));
  EXPECT_TRUE(
      messages.contains(localizedString(QStringLiteral("audit_workspace.empty.select_request"))));

  // The panel's card itself is at least 300 high, its message centred in it; the list's card
  // keeps its natural height.
  fixture_.spin();
  // Searched from the detail panel, because the list has a card of the same name; a search from
  // the view could return either.
  auto* card =
      view->detailPanel()->findChild<QWidget*>(QStringLiteral("audit_workspace.empty_card"));
  ASSERT_NE(card, nullptr);
  EXPECT_GE(card->height(), 300);
  auto* message = card->findChild<QLabel*>(QStringLiteral("audit_workspace.empty_message"));
  ASSERT_NE(message, nullptr);
  // Translates the label into the card's coordinates. The label's own geometry is relative to its
  // direct parent, which need not be the card.
  const QRect inCard(message->mapTo(card, QPoint(0, 0)), message->size());
  // Centres are whole pixels, so an even height inside an odd one cannot match exactly; one pixel
  // of difference is rounding.
  EXPECT_LE(std::abs(inCard.center().y() - card->rect().center().y()), 1)
      << inCard.top() << " in " << card->height();
  // The minimum height belongs to the panel's card alone. A rule applied to both cards by their
  // shared name would stretch the list's card too and fail here.
  for (auto* other : view->findChildren<QWidget*>(QStringLiteral("audit_workspace.empty_card")))
    if (other != card) {
      EXPECT_LT(other->height(), 300);
    }
}

// Checks the copy buttons through the real clipboard and the recorded notices, then uses the same
// entry for the artifact row and the caller line of the panel.
TEST_F(RequestAuditWorkspaceTest, CopyPutsExactValuesOnTheClipboardWithANotice) {
  auto view = make(false);
  auto entry = audit(QStringLiteral("req_copy"), QStringLiteral("/v1/jobs/audio/speech"));
  // Caller names come from request headers, so the test uses one that looks like markup. A label
  // that detected rich text would swallow the tags and show bold text.
  entry.caller = QStringLiteral("<b>my-agent</b>");
  entry.userAgent = QStringLiteral("curl/8.5.0");
  // Three artifacts but one row below: the panel offers the first, art_1, and does not list the
  // others.
  entry.outputArtifactIDs = {QStringLiteral("art_1"), QStringLiteral("art_2"),
                             QStringLiteral("art_3")};
  publish({entry});
  auto* panel = view->detailPanel();
  panel->findChild<QAbstractButton*>(QStringLiteral("audit_workspace.copy_request"))->click();
  // The copied text is the method and the path joined by one space, as a request line reads, not
  // the path alone.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("POST /v1/jobs/audio/speech"));
  panel->findChild<QAbstractButton*>(QStringLiteral("audit_workspace.copy_request_id"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("req_copy"));
  // Two clicks, two notices. The count is asserted first because the lines below index into the
  // vector.
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[0].message, localizedString(QStringLiteral("status.shell.copied")));
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::success);
  EXPECT_EQ(notices_[0].seconds, 1.0);

  const auto rows = panel->findChildren<AgentAPIArtifactActionRow*>();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0)->artifactID(), QStringLiteral("art_1"));

  auto* caller = panel->findChild<QLabel*>(QStringLiteral("audit_workspace.caller_title"));
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(caller->text(), QStringLiteral("<b>my-agent</b>"));
  EXPECT_EQ(caller->textFormat(), Qt::PlainText);
  auto* badge = panel->findChild<QLabel*>(QStringLiteral("audit_workspace.caller_badge"));
  ASSERT_NE(badge, nullptr);
  // The entry has both a caller and a user agent. The badge names the header behind the title, so
  // a caller wins over the user agent.
  EXPECT_EQ(badge->text(), QStringLiteral("X-Ondara-Caller"));
}

// When a row is too narrow for both parts, the value must give way and not the label, since a cut
// label would leave the value without meaning.
TEST_F(RequestAuditWorkspaceTest, SummaryLabelsKeepTheirWholeTextBesideALongValue) {
  auto view = make(false);
  auto entry = audit(QStringLiteral("req_rows"), QStringLiteral("/v1/audio/analyze/silence"),
                     QStringLiteral("audio.analyze.silence"));
  // 400 and 200 characters without a single space cannot be wrapped at a word, so their natural
  // width far exceeds the row and puts the layout under real pressure.
  entry.inputSummary = {{QStringLiteral("input_preview"), QString(400, QLatin1Char('w'))},
                        {QStringLiteral("minimum_duration_ms"), QStringLiteral("300")},
                        {QStringLiteral("source_media_type"), QString(200, QLatin1Char('m'))}};
  publish({entry});
  // Narrower than the 1100 that make sets, to squeeze the panel further; the spin lets the layout
  // settle before widths are read.
  view->resize(640, 700);
  fixture_.spin();
  auto* panel = view->detailPanel();
  const auto labels = panel->findChildren<ElidingLabel*>(QStringLiteral("label"));
  ASSERT_EQ(labels.size(), 3);
  for (auto* label : labels) {
    EXPECT_FALSE(label->isElided()) << label->text().toStdString();
    // isElided alone reports the text; the width check also catches a label squeezed below its
    // size hint by the layout.
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  }
}

// A copyable value that does not fit is cut at least the row's 10, the flexible space's 8 and the
// row's 10 again before its copy button; one that fits is whole, its button at the row's end.
TEST_F(RequestAuditWorkspaceTest, ACutCopyableValueKeepsItsSpaceBeforeTheButton) {
  // Runs the same layout twice in one view, first with values that are far too long and then with
  // short ones, so the second pass also shows that a cut value becomes whole again.
  auto view = make(false);
  view->resize(640, 700);
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut);
    const QString id =
        cut ? QStringLiteral("req_") + QString(300, QLatin1Char('x')) : QStringLiteral("req_short");
    const QString path = cut ? QStringLiteral("/v1/") + QString(300, QLatin1Char('p'))
                             : QStringLiteral("/v1/jobs/audio/speech");
    // Both copyable values change together: the ID feeds one row and the path, after its method,
    // the other.
    publish({audit(id, path)});
    fixture_.spin();
    auto* panel = view->detailPanel();
    for (const QString& name : {QStringLiteral("audit_workspace.copy_request"),
                                QStringLiteral("audit_workspace.copy_request_id")}) {
      SCOPED_TRACE(name.toStdString());
      auto* value = panel->findChild<ElidingLabel*>(name + QStringLiteral(".value"));
      auto* button = panel->findChild<QAbstractButton*>(name);
      ASSERT_TRUE(value && button);
      // The geometries compared below are relative to the parent widget, so the sum only makes
      // sense when value and button share one.
      ASSERT_EQ(value->parentWidget(), button->parentWidget());
      EXPECT_EQ(value->isElided(), cut) << value->shownText().toStdString();
      // QRect::right() is the last pixel inside, left + width - 1, so one is added to get the
      // edge. The gap must be at least 28: spacing 10, flexible space 8, spacing 10.
      EXPECT_GE(button->geometry().left() - (value->geometry().right() + 1), 10 + 8 + 10);
      EXPECT_EQ(button->geometry().right() + 1, button->parentWidget()->width());
    }
  }
}

// The source-audio row depends on a file on disk and the transcript preview on the history entry.
// Deleting the file must therefore take away the first and leave the second.
TEST_F(RequestAuditWorkspaceTest, SourceAudioRowGoesWithItsFileWhileThePreviewStays) {
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("source.wav"));
  core::test::writeToneWav(source, 0.3);
  auto view = make(false);
  auto entry = audit(QStringLiteral("req_t"), QStringLiteral("/v1/jobs/audio/transcriptions"),
                     QStringLiteral("stt.transcribe"));
  core::TranscriptionHistoryEntry history;
  history.id = QStringLiteral("tr_1");
  // The history entry is tied to the audit by this request ID; its own id, tr_1, differs, so a
  // lookup by the wrong field would find nothing.
  history.requestID = QStringLiteral("req_t");
  // A line break followed by a tab must come out as one space, since the preview is a single line:
  // "hello\n\tworld" reads "hello world" below.
  history.text = QStringLiteral("hello\n\tworld");
  history.sourceMediaURL = QUrl::fromLocalFile(source);
  history.sourceDisplayName = QStringLiteral("Interview");
  publish({entry}, {history});
  auto* panel = view->detailPanel();
  auto* preview = panel->findChild<QLabel*>(QStringLiteral("audit_workspace.transcript_preview"));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->text(), localizedFormat(QStringLiteral("audit_workspace.transcript_arg"),
                                             QStringLiteral("hello world")));
  EXPECT_EQ(panel->findChildren<AgentAPITranscriptionSourceAudioRow*>().size(), 1);

  ASSERT_TRUE(QFile::remove(source));
  // The published data is the same as before; what changed is the disk. An update skipped because
  // the entries are equal would leave the row offering a file that is gone.
  publish({entry}, {history});
  fixture_.spin();
  int shownRows = 0;
  // Counts the rows a user could see, not the child objects: a replaced row may stay in the tree
  // until its deferred deletion runs.
  for (auto* row : panel->findChildren<AgentAPITranscriptionSourceAudioRow*>())
    if (!row->isHidden() && row->window() == view.get() && row->isVisibleTo(panel)) ++shownRows;
  EXPECT_EQ(shownRows, 0);
  // The pointer from before the update may belong to a replaced label, so it is dropped and the
  // visible label is looked up anew.
  preview = nullptr;
  for (auto* label :
       panel->findChildren<QLabel*>(QStringLiteral("audit_workspace.transcript_preview")))
    if (label->isVisibleTo(panel)) preview = label;
  ASSERT_NE(preview, nullptr);
}

// The sheet has no state of its own for being open: a lookup context opens it and nullopt closes
// it, and the accessor reports either at once, without an event loop turn in between.
TEST_F(RequestAuditWorkspaceTest, AnArtifactSheetFollowsTheLookup) {
  auto view = make(false);
  view->setSelectedArtifactLookup(
      ArtifactLookupContext{QStringLiteral("art_x"), QStringLiteral("Title"), {}, {}});
  ASSERT_NE(view->artifactSheet(), nullptr);
  EXPECT_EQ(view->artifactSheet()->windowModality(), Qt::WindowModal);
  view->setSelectedArtifactLookup(std::nullopt);
  EXPECT_EQ(view->artifactSheet(), nullptr);
}

// A change of look while the workspace is shown keeps its rows and the selected request's panel
// and gives their texts the new scheme's inks.
TEST_F(RequestAuditWorkspaceTest, TheRowsAndThePanelFollowTheAppearanceInPlace) {
  // Held in an optional so that the light setting can be ended in the middle of the test, before
  // the dark one is made; as a plain local it would last until the end.
  std::optional<test::StoredAppearance> light(AppAppearanceMode::light);
  fixture_.spin();
  auto view = make(false);
  publish({audit(QStringLiteral("req_a"), QStringLiteral("/v1/jobs/audio/speech")),
           audit(QStringLiteral("req_b"), QStringLiteral("/v1/jobs/audio/speech"))});
  ASSERT_EQ(view->rowButtons().size(), 2);
  const auto buttons = view->rowButtons();
  auto* panel = view->findChild<QWidget*>(QStringLiteral("audit_workspace.detail_body"));
  ASSERT_NE(panel, nullptr);
  // A missing label yields an invalid colour, so the helper itself never dereferences null.
  const auto ink = [](const QLabel* label) {
    return label ? label->palette().color(QPalette::WindowText) : QColor();
  };
  // Looks the label up on each call, so the check after the change of look reads whatever label
  // the panel has by then.
  const auto requestID = [&] {
    return panel->findChild<QLabel*>(QStringLiteral("audit_workspace.copy_request_id.value"));
  };
  // Within a step of 255 per channel: the tone passes through a style sheet's text.
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
  };
  // The status dots of a row and of the panel, as drawn: the accepted orange of the look shown.
  const auto dotColors = [&] {
    // Reads the dots from rendered pixels, because a painted dot has no palette or text to ask.
    // Within a badge, the direct child that is not a QLabel is the dot.
    QList<QColor> colors;
    QList<QWidget*> badges =
        buttons.at(1)->findChildren<QWidget*>(QStringLiteral("audit_workspace.status_badge"));
    badges += panel->findChildren<QWidget*>(QStringLiteral("audit_workspace.status_badge"));
    for (QWidget* badge : badges) {
      for (QWidget* part : badge->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(part)) continue;
        const QImage drawn = part->grab().toImage();
        // The centre is taken from the image's own size, so it stays the centre when the grab has
        // more pixels than the widget has points.
        colors.append(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2));
      }
    }
    return colors;
  };
  // The capability titles and status texts, of a row and of the panel, in the default text
  // colour of the look shown.
  const auto labelInks = [&] {
    QList<QColor> inks;
    for (QWidget* holder : {static_cast<QWidget*>(buttons.at(1)), panel}) {
      for (const QString& name : {QStringLiteral("audit_workspace.capability_title"),
                                  QStringLiteral("audit_workspace.status_text")}) {
        const QList<QLabel*> labels = holder->findChildren<QLabel*>(name);
        // A label that is missing adds an invalid colour, so its absence leaves an entry in the
        // list to be compared and does not just make the list shorter.
        if (labels.isEmpty()) inks.append(QColor());
        for (const QLabel* label : labels) inks.append(ink(label));
      }
    }
    return inks;
  };
  const QList<QColor> lightDots = dotColors();
  // One badge in the second row and one in the panel. Fixing the count keeps the loop below from
  // passing on an empty list.
  ASSERT_EQ(lightDots.size(), 2);
  for (const QColor& dot : lightDots) EXPECT_EQ(dot.rgb(), QColor(255, 149, 0).rgb());
  for (const QColor& shown : labelInks()) {
    EXPECT_TRUE(near(shown, tones::labelText(ColorScheme::light)))
        << shown.name(QColor::HexArgb).toStdString();
  }
  EXPECT_TRUE(
      near(ink(requestID()), withOpacity(adaptiveForegroundColor(ColorScheme::light), 0.82)));
  // The light setting must end before the dark one is stored, so that the two do not overlap and
  // ending the first cannot disturb the second.
  light.reset();
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  ASSERT_TRUE(fixture_.settle([&] { return currentColorScheme() == ColorScheme::dark; }));
  fixture_.spin();
  // Same widgets, new colours: the look is applied to the existing rows and panel. A rebuild would
  // give the right colours too but would fail on these pointers.
  EXPECT_EQ(view->rowButtons(), buttons);
  EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("audit_workspace.detail_body")), panel);
  for (const QColor& shown : labelInks()) {
    EXPECT_TRUE(near(shown, tones::labelText(ColorScheme::dark)))
        << shown.name(QColor::HexArgb).toStdString();
  }
  EXPECT_TRUE(
      near(ink(requestID()), withOpacity(adaptiveForegroundColor(ColorScheme::dark), 0.82)));
  const QList<QColor> darkDots = dotColors();
  ASSERT_EQ(darkDots.size(), 2);
  for (const QColor& dot : darkDots) EXPECT_EQ(dot.rgb(), QColor(255, 159, 10).rgb());
}

// An open artifact sheet takes the new scheme's inks for its header and state panel.
TEST_F(RequestAuditWorkspaceTest, AnOpenArtifactSheetFollowsTheAppearance) {
  // An optional again, so that the light setting ends before the dark one begins while the sheet
  // stays open throughout.
  std::optional<test::StoredAppearance> light(AppAppearanceMode::light);
  fixture_.spin();
  auto view = make(false);
  view->setSelectedArtifactLookup(
      ArtifactLookupContext{QStringLiteral("art_x"), QStringLiteral("Sheet title"), {}, {}});
  ArtifactDetailOverlay* sheet = view->artifactSheet();
  ASSERT_NE(sheet, nullptr);
  // Finds the header title by its text, which is the title handed over in the lookup, and reads
  // its colour anew on every call.
  auto titleColor = [&] {
    for (const QLabel* label : sheet->findChildren<QLabel*>())
      if (label->text() == QStringLiteral("Sheet title"))
        return label->palette().color(QPalette::WindowText);
    return QColor();
  };
  auto stateTitleColor = [&] {
    const auto* label = sheet->findChild<QLabel*>(QStringLiteral("audit_overlay.state_title"));
    return label ? label->palette().color(QPalette::WindowText) : QColor();
  };
  // Compared without tolerance, unlike the workspace labels, so the header's colour has to be the
  // tone itself and not a value that went through a style sheet.
  ASSERT_EQ(titleColor(), tones::ink(ColorScheme::light, 0.86, 0.96));
  const QColor lightState = stateTitleColor();
  ASSERT_TRUE(lightState.isValid());
  light.reset();
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  ASSERT_TRUE(fixture_.settle([&] { return currentColorScheme() == ColorScheme::dark; }));
  fixture_.spin();
  EXPECT_EQ(titleColor(), tones::ink(ColorScheme::dark, 0.86, 0.96));
  // The state title is only required to have changed. Its validity was checked in light, so the
  // difference is between two looks and not between a colour and a missing label.
  EXPECT_NE(stateTitleColor(), lightState);
}

// The audit centre's header, metrics and list heading take the new scheme's inks.
TEST_F(RequestAuditWorkspaceTest, AuditCentreChromeFollowsTheAppearance) {
  std::optional<test::StoredAppearance> light(AppAppearanceMode::light);
  fixture_.spin();
  // The overlay is built but never shown in this test, so its header, metrics and count have to
  // follow the change of look even while hidden.
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  auto color = [&](const char* name) {
    const auto* label = overlay.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->palette().color(QPalette::WindowText) : QColor();
  };
  const char* const names[] = {"audit_overlay.header.title", "audit_overlay.metric.requests",
                               "audit_overlay.count"};
  QList<QColor> before;
  for (const char* name : names) {
    // Records all three light colours first and stops if a label is missing; a later comparison of
    // two invalid colours would tell nothing.
    before.append(color(name));
    ASSERT_TRUE(before.last().isValid()) << name;
  }
  EXPECT_EQ(before.first(), tones::ink(ColorScheme::light, 0.86, 0.96));
  light.reset();
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  ASSERT_TRUE(fixture_.settle([&] { return currentColorScheme() == ColorScheme::dark; }));
  fixture_.spin();
  EXPECT_EQ(color(names[0]), tones::ink(ColorScheme::dark, 0.86, 0.96));
  EXPECT_EQ(color(names[1]), tones::ink(ColorScheme::dark, 0.86, 0.96));
  EXPECT_NE(color(names[2]), before[2]);
}

// An entry opened by its header moves its details in from the top while they fade in; closed,
// they leave a picture that moves up, fades out and goes away.
TEST_F(RequestAuditWorkspaceTest, AuditCentreDetailsEnterAndLeaveMoving) {
  fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{
      {audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))},
      std::nullopt,
      false});
  // The test needs animations that really run, so they are switched on explicitly for its duration
  // and for the overlay made after it.
  const ScopedAnimations animations(true);
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.resize(980, 760);
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay.visibleEntries().size() == 1; }));
  fixture_.spin();
  // Looks for a running animation of the geometry property among the widget's children; a fade
  // alone does not count as moving.
  const auto moving = [](const QWidget* widget) {
    for (auto* animation : widget->findChildren<QPropertyAnimation*>())
      if (animation->propertyName() == "geometry" &&
          animation->state() == QAbstractAnimation::Running)
        return true;
    return false;
  };
  overlay.toggleExpanded(QStringLiteral("req_1"));
  auto* details = overlay.findChild<QWidget*>(QStringLiteral("audit_overlay.entry_details"));
  ASSERT_NE(details, nullptr);
  // Read directly after the toggle: the details must start below full opacity, or they would flash
  // up before fading in.
  EXPECT_LT(fadeOpacity(*details), 1.0);
  ASSERT_TRUE(fixture_.settle([&] { return moving(details); }));
  // Brings the running animations to their end without waiting for real time, so the final opacity
  // can be compared exactly.
  finishAnimations(overlay);
  EXPECT_EQ(fadeOpacity(*details), 1.0);

  overlay.toggleExpanded(QStringLiteral("req_1"));
  // Closing removes the real details, so what moves out is a label with their picture, found under
  // a name of its own.
  auto* picture = overlay.findChild<QLabel*>(QStringLiteral("audit_overlay.closing_details"));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(moving(picture));
  finishAnimations(overlay);
  EXPECT_TRUE(fixture_.settle([&] {
    // An object released with deleteLater goes only when deferred-delete events are delivered.
    // They are sent by hand here because a nested turn of the loop may leave them queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !overlay.findChild<QLabel*>(QStringLiteral("audit_overlay.closing_details"));
  }));
}

// An artifact row of details opened (again, or under another entry naming the same artifact)
// starts without a record: the waveform, the id and the details button, no play button until
// its own load ends. Details built again while they stay open (a page added) keep the record.
TEST_F(RequestAuditWorkspaceTest, AnArtifactRowOfDetailsOpenedAnewStartsWithoutItsRecord) {
  // Opens the same artifact in four situations: first opening, a page added beneath it, reopening,
  // and another entry naming it. Only the page load may carry the record over; the other three
  // start from the waveform state.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("take.wav"));
  core::test::writeToneWav(path, 1.0, 8000);
  const nlohmann::json record = {
      {"id", "art_a"},          {"object", "artifact"},      {"path", path.toStdString()},
      {"display_name", "Take"}, {"media_type", "audio/wav"}, {"exists", true}};
  // The facade's script supplies the audit pages, the fake engine this record. The row has to
  // fetch it, which gives the test a real moment between built and loaded.
  engine_.answer("GET", "/v1/artifacts/art_a", CannedAnswer(200, record.dump()));
  const auto naming = [](const char* id) {
    core::RequestAuditEntry entry =
        audit(QString::fromLatin1(id), QStringLiteral("/v1/jobs/audio/speech"));
    entry.outputArtifactIDs = {QStringLiteral("art_a")};
    return entry;
  };
  core::test::FakeSidecar& fake = fixture_.fake();
  // The page carries a cursor and says that more exists; without that, loadMoreAudits below would
  // have nothing to ask for.
  fake.requestAuditsScript.always(
      core::RequestAuditPage{{naming("req_1"), naming("req_2")}, QStringLiteral("c1"), true});
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.resize(980, 760);
  overlay.show();
  ASSERT_TRUE(fixture_.settle(
      [&] { return overlay.hasStarted() && overlay.visibleEntries().size() == 2; }));
  fixture_.spin();

  // Looks the row up on each use, since opening, closing and adding a page may replace it; a
  // stored pointer could outlive its row.
  const auto row = [&] {
    return overlay.findChild<AuditArtifactRow*>(QStringLiteral("audit_overlay.artifact_row.art_a"));
  };
  const auto play = [](AuditArtifactRow& shown) {
    return shown.findChild<QWidget*>(QStringLiteral("audit_overlay.artifact_row.play"));
  };
  // Checked as the list is built, before any load of the new row could end.
  const auto expectFirstState = [&](const char* what) {
    AuditArtifactRow* shown = row();
    // A fatal assertion inside a lambda leaves only the lambda. It protects the dereferences
    // below, while the test itself goes on to its next step.
    ASSERT_NE(shown, nullptr) << what;
    EXPECT_FALSE(shown->hasLoaded()) << what;
    EXPECT_FALSE(shown->detail()) << what;
    EXPECT_FALSE(shown->offersPlayback()) << what;
    EXPECT_EQ(play(*shown), nullptr) << what;
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("audit_overlay.artifact_row.details")),
              nullptr)
        << what;
  };
  const auto playOffered = [&] {
    return fixture_.settle([&] {
      AuditArtifactRow* shown = row();
      // Asks for more than offersPlayback: the row's own load has ended and the play button exists
      // as a widget.
      return shown && shown->hasLoaded() && shown->offersPlayback() && play(*shown);
    });
  };

  overlay.toggleExpanded(QStringLiteral("req_1"));
  expectFirstState("opened");
  ASSERT_TRUE(playOffered());

  // Each build of the open details while the next page loads and once it is in.
  fake.requestAuditsScript.pushValue(core::RequestAuditPage{
      {audit(QStringLiteral("req_3"), QStringLiteral("/v1/jobs/audio/speech"))},
      std::nullopt,
      false});
  // One value for each state change during which the row exists. A single false would mean that
  // the open details had been built once without their record.
  QList<bool> builtWithPlay;
  const auto watch = QObject::connect(&overlay, &AuditCenterOverlay::stateDidChange, &overlay, [&] {
    if (AuditArtifactRow* shown = row())
      builtWithPlay.append(shown->offersPlayback() && play(*shown));
  });
  overlay.loadMoreAudits();
  ASSERT_TRUE(fixture_.settle(
      [&] { return !overlay.isLoadingMore() && overlay.loadedEntries().size() == 3; }));
  // The watcher must go before the entry is closed and reopened below: those builds rightly lack a
  // play button and would add false to the list.
  QObject::disconnect(watch);
  EXPECT_FALSE(builtWithPlay.isEmpty());
  EXPECT_FALSE(builtWithPlay.contains(false));
  ASSERT_TRUE(playOffered());

  overlay.toggleExpanded(QStringLiteral("req_1"));
  EXPECT_EQ(row(), nullptr);
  overlay.toggleExpanded(QStringLiteral("req_1"));
  expectFirstState("opened again");
  ASSERT_TRUE(playOffered());

  // At most one entry is expanded, so opening req_2 closes req_1. The record fetched for req_1's
  // row must not pass to the new row just because the artifact ID is the same.
  overlay.toggleExpanded(QStringLiteral("req_2"));
  expectFirstState("another entry naming it");
  ASSERT_TRUE(playOffered());
}

// A rounded control of the request list and the audit centre takes a press inside its shape
// and none in the corner outside it.
TEST_F(RequestAuditWorkspaceTest, RoundedControlsTakePressesInsideTheirShapeOnly) {
  // The workspace view stays inactive and serves only the request row; the other three controls
  // belong to the overlay. Both share one view model, which makes the order of start-up and
  // publish matter.
  auto view = make(false);
  fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{
      {audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))},
      QStringLiteral("c1"),
      true});
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.resize(980, 760);
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay.hasStarted(); }));
  // The list's rows once the centre's start-up has read the history.
  publish({audit(QStringLiteral("req_a"), QStringLiteral("/v1/jobs/audio/speech")),
           audit(QStringLiteral("req_b"), QStringLiteral("/v1/jobs/audio/speech"))});
  ASSERT_EQ(view->rowButtons().size(), 2);
  const auto inOverlay = [&overlay](const char* name) {
    return overlay.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  // In this order: the failures filter reloads the list.
  const struct {
    const char* what;
    // A function and not a pointer: each control is looked up when its turn comes, because an
    // earlier click may have rebuilt the list and replaced the button.
    std::function<QAbstractButton*()> find;
  } cases[] = {
      {"request row (radius 10)",
       [&] { return view->rowButtons().size() > 1 ? view->rowButtons().at(1) : nullptr; }},
      {"entry header (the row's radius 14)",
       [&] { return inOverlay("audit_overlay.entry_header"); }},
      {"load more (radius 10)", [&] { return inOverlay("audit_overlay.action.load_more"); }},
      {"failures filter (radius 10)", [&] { return inOverlay("audit_overlay.filter.failures"); }},
  };
  for (const auto& c : cases) {
    // A disabled or hidden button would ignore the corner press as well, so the first check would
    // pass for the wrong reason.
    ASSERT_TRUE(fixture_.settle([&] {
      QAbstractButton* shown = c.find();
      return shown && shown->isVisible() && shown->isEnabled();
    })) << c.what;
    // The centre click may rebuild the list and delete this very button. The spy keeps its count
    // in that case, so the last check never reads the button.
    QPointer<QAbstractButton> button = c.find();
    QSignalSpy clicks(button.data(), &QAbstractButton::clicked);
    // (1, 1): QTest takes a null point for the centre.
    QTest::mouseClick(button.data(), Qt::LeftButton, {}, QPoint(1, 1));
    // With a radius of 10 the corner's arc centre is (10, 10), and (1, 1) lies about 12.7 away,
    // outside the arc; with 14 it lies about 18.4 away. A plain rectangular button would count
    // this as a click.
    EXPECT_EQ(clicks.size(), 0) << c.what;
    QTest::mouseClick(button.data(), Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicks.size(), 1) << c.what;
    fixture_.spin();
  }
}

// The audit centre's loading over the scripted facade alone, every answer from its script.
class AuditCentreLoadingTest : public ::testing::Test {
 protected:
  // No engine address is set and no forwarding switched on, unlike in the first fixture, so a test
  // here must script every answer that it relies on.
  test::UiFixture fixture_;
};

// A failed first page cancels the summary still waiting for its answer and lets it end before
// the list is cleared; the summary's counts are never kept.
TEST_F(AuditCentreLoadingTest, AFailedPageCancelsThePendingSummaryBeforeItsReset) {
  // Checks an order and not just an end state: the summary must already be cancelled at the moment
  // the overlay first announces its error.
  core::test::FakeSidecar& fake = fixture_.fake();
  fake.requestAuditsScript.alwaysFail(
      core::SidecarUserError(QStringLiteral("engine_busy"), QStringLiteral("Busy."),
                             QStringLiteral("Try again."), std::nullopt));
  // Held back by an hour of the manual clock, so the summary is certain to be pending when the
  // page fails.
  fake.requestAuditSummaryScript.pushValue(core::RequestAuditSummary{3, 1, 2, 1}, 1h);
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  // Filled once, by the first change that carries an error message; later changes cannot overwrite
  // what had been cancelled at that moment.
  std::optional<QStringList> cancelledAtReset;
  QObject::connect(&overlay, &AuditCenterOverlay::stateDidChange, [&] {
    if (overlay.loadErrorMessage() && !cancelledAtReset) cancelledAtReset = fake.cancelledCalls;
  });
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay.hasStarted(); }));
  ASSERT_TRUE(cancelledAtReset);
  EXPECT_EQ(*cancelledAtReset, QStringList{"fetchRequestAuditSummary"});
  EXPECT_FALSE(overlay.isLoading());
  EXPECT_TRUE(overlay.loadedEntries().isEmpty());
  EXPECT_FALSE(overlay.auditSummary());

  // Passes the time at which the summary would have answered. Its counts must not appear under an
  // empty, failed list, and no second cancellation may be recorded.
  fixture_.advance(1h);
  EXPECT_FALSE(overlay.auditSummary());
  EXPECT_EQ(fake.cancelledCalls, QStringList{"fetchRequestAuditSummary"});
}

// A first page that arrives before its summary waits for it, uncancelled, and then shows both.
TEST_F(AuditCentreLoadingTest, AFirstPageWaitsForItsSummaryAndKeepsIt) {
  // The counterpart of the failing case: here the page succeeds while the summary is late, so the
  // overlay must hold the page back and show both together.
  core::test::FakeSidecar& fake = fixture_.fake();
  fake.requestAuditsScript.always(core::RequestAuditPage{
      {audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))},
      std::nullopt,
      false});
  fake.requestAuditSummaryScript.pushValue(core::RequestAuditSummary{3, 1, 2, 1}, 1s);
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.show();
  // The start-up reads the audits once before the centre's own requests. A page request recorded
  // after the summary's is therefore the centre's, and the one that must be waiting.
  ASSERT_TRUE(fixture_.settle([&] {
    const qsizetype summary = fake.calls.indexOf("fetchRequestAuditSummary");
    return summary >= 0 && fake.calls.lastIndexOf("fetchRequestAudits") > summary;
  }));
  fixture_.spin();
  EXPECT_TRUE(overlay.isLoading());
  // The page has been answered by now, yet no entry is listed: rows without their counts would be
  // a half-filled view.
  EXPECT_TRUE(overlay.loadedEntries().isEmpty());

  fixture_.advance(1s);
  ASSERT_TRUE(fixture_.settle([&] { return !overlay.isLoading(); }));
  EXPECT_EQ(overlay.auditSummary(), (core::RequestAuditSummary{3, 1, 2, 1}));
  EXPECT_EQ(overlay.loadedEntries().size(), 1);
  EXPECT_TRUE(fake.cancelledCalls.isEmpty());
}

// The list's state panels: a failed first page shows the error panel, an empty one the no-match
// panel, which offers show-all only while a request is focused; show-all drops the focus.
TEST_F(AuditCentreLoadingTest, TheListShowsItsStatePanelsAndShowAllOnlyWhileFocused) {
  // One table for three outcomes of a first page. Each case builds its own overlay, so a panel
  // left from the case before cannot be taken for the new one.
  core::test::FakeSidecar& fake = fixture_.fake();
  // True only for a widget that exists and is visible, so absent and hidden count alike as not
  // shown.
  const auto shown = [](QWidget& root, const QString& name) {
    auto* widget = root.findChild<QWidget*>(name);
    return widget && widget->isVisible();
  };
  const QString showAll = QStringLiteral("audit_overlay.action.show_all_requests");
  const struct {
    const char* what;
    bool fails;
    bool focused;
    const char* panel;
  } cases[] = {
      {"failed page", true, false, "audit_overlay.state.error"},
      {"no match, unfocused", false, false, "audit_overlay.state.no_matches"},
      {"no match, focused", false, true, "audit_overlay.state.no_matches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fails)
      fake.requestAuditsScript.alwaysFail(
          core::SidecarUserError(QStringLiteral("engine_busy"), QStringLiteral("Busy."),
                                 QStringLiteral("Try again."), std::nullopt));
    else
      fake.requestAuditsScript.always(core::RequestAuditPage{{}, std::nullopt, false});
    std::optional<AuditCenterQuery> query;
    if (c.focused)
      query = AuditCenterQuery{QStringLiteral("req_gone"),
                               std::nullopt,
                               std::nullopt,
                               QStringLiteral("Speech request"),
                               std::nullopt,
                               true,
                               true};
    AuditCenterOverlay overlay(fixture_.viewModel(), query, {}, {}, {});
    overlay.resize(980, 760);
    overlay.show();
    ASSERT_TRUE(fixture_.settle(
        [&] { return overlay.hasStarted() && shown(overlay, QString::fromLatin1(c.panel)); }));
    EXPECT_FALSE(shown(overlay, QStringLiteral("audit_overlay.state.loading")));
    EXPECT_FALSE(shown(overlay, QStringLiteral("audit_overlay.action.load_more")));
    EXPECT_EQ(shown(overlay, showAll), c.focused);
    if (!c.focused) continue;
    // Taken before the click, so the wait below can tell the reload's result from the no-match
    // panel that is already on screen.
    const int loads = fake.callCount(QStringLiteral("fetchRequestAudits"));
    overlay.findChild<QAbstractButton*>(showAll)->click();
    ASSERT_TRUE(fixture_.settle([&] {
      // All conditions are needed together: the panel looks the same before and after, so the new
      // request, the dropped focus and the finished load are what prove the change.
      return fake.callCount(QStringLiteral("fetchRequestAudits")) > loads &&
             !overlay.focusedRequestID() && !overlay.isLoading() &&
             shown(overlay, QStringLiteral("audit_overlay.state.no_matches"));
    }));
    EXPECT_FALSE(shown(overlay, showAll));
  }
}

// The loading panel while the first page is on its way; the load-more row only while more pages
// exist, disabled with its arc (0.65 of the loading panel's) and the loading text while the next
// page loads.
TEST_F(AuditCentreLoadingTest, TheLoadMoreRowFollowsTheNextPage) {
  core::test::FakeSidecar& fake = fixture_.fake();
  // Answers the widget only while it is visible, so one call tests both presence and visibility,
  // and a hidden leftover counts as gone.
  const auto find = [](QWidget& root, const char* name) -> QWidget* {
    auto* widget = root.findChild<QWidget*>(QString::fromLatin1(name));
    return widget && widget->isVisible() ? widget : nullptr;
  };
  // The start-up's read of the history first, then the centre's first page, held back.
  fake.requestAuditsScript.pushValue(core::RequestAuditPage{});
  // Queued values are used up in order, one per request: the empty page above goes to the
  // start-up's read and this one, an hour late, to the centre.
  fake.requestAuditsScript.pushValue(
      core::RequestAuditPage{
          {audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))},
          QStringLiteral("c1"),
          true},
      1h);
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.resize(980, 760);
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return find(overlay, "audit_overlay.state.loading"); }));
  auto* loadingArc = find(overlay, "audit_overlay.state.progress");
  ASSERT_TRUE(loadingArc);
  // Kept as a number because the panel and its arc go once the page is in, while the load-more arc
  // is measured against it much later.
  const int loadingArcSize = loadingArc->width();
  EXPECT_FALSE(find(overlay, "audit_overlay.action.load_more"));

  fixture_.advance(1h);
  ASSERT_TRUE(fixture_.settle(
      [&] { return !overlay.isLoading() && find(overlay, "audit_overlay.action.load_more"); }));
  EXPECT_FALSE(find(overlay, "audit_overlay.state.loading"));
  QWidget* more = find(overlay, "audit_overlay.action.load_more");
  EXPECT_TRUE(more->isEnabled());
  // The arc belongs to the loading state; a row that is merely offered must not look busy.
  EXPECT_FALSE(find(*more, "audit_overlay.load_more.progress"));
  EXPECT_EQ(static_cast<QLabel*>(find(*more, "audit_overlay.load_more.title"))->text(),
            localizedString(QStringLiteral("audit_overlay.action.load_more")));

  // Held back like the first page, so that the busy row can be inspected at leisure before the
  // answer arrives.
  fake.requestAuditsScript.pushValue(
      core::RequestAuditPage{
          {audit(QStringLiteral("req_2"), QStringLiteral("/v1/jobs/audio/speech"))},
          std::nullopt,
          false},
      1h);
  static_cast<QAbstractButton*>(more)->click();
  ASSERT_TRUE(fixture_.settle([&] {
    QWidget* shown = find(overlay, "audit_overlay.action.load_more");
    return overlay.isLoadingMore() && shown && !shown->isEnabled();
  }));
  // Looked up again because the row may have been rebuilt when loading began; the pointer from
  // before the click need not be valid.
  more = find(overlay, "audit_overlay.action.load_more");
  QWidget* arc = find(*more, "audit_overlay.load_more.progress");
  ASSERT_TRUE(arc);
  // Rounded to whole pixels as widget widths are: a loading arc 20 wide would ask for 13 here.
  EXPECT_EQ(arc->width(), qRound(loadingArcSize * 0.65));
  EXPECT_EQ(static_cast<QLabel*>(find(*more, "audit_overlay.load_more.title"))->text(),
            localizedString(QStringLiteral("audit_overlay.status.loading_more")));

  fixture_.advance(1h);
  ASSERT_TRUE(fixture_.settle(
      [&] { return !overlay.isLoadingMore() && overlay.loadedEntries().size() == 2; }));
  // The second page said that nothing follows, so the row must be gone and not merely disabled.
  EXPECT_FALSE(find(overlay, "audit_overlay.action.load_more"));
}

// The metric tiles and the status badges of the audit centre in the look shown, built in it
// or changed to it while shown: each tile on its tint at 0.14 with its symbol in the tint, the
// values in the strong ink, the labels in the ink at 0.70 (light) or 0.66, the subtitle in the
// secondary tone, the icon tile, metrics row and list section on their surfaces, a failed
// request's badge red at 0.95 on red at 0.14 and any other in the ink at 0.92 on the ink at
// 0.05, and the failures toggle while on red within red at 0.32, each tone that of its
// appearance.
TEST_F(AuditCentreLoadingTest, MetricTilesAndStatusBadgesTakeTheColoursOfTheLookShown) {
  // builtIn is the look while the overlay is constructed, shownIn the look when its colours are
  // read, and scheme the expected result, which follows shownIn alone.
  struct Case {
    AppAppearanceMode builtIn;
    AppAppearanceMode shownIn;
    ColorScheme scheme;
  };
  // The first two cases build and show in one look, the last two change it in between. A colour
  // fixed at construction passes the first pair and fails the second.
  const Case cases[] = {
      {AppAppearanceMode::light, AppAppearanceMode::light, ColorScheme::light},
      {AppAppearanceMode::dark, AppAppearanceMode::dark, ColorScheme::dark},
      {AppAppearanceMode::dark, AppAppearanceMode::light, ColorScheme::light},
      {AppAppearanceMode::light, AppAppearanceMode::dark, ColorScheme::dark},
  };
  core::RequestAuditEntry failed = audit(QStringLiteral("req_failed"), QStringLiteral("/v1/x"));
  failed.statusCode = 500;
  core::RequestAuditEntry served = audit(QStringLiteral("req_served"), QStringLiteral("/v1/y"));
  // 399 lies directly below the error range, so this badge shows that the failure colours do not
  // begin before 400.
  served.statusCode = 399;
  // The script ignores filters and returns both entries even after the failures filter is on, so
  // both kinds of badge stay available for comparison.
  fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{{failed, served}, {}, false});
  // `over` with `top` drawn at `opacity` on it.
  const auto blend = [](const QColor& over, const QColor& top, double opacity) {
    const double a = top.alphaF() * opacity;
    return QColor::fromRgbF(over.redF() * (1 - a) + top.redF() * a,
                            over.greenF() * (1 - a) + top.greenF() * a,
                            over.blueF() * (1 - a) + top.blueF() * a);
  };
  const auto near = [](const QColor& a, const QColor& b) {
    // Two steps of tolerance, because the expected colour is mixed from a ground that was itself
    // read back as whole numbers and the drawn one was rounded again.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 2;
  };
  const auto text = [](const QColor& color) { return color.name(QColor::HexArgb).toStdString(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "built " << rawValue(c.builtIn).toStdString() << ", shown "
                                      << rawValue(c.shownIn).toStdString());
    std::optional<test::StoredAppearance> appearance(std::in_place, c.builtIn);
    const ColorScheme builtScheme =
        c.builtIn == AppAppearanceMode::light ? ColorScheme::light : ColorScheme::dark;
    ASSERT_TRUE(fixture_.settle([&] { return currentColorScheme() == builtScheme; }));
    AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
    overlay.show();
    ASSERT_TRUE(fixture_.settle([&] { return overlay.visibleEntries().size() == 2; }));
    // Switches the filter on so that its toggle wears the colours checked at the end; they apply
    // only to the active state.
    overlay.toggleFailuresOnly();
    ASSERT_TRUE(fixture_.settle(
        [&] { return !overlay.isLoading() && overlay.visibleEntries().size() == 2; }));
    if (c.shownIn != c.builtIn) {
      // The old setting ends before the new one is created. emplace alone on the filled optional
      // would also end it first, but the separate reset makes the order plain.
      appearance.reset();
      appearance.emplace(c.shownIn);
      ASSERT_TRUE(fixture_.settle([&] { return currentColorScheme() == c.scheme; }));
    }
    fixture_.spin();
    // The whole overlay is drawn once and the pixels are read from that picture, so a translucent
    // fill is seen over what really lies beneath it.
    const QImage drawn = overlay.grab().toImage();
    test::keepPicture(drawn, QStringLiteral("audit_centre_built_%1_shown_%2.png")
                                 .arg(rawValue(c.builtIn), rawValue(c.shownIn)));
    // Uses widget coordinates directly as pixel positions, which holds for a grab with one pixel
    // per point. Points outside the widget are allowed and read its surroundings.
    const auto at = [&](const QWidget* widget, QPoint point) {
      return drawn.pixelColor(widget->mapTo(&overlay, point));
    };

    // In the order of the four tiles; the loop pairs them by index, so reordering the tiles means
    // reordering this array.
    const QColor tints[] = {overlay::accent(), system_colors::red(), system_colors::blue(),
                            system_colors::green()};
    const auto tiles = overlay.findChildren<QWidget*>(QStringLiteral("audit_overlay.metric_tile"));
    ASSERT_EQ(tiles.size(), 4);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const QWidget* tile = tiles.at(i);
      // Three points to the left of the tile, at half its height, lies the ground on which the
      // tint is mixed. Reading it spares the test from knowing the row's own surface.
      const QColor under = at(tile, QPoint(-3, tile->height() / 2));
      // Three points inside the left edge at half height is past the edge's smoothing, away from
      // the rounded corners and short of the tile's content.
      EXPECT_TRUE(near(at(tile, QPoint(3, tile->height() / 2)), blend(under, tints[i], 0.14)))
          << text(at(tile, QPoint(3, tile->height() / 2))) << " on " << text(under);
      const auto* symbol = tile->findChild<QLabel*>(QStringLiteral("audit_overlay.metric_symbol"));
      ASSERT_NE(symbol, nullptr);
      const QImage glyph = symbol->pixmap().toImage();
      // Glyph edges are smoothed and partly transparent, so the most opaque pixel is sought; that
      // one carries the tint itself and can be compared exactly.
      QColor strongest(Qt::transparent);
      for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
          if (glyph.pixelColor(x, y).alpha() > strongest.alpha())
            strongest = glyph.pixelColor(x, y);
      EXPECT_EQ(strongest.rgb(), tints[i].rgb()) << text(strongest);
    }
    for (const char* key : {"audit_overlay.metric.requests", "audit_overlay.metric.callers"}) {
      const auto* value = overlay.findChild<QLabel*>(QString::fromLatin1(key));
      ASSERT_NE(value, nullptr) << key;
      EXPECT_EQ(value->palette().color(QPalette::WindowText), tones::ink(c.scheme, 0.86, 0.96))
          << key;
    }
    const auto labels = overlay.findChildren<QLabel*>(QStringLiteral("audit_overlay.metric_label"));
    ASSERT_EQ(labels.size(), 4);
    for (const QLabel* label : labels) {
      // The two numbers are the opacities for light and dark in that order, so one call covers
      // either scheme.
      EXPECT_EQ(label->palette().color(QPalette::WindowText), tones::ink(c.scheme, 0.70, 0.66))
          << label->text().toStdString();
    }
    const auto* subtitle =
        overlay.findChild<QLabel*>(QStringLiteral("audit_overlay.header.subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->palette().color(QPalette::WindowText), tones::secondaryText(c.scheme));

    // The header's icon tile, the metrics row and the list section on the surfaces of the look.
    const QColor contrast = adaptiveForegroundColor(c.scheme);
    const struct {
      const char* name;
      QColor fill;
      QColor stroke;
    } surfaces[] = {
        {"audit_overlay.header.icon", withOpacity(overlay::accent(), 0.14), Qt::transparent},
        {"audit_overlay.metrics", withOpacity(contrast, 0.025), withOpacity(contrast, 0.06)},
        {"audit_overlay.section",
         c.scheme == ColorScheme::light ? QColor::fromRgbF(0, 0, 0, 0.028)
                                        : withOpacity(contrast, 0.025),
         c.scheme == ColorScheme::light ? QColor::fromRgbF(0, 0, 0, 0.08)
                                        : withOpacity(contrast, 0.08)},
    };
    for (const auto& surface : surfaces) {
      SCOPED_TRACE(surface.name);
      const auto* widget = overlay.findChild<QWidget*>(QString::fromLatin1(surface.name));
      ASSERT_NE(widget, nullptr);
      // Asks the surface for its colours instead of reading pixels, as fills of 0.025 differ from
      // their ground by about 6 steps of 255 and would nearly drown in the tolerance.
      const std::optional<SurfaceColors> shown = continuousSurfaceColors(*widget);
      ASSERT_TRUE(shown.has_value());
      EXPECT_TRUE(near(shown->fill.color(), surface.fill)) << text(shown->fill.color());
      EXPECT_TRUE(near(shown->stroke, surface.stroke)) << text(shown->stroke);
    }

    const auto badges = overlay.findChildren<QLabel*>(QStringLiteral("audit_overlay.entry_status"));
    ASSERT_EQ(badges.size(), 2);
    const QColor ink = adaptiveForegroundColor(c.scheme);
    for (const QLabel* badge : badges) {
      const bool failure = badge->property("failure").toBool();
      SCOPED_TRACE(badge->text().toStdString());
      // Ties the property used to pick the expected colours to the text on the badge; otherwise a
      // badge marked wrongly would simply be compared with the wrong colours.
      EXPECT_EQ(failure, badge->text() == QStringLiteral("#500"));
      const QColor tone = failure ? system_colors::red() : ink;
      const QColor under = at(badge, QPoint(-3, badge->height() / 2));
      const QColor fill = at(badge, QPoint(3, badge->height() / 2));
      EXPECT_TRUE(near(fill, blend(under, tone, failure ? 0.14 : 0.05)))
          << text(fill) << " on " << text(under);
      EXPECT_TRUE(near(badge->palette().color(QPalette::WindowText),
                       withOpacity(tone, failure ? 0.95 : 0.92)))
          << text(badge->palette().color(QPalette::WindowText));
    }

    // Checked through the button's own look record. The toggle was switched on earlier, and the
    // change of look must not have put it back to its resting colours.
    const auto* failures =
        overlay.findChild<AuditLabelButton*>(QStringLiteral("audit_overlay.filter.failures"));
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures->look().foreground, system_colors::red())
        << text(failures->look().foreground);
    EXPECT_EQ(failures->look().outline, withOpacity(system_colors::red(), 0.32))
        << text(failures->look().outline);
  }
}

// An open caller menu keeps its rows, the same objects, through a change of look and a reload
// that brings the same callers: only other callers refill it.
TEST_F(AuditCentreLoadingTest, AnOpenCallerMenuKeepsItsRowsThroughALookChangeAndAReload) {
  // The same page answers the start-up and the reload, so the callers are equal both times and the
  // menu has no reason to change.
  fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{
      {audit(QStringLiteral("req_1"), QStringLiteral("/v1/jobs/audio/speech"))},
      std::nullopt,
      false});
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay.hasStarted(); }));
  auto* button = overlay.findChild<QToolButton*>(QStringLiteral("audit_overlay.filter.caller"));
  ASSERT_NE(button, nullptr);
  QMenu* menu = button->menu();
  ASSERT_NE(menu, nullptr);
  // popup returns at once, whereas exec would block the test in a loop of its own until the menu
  // closed.
  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  ASSERT_TRUE(fixture_.settle([&] { return menu->isVisible(); }));
  // Guarded pointers show whether an action was deleted; a plain pointer could match a new action
  // that happened to get the same address.
  QList<QPointer<QAction>> rows;
  for (QAction* action : menu->actions()) rows.append(action);
  ASSERT_FALSE(rows.isEmpty());

  const ColorScheme before = currentColorScheme();
  // Picks the opposite of the current look, so the test works whichever look it starts in.
  test::StoredAppearance other(before == ColorScheme::dark ? AppAppearanceMode::light
                                                           : AppAppearanceMode::dark);
  ASSERT_TRUE(fixture_.settle([&] { return currentColorScheme() != before; }));
  overlay.refresh();
  // The load has to be seen starting. Waiting only for the end could succeed before the reload had
  // begun, and the rows would be checked too early.
  ASSERT_TRUE(fixture_.settle([&] { return overlay.isLoading(); }));
  ASSERT_TRUE(fixture_.settle([&] { return !overlay.isLoading(); }));

  EXPECT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(rows.at(i).isNull());
    // Identity and position both count: the same actions in another order would move the row under
    // the user's pointer.
    EXPECT_EQ(menu->actions().at(i), rows.at(i).data());
  }
  menu->close();
}

// Builds a page from bare IDs. Cursor and hasMore are independent arguments, so a test can give a
// last page a cursor and check which of the two the overlay obeys.
core::RequestAuditPage auditPage(const QStringList& ids, std::optional<QString> cursor,
                                 bool hasMore) {
  core::RequestAuditPage page{{}, std::move(cursor), hasMore};
  for (const QString& id : ids)
    page.entries.append(audit(id, QStringLiteral("/v1/jobs/audio/speech")));
  return page;
}

// The loaded IDs in list order, duplicates included, so one comparison covers content, order and
// repetition.
QStringList entryIDs(const AuditCenterOverlay& overlay) {
  QStringList ids;
  for (const auto& entry : overlay.loadedEntries()) ids.append(entry.id);
  return ids;
}

// A short page that the engine says is not the last offers the next; the next page is asked
// with its cursor and appended as it is; with no more, nothing is asked whatever the cursor;
// a failed next page clears the whole list, its cursor and summary.
TEST_F(AuditCentreLoadingTest, NextPagesAppendUntilTheLastAndAFailedOneClearsAll) {
  // One overlay goes through the whole life of paging: append, stop at the last page, reload, and
  // a failed next page. Each step relies on the state left by the one before.
  core::test::FakeSidecar& fake = fixture_.fake();
  const core::RequestAuditSummary summary{4, 0, 0, 1};
  fake.requestAuditsScript.always(auditPage({"req_1", "req_2"}, QStringLiteral("c1"), true));
  fake.requestAuditSummaryScript.always(summary);
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay.hasStarted(); }));
  EXPECT_TRUE(overlay.hasMoreAudits());
  // Waits for a new request as well as for the end of loading, since isLoadingMore is also false
  // before a load starts. It returns true for a failed page too; the caller checks the outcome.
  const auto loadNext = [&] {
    const qsizetype asked = fake.auditRequests.size();
    overlay.loadMoreAudits();
    return fixture_.settle(
        [&] { return fake.auditRequests.size() > asked && !overlay.isLoadingMore(); });
  };

  // req_2 comes a second time and the page is marked last although it has a cursor. The first
  // probes how overlaps are treated, the second which field decides whether more can be loaded.
  fake.requestAuditsScript.always(auditPage({"req_2", "req_3"}, QStringLiteral("c2"), false));
  ASSERT_TRUE(loadNext());
  EXPECT_EQ(fake.auditRequests.last().cursor, QStringLiteral("c1"));
  EXPECT_EQ(fake.auditRequests.last().limit, AuditCenterOverlay::auditPageSize);
  // The overlapping req_2 stays twice: pages are joined in the engine's order without removing
  // duplicates.
  EXPECT_EQ(entryIDs(overlay), (QStringList{"req_1", "req_2", "req_2", "req_3"}));
  EXPECT_EQ(overlay.auditSummary(), summary);
  EXPECT_EQ(overlay.nextCursor(), QStringLiteral("c2"));
  EXPECT_FALSE(overlay.hasMoreAudits());

  const qsizetype asked = fake.auditRequests.size();
  overlay.loadMoreAudits();
  fixture_.spin();
  // hasMore is false, so the stored cursor c2 is not followed. Going by the cursor would have sent
  // another request here.
  EXPECT_EQ(fake.auditRequests.size(), asked);
  EXPECT_FALSE(overlay.isLoadingMore());
  EXPECT_EQ(entryIDs(overlay).size(), 4);

  // The list has reached its end, so a reload is needed to get back to a state where a next page
  // exists and can fail.
  fake.requestAuditsScript.always(auditPage({"req_1"}, QStringLiteral("c1"), true));
  overlay.refresh();
  ASSERT_TRUE(
      fixture_.settle([&] { return fake.auditRequests.size() > asked && !overlay.isLoading(); }));
  // Gives the failure an expansion to clear as well; without it the check for no expanded entry
  // would hold from the start.
  overlay.toggleExpanded(QStringLiteral("req_1"));
  fake.requestAuditsScript.alwaysFail(core::SidecarUserError(QStringLiteral("request_audit_failed"),
                                                             QStringLiteral("No audit."),
                                                             std::nullopt, std::nullopt));
  ASSERT_TRUE(loadNext());
  // Even a failed later page takes away what was loaded before, so the error never stands above a
  // list that looks complete.
  EXPECT_EQ(overlay.loadErrorMessage(), QStringLiteral("No audit."));
  EXPECT_TRUE(overlay.loadedEntries().isEmpty());
  EXPECT_FALSE(overlay.auditSummary());
  EXPECT_FALSE(overlay.expandedEntryID());
  EXPECT_FALSE(overlay.nextCursor());
  EXPECT_FALSE(overlay.hasMoreAudits());
}

// A failed summary alone is not reported and leaves the entries; a reload keeps the expanded
// entry only when its new first page holds it, whatever a later page would hold.
TEST_F(AuditCentreLoadingTest, ASummaryFailureIsSilentAndAReloadKeepsAnExpansionItHolds) {
  // The summary fails throughout, so the reload cases also run without counts and show that
  // entries and expansion do not depend on them.
  core::test::FakeSidecar& fake = fixture_.fake();
  fake.requestAuditsScript.always(auditPage({"req_1", "req_2"}, std::nullopt, false));
  fake.requestAuditSummaryScript.alwaysFail(
      core::SidecarUserError(QStringLiteral("request_audit_summary_failed"),
                             QStringLiteral("No summary."), std::nullopt, std::nullopt));
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay.hasStarted(); }));
  EXPECT_FALSE(overlay.auditSummary());
  EXPECT_FALSE(overlay.loadErrorMessage());
  EXPECT_EQ(entryIDs(overlay), (QStringList{"req_1", "req_2"}));

  overlay.toggleExpanded(QStringLiteral("req_2"));
  struct Reload {
    const char* name;
    core::RequestAuditPage page;
    std::optional<QString> expanded;
  };
  // Order matters: the first case keeps req_2 expanded, and the second starts from that expansion
  // and loses it, because only the new first page is searched even though more pages exist.
  const std::vector<Reload> reloads = {
      {"held again", auditPage({"req_2"}, std::nullopt, false), QStringLiteral("req_2")},
      {"only on a later page", auditPage({"req_1"}, QStringLiteral("c1"), true), std::nullopt},
  };
  for (const auto& reload : reloads) {
    SCOPED_TRACE(reload.name);
    fake.requestAuditsScript.always(reload.page);
    const qsizetype asked = fake.auditRequests.size();
    overlay.refresh();
    // The request count is compared as well, because isLoading may still be false directly after
    // refresh; the old state would then pass for the result.
    ASSERT_TRUE(
        fixture_.settle([&] { return fake.auditRequests.size() > asked && !overlay.isLoading(); }));
    EXPECT_EQ(overlay.expandedEntryID(), reload.expanded);
  }
}

// Filter changes while a first page loads start nothing beside it; once it ends, one more
// first-page load runs under the filters then shown, and its page is the one listed.
TEST_F(AuditCentreLoadingTest, FilterChangesDuringALoadReloadOnceUnderTheNewFilters) {
  // Two filter changes during one load must lead to one further request and not to two, and never
  // to two running side by side.
  core::test::FakeSidecar& fake = fixture_.fake();
  fake.requestAuditsScript.always(auditPage({"req_1"}, std::nullopt, false));
  fake.requestAuditSummaryScript.always(core::RequestAuditSummary{1, 1, 0, 1});
  AuditCenterOverlay overlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay.show();
  // Waits for the end of start-up and of its load, so that the count taken below is a stable base
  // for before + 1 and before + 2.
  ASSERT_TRUE(fixture_.settle([&] { return overlay.hasStarted() && !overlay.isLoading(); }));
  fixture_.spin();
  const qsizetype before = fake.auditRequests.size();
  // Sets the standing answer together with a delay of 1 s, so the refresh below stays in flight
  // while the filters change.
  fake.requestAuditsScript.fallback = {[] { return auditPage({"req_all"}, std::nullopt, false); },
                                       1s};
  overlay.refresh();
  ASSERT_TRUE(
      fixture_.settle([&] { return fake.auditRequests.size() > before && overlay.isLoading(); }));
  // The running request has already taken the delayed answer; this one serves whatever is asked
  // next, and its different ID shows which load filled the list.
  fake.requestAuditsScript.always(auditPage({"req_failed"}, std::nullopt, false));
  overlay.toggleFailuresOnly();
  overlay.setSelectedCapability(QStringLiteral("tts.speech"));
  fixture_.spin();
  // One request more than the base, the refresh itself. The filter changes are noted but may not
  // start a load of their own yet.
  EXPECT_EQ(fake.auditRequests.size(), before + 1);

  fixture_.advance(1s);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fake.auditRequests.size() == before + 2 && !overlay.isLoading(); }));
  fixture_.spin();
  EXPECT_EQ(fake.auditRequests.size(), before + 2);
  // The request already under way keeps the filters it started with; the one that follows carries
  // the new ones. req_all is therefore replaced and not mixed with req_failed.
  EXPECT_FALSE(fake.auditRequests[before].failedOnly);
  EXPECT_TRUE(fake.auditRequests[before + 1].failedOnly);
  EXPECT_EQ(entryIDs(overlay), QStringList{"req_failed"});
}

// An overlay closed by a listener while it announces a starting load fetches nothing.
TEST_F(AuditCentreLoadingTest, AnOverlayClosedAsALoadStartsFetchesNothing) {
  core::test::FakeSidecar& fake = fixture_.fake();
  fake.requestAuditsScript.always(auditPage({"req_1"}, std::nullopt, false));
  fake.requestAuditSummaryScript.always(core::RequestAuditSummary{1, 1, 0, 1});
  // On the heap, because the listener deletes it; a local would be destroyed a second time at the
  // end of the scope. The QPointer tells when it is gone.
  QPointer<AuditCenterOverlay> overlay =
      new AuditCenterOverlay(fixture_.viewModel(), std::nullopt, {}, {}, {});
  overlay->show();
  ASSERT_TRUE(fixture_.settle([&] { return overlay->hasStarted() && !overlay->isLoading(); }));
  fixture_.spin();
  const qsizetype before = fake.auditRequests.size();
  QObject::connect(overlay.data(), &AuditCenterOverlay::stateDidChange, overlay.data(), [&] {
    // Deletes the sender inside its own signal. Code that emits stateDidChange must therefore
    // check that the object still exists before it touches a member or sends the request.
    if (overlay && overlay->isLoading()) delete overlay.data();
  });
  // This call starts a load, announces it and so ends the overlay before it returns; nothing after
  // it may use the object.
  overlay->toggleFailuresOnly();
  fixture_.spin();
  EXPECT_TRUE(overlay.isNull());
  EXPECT_EQ(fake.auditRequests.size(), before);
}

// Artifact rows over the null output: start, pause, resume in place; another row switches.
class ArtifactRowPlaybackTest : public test::FakeEnginePlaybackTest {
 protected:
  // Writes a tone of 3 s and makes the engine answer with a matching record. The file and the
  // record's path must agree, since playback opens the path. Called again for the same ID, it
  // writes the file anew and sets the answer again, which is how a later test brings a removed
  // file back.
  QString answer(const std::string& id, const std::string& displayName) {
    const QString path = home_.file(QString::fromStdString(id) + QStringLiteral(".wav"));
    core::test::writeToneWav(path, 3.0, 8000);
    nlohmann::json record = {{"id", id},
                             {"object", "artifact"},
                             {"path", path.toStdString()},
                             {"display_name", displayName},
                             {"media_type", "audio/wav"},
                             {"size", 1536},
                             {"duration", 3.0},
                             {"exists", true}};
    engine_.answer("GET", "/v1/artifacts/" + id, CannedAnswer(200, record.dump()));
    return path;
  }
};

// Two rows share one playback session, so the test follows a single player through start, pause
// and resume on one row and the takeover by the other.
TEST_F(ArtifactRowPlaybackTest, PressesStartPauseResumeAndSwitch) {
  const QString first = answer("art_a", "Morning Take");
  const QString second = answer("art_b", "Evening Take");
  AuditArtifactRow rowA(*model_, QStringLiteral("art_a"), [] {});
  AuditArtifactRow rowB(*model_, QStringLiteral("art_b"), [] {});
  rowA.show();
  rowB.show();
  ASSERT_TRUE(
      core::test::spinUntil([&] { return rowA.offersPlayback() && rowB.offersPlayback(); }));
  auto& session = model_->playbackSession();

  // Picks the button that is visible, because a replaced one may still be among the row's children
  // under the same name.
  auto shownButton = [](AuditArtifactRow& row) -> QAbstractButton* {
    for (auto* button :
         row.findChildren<QAbstractButton*>(QStringLiteral("audit_overlay.artifact_row.play")))
      if (button->isVisible()) return button;
    return nullptr;
  };
  auto press = [&](AuditArtifactRow& row) {
    // The button can appear a little after the row offers playback, so the press waits for it; the
    // assertion also keeps the click below from using null.
    ASSERT_TRUE(core::test::spinUntil([&] { return shownButton(row) != nullptr; }));
    shownButton(row)->click();
  };
  press(rowA);
  EXPECT_TRUE(session.playbackState().isPlaying());
  EXPECT_EQ(session.currentPlaybackPath(), first);
  EXPECT_EQ(session.playerTitle(), QStringLiteral("Morning Take"));
  // The null output plays only when told to, so half a second passes here without real time and
  // the position is under the test's control.
  playback_.play(500ms);
  press(rowA);
  EXPECT_FALSE(session.playbackState().isPlaying());
  const double paused = model_->playbackService().currentPlaybackTime();
  // Well above zero yet below the 0.5 s played, so the check shows progress without demanding an
  // exact position.
  EXPECT_GT(paused, 0.3);
  press(rowA);
  EXPECT_TRUE(session.playbackState().isPlaying());
  // No output is consumed between the pause and this read, so an equal position means resuming
  // where it stopped; a restart would give 0.
  EXPECT_DOUBLE_EQ(model_->playbackService().currentPlaybackTime(), paused);

  press(rowB);
  EXPECT_TRUE(session.playbackState().isPlaying());
  EXPECT_EQ(session.currentPlaybackPath(), second);
  EXPECT_EQ(session.playerTitle(), QStringLiteral("Evening Take"));
  // The second artifact starts at its own beginning. Carrying over the first one's position would
  // show a value above 0.3.
  EXPECT_EQ(model_->playbackService().currentPlaybackTime(), 0);
}

// A press held while the player changes (each chunk of a streamed preview tells so) lands: the
// row and the detail sheet keep their play buttons and retitle them in place.
TEST_F(ArtifactRowPlaybackTest, APressHeldAcrossPlayerChangesLands) {
  // The same scenario runs for the row and then for the detail sheet. Each time the press comes
  // first, then player changes, then the release, which counts as a click only if the button is
  // still the same object.
  const QString path = answer("art_a", "Morning Take");
  auto& session = model_->playbackSession();
  // Emits the session's signal three times with its unchanged state, which is enough to make
  // listeners update without any streaming.
  const auto chunks = [&session] {
    for (int chunk = 0; chunk < 3; ++chunk)
      Q_EMIT session.playbackStateChanged(session.playbackState());
  };

  AuditArtifactRow row(*model_, QStringLiteral("art_a"), [] {});
  row.resize(420, 44);
  row.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return row.offersPlayback(); }));
  auto* play = row.findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact_row.play"));
  ASSERT_NE(play, nullptr);
  // A button added to a shown row is shown from the event loop.
  ASSERT_TRUE(core::test::spinUntil([&] { return play->isVisible(); }));
  QTest::mousePress(play, Qt::LeftButton, {}, play->rect().center());
  chunks();
  // Checked before the release: a replaced button would make the release go nowhere, and this
  // comparison names the cause.
  EXPECT_EQ(row.findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact_row.play")),
            play);
  ASSERT_TRUE(play->isVisible());
  QTest::mouseRelease(play, Qt::LeftButton, {}, play->rect().center());
  EXPECT_TRUE(session.playbackState().isPlaying());
  EXPECT_EQ(session.currentPlaybackPath(), path);
  // The kept button has to change its face in place, from play to pause, since no new button is
  // made to carry the new symbol.
  EXPECT_EQ(play->property("symbol").toString(), QStringLiteral("pause.fill"));
  // Pauses again so that the sheet below starts from a stopped player and its first press means
  // play.
  play->click();
  ASSERT_FALSE(session.playbackState().isPlaying());
  EXPECT_EQ(play->property("symbol").toString(), QStringLiteral("play.fill"));

  ArtifactDetailOverlay sheet(
      *model_, {QStringLiteral("art_a"), QStringLiteral("history.artifact.speech"), {}, {}}, [] {});
  sheet.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return sheet.offersPlayback(); }));
  auto* button =
      sheet.findChild<AppModalActionButton*>(QStringLiteral("audit_overlay.artifact.play"));
  ASSERT_NE(button, nullptr);
  auto* value = sheet.findChild<QLabel*>(QStringLiteral("audit_overlay.artifact.display_name"));
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(core::test::spinUntil([&] { return button->isVisible(); }));
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  chunks();
  EXPECT_EQ(sheet.findChild<AppModalActionButton*>(QStringLiteral("audit_overlay.artifact.play")),
            button);
  // The values stay too, with any selection in them.
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("audit_overlay.artifact.display_name")), value);
  ASSERT_TRUE(button->isVisible());
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_TRUE(session.playbackState().isPlaying());
  // The sheet's button shows the switch by its title key, where the row uses a symbol; both must
  // follow the state of the same session.
  EXPECT_EQ(button->titleKey(), QStringLiteral("voice_swap.action.pause_audio"));
  button->click();
  EXPECT_FALSE(session.playbackState().isPlaying());
  EXPECT_EQ(button->titleKey(), QStringLiteral("voice_swap.action.play_audio"));
}

// Play is offered for an audio type as the user's locale compares: under Turkish rules a
// capital "I" is no "i", so "AUDIO/WAV" holds no "audio".
TEST_F(ArtifactRowPlaybackTest, TheAudioTypeMatchesUnderTheUsersLocale) {
  // Turkish lowercases a capital "I" to a dotless letter, so "AUDIO/WAV" becomes a text that does
  // not contain "audio". Both the row and the sheet must come to that same answer.
  const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
  // Where Qt lowercases by fixed rules, both passes would give the same result and the difference
  // under test could not occur, so the test is skipped.
  if (turkish.toLower(QStringLiteral("I")) == QStringLiteral("i"))
    GTEST_SKIP() << "this Qt folds case without the locale's rules";
  const QString path = home_.file(QStringLiteral("caps.wav"));
  core::test::writeToneWav(path, 1.0, 8000);
  nlohmann::json record = {{"id", "art_caps"},           {"object", "artifact"},
                           {"path", path.toStdString()}, {"display_name", "Caps"},
                           {"media_type", "AUDIO/WAV"},  {"exists", true}};
  engine_.answer("GET", "/v1/artifacts/art_caps", CannedAnswer(200, record.dump()));
  // A default-constructed QLocale copies the current default, which is put back at the end; the
  // default is process-wide and would otherwise carry over into later tests.
  const QLocale before;
  // English first as the control, showing that the record is playable at all, then Turkish, so
  // that a refusal can only come from the comparison rules.
  for (const bool underTurkish : {false, true}) {
    SCOPED_TRACE(underTurkish);
    QLocale::setDefault(underTurkish ? turkish : QLocale(QLocale::English, QLocale::UnitedStates));
    AuditArtifactRow row(*model_, QStringLiteral("art_caps"), [] {});
    row.show();
    ArtifactDetailOverlay sheet(
        *model_, {QStringLiteral("art_caps"), QStringLiteral("history.artifact.speech"), {}, {}},
        [] {});
    sheet.show();
    // Playback is also not offered before a record is in, so both loads must have ended or the
    // Turkish pass would succeed for the wrong reason.
    ASSERT_TRUE(core::test::spinUntil(
        [&] { return row.hasLoaded() && sheet.bodyState() == QStringLiteral("loaded"); }));
    EXPECT_EQ(row.offersPlayback(), !underTurkish);
    EXPECT_EQ(sheet.offersPlayback(), !underTurkish);
    EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("audit_overlay.artifact.play")) != nullptr,
              !underTurkish);
  }
  QLocale::setDefault(before);
}

// A row loads its record each time it comes on screen, the record it holds standing in while it
// loads: an adopted record of a file removed since gives way to the engine's answer, and a file
// that came back offers playback again once the row is shown anew.
TEST_F(ArtifactRowPlaybackTest, ARowLoadsItsRecordEachTimeItComesOnScreen) {
  // Follows one row through three sources of truth: an adopted record that is out of date, the
  // engine's answer that corrects it, and a fresh answer after the row is shown again.
  const QString path = answer("art_a", "Morning Take");
  core::PersistedArtifactDetail kept;
  kept.id = QStringLiteral("art_a");
  kept.path = path;
  kept.displayName = QStringLiteral("Morning Take");
  kept.mediaType = QStringLiteral("audio/wav");
  kept.exists = true;
  // The file is gone by the time the row is built.
  QFile::remove(path);
  nlohmann::json gone = {{"id", "art_a"},
                         {"object", "artifact"},
                         {"path", path.toStdString()},
                         {"display_name", "Morning Take"},
                         {"media_type", "audio/wav"},
                         {"exists", false}};
  engine_.answer("GET", "/v1/artifacts/art_a", CannedAnswer(200, gone.dump()));
  AuditArtifactRow row(*model_, QStringLiteral("art_a"), [] {});
  row.adoptRecord(kept);
  // Before the row is shown it relies on the record it was given, so playback is still offered
  // although the file is gone. This also makes the wait below meaningful, as it starts from true.
  EXPECT_TRUE(row.offersPlayback());
  row.show();
  // Showing the row starts a load, and its answer with exists false replaces the adopted record;
  // the row keeps a record but stops offering playback.
  ASSERT_TRUE(core::test::spinUntil([&] { return !row.offersPlayback(); }));
  ASSERT_TRUE(row.detail());
  EXPECT_FALSE(row.detail()->exists);

  // Restores both the file and the engine's answer. The row on screen does not learn of it by
  // itself.
  answer("art_a", "Morning Take");
  // Hiding and showing is what makes the row load again; without it the record saying that the
  // file is missing would stay.
  row.hide();
  row.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return row.offersPlayback(); }));
  EXPECT_TRUE(row.detail()->exists);
}

}  // namespace
}  // namespace ondara::app
