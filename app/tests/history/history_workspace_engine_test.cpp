// The history screen over the real engine: a cancelled or superseded refresh shows nothing of
// its own, the speech section loads its first page, rows play and delete through the
// confirmation, and the audit centre opened from a row lists that request
// with its output artifact, whose row plays it and whose detail sheet shows its record. The
// rows' artifact sheets of speech, transcription and voice conversion, and of a result whose
// file was removed. The audit centre's search pause, its reload after a filter change during a
// load, and its copy action.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <memory>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_artifact_row.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/artifact_sheet.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/spoken_media.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::spinUntil;
using namespace std::chrono_literals;

constexpr const char* kQwenRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

struct SentRequest {
  QByteArray method;
  QString path;
  QUrlQuery query;
};

class HistoryWorkspaceEngineTest : public ::testing::Test {
 protected:
  HistoryWorkspaceEngineTest() : checkout_(ONDARA_SIDECAR_BIN) {
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    core::AppViewModelEnvironment environment;
    environment.clock = &clock_;
    auto engine = core::test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    controller_ = engine.controller;
    client_ = engine.client;
    model_ = std::move(engine.model);
  }
  ~HistoryWorkspaceEngineTest() override {
    view_.reset();
    if (model_) {
      model_->cancelSpeechGenerationQueueWorker();
      spinUntil([&] { return !model_->state().isGenerating; });
      core::test::runTask(model_->stopSidecar(false));
    }
  }

  core::AppViewModel& vm() { return *model_; }

  // Starts the engine, records every request the client sends, and generates `texts`.
  void startWithSpeech(const QList<QString>& texts) {
    core::test::writeModelSnapshot(home_.file("model-cache"), kQwenRepo,
                                   R"({"family": "qwen3_tts", "sample_rate": 24000})");
    ASSERT_TRUE(core::test::startEngine(vm(), *controller_, guards_));
    ASSERT_TRUE(client_);
    client_->session()->setRequestObserver([this](const core::HTTPRequest& request) {
      sent_.append({request.method, request.url.path(), QUrlQuery(request.url)});
    });
    vm().selectModel(QStringLiteral("qwen3-tts"));
    ASSERT_TRUE(vm().selectedModelVariantIsAvailable());
    for (const QString& text : texts) {
      vm().setInputText(text);
      vm().submitCurrentSpeechGenerationToQueue();
      ASSERT_TRUE(spinUntil(
          [&] {
            return !vm().isSpeechGenerationQueueWorkerRunning() && !vm().state().isGenerating;
          },
          60s));
    }
  }

  void openView() {
    HistoryWorkspaceInputs inputs;
    inputs.clock = &viewClock_;
    inputs.presentNotice = [this](const QString& message, OndaraAppNotice::Style style,
                                  std::optional<double> seconds) {
      notices_.append({message, style, seconds});
    };
    view_ = std::make_unique<HistoryWorkspaceView>(vm(), std::move(inputs));
    view_->resize(1200, 800);
    view_->show();
    // Created active as the window creates it, which loads nothing; the tests' activation is a
    // return to the page, which reloads its section.
    view_->setActive(true);
    view_->setActive(false);
  }

  QList<SentRequest> requestsTo(const QString& path, const QByteArray& method = "GET") const {
    QList<SentRequest> found;
    for (const auto& request : sent_)
      if (request.path == path && request.method == method) found.append(request);
    return found;
  }

  QPushButton* button(QWidget& parent, const QString& name) {
    return parent.findChild<QPushButton*>(name);
  }

  // Presses the artifact action of the row of `entryID` and waits for the sheet's record.
  ArtifactDetailOverlay* openRowArtifact(const QString& entryID) {
    QWidget* row = view_->findChild<QWidget*>(QStringLiteral("history.row.") + entryID);
    if (!row) return nullptr;
    QPushButton* action = button(*row, QStringLiteral("history.action.artifact"));
    if (!action) return nullptr;
    action->click();
    ArtifactDetailOverlay* sheet = view_->artifactSheet();
    if (!sheet) return nullptr;
    EXPECT_TRUE(test::sheetLoadsRecord(*sheet));
    return sheet;
  }

  struct Notice {
    QString message;
    OndaraAppNotice::Style style;
    std::optional<double> seconds;
  };

