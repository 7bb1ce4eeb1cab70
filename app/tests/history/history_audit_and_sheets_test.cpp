// The history screen over the scripted engine: the request-audit section follows the two stored
// noise settings as the settings screens write them, and the artifact sheet, the audit centre
// and the confirmation dismissed the platform's way (Escape, reject) leave their state empty;
// the audit centre opened again is a new overlay that loads its page again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/audit/request_audit_workspace_view.hpp"
#include "app/history/history_workspace_view.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

core::RequestAuditEntry auditedRequest(const QString& requestID, const QString& path) {
  core::RequestAuditEntry entry;
  entry.id = QStringLiteral("audit_") + requestID;
  entry.requestID = requestID;
  entry.method = QStringLiteral("POST");
  entry.path = path;
  entry.statusCode = 200;
  entry.completedAt = QStringLiteral("2026-05-28T20:26:00Z");
  return entry;
}

QStringList requestIDsOf(const QList<core::RequestAuditEntry>& entries) {
  QStringList ids;
  for (const auto& entry : entries) ids.append(entry.requestID);
  return ids;
}

class HistoryAuditAndSheetsTest : public ::testing::Test {
 protected:
  HistoryAuditAndSheetsTest() {
    // A job request and a health check, which counts as system noise.
    fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{
        {auditedRequest(QStringLiteral("req_job"), QStringLiteral("/v1/jobs/audio/transcriptions")),
         auditedRequest(QStringLiteral("req_health"), QStringLiteral("/health"))},
        std::nullopt,
        false});
    fixture_.fake().requestAuditSummaryScript.always(core::RequestAuditSummary{});
    core::TranscriptionHistoryEntry entry;
    entry.id = QStringLiteral("t1");
    entry.sourceDisplayName = QStringLiteral("t1.wav");
    entry.modelID = QStringLiteral("whisper");
    entry.isSourceAvailable = true;
    entry.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/t1.wav"));
    entry.requestID = QStringLiteral("req_job");
    entry.artifact.id = QStringLiteral("art_t1");
    core::TranscriptionHistoryPage page;
    page.entries = {entry};
    page.total = 1;
    fixture_.fake().transcriptionHistoryScript.always(page);
  }

  void open(HistorySection section) {
    HistoryWorkspaceInputs inputs;
    inputs.clock = &viewClock_;
    view_ = std::make_unique<HistoryWorkspaceView>(fixture_.viewModel(), std::move(inputs));
    view_->resize(1200, 800);
    view_->show();
    // Created active as the window creates it (that loads nothing), then left and shown again.
    view_->setActive(true);
    view_->setActive(false);
    view_->selectSection(section);
    view_->setActive(true);
  }

  qsizetype auditLoads() const { return fixture_.fakePointer()->auditRequests.size(); }

  // Stores `value` under `key` as the settings screens do.
  void store(const char* key, bool value) {
    fixture_.defaults().setValue(QString::fromLatin1(key), value);
    fixture_.spin();
  }

  QAbstractButton* rowAction(const char* name) {
    QWidget* row = view_->findChild<QWidget*>(QStringLiteral("history.row.t1"));
    return row ? row->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
  }

  test::UiFixture fixture_;
  core::ManualClock viewClock_;
  std::unique_ptr<HistoryWorkspaceView> view_;
};

// Hiding the system noise only filters the held requests; the meaningful switch also reloads
// them once with its new value. Noise shows only with both off.
TEST_F(HistoryAuditAndSheetsTest, TheStoredNoiseSettingsReachTheRequestAuditSection) {
  viewClock_.setAutoAdvance(false);
  open(HistorySection::requestAudit);
  RequestAuditWorkspaceView* audits = view_->requestAuditWorkspace();
  ASSERT_TRUE(audits);
  // The first load done, the polling sleeps.
  ASSERT_TRUE(fixture_.settle([&] { return viewClock_.totalSlept() >= 5000ms; }));
  ASSERT_GE(auditLoads(), 1);
  EXPECT_TRUE(fixture_.fakePointer()->auditRequests.last().meaningfulOnly);
  const QStringList quiet{QStringLiteral("req_job")};
  const QStringList all{QStringLiteral("req_job"), QStringLiteral("req_health")};
  EXPECT_EQ(requestIDsOf(audits->visibleEntries()), quiet);

  const struct Step {
    const char* key;
    bool value;
    bool reloads;
    QStringList visible;
  } steps[] = {
      {core::OndaraSettingKeys::agentApiHideSystemNoise, false, false, quiet},
      {core::OndaraSettingKeys::agentApiMeaningfulRequestsOnly, false, true, all},
      {core::OndaraSettingKeys::agentApiHideSystemNoise, true, false, quiet},
      {core::OndaraSettingKeys::agentApiHideSystemNoise, false, false, all},
      {core::OndaraSettingKeys::agentApiMeaningfulRequestsOnly, true, true, quiet},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.key) + (step.value ? " on" : " off"));
    const qsizetype before = auditLoads();
    store(step.key, step.value);
    const bool hide = QString::fromLatin1(step.key) ==
                      QLatin1String(core::OndaraSettingKeys::agentApiHideSystemNoise);
    EXPECT_EQ(hide ? audits->inputs().hideSystemNoise : audits->inputs().meaningfulRequestsOnly,
              step.value);
    // A reload is asked for at once, so none was when none counts here.
    ASSERT_EQ(auditLoads(), before + (step.reloads ? 1 : 0));
    if (step.reloads) {
      EXPECT_EQ(fixture_.fakePointer()->auditRequests.last().meaningfulOnly, step.value);
    }
    EXPECT_TRUE(
        fixture_.settle([&] { return requestIDsOf(audits->visibleEntries()) == step.visible; }));
  }
}

