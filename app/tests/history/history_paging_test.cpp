// History paging against a stand-in engine's speech pages: the first page, next pages fetched
// at (page − 1) × 20, a refresh with a query loading the newest entries up to the shown page,
// a shown page that starts beyond the held entries loaded instead of showing page 1's rows, and
// the section card's content dimmed while a refresh runs, in a list section and the request audit,
// the toolbar's enabled states through a selection, a delete, a clear and a refresh, and a section
// switch that starts the new section at the top.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

#include "app/audit/request_audit_workspace_view.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "support/event_wait.hpp"
#include "support/run_task.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// Entries first..last (1-based) of a history of `total`.
core::SpeechHistoryPage page(int first, int last, int total) {
  core::SpeechHistoryPage result;
  for (int i = first; i <= last; ++i) {
    core::SpeechHistoryEntry entry;
    entry.id = QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'));
    entry.inputText = QStringLiteral("Entry %1").arg(i);
    entry.artifact.id = QStringLiteral("art_") + entry.id;
    entry.artifact.path = QStringLiteral("/tmp/") + entry.id + QStringLiteral(".wav");
    result.entries.append(entry);
  }
  result.total = total;
  result.offset = first - 1;
  result.hasMore = last < total;
  return result;
}

class HistoryPagingTest : public ::testing::Test {
 protected:
  void answer(const core::SpeechHistoryPage& next) {
    fixture_.fake().speechHistoryScript.pushValue(next);
  }

  void openAt(int first, int last, int total) {
    answer(page(first, last, total));
    HistoryWorkspaceInputs inputs;
    inputs.clock = &viewClock_;
    view_ = std::make_unique<HistoryWorkspaceView>(fixture_.viewModel(), std::move(inputs));
    view_->resize(1100, 800);
    view_->show();
    // Created active as the window creates it (that loads nothing), then left and shown again,
    // which loads the first page.
    view_->setActive(true);
    view_->setActive(false);
    view_->setActive(true);
    ASSERT_TRUE(fixture_.settle([&] { return !view_->shownEntryIDs().isEmpty(); }));
  }

  std::pair<qint64, qint64> lastOffsetRequest() {
    const auto& requests = fixture_.fake().speechOffsetRequests;
    return requests.isEmpty() ? std::pair<qint64, qint64>{-1, -1} : requests.last();
  }

  test::UiFixture fixture_;
  core::ManualClock viewClock_;
  std::unique_ptr<HistoryWorkspaceView> view_;
};

TEST_F(HistoryPagingTest, NextPagesAreFetchedAtTheirOffset) {
  openAt(1, 20, 45);
  EXPECT_EQ(lastOffsetRequest(), (std::pair<qint64, qint64>{20, 0}));
  EXPECT_EQ(view_->pageCount(), 3);
  EXPECT_EQ(view_->shownEntryIDs().size(), 20);

  answer(page(21, 40, 45));
  view_->goToNextPage();
  ASSERT_TRUE(fixture_.settle([&] { return view_->currentPage() == 2; }));
  EXPECT_EQ(lastOffsetRequest(), (std::pair<qint64, qint64>{20, 20}));
  EXPECT_EQ(view_->shownEntryIDs().first(), QStringLiteral("s021"));
  EXPECT_TRUE(view_->findChild<QLabel*>(QStringLiteral("history.page"))
                  ->text()
                  .endsWith(QStringLiteral("2 / 3")));

  // Back needs no fetch: the earlier page is held.
  const auto before = fixture_.fake().speechOffsetRequests.size();
  view_->previousPage();
  EXPECT_EQ(view_->shownEntryIDs().first(), QStringLiteral("s001"));
  view_->goToNextPage();
  EXPECT_EQ(view_->currentPage(), 2);
  EXPECT_EQ(fixture_.fake().speechOffsetRequests.size(), before);

  // A refresh with a query holds the newest entries up to the shown page for local filtering.
  view_->setSearchText(QStringLiteral("Entry"));
  EXPECT_EQ(view_->currentPage(), 1);
  view_->goToNextPage();
  ASSERT_EQ(view_->currentPage(), 2);
  answer(page(1, 40, 45));
  core::test::runTask(view_->refreshCurrentSection());
  ASSERT_FALSE(fixture_.fake().speechHistoryRequests.isEmpty());
  EXPECT_EQ(fixture_.fake().speechHistoryRequests.last().limit, 40);
  EXPECT_FALSE(fixture_.fake().speechHistoryRequests.last().cursor);
  EXPECT_EQ(fixture_.fake().speechOffsetRequests.size(), before);
  EXPECT_FALSE(view_->isRefreshingHistory());
  EXPECT_EQ(view_->currentPage(), 2);
}

