// The request-audit workspace in the application's window over the real engine: a speech result
// made in the app, speech requests from an agent and a plain script, a silence analysis, a job
// poll and a health check; History opened from the sidebar, the request-audit section chosen
// through its picker. Writes request_audit.png to ONDARA_SNAPSHOT_DIR when it is set.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/agent_api_chrome/agent_api_rows.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/audit/request_audit_workspace_view.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/engine_client/local_key.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/artifact_sheet.hpp"
#include "support/process_control_support.hpp"
#include "support/speech_engine_window.hpp"
#include "support/text_fit.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::spinUntil;
using namespace std::chrono_literals;

// Two ways into one engine meet here: speak() drives the window as a user would, while client()
// and headers() send plain HTTP to the same engine. The test can therefore compare the app's own
// audit entries with those of outside callers.
class RequestAuditEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // The metrics compare the engine's completion times with the wall clock.
    window_.setModelClock(&core::systemClock());
    // A fatal failure in SetUp makes googletest skip the test body, so the test can rely on a
    // running window and engine.
    ASSERT_TRUE(window_.start());
  }

  // The queue length is taken before the key press, so the wait can tell this request from earlier
  // ones. A timeout prints the view model's error message.
  void speak(const QString& text) {
    auto& vm = window_.viewModel();
    const auto before = vm.state().speechGenerationQueue.size();
    window_.typeAndPressControlReturn(text);
    ASSERT_TRUE(spinUntil(
        [&] {
          // The growth test matters because the worker is also idle before the key press has taken
          // effect; without it the wait could end before any speech was made.
          return vm.state().speechGenerationQueue.size() > before &&
                 !vm.isSpeechGenerationQueueWorkerRunning() && !vm.state().isGenerating;
        },
        60s))
        << vm.state().errorMessage.value_or("").toStdString();
  }

  // The key header is added only when a local key is found. The header map is a multimap, so a
  // name passed in extra is added beside an equal one and does not replace it.
  httplib::Headers headers(std::initializer_list<std::pair<std::string, std::string>> extra) {
    const auto token = core::OndaraLocalKey::current(QProcessEnvironment::systemEnvironment());
    httplib::Headers made;
    if (token) made.emplace(core::OndaraLocalKey::headerName, token->toStdString());
    for (const auto& [name, value] : extra) made.emplace(name, value);
    return made;
  }

  // The port comes from the view model's base URL, so these requests reach the engine the window
  // itself talks to and show up in its audit list.
  std::unique_ptr<httplib::Client> client() {
    const QUrl base = window_.viewModel().state().baseURL;
    auto made = std::make_unique<httplib::Client>("127.0.0.1", base.port());
    made->set_read_timeout(60, 0);
    return made;
  }

  // Mouse events go through the widget's own event handling, unlike a direct click() call.
  static void press(QAbstractButton& button) {
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
  }

  test::SpeechEngineWindow window_;
};