// Left and shown again, the section is a new workspace: no request selected (the first one is
// shown) and no artifact lookup.
TEST_F(HistoryAuditAndSheetsTest, TheRequestAuditSectionShownAgainStartsWithNoSelection) {
  fixture_.fake().requestAuditsScript.always(core::RequestAuditPage{
      {auditedRequest(QStringLiteral("req_first"), QStringLiteral("/v1/jobs/audio/speech")),
       auditedRequest(QStringLiteral("req_second"), QStringLiteral("/v1/jobs/audio/speech"))},
      std::nullopt,
      false});
  open(HistorySection::requestAudit);
  const auto listed = [&] {
    RequestAuditWorkspaceView* audits = view_->requestAuditWorkspace();
    return audits && audits->visibleEntries().size() == 2;
  };
  ASSERT_TRUE(fixture_.settle(listed));
  view_->requestAuditWorkspace()->selectRequest(QStringLiteral("req_second"));
  ASSERT_EQ(view_->requestAuditWorkspace()->selectedEntry()->requestID,
            QStringLiteral("req_second"));

  view_->selectSection(HistorySection::speech);
  fixture_.spin();
  view_->selectSection(HistorySection::requestAudit);
  ASSERT_TRUE(fixture_.settle(listed));
  RequestAuditWorkspaceView* audits = view_->requestAuditWorkspace();
  EXPECT_TRUE(audits->isVisible());
  EXPECT_FALSE(audits->selectedRequestID());
  EXPECT_FALSE(audits->selectedArtifactLookup());
  ASSERT_TRUE(audits->selectedEntry());
  EXPECT_EQ(audits->selectedEntry()->requestID, QStringLiteral("req_first"));
}

// The request-audit workspace reads and writes the history screen's own audit-centre query: a
// query it sets opens the audit centre there, and one the screen sets is what it reads.
TEST_F(HistoryAuditAndSheetsTest, TheRequestAuditWorkspaceSharesTheScreensAuditCentreQuery) {
  open(HistorySection::requestAudit);
  RequestAuditWorkspaceView* audits = view_->requestAuditWorkspace();
  ASSERT_TRUE(audits);
  const RequestAuditWorkspaceView::Inputs& inputs = audits->inputs();
  ASSERT_TRUE(inputs.auditCenterQuery && inputs.setAuditCenterQuery);
  EXPECT_FALSE(inputs.auditCenterQuery());

  AuditCenterQuery query;
  query.requestID = QStringLiteral("req_job");
  query.title = QStringLiteral("audit_overlay.title.request");
  inputs.setAuditCenterQuery(query);
  ASSERT_TRUE(view_->auditCenterQuery());
  EXPECT_EQ(*view_->auditCenterQuery(), query);
  ASSERT_TRUE(view_->auditCenterSheet());
  EXPECT_EQ(view_->auditCenterSheet()->focusedRequestID(), QStringLiteral("req_job"));

  view_->setAuditCenterQuery(std::nullopt);
  EXPECT_FALSE(inputs.auditCenterQuery());
  AuditCenterQuery other;
  other.title = QStringLiteral("audit_overlay.title.all");
  view_->setAuditCenterQuery(other);
  EXPECT_EQ(inputs.auditCenterQuery(), other);
}