TEST_F(HistoryPagingTest, APageBeyondTheHeldEntriesIsLoadedNotShownAsPageOne) {
  openAt(1, 20, 100);
  answer(page(21, 40, 100));
  view_->goToNextPage();
  ASSERT_TRUE(fixture_.settle([&] { return view_->currentPage() == 2; }));
  answer(page(41, 60, 100));
  view_->goToNextPage();
  ASSERT_TRUE(fixture_.settle([&] { return view_->currentPage() == 3; }));
  ASSERT_EQ(view_->shownEntryIDs().first(), QStringLiteral("s041"));

  // Another screen reloads the first page only: 20 held while page 3 is shown. The page loads
  // at its own offset; page 1's entries never stand under number 3.
  // The pages up to it load in order (20, then 40).
  answer(page(1, 20, 100));
  answer(page(21, 40, 100));
  answer(page(41, 60, 100));
  const auto before = fixture_.fake().speechOffsetRequests.size();
  EXPECT_TRUE(core::test::runTask(fixture_.viewModel().refreshSpeechHistoryPage(1, 20, true)));
  EXPECT_FALSE(view_->shownEntryIDs().contains(QStringLiteral("s001")));
  ASSERT_TRUE(
      fixture_.settle([&] { return view_->shownEntryIDs().contains(QStringLiteral("s041")); }));
  const auto& offsets = fixture_.fake().speechOffsetRequests;
  ASSERT_EQ(offsets.size(), before + 3);
  EXPECT_EQ(offsets[before + 1], (std::pair<qint64, qint64>{20, 20}));
  EXPECT_EQ(offsets[before + 2], (std::pair<qint64, qint64>{20, 40}));
  EXPECT_EQ(view_->currentPage(), 3);
  EXPECT_EQ(view_->shownEntryIDs().size(), 20);

  // A failed load of such a page shows the last page held instead.
  answer(page(1, 20, 100));
  fixture_.fake().speechHistoryScript.pushFailure(std::runtime_error("engine gone"));
  EXPECT_TRUE(core::test::runTask(fixture_.viewModel().refreshSpeechHistoryPage(1, 20, true)));
  ASSERT_TRUE(fixture_.settle([&] { return view_->currentPage() == 1; }));
  EXPECT_EQ(view_->shownEntryIDs().first(), QStringLiteral("s001"));
  EXPECT_FALSE(view_->isShowingPageLoad());
}

// The opacity `widget` is drawn at through the opacity effects of it and its parents.
double drawnOpacity(const QWidget* widget) {
  double opacity = 1.0;
  for (; widget; widget = widget->parentWidget())
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
      opacity *= effect->opacity();
  return opacity;
}

