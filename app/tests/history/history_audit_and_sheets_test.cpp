// The history screen over the scripted engine: the request-audit section follows the two stored
// noise settings as the settings screens write them.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ondara::app