  core::test::CoreHome home_;
  core::UserDefaults defaults_{home_.file("config/settings.json")};
  core::test::TempCheckout checkout_;
  core::ManualClock clock_;
  core::ManualClock viewClock_;
  core::SidecarProcessController* controller_ = nullptr;
  std::shared_ptr<core::URLSessionSidecarHTTPClient> client_;
  std::unique_ptr<core::AppViewModel> model_;
  std::vector<std::unique_ptr<core::test::KillAtScopeEnd>> guards_;
  QList<SentRequest> sent_;
  QList<Notice> notices_;
  std::unique_ptr<HistoryWorkspaceView> view_;
};

TEST_F(HistoryWorkspaceEngineTest, SpeechPageLoadsDeletesAndInspectsThroughTheEngine) {
  startWithSpeech(
      {QStringLiteral("The harbour lights glow."), QStringLiteral("The boats rest at anchor.")});
  if (HasFatalFailure()) return;
  openView();
  sent_.clear();
  view_->setActive(true);
  ASSERT_TRUE(spinUntil([&] { return view_->shownEntryIDs().size() == 2; }, 30s));
  const auto pages = requestsTo(QStringLiteral("/v1/history/speech_generations"));
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages.first().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
  EXPECT_EQ(pages.first().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
  EXPECT_EQ(view_->pageCount(), 1);
  EXPECT_EQ(view_->findChild<QLabel*>(QStringLiteral("history.page"))->text(),
            QStringLiteral("Page 1 / 1"));

  // A typed query filters the held entries and asks the engine for nothing.
  sent_.clear();
  view_->findChild<QLineEdit*>(QStringLiteral("history.search"))->setText(QString());
  view_->setSearchText(QStringLiteral("anchor"));
  QApplication::processEvents();
  EXPECT_EQ(view_->shownEntryIDs().size(), 1);
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/history/speech_generations")).isEmpty());
  view_->setSearchText(QString());

  // The voice conversion section loads its whole history (no page), the speech section its first
  // page again.
  sent_.clear();
  view_->findChild<QPushButton*>(QStringLiteral("history.section.Voice Conversion"))->click();
  ASSERT_TRUE(spinUntil(
      [&] { return !requestsTo(QStringLiteral("/v1/history/voice_swap")).isEmpty(); }, 20s));
  EXPECT_FALSE(requestsTo(QStringLiteral("/v1/history/voice_swap"))
                   .first()
                   .query.hasQueryItem(QStringLiteral("offset")));
  EXPECT_TRUE(view_->findChild<QWidget*>(QStringLiteral("history.empty")));
  view_->findChild<QPushButton*>(QStringLiteral("history.section.Speech"))->click();
  ASSERT_TRUE(spinUntil([&] { return view_->shownEntryIDs().size() == 2; }, 30s));

  // The audit centre from a row: only the request id is sent, and that request is listed.
  const auto entries = vm().state().recentSpeechHistory;
  const auto& entry = entries.first();
  ASSERT_TRUE(entry.requestID && entry.artifact.id && entry.artifact.path);
  QWidget* row = view_->findChild<QWidget*>(QStringLiteral("history.row.") + entry.id);
  ASSERT_TRUE(row);
  sent_.clear();
  button(*row, QStringLiteral("history.action.audit"))->click();
  ASSERT_TRUE(view_->auditCenterQuery());
  AuditCenterOverlay* audit = view_->auditCenterSheet();
  ASSERT_TRUE(audit);
  ASSERT_TRUE(spinUntil([&] { return audit->hasStarted(); }, 30s));
  // The start-up's history refresh reads the recent audits too; the overlay's page is the one
  // naming the request.
  QList<SentRequest> pageRequests;
  for (const auto& request : requestsTo(QStringLiteral("/v1/audit/requests")))
    if (request.query.hasQueryItem(QStringLiteral("request_id"))) pageRequests.append(request);
  ASSERT_EQ(pageRequests.size(), 1);
  const QUrlQuery& query = pageRequests.first().query;
  EXPECT_EQ(query.queryItemValue(QStringLiteral("request_id")), *entry.requestID);
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("meaningful_only")));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("status")));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("q")));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("capability_id")));
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/audit/callers")).isEmpty());
  const auto visible = audit->visibleEntries();
  ASSERT_FALSE(visible.isEmpty());
  for (const auto& audited : visible) EXPECT_EQ(audited.requestID, *entry.requestID);
  EXPECT_TRUE(
      audit->findChild<QLabel*>(QStringLiteral("audit_overlay.badge.focused"))->isVisibleTo(audit));

  // Focused, the filters are locked: changing them loads nothing.
  const auto loadsBefore = requestsTo(QStringLiteral("/v1/audit/requests")).size();
  EXPECT_FALSE(
      audit->findChild<QWidget*>(QStringLiteral("audit_overlay.filter.capability"))->isEnabled());
  for (const char* name : {"audit_overlay.filter.capability", "audit_overlay.filter.caller"}) {
    // Drawn at 0.55 while locked.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(
        audit->findChild<QWidget*>(QString::fromLatin1(name))->graphicsEffect());
    ASSERT_TRUE(dim) << name;
    EXPECT_TRUE(dim->isEnabled());
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.55);
  }
  audit->setSelectedCapability(QStringLiteral("tts.speech"));
  auto* failures =
      audit->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.filter.failures"));
  ASSERT_TRUE(failures);
  // Red pixels in the text half of the toggle (its symbol stands at the left).
  const auto redTextPixels = [failures] {
    const QImage picture = failures->grab().toImage();
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = picture.width() * 2 / 5; x < picture.width() - 4; ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c.red() > 170 && c.green() < 110 && c.blue() < 110) ++red;
      }
    return red;
  };
  EXPECT_EQ(redTextPixels(), 0);
  audit->toggleFailuresOnly();
  QApplication::processEvents();
  // The toggle's text turns red while only failures are asked for.
  EXPECT_GT(redTextPixels(), 0);
  audit->setSearchText(QStringLiteral("zzz"));
  // Nothing may load: a wrong load (after the search's pause) would be sent within this time.
  QTest::qWait(500);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/audit/requests")).size(), loadsBefore);
  audit->setSelectedCapability(QString());
  audit->toggleFailuresOnly();
  audit->setSearchText(QString());
  EXPECT_EQ(audit->visibleEntries().size(), visible.size());

  // Expanded: the input lines and one artifact row with play.
  const core::RequestAuditEntry* withOutput = nullptr;
  for (const auto& audited : visible)
    if (!audited.outputArtifactIDs.isEmpty()) withOutput = &audited;
  ASSERT_TRUE(withOutput);
  audit->toggleExpanded(withOutput->id);
  EXPECT_TRUE(audit->findChild<QLabel*>(QStringLiteral("audit_overlay.input_lines")) ||
              audit->findChild<QLabel*>(QStringLiteral("audit_overlay.other_keys")));
  const auto rows = audit->findChildren<AuditArtifactRow*>();
  ASSERT_EQ(rows.size(), withOutput->outputArtifactIDs.size());
  AuditArtifactRow* artifactRow = rows.first();
  EXPECT_EQ(artifactRow->artifactID(), withOutput->outputArtifactIDs.first());
  EXPECT_EQ(artifactRow->artifactID(), *entry.artifact.id);
  ASSERT_TRUE(spinUntil([&] { return artifactRow->hasLoaded(); }, 20s));
  ASSERT_TRUE(artifactRow->detail()) << "the row's record did not load";
  EXPECT_EQ(artifactRow->detail()->path, *entry.artifact.path);
  EXPECT_TRUE(
      artifactRow->findChild<QPushButton*>(QStringLiteral("audit_overlay.artifact_row.play")));

  // Rows built again (the entry closed and opened) start without a record and without play,
  // and each loads its own as it comes on screen.
  const auto artifactFetches = [&] {
    return std::count_if(sent_.cbegin(), sent_.cend(), [](const SentRequest& request) {
      return request.path.startsWith(QStringLiteral("/v1/artifacts/"));
    });
  };
  const auto fetchesBefore = artifactFetches();
  audit->toggleExpanded(withOutput->id);
  audit->toggleExpanded(withOutput->id);
  ASSERT_EQ(audit->expandedEntryID(), withOutput->id);
  QList<AuditArtifactRow*> rebuilt;
  for (AuditArtifactRow* r : audit->findChildren<AuditArtifactRow*>())
    if (!r->objectName().isEmpty()) rebuilt.append(r);  // retired rows lose their names
  ASSERT_EQ(rebuilt.size(), withOutput->outputArtifactIDs.size());
  ASSERT_NE(rebuilt.first(), artifactRow);
  artifactRow = rebuilt.first();
  EXPECT_FALSE(artifactRow->hasLoaded());
  EXPECT_FALSE(artifactRow->detail());
  EXPECT_FALSE(
      artifactRow->findChild<QPushButton*>(QStringLiteral("audit_overlay.artifact_row.play")));
  EXPECT_TRUE(spinUntil([&] { return artifactFetches() == fetchesBefore + 1; }, 20s));
  ASSERT_TRUE(spinUntil([&] { return artifactRow->hasLoaded(); }, 20s));
  ASSERT_TRUE(artifactRow->detail());
  EXPECT_EQ(artifactRow->detail()->path, *entry.artifact.path);
  EXPECT_TRUE(
      artifactRow->findChild<QPushButton*>(QStringLiteral("audit_overlay.artifact_row.play")));

  // A change of look restyles the open list in place: its rows stay the same objects, the list
  // keeps its offset, and the texts take the new look's inks.
  {
    const test::StoredAppearance keptAppearance(AppAppearanceMode::light);
    const auto store = [](AppAppearanceMode mode) {
      core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appAppearanceMode,
                                              rawValue(mode));
      core::test::drainEvents();
    };
    store(AppAppearanceMode::light);
    auto* scroll = audit->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->ensureWidgetVisible(artifactRow);
    QApplication::processEvents();
    const int offset = scroll->verticalScrollBar()->value();
    QPointer<QWidget> entryRow =
        audit->findChild<QWidget*>(QStringLiteral("audit_overlay.entry.") + withOutput->id);
    QPointer<AuditArtifactRow> shownRow = artifactRow;
    auto* lines = audit->findChild<QLabel*>(QStringLiteral("audit_overlay.input_lines"));
    if (!lines) lines = audit->findChild<QLabel*>(QStringLiteral("audit_overlay.other_keys"));
    ASSERT_TRUE(entryRow && lines);
    store(AppAppearanceMode::dark);
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    ASSERT_TRUE(entryRow && shownRow);
    EXPECT_FALSE(entryRow->objectName().isEmpty());  // a retired row loses its name
    EXPECT_FALSE(shownRow->objectName().isEmpty());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), offset);
    const QColor ink = lines->palette().color(QPalette::WindowText);
    EXPECT_TRUE(ink == currentInk(0.9) || ink == currentInk(0.84)) << ink.name().toStdString();
    // The metric symbols take the platform colours of the dark look: red, blue, green.
    const auto tiles = audit->findChildren<QWidget*>(QStringLiteral("audit_overlay.metric_tile"));
    ASSERT_EQ(tiles.size(), 4);
    QList<QLabel*> symbols;
    for (QWidget* tile : tiles) symbols.append(tile->findChild<QLabel*>());
    ASSERT_FALSE(symbols.contains(nullptr));
    const QColor expected[] = {system_colors::red(), system_colors::blue(), system_colors::green()};
    for (int i = 0; i < 3; ++i) {
      const QImage image =
          symbols[i + 1]->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
      bool found = false;
      for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x) {
          const QColor c = image.pixelColor(x, y);
          found = c.alpha() == 255 && std::abs(c.red() - expected[i].red()) <= 2 &&
                  std::abs(c.green() - expected[i].green()) <= 2 &&
                  std::abs(c.blue() - expected[i].blue()) <= 2;
        }
      EXPECT_TRUE(found) << "metric " << i + 1 << " not in " << expected[i].name().toStdString();
    }
  }

  // Copy puts the request id on the clipboard with a one-second notice.
  audit->findChild<QPushButton*>(QStringLiteral("audit_overlay.copy_request_id"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), withOutput->requestID);
  ASSERT_FALSE(notices_.isEmpty());
  EXPECT_EQ(notices_.last().message, localizedString(QStringLiteral("status.shell.copied")));
  EXPECT_EQ(notices_.last().style, OndaraAppNotice::Style::success);
  EXPECT_EQ(notices_.last().seconds, 1.0);

  // Details open the nested sheet, which loads the record of the entry's audio; its play button
  // plays that file and pauses it again.
  artifactRow->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact_row.details"))
      ->click();
  ArtifactDetailOverlay* detail = audit->artifactSheet();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->lookup().artifactID, withOutput->outputArtifactIDs.first());
  EXPECT_EQ(detail->lookup().title, QStringLiteral("audit_overlay.artifact.request_title"));
  ASSERT_TRUE(test::sheetLoadsRecord(*detail));
  test::expectSheetDescribes(*detail, *entry.artifact.path, test::SheetFile::audio);
  const auto playTitle = [&] {
    auto* play = detail->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.play"));
    return play ? play->text() : QString();
  };
  detail->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.play"))->click();
  EXPECT_TRUE(vm().isPlayingAudioArtifact(*entry.artifact.path));
  EXPECT_EQ(playTitle(), localizedString(QStringLiteral("voice_swap.action.pause_audio")));
  // Paused from the player bar, the sheet offers play again.
  vm().pausePlayback();
  EXPECT_TRUE(spinUntil([&] {
    return playTitle() == localizedString(QStringLiteral("voice_swap.action.play_audio"));
  }));
  detail->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.play"))->click();
  EXPECT_TRUE(vm().isPlayingAudioArtifact(*entry.artifact.path));
  detail->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.play"))->click();
  EXPECT_FALSE(vm().isPlayingAudioArtifact(*entry.artifact.path));
  detail->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.close"))->click();
  EXPECT_FALSE(audit->selectedArtifactLookup());

  // Closing the audit centre clears the query.
  audit->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.close"))->click();
  EXPECT_FALSE(view_->auditCenterQuery());

  // The row's artifact action opens the sheet of the entry's output with its record.
  ArtifactDetailOverlay* sheet = openRowArtifact(entry.id);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(view_->selectedArtifactLookup()->artifactID, *entry.artifact.id);
  EXPECT_EQ(view_->selectedArtifactLookup()->fallbackPath, entry.artifact.path);
  test::expectSheetDescribes(*sheet, *entry.artifact.path, test::SheetFile::audio);
  view_->setSelectedArtifactLookup(std::nullopt);
  EXPECT_FALSE(view_->artifactSheet());

  // The other result's file removed from disk: its record loads and tells the file is missing.
  const auto& other = entries.last();
  ASSERT_NE(other.id, entry.id);
  ASSERT_TRUE(other.artifact.path && QFile::remove(*other.artifact.path));
  sheet = openRowArtifact(other.id);
  ASSERT_TRUE(sheet);
  test::expectSheetDescribes(*sheet, *other.artifact.path, test::SheetFile::missing);
  view_->setSelectedArtifactLookup(std::nullopt);

  // Deleting two rows: two confirmed deletions reach the engine, then the page reloads without
  // them.
  QList<QString> ids;
  for (const auto& held : vm().state().recentSpeechHistory) ids.append(held.id);
  std::sort(ids.begin(), ids.end());
  view_->toggleSelectionMode();
  for (const QString& id : ids) view_->toggleSelection(id);
  sent_.clear();
  button(*view_, QStringLiteral("history.delete"))->click();
  ASSERT_TRUE(view_->pendingConfirmation());
  ASSERT_TRUE(view_->confirmationSheet());
  view_->confirmationSheet()
      ->findChild<QAbstractButton*>(QStringLiteral("history.confirmation.confirm"))
      ->click();
  ASSERT_TRUE(spinUntil([&] { return !view_->isMutatingHistory(); }, 30s));
  QList<QString> deleted;
  for (const auto& request : sent_)
    if (request.method == "DELETE") deleted.append(request.path.section(QLatin1Char('/'), -1));
  EXPECT_EQ(deleted, ids);
  const auto reload = requestsTo(QStringLiteral("/v1/history/speech_generations"));
  ASSERT_FALSE(reload.isEmpty());
  EXPECT_EQ(reload.last().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
  EXPECT_TRUE(view_->shownEntryIDs().isEmpty());
  EXPECT_TRUE(view_->findChild<QWidget*>(QStringLiteral("history.empty")));
  EXPECT_FALSE(view_->selectionMode());
}