TEST_F(HistoryPagingTest, ARefreshDimsTheCardContentOfEverySectionButNotTheCard) {
  openAt(1, 20, 20);
  viewClock_.setAutoAdvance(false);
  const QWidget* card = view_->findChild<QWidget*>(QStringLiteral("history.section_card"));
  ASSERT_TRUE(card);
  struct Case {
    HistorySection section;
    std::function<const QWidget*()> content;
  };
  const QList<Case> cases = {
      {HistorySection::speech,
       [&]() -> const QWidget* {
         return view_->findChild<QWidget*>(QStringLiteral("history.row.s001"));
       }},
      {HistorySection::requestAudit,
       [&]() -> const QWidget* { return view_->requestAuditWorkspace(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.section).toStdString());
    answer(page(1, 20, 20));
    view_->selectSection(c.section);
    ASSERT_TRUE(fixture_.settle([&] { return c.content() && c.content()->isVisible(); }));
    EXPECT_DOUBLE_EQ(drawnOpacity(c.content()), 1.0);
    const QPoint place = c.content()->mapTo(view_.get(), QPoint());
    answer(page(1, 20, 20));
    startDetached(view_->refreshCurrentSection());
    ASSERT_TRUE(view_->isRefreshingHistory());
    EXPECT_DOUBLE_EQ(drawnOpacity(c.content()), 0.72);
    EXPECT_DOUBLE_EQ(drawnOpacity(card), 1.0);
    // The indicator lies over the content, takes no clicks and moves nothing.
    QApplication::processEvents();
    ASSERT_TRUE(view_->isRefreshingHistory());
    const QWidget* indicator = view_->findChild<QWidget*>(QStringLiteral("history.refreshing"));
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(c.content()->mapTo(view_.get(), QPoint()), place);
    EXPECT_TRUE(
        QRect(indicator->mapTo(view_.get(), QPoint()), indicator->size())
            .contains(QRect(place, c.content()->size())
                          .intersected(QRect(card->mapTo(view_.get(), QPoint()), card->size()))
                          .center()));
    viewClock_.advance(std::chrono::milliseconds(650));
    ASSERT_TRUE(fixture_.settle([&] { return !view_->isRefreshingHistory(); }));
    EXPECT_DOUBLE_EQ(drawnOpacity(c.content()), 1.0);
    EXPECT_FALSE(indicator->isVisible());
  }
}

// The refreshing indicator grows from 0.96 of the card about its centre to the whole card as it
// fades in, and leaves as a picture that shrinks back to 0.96 about the same centre.
TEST_F(HistoryPagingTest, TheRefreshingIndicatorScalesFromTheCentreAsItComesAndGoes) {
  openAt(1, 20, 20);
  viewClock_.setAutoAdvance(false);
  const ScopedAnimations animated(true);
  QWidget* indicator = view_->findChild<QWidget*>(QStringLiteral("history.refreshing"));
  ASSERT_TRUE(indicator);
  const QWidget* card = indicator->parentWidget();
  // The card's whole inside, where its layout puts the indicator.
  const auto place = [&] { return card->contentsRect(); };
  answer(page(1, 20, 20));
  startDetached(view_->refreshCurrentSection());
  ASSERT_TRUE(view_->isRefreshingHistory());
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_EQ(indicator->geometry(), scaledAboutCentre(place(), 0.96)) << "it starts smaller";
  EXPECT_TRUE(core::test::spinUntil([&] { return indicator->geometry() == place(); }));

  viewClock_.advance(std::chrono::milliseconds(650));
  ASSERT_TRUE(fixture_.settle([&] { return !view_->isRefreshingHistory(); }));
  EXPECT_FALSE(indicator->isVisible());
  QPointer<QWidget> leaving = card->findChild<QWidget*>(QStringLiteral("history.refreshing.leaving"));
  ASSERT_TRUE(leaving) << "a picture of it fades out";
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return !leaving || leaving->geometry() == scaledAboutCentre(place(), 0.96); }));
  EXPECT_TRUE(core::test::spinUntil([&] { return !leaving; })) << "and goes away";
}

// The toolbar keeps at least 12 of flexible space between gaps of 12 after the search field, and
// the audit bar the same after its hint, however narrow the window.
TEST_F(HistoryPagingTest, TheBarsKeepTheirFlexibleSpaceWhenNarrow) {
  openAt(1, 20, 20);
  view_->resize(620, 800);
  const auto shownRefresh = [&] {
    for (auto* button : view_->findChildren<QWidget*>(QStringLiteral("history.refresh")))
      if (button->isVisible()) return button;
    return static_cast<QWidget*>(nullptr);
  };
  const auto gap = [&](const QWidget* before, const QWidget* after) {
    return after->mapTo(view_.get(), QPoint()).x() -
           before->mapTo(view_.get(), QPoint(before->width(), 0)).x();
  };
  core::test::drainEvents();
  const QWidget* search = view_->findChild<QWidget*>(QStringLiteral("history.search"));
  ASSERT_TRUE(search && shownRefresh());
  EXPECT_GE(gap(search, shownRefresh()), 36);
  view_->selectSection(HistorySection::requestAudit);
  ASSERT_TRUE(fixture_.settle([&] {
    const QWidget* hint = view_->findChild<QWidget*>(QStringLiteral("history.audit_records_hint"));
    return hint && hint->isVisible();
  }));
  core::test::drainEvents();
  EXPECT_GE(
      gap(view_->findChild<QWidget*>(QStringLiteral("history.audit_records_hint")), shownRefresh()),
      36);
}