// Each sheet dismissed by Escape or by reject() clears the state that shows it, as its own close
// does, and takes the sheet down.
TEST_F(HistoryAuditAndSheetsTest, ASheetDismissedThePlatformsWayClearsItsState) {
  open(HistorySection::transcribe);
  ASSERT_TRUE(fixture_.settle([&] { return rowAction("history.action.audit") != nullptr; }));

  const struct Sheet {
    const char* what;
    std::function<void()> present;
    std::function<QDialog*()> shown;
    std::function<bool()> isSet;
  } sheets[] = {
      {"artifact",
       [&] { rowAction("history.action.artifact")->click(); },
       [&]() -> QDialog* { return view_->artifactSheet(); },
       [&] { return view_->selectedArtifactLookup().has_value(); }},
      {"audit centre",
       [&] { rowAction("history.action.audit")->click(); },
       [&]() -> QDialog* { return view_->auditCenterSheet(); },
       [&] { return view_->auditCenterQuery().has_value(); }},
      {"confirmation",
       [&] {
         view_->toggleSelectionMode();
         view_->toggleSelection(QStringLiteral("t1"));
         view_->requestDeleteSelected();
       },
       [&] { return view_->confirmationSheet(); },
       [&] { return view_->pendingConfirmation().has_value(); }},
  };
  const struct Dismissal {
    const char* how;
    std::function<void(QDialog&)> dismiss;
  } dismissals[] = {
      {"Escape",
       [](QDialog& sheet) {
         // Where the user's key lands: the focused control, which passes it on to the sheet.
         QWidget* target = sheet.focusWidget() ? sheet.focusWidget() : &sheet;
         QTest::keyClick(target, Qt::Key_Escape);
       }},
      {"reject", [](QDialog& sheet) { sheet.reject(); }},
  };
  for (const Sheet& sheet : sheets) {
    for (const Dismissal& dismissal : dismissals) {
      SCOPED_TRACE(std::string(sheet.what) + " by " + dismissal.how);
      sheet.present();
      fixture_.spin();
      ASSERT_TRUE(sheet.isSet());
      QPointer<QDialog> shown = sheet.shown();
      ASSERT_TRUE(shown);
      ASSERT_TRUE(shown->isVisible());
      dismissal.dismiss(*shown);
      EXPECT_FALSE(sheet.isSet());
      EXPECT_FALSE(sheet.shown());
      EXPECT_TRUE(fixture_.settle([&] { return shown.isNull(); })) << "the sheet stays";
      if (view_->selectionMode()) view_->toggleSelectionMode();
    }
  }
}

// A query of the same identity with another subtitle keeps the open audit centre and its load,
// and its header shows the new subtitle.
TEST_F(HistoryAuditAndSheetsTest, TheOpenAuditCentreTakesANewSubtitleOfTheSameQuery) {
  open(HistorySection::transcribe);
  ASSERT_TRUE(fixture_.settle([&] { return rowAction("history.action.audit") != nullptr; }));
  rowAction("history.action.audit")->click();
  QPointer<AuditCenterOverlay> shown = view_->auditCenterSheet();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(fixture_.settle([&] { return shown->hasStarted() && !shown->isLoading(); }));
  const qsizetype loads = auditLoads();
  ASSERT_TRUE(view_->auditCenterQuery());
  AuditCenterQuery query = *view_->auditCenterQuery();
  query.subtitle = QStringLiteral("t1.wav, renamed");
  view_->setAuditCenterQuery(query);
  fixture_.spin();
  EXPECT_EQ(view_->auditCenterSheet(), shown.data()) << "the same sheet";
  EXPECT_EQ(auditLoads(), loads) << "nothing loads again";
  auto* subtitle = shown->findChild<QLabel*>(QStringLiteral("audit_overlay.header.subtitle"));
  ASSERT_TRUE(subtitle);
  EXPECT_EQ(subtitle->text(), QStringLiteral("t1.wav, renamed"));
}

// Closed and opened again from the same row, the audit centre is a new overlay in its first
// state that loads the request's page again.
TEST_F(HistoryAuditAndSheetsTest, TheAuditCentreOpenedAgainLoadsAFreshOverlay) {
  open(HistorySection::transcribe);
  ASSERT_TRUE(fixture_.settle([&] { return rowAction("history.action.audit") != nullptr; }));
  const auto openFromRow = [&]() -> AuditCenterOverlay* {
    rowAction("history.action.audit")->click();
    AuditCenterOverlay* audit = view_->auditCenterSheet();
    if (audit) {
      EXPECT_TRUE(fixture_.settle([&] { return audit->hasStarted(); }));
    }
    return audit;
  };
  // The overlay's own page: 50 requests, all of them as it is focused on one request (the
  // start-up's history refresh reads the recent requests too).
  const auto pageLoads = [&] {
    return std::count_if(fixture_.fakePointer()->auditRequests.cbegin(),
                         fixture_.fakePointer()->auditRequests.cend(), [](const auto& request) {
                           return request.limit == AuditCenterOverlay::auditPageSize &&
                                  !request.meaningfulOnly;
                         });
  };
  QPointer<AuditCenterOverlay> first = openFromRow();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->focusedRequestID(), QStringLiteral("req_job"));
  EXPECT_EQ(pageLoads(), 1);
  const QString entryID = QStringLiteral("audit_req_job");
  first->toggleExpanded(entryID);
  ASSERT_EQ(first->expandedEntryID(), entryID);
  QTest::keyClick(first->focusWidget() ? first->focusWidget() : first.data(), Qt::Key_Escape);
  ASSERT_FALSE(view_->auditCenterQuery());
  ASSERT_TRUE(fixture_.settle([&] { return first.isNull(); }));

  AuditCenterOverlay* again = openFromRow();
  ASSERT_TRUE(again);
  EXPECT_EQ(pageLoads(), 2) << "the page loads again";
  EXPECT_EQ(again->focusedRequestID(), QStringLiteral("req_job"));
  EXPECT_FALSE(again->expandedEntryID()) << "the earlier overlay's state is not kept";
  EXPECT_TRUE(requestIDsOf(again->visibleEntries()).contains(QStringLiteral("req_job")));
}

}  // namespace
}  // namespace ondara::app