TEST_F(HistoryWorkspaceEngineTest, ACancelledOrSupersededRefreshPublishesNothing) {
  startWithSpeech({QStringLiteral("A quiet morning.")});
  if (HasFatalFailure()) return;
  // The lists as before a first load.
  auto state = vm().state();
  state.recentSpeechHistory.clear();
  state.recentRequestAudits.clear();
  vm().setState(state);
  sent_.clear();

  // Cancelled in flight: the requests went out and their answers are not shown.
  core::CancelToken token;
  auto history = vm().refreshOperationHistory(false, token);
  auto audits = vm().refreshRecentRequestAudits(20, true, false, token);
  ASSERT_FALSE(requestsTo(QStringLiteral("/v1/history/speech_generations")).isEmpty());
  ASSERT_FALSE(requestsTo(QStringLiteral("/v1/audit/requests")).isEmpty());
  token.cancel();
  core::test::runTask(std::move(history));
  core::test::runTask(std::move(audits));
  EXPECT_TRUE(vm().state().recentSpeechHistory.isEmpty());
  EXPECT_TRUE(vm().state().recentRequestAudits.isEmpty());
  EXPECT_FALSE(vm().state().errorMessage) << vm().state().errorMessage->toStdString();

  // A newer refresh replaces an older one in flight: the newer's lists are shown, and the
  // dropped one reports no failure.
  auto older = vm().refreshOperationHistory(false);
  auto newer = vm().refreshOperationHistory(false);
  core::test::runTask(std::move(newer));
  core::test::runTask(std::move(older));
  EXPECT_EQ(vm().state().recentSpeechHistory.size(), 1);
  EXPECT_FALSE(vm().state().recentRequestAudits.isEmpty());
  EXPECT_FALSE(vm().state().errorMessage) << vm().state().errorMessage->toStdString();
}