// Delete needs a selection, clear all needs entries of the section, and both wait while a
// delete or a clear runs; the engine holds each of those calls until the clock moves on.
TEST_F(HistoryPagingTest, DeleteAndClearAllAreEnabledByTheSelectionTheEntriesAndNoMutation) {
  openAt(1, 3, 3);
  auto* remove = view_->findChild<QPushButton*>(QStringLiteral("history.delete"));
  auto* clear = view_->findChild<QPushButton*>(QStringLiteral("history.clear_all"));
  auto* select = view_->findChild<QPushButton*>(QStringLiteral("history.select"));
  ASSERT_TRUE(remove && clear && select);
  // Presses the row's leading control once the rows of the current mode are shown (rows left
  // behind by a rebuild stay hidden until they are deleted).
  const auto pressRow = [&](const QString& id) {
    QWidget* shown = nullptr;
    const bool found = fixture_.settle([&] {
      for (auto* row : view_->findChildren<QWidget*>(QStringLiteral("history.row.") + id))
        if (row->isVisible()) shown = row;
      return shown != nullptr;
    });
    if (!found) return false;
    shown->findChild<QPushButton*>(QStringLiteral("history.row.play"))->click();
    return true;
  };
  const auto confirm = [&] {
    QDialog* sheet = view_->confirmationSheet();
    if (!sheet) return false;
    auto* button =
        sheet->findChild<QAbstractButton*>(QStringLiteral("history.confirmation.confirm"));
    if (!button) return false;
    button->click();
    return true;
  };
  struct Step {
    const char* when;
    std::function<void()> act;
    // What the step waits for before the buttons are read.
    std::function<bool()> reached;
    bool deleteEnabled;
    bool clearEnabled;
  };
  const QList<Step> steps = {
      {"entries shown, outside selection mode", [] {}, [] { return true; }, false, true},
      {"selection mode, nothing selected", [&] { select->click(); },
       [&] { return view_->selectionMode(); }, false, true},
      {"one row selected", [&] { ASSERT_TRUE(pressRow(QStringLiteral("s001"))); },
       [&] { return view_->selectedIDs().size() == 1; }, true, true},
      {"the row unselected again", [&] { ASSERT_TRUE(pressRow(QStringLiteral("s001"))); },
       [&] { return view_->selectedIDs().isEmpty(); }, false, true},
      {"a delete running",
       [&] {
         ASSERT_TRUE(pressRow(QStringLiteral("s002")));
         fixture_.fake().deleteHistoryEntryScript.pushValue({}, std::chrono::seconds(5));
         answer(page(1, 2, 2));
         remove->click();
         ASSERT_TRUE(confirm());
       },
       [&] { return view_->isMutatingHistory(); }, false, false},
      {"the delete done", [&] { fixture_.advance(std::chrono::seconds(5)); },
       [&] { return !view_->isMutatingHistory() && view_->shownEntryIDs().size() == 2; }, false,
       true},
      {"a clear running, outside selection mode",
       [&] {
         fixture_.fake().clearHistoryScript.pushValue({}, std::chrono::seconds(5));
         clear->click();
         ASSERT_TRUE(confirm());
       },
       [&] { return view_->isMutatingHistory(); }, false, false},
      {"the section emptied by the clear", [&] { fixture_.advance(std::chrono::seconds(5)); },
       [&] { return !view_->isMutatingHistory() && view_->shownEntryIDs().isEmpty(); }, false,
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.when);
    step.act();
    ASSERT_TRUE(fixture_.settle(step.reached));
    EXPECT_EQ(remove->isEnabled(), step.deleteEnabled);
    EXPECT_EQ(clear->isEnabled(), step.clearEnabled);
    // Both stay in the toolbar whatever their state.
    EXPECT_TRUE(remove->isVisible());
    EXPECT_TRUE(clear->isVisible());
  }
  EXPECT_EQ(fixture_.fake().deletedHistoryEntries.size(), 1);
  EXPECT_EQ(fixture_.fake().clearedHistoryTasks.size(), 1);
}