TEST_F(RequestAuditEngineTest, TheWorkspaceListsMeaningfulRequestsAndDetailsTheAppsOne) {
  speak(QStringLiteral("The harbour lights glow."));
  // An ASSERT inside speak() returns from speak() alone, so the test has to check for the failure
  // itself before going on.
  if (HasFatalFailure()) return;

  auto http = client();
  const std::string body = nlohmann::json{{"input", "Hello from the harbour."}}.dump();
  // This caller names itself in X-Ondara-Caller as well as sending a User-Agent; the script below
  // sends just a User-Agent. The detail panel has to present the two differently.
  auto agent = http->Post("/v1/jobs/audio/speech",
                          headers({{"X-Ondara-Caller", "my-agent"}, {"User-Agent", "curl/8.5.0"}}),
                          body, "application/json");
  ASSERT_TRUE(agent);
  ASSERT_EQ(agent->status, 202) << agent->body;
  const std::string jobID = nlohmann::json::parse(agent->body).value("id", "");
  auto script = http->Post("/v1/jobs/audio/speech", headers({{"User-Agent", "Python-urllib/3.11"}}),
                           body, "application/json");
  ASSERT_TRUE(script);
  ASSERT_EQ(script->status, 202) << script->body;
  const QString wav = window_.runtime().home().file("silence_source.wav");
  // The analysis request carries a path and no audio, so the file must be on disk before the
  // request is sent.
  core::test::writeToneWav(wav, 1.0);
  const std::string silence = nlohmann::json{
      {"source_media", {{"path", wav.toStdString()}}},
      {"threshold_db", -40},
      {"minimum_duration_ms",
       300}}.dump();
  auto analysis =
      http->Post("/v1/audio/analyze/silence", headers({{"X-Ondara-Caller", "my-agent"}}), silence,
                 "application/json");
  ASSERT_TRUE(analysis);
  // The poll and the health check are sent so that the workspace has something to leave out; their
  // paths must be missing from the visible entries below.
  auto poll = http->Get("/v1/jobs/" + jobID, headers({{"X-Ondara-Caller", "my-agent"}}));
  ASSERT_TRUE(poll);
  auto health = http->Get("/health", headers({{"X-Ondara-Caller", "my-agent"}}));
  ASSERT_TRUE(health);

  auto* entry = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                           rawValue(ProductShellModule::history));
  ASSERT_TRUE(entry);
  press(*entry);
  HistoryWorkspaceView* history = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        // The lookup is repeated on each pass, since the view may not exist until the press has
        // been handled.
        history = window_.root().findChild<HistoryWorkspaceView*>();
        return history && history->isVisible();
      },
      30s));
  auto* picker = history->findChild<QAbstractButton*>(QStringLiteral("history.section.") +
                                                      rawValue(HistorySection::requestAudit));
  ASSERT_TRUE(picker);
  press(*picker);
  RequestAuditWorkspaceView* view = history->requestAuditWorkspace();
  ASSERT_TRUE(view);
  // Four are expected at least: the app's speech, the agent's and the script's speech jobs, and
  // the silence analysis. Further meaningful requests do no harm.
  ASSERT_TRUE(
      spinUntil([&] { return view->isVisible() && view->visibleEntries().size() >= 4; }, 30s));

  // This copy keeps the entries alive for the pointers taken into it below, even if the view
  // refreshes its own list meanwhile.
  const auto visible = view->visibleEntries();
  // The label is compared with the counting function over the same entries, not with a fixed
  // number; the next check rules out both being zero.
  EXPECT_EQ(view->requestsTodayText(),
            QString::number(requestsTodayCount(visible, QDateTime::currentDateTimeUtc())));
  EXPECT_NE(view->requestsTodayText(), QStringLiteral("0"));
  EXPECT_NE(view->lastActivityText(), localizedString(QStringLiteral("audit.status.no_activity")));
  QStringList paths;
  for (const auto& audited : visible) paths.append(audited.method + ' ' + audited.path);
  EXPECT_FALSE(paths.contains(QStringLiteral("GET /health")));
  EXPECT_FALSE(paths.contains(QStringLiteral("GET /v1/jobs/") + QString::fromStdString(jobID)));
  // Comparing neighbours is enough to prove the order of the whole list, and equal times are
  // allowed.
  for (int i = 1; i < visible.size(); ++i)
    EXPECT_GE(visible.at(i - 1).completedAt, visible.at(i).completedAt) << "newest first";
  // Every column of the rows and every metric fits or ends in an ellipsis with the whole text on
  // hover, at the window's default and minimum sizes.
  for (const QSize size : {QSize(1280, 860), QSize(1200, 800)}) {
    window_.root().resize(size);
    // Pending layout work from the resize has to run before the texts are measured.
    QApplication::processEvents();
    for (const char* part : {"audit_workspace.list", "audit_workspace.metric.requests_today",
                             "audit_workspace.metric.last_activity"}) {
      QWidget* shown = view->findChild<QWidget*>(QString::fromLatin1(part));
      ASSERT_TRUE(shown) << part;
      const QStringList clipped = test::clippedTexts(*shown);
      EXPECT_TRUE(clipped.isEmpty())
          << part << " at " << size.width() << "×" << size.height() << ":\n"
          << clipped.join(QLatin1Char('\n')).toStdString();
    }
  }
  window_.root().resize(1280, 860);

  const core::RequestAuditEntry* app = nullptr;
  const core::RequestAuditEntry* myAgent = nullptr;
  const core::RequestAuditEntry* urllib = nullptr;
  const core::RequestAuditEntry* silenceEntry = nullptr;
  for (const auto& audited : visible) {
    // The entry must have an output artifact, because its row is played later. The null check
    // keeps the first match, which is the newest; the other three pointers end on the last match.
    if (audited.caller == QStringLiteral("Ondara App") && !audited.outputArtifactIDs.isEmpty() &&
        !app)
      app = &audited;
    if (audited.caller == QStringLiteral("my-agent") &&
        audited.path == QStringLiteral("/v1/jobs/audio/speech"))
      myAgent = &audited;
    if (audited.userAgent == QStringLiteral("Python-urllib/3.11")) urllib = &audited;
    if (audited.path == QStringLiteral("/v1/audio/analyze/silence")) silenceEntry = &audited;
  }
  ASSERT_TRUE(app) << paths.join(", ").toStdString();
  ASSERT_TRUE(myAgent);
  ASSERT_TRUE(urllib);
  ASSERT_TRUE(silenceEntry);
  auto* panel = view->detailPanel();

  view->selectRequest(myAgent->requestID);
  auto* badge = panel->findChild<QLabel*>(QStringLiteral("audit_workspace.caller_badge"));
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), QStringLiteral("X-Ondara-Caller"));

  view->selectRequest(urllib->requestID);
  const auto presentation = RequestAuditFormatting::callerPresentation(*urllib);
  EXPECT_EQ(presentation.title, QStringLiteral("Hermes Agent"));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("audit_workspace.caller_title"))->text(),
            QStringLiteral("Hermes Agent"));
  // findChild also finds hidden widgets, so the badge of the previously selected request must be
  // gone from the panel, not just hidden.
  EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("audit_workspace.caller_badge")));
  auto* subtitle = panel->findChild<QLabel*>(QStringLiteral("audit_workspace.caller_subtitle"));
  ASSERT_TRUE(subtitle);
  // Only the start is compared, because the client host may follow the user agent in the subtitle.
  EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("Python-urllib/3.11")));

  view->selectRequest(silenceEntry->requestID);
  QStringList units;
  // isVisibleTo ignores whether the panel itself is on screen and leaves out labels hidden inside
  // it.
  for (auto* label : panel->findChildren<QLabel*>(QStringLiteral("value")))
    if (label->isVisibleTo(panel)) units.append(label->text());
  // The threshold of -40 gives the single dB value. The minimum duration of 300 gives one ms
  // value, and other recorded durations may add more.
  EXPECT_TRUE(units.filter(QStringLiteral(" dB")).size() == 1) << units.join("|").toStdString();
  EXPECT_TRUE(units.filter(QStringLiteral(" ms")).size() >= 1) << units.join("|").toStdString();

  // The app's own request, pressed in the list: its artifact row plays that file.
  QAbstractButton* appRow = nullptr;
  for (auto* row : view->rowButtons())
    if (row->property("requestID").toString() == app->requestID) appRow = row;
  ASSERT_TRUE(appRow);
  press(*appRow);
  ASSERT_EQ(view->selectedEntry()->requestID, app->requestID);
  // The row loads the artifact's record, an existing audio file, and offers play for it.
  AgentAPIArtifactActionRow* artifactRow = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        artifactRow = panel->findChild<AgentAPIArtifactActionRow*>();
        return artifactRow && artifactRow->isVisible() && artifactRow->hasLoaded();
      },
      30s));
  EXPECT_EQ(artifactRow->artifactID(), app->outputArtifactIDs.first());
  ASSERT_TRUE(artifactRow->detail()) << "the row's record did not load";
  EXPECT_EQ(artifactRow->detail()->id, app->outputArtifactIDs.first());
  EXPECT_TRUE(artifactRow->detail()->exists);
  // The record's own exists flag is checked above; this asks the file system independently.
  EXPECT_TRUE(QFileInfo::exists(artifactRow->detail()->path));
  ASSERT_TRUE(artifactRow->offersPlayback());
  for (QWidget* up = artifactRow->parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      // The nearest scroll area brings the row into view for the picture, with a vertical margin
      // of 50 pixels.
      scroll->ensureWidgetVisible(artifactRow, 0, 50);
      break;
    }
  QApplication::processEvents();
  // Every row shows its whole completion time, in the compact numeric form.
  const auto rows = view->findChildren<QWidget*>(QStringLiteral("audit_workspace.when"));
  EXPECT_FALSE(rows.isEmpty());
  for (QWidget* when : rows) {
    auto* label = qobject_cast<QLabel*>(when);
    ASSERT_TRUE(label);
    // It wraps within its 90 points and is as high as its lines.
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << label->text().toStdString();
  }
  // The live playback of the spoken result ends first, so every picture shows the same player.
  auto& playback =
      core::viewModelPart<core::AppViewModelBase>(window_.viewModel()).playbackSession();
  ASSERT_TRUE(spinUntil([&] { return !playback.playbackState().isPlaying(); }, 30s));
  test::keepRunPicture(window_.root(), QStringLiteral("request_audit.png"));
  QAbstractButton* play = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        // Buttons are searched anew on each pass and hidden ones are passed over, so play ends up
        // pointing to a button the user could press.
        for (auto* button : artifactRow->findChildren<QAbstractButton*>(
                 QStringLiteral("agent_api.artifact_row.play")))
          if (button->isVisible()) play = button;
        return play != nullptr;
      },
      30s));
  play->click();
  // There is no wait here, so the click must have set the playing state by the time it returns.
  EXPECT_TRUE(window_.viewModel().isPlayingAudioArtifact(artifactRow->detail()->path));
}

}  // namespace
}  // namespace ondara::app