TEST_F(HistoryWorkspaceEngineTest, AuditCentreSearchPauseReloadAfterFilterChangeAndClearAll) {
  startWithSpeech({QStringLiteral("A quiet morning.")});
  if (HasFatalFailure()) return;
  openView();
  view_->setActive(true);
  ASSERT_TRUE(spinUntil([&] { return view_->shownEntryIDs().size() == 1; }, 30s));

  viewClock_.setAutoAdvance(false);
  view_->openAuditCenter();
  AuditCenterOverlay* audit = view_->auditCenterSheet();
  ASSERT_TRUE(audit);
  ASSERT_TRUE(spinUntil([&] { return audit->hasStarted(); }, 30s));
  EXPECT_FALSE(audit->focusedRequestID());

  // Five keystrokes 100 ms apart reload once, 300 ms after the last.
  sent_.clear();
  auto* search = audit->findChild<QLineEdit*>(QStringLiteral("audit_overlay.search"));
  const QString word = QStringLiteral("quiet");
  for (int i = 0; i < word.size(); ++i) {
    QTest::keyClick(search, word.at(i).toLatin1());
    if (i + 1 < word.size()) viewClock_.advance(100ms);
    QApplication::processEvents();
  }
  EXPECT_EQ(audit->searchText(), word);
  viewClock_.advance(299ms);
  QApplication::processEvents();
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/audit/requests")).isEmpty());
  viewClock_.advance(1ms);
  ASSERT_TRUE(spinUntil(
      [&] {
        return !requestsTo(QStringLiteral("/v1/audit/requests")).isEmpty() && !audit->isLoading();
      },
      30s));
  const auto searched = requestsTo(QStringLiteral("/v1/audit/requests"));
  ASSERT_EQ(searched.size(), 1);
  EXPECT_EQ(searched.first().query.queryItemValue(QStringLiteral("q")), word);

  // A capability change while the first page loads runs exactly one more load, with it.
  sent_.clear();
  audit->refresh();
  ASSERT_TRUE(spinUntil([&] { return audit->isLoading(); }, 30s));
  audit->setSelectedCapability(QStringLiteral("tts.speech"));
  ASSERT_TRUE(spinUntil(
      [&] {
        return requestsTo(QStringLiteral("/v1/audit/requests")).size() >= 2 && !audit->isLoading();
      },
      30s));
  const auto loads = requestsTo(QStringLiteral("/v1/audit/requests"));
  ASSERT_EQ(loads.size(), 2);
  EXPECT_FALSE(loads[0].query.hasQueryItem(QStringLiteral("capability_id")));
  EXPECT_EQ(loads[1].query.queryItemValue(QStringLiteral("capability_id")),
            QStringLiteral("tts.speech"));
  audit->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.close"))->click();

  // Clear all: confirmed, the section is empty.
  viewClock_.setAutoAdvance(true);
  button(*view_, QStringLiteral("history.clear_all"))->click();
  ASSERT_TRUE(view_->confirmationSheet());
  EXPECT_EQ(view_->pendingConfirmation()->id(), QStringLiteral("clear-speech-false-true-false"));
  view_->confirmationSheet()
      ->findChild<QAbstractButton*>(QStringLiteral("history.confirmation.confirm"))
      ->click();
  ASSERT_TRUE(spinUntil([&] { return !view_->isMutatingHistory(); }, 30s));
  EXPECT_TRUE(vm().state().recentSpeechHistory.isEmpty());
  EXPECT_TRUE(view_->findChild<QWidget*>(QStringLiteral("history.empty")));
}