// While a refresh runs, the refresh buttons of the toolbar and of the audit bar both show the
// spinner and take no press; open audit centre stays enabled.
TEST_F(HistoryPagingTest, ARefreshDisablesBothRefreshButtonsButNotOpenAuditCentre) {
  openAt(1, 20, 20);
  viewClock_.setAutoAdvance(false);
  const auto refreshes = view_->findChildren<QPushButton*>(QStringLiteral("history.refresh"));
  ASSERT_EQ(refreshes.size(), 2);
  auto* openAudit = view_->findChild<QPushButton*>(QStringLiteral("history.open_audit_center"));
  ASSERT_TRUE(openAudit);
  const auto spinning = [](QPushButton* button) {
    auto* arc = button->findChild<QWidget*>(QStringLiteral("history.refresh.progress"));
    return arc && arc->isVisibleTo(button);
  };
  for (const HistorySection section : {HistorySection::speech, HistorySection::requestAudit}) {
    SCOPED_TRACE(rawValue(section).toStdString());
    answer(page(1, 20, 20));
    view_->selectSection(section);
    for (QPushButton* refresh : refreshes) {
      EXPECT_TRUE(refresh->isEnabled());
      EXPECT_FALSE(spinning(refresh));
    }
    EXPECT_TRUE(openAudit->isEnabled());
    answer(page(1, 20, 20));
    startDetached(view_->refreshCurrentSection());
    ASSERT_TRUE(view_->isRefreshingHistory());
    for (QPushButton* refresh : refreshes) {
      EXPECT_FALSE(refresh->isEnabled());
      EXPECT_TRUE(spinning(refresh));
    }
    EXPECT_TRUE(openAudit->isEnabled());
    viewClock_.advance(std::chrono::milliseconds(650));
    ASSERT_TRUE(fixture_.settle([&] { return !view_->isRefreshingHistory(); }));
    for (QPushButton* refresh : refreshes) {
      EXPECT_TRUE(refresh->isEnabled());
      EXPECT_FALSE(spinning(refresh));
    }
    EXPECT_TRUE(openAudit->isEnabled());
  }
}

// Each section switch shows the new section from its top, and a switch back does not bring the
// old position back.
TEST_F(HistoryPagingTest, ASectionSwitchStartsTheNewSectionAtTheTop) {
  fixture_.fake().speechHistoryScript.always(page(1, 20, 20));
  core::TranscriptionHistoryPage transcriptions;
  for (int i = 1; i <= 20; ++i) {
    core::TranscriptionHistoryEntry entry;
    entry.id = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
    entry.sourceDisplayName = entry.id + QStringLiteral(".wav");
    entry.modelID = QStringLiteral("whisper");
    entry.isSourceAvailable = true;
    entry.sourceInputMediaType = QStringLiteral("audio/wav");
    entry.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/") + entry.id);
    transcriptions.entries.append(entry);
  }
  transcriptions.total = 20;
  fixture_.fake().transcriptionHistoryScript.always(transcriptions);
  openAt(1, 20, 20);
  auto* scroll = view_->findChild<QScrollArea*>(QStringLiteral("history.scroll"));
  ASSERT_TRUE(scroll);
  QScrollBar* bar = scroll->verticalScrollBar();
  const auto shows = [&](HistorySection section, const char* firstID) {
    return view_->selectedSection() == section &&
           view_->shownEntryIDs().contains(QString::fromLatin1(firstID)) && bar->maximum() > 0;
  };
  // Both sections loaded once, so a switch shows its held rows at once.
  view_->selectSection(HistorySection::transcribe);
  ASSERT_TRUE(fixture_.settle([&] { return shows(HistorySection::transcribe, "t001"); }));
  view_->selectSection(HistorySection::speech);
  ASSERT_TRUE(fixture_.settle([&] { return shows(HistorySection::speech, "s001"); }));
  struct Switch {
    HistorySection to;
    const char* firstID;
  };
  const QList<Switch> switches = {{HistorySection::transcribe, "t001"},
                                  {HistorySection::speech, "s001"},
                                  {HistorySection::transcribe, "t001"}};
  for (const Switch& next : switches) {
    SCOPED_TRACE(rawValue(next.to).toStdString());
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    view_->selectSection(next.to);
    ASSERT_TRUE(fixture_.settle([&] { return shows(next.to, next.firstID); }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(scroll->property("identity").toString(),
              QStringLiteral("history-scroll-") + rawValue(next.to));
  }
}

}  // namespace
}  // namespace ondara::app