TEST_F(HistoryWorkspaceEngineTest, ATranscriptionListsAndItsAuditShowsTheTranscript) {
  ASSERT_TRUE(core::test::provisionStandIns());
  ASSERT_TRUE(core::test::startEngine(vm(), *controller_, guards_));
  ASSERT_TRUE(client_);
  client_->session()->setRequestObserver([this](const core::HTTPRequest& request) {
    sent_.append({request.method, request.url.path(), QUrlQuery(request.url)});
  });
  vm().selectTranscriptionModel(QStringLiteral("qwen3-asr"));
  vm().setTranscriptionLanguage(QStringLiteral("en"));
  const QString wav = home_.file("media/spoken.wav");
  QDir().mkpath(QFileInfo(wav).absolutePath());
  core::test::writeSpokenWav(wav, QStringLiteral("Open the door and turn on the light."));
  vm().setSelectedTranscriptionSourceURL(QUrl::fromLocalFile(wav));
  core::test::runTask(vm().transcribeSelectedMedia());
  ASSERT_TRUE(vm().state().lastTranscript) << vm().state().errorMessage.value_or("").toStdString();
  spinUntil([&] { return !vm().state().isPreparingTranscriptTimingUnits; }, 60s);

  openView();
  view_->setActive(true);
  sent_.clear();
  view_->findChild<QPushButton*>(QStringLiteral("history.section.Transcribe"))->click();
  ASSERT_TRUE(spinUntil([&] { return view_->shownEntryIDs().size() == 1; }, 30s));
  const auto pages = requestsTo(QStringLiteral("/v1/history/transcription"));
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages.first().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
  EXPECT_EQ(pages.first().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
  const auto entry = vm().state().recentTranscriptionHistory.first();
  QWidget* row = view_->findChild<QWidget*>(QStringLiteral("history.row.") + entry.id);
  ASSERT_TRUE(row);
  auto* transcript = row->findChild<QLabel*>(QStringLiteral("history.row.transcript"));
  ASSERT_TRUE(transcript);
  EXPECT_EQ(transcript->text(),
            entry.text.isEmpty() ? localizedString(QStringLiteral("history.transcript_available"))
                                 : entry.text);
  ASSERT_TRUE(entry.requestID);

  // The row's artifact is the transcript file: its record loads, with no play for it.
  ASSERT_TRUE(entry.artifact.path);
  ArtifactDetailOverlay* sheet = openRowArtifact(entry.id);
  ASSERT_TRUE(sheet);
  test::expectSheetDescribes(*sheet, *entry.artifact.path, test::SheetFile::other);
  view_->setSelectedArtifactLookup(std::nullopt);

  // The audit of the row: the transcription request, whose input card names its transcript.
  row = view_->findChild<QWidget*>(QStringLiteral("history.row.") + entry.id);
  ASSERT_TRUE(row);
  button(*row, QStringLiteral("history.action.audit"))->click();
  AuditCenterOverlay* audit = view_->auditCenterSheet();
  ASSERT_TRUE(audit);
  ASSERT_TRUE(spinUntil([&] { return audit->hasStarted(); }, 30s));
  const core::RequestAuditEntry* transcription = nullptr;
  const auto visible = audit->visibleEntries();
  for (const auto& audited : visible)
    if (auditCapabilityKind(audited) == AuditCapabilityKind::transcribe) transcription = &audited;
  ASSERT_TRUE(transcription);
  EXPECT_EQ(transcription->requestID, *entry.requestID);
  audit->toggleExpanded(transcription->id);
  auto* lines = audit->findChild<QLabel*>(QStringLiteral("audit_overlay.input_lines"));
  ASSERT_TRUE(lines);
  const auto expected = inputSummaryText(*transcription, vm().state().recentTranscriptionHistory);
  ASSERT_TRUE(expected);
  EXPECT_EQ(lines->text(), *expected);
  EXPECT_EQ(lines->textFormat(), Qt::PlainText);

  // The recorded source plays from the card, and its symbol follows the shared player.
  const auto sourceSymbol = [&] {
    auto* play = audit->findChild<QPushButton*>(QStringLiteral("audit_overlay.source_play"));
    return play ? play->property("symbol").toString() : QString();
  };
  ASSERT_EQ(sourceSymbol(), QStringLiteral("play.fill"));
  // Settles the rebuilt list's layout before the picture.
  core::test::drainEvents();
  if (auto* scroll = audit->findChild<QScrollArea*>())
    scroll->ensureWidgetVisible(
        audit->findChild<QPushButton*>(QStringLiteral("audit_overlay.source_play")));
  core::test::drainEvents();
  test::keepRunPicture(*audit, QStringLiteral("audit_centre_source.png"));
  audit->findChild<QPushButton*>(QStringLiteral("audit_overlay.source_play"))->click();
  EXPECT_TRUE(vm().isPlayingAudioArtifact(entry.sourceMediaURL.toLocalFile()));
  EXPECT_TRUE(spinUntil([&] { return sourceSymbol() == QStringLiteral("pause.fill"); }));
  vm().pausePlayback();
  EXPECT_TRUE(spinUntil([&] { return sourceSymbol() == QStringLiteral("play.fill"); }));
}

TEST_F(HistoryWorkspaceEngineTest, AVoiceConversionListsWholeAndItsAuditNamesItsRequest) {
  ASSERT_TRUE(core::test::provisionStandIns());
  ASSERT_TRUE(core::test::startEngine(vm(), *controller_, guards_));
  ASSERT_TRUE(client_);
  client_->session()->setRequestObserver([this](const core::HTTPRequest& request) {
    sent_.append({request.method, request.url.path(), QUrlQuery(request.url)});
  });
  const core::VoiceAsset voice = core::test::saveSpokenVoiceClone(vm(), home_.file("media"));
  ASSERT_TRUE(voice.id().startsWith("cloned:")) << voice.id().toStdString();
  vm().selectVoiceSwapModel(QStringLiteral("chatterbox-vc"));
  ASSERT_TRUE(vm().voiceSwapIsReady());
  vm().selectVoiceSwapVoiceAsset(voice.id());
  const QString source = home_.file("media/source.wav");
  core::test::writeSpokenWav(source, QStringLiteral("Boats rocked gently against the pier."));
  vm().setSelectedVoiceSwapAudioURL(QUrl::fromLocalFile(source), QStringLiteral("Pier take"));
  defaults_.setValue(QString::fromLatin1(core::OndaraSettingKeys::autoplayGeneratedAudio), false);
  core::test::runTask(vm().convertSelectedAudioToVoice());
  ASSERT_TRUE(vm().state().lastVoiceSwap) << vm().state().errorMessage.value_or("").toStdString();

  openView();
  view_->setActive(true);
  sent_.clear();
  view_->findChild<QPushButton*>(QStringLiteral("history.section.Voice Conversion"))->click();
  ASSERT_TRUE(spinUntil([&] { return view_->shownEntryIDs().size() == 1; }, 30s));
  const auto loads = requestsTo(QStringLiteral("/v1/history/voice_swap"));
  ASSERT_FALSE(loads.isEmpty());
  // The view model's whole-list read: no page offset.
  EXPECT_FALSE(loads.first().query.hasQueryItem(QStringLiteral("offset")));
  const auto entry = vm().recentVoiceSwapHistory().first();
  QWidget* row = view_->findChild<QWidget*>(QStringLiteral("history.row.") + entry.id);
  ASSERT_TRUE(row);
  // No reuse in this section.
  EXPECT_FALSE(row->findChild<QPushButton*>(QStringLiteral("history.action.reuse")));
  ASSERT_TRUE(entry.result.requestID);

  // The row's artifact is the converted audio.
  ASSERT_TRUE(entry.result.artifact.path);
  ArtifactDetailOverlay* sheet = openRowArtifact(entry.id);
  ASSERT_TRUE(sheet);
  test::expectSheetDescribes(*sheet, *entry.result.artifact.path, test::SheetFile::audio);
  view_->setSelectedArtifactLookup(std::nullopt);

  row = view_->findChild<QWidget*>(QStringLiteral("history.row.") + entry.id);
  ASSERT_TRUE(row);
  button(*row, QStringLiteral("history.action.audit"))->click();
  AuditCenterOverlay* audit = view_->auditCenterSheet();
  ASSERT_TRUE(audit);
  EXPECT_EQ(view_->auditCenterQuery()->subtitle, entry.targetVoiceDisplayName);
  ASSERT_TRUE(spinUntil([&] { return audit->hasStarted(); }, 30s));
  ASSERT_FALSE(audit->visibleEntries().isEmpty());
  for (const auto& audited : audit->visibleEntries())
    EXPECT_EQ(audited.requestID, *entry.result.requestID);
}

}  // namespace
}  // namespace ondara::app
