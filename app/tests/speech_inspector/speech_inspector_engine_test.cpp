// The speech inspector in the application's own window over the real engine, launched by the
// application's controller over fixture snapshots of qwen3-tts and qwen3-tts-custom-voice: the
// model chooser lists the engine's speech entries in catalogue order with their statuses; Use
// on the custom-voice model makes the next streamed generation an engine job that echoes the
// model, its variant and the preset voice; a finished generation opens the generations tab,
// where its row plays. Also the pictures of the settings tab, the generations tab, the chooser
// and the OmniVoice language picker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/support/clock.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"

namespace ondara::app {
namespace {

using Tab = InspectorView::SpeechInspectorTab;
using nlohmann::json;

// Used as the catalogue ID of the model, as the last part of its card's name and as the value the
// engine's job must echo.
constexpr char kCustomVoice[] = "qwen3-tts-custom-voice";
// Both snapshots share this configuration; they differ in the repository they are stored under.
const QByteArray kConfig = R"({"family": "qwen3_tts", "sample_rate": 24000})";

// Runs one real engine per test behind the application's window. Answers read straight from the
// engine with engineGet serve as the expected values, and the widgets and the view model's state
// are compared with them.
class SpeechInspectorEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows show the times the view model stamps: the wall clock's, like the engine's.
    window_.setModelClock(&core::systemClock());
    // The snapshots are added before start(), since the engine is launched over them. A fatal
    // failure in SetUp keeps the test body from running, so the tests can rely on a started window
    // and on `inspector_`.
    window_.addSnapshot(test::kQwenRepo, kConfig);
    window_.addSnapshot(test::kQwenCustomVoiceRepo, kConfig);
    ASSERT_TRUE(window_.start());
    inspector_ = window_.root().findChild<InspectorView*>();
    ASSERT_NE(inspector_, nullptr);
  }

  // The engine's own answer to GET `path`, as JSON.
  json engineGet(const QString& path) {
    // The request goes through a session of its own and not through the view model, so the
    // expected values do not pass through the code under test.
    auto session = std::make_shared<core::Session>(
        core::URLSessionSidecarHTTPClient::makeSessionConfiguration());
    const core::HTTPResponse response = core::test::runTask(session->send(core::client::makeRequest(
        window_.viewModel().sidecar()->baseURL(), "GET", path, std::chrono::seconds(10))));
    EXPECT_EQ(response.statusCode, 200) << path.toStdString();
    // Parsing without exceptions: a body that is not JSON gives a discarded value in place of a
    // throw, so the checks in the tests are what fail.
    return json::parse(response.body.toStdString(), nullptr, false);
  }

  // Returns null if the selection view or the chooser is not there; callers assert on it.
  ModelChooserSheet* openChooser() {
    auto* selection = window_.root().findChild<SpeechModelVoiceSelectionView*>();
    if (!selection) return nullptr;
    selection->openModelPicker();
    // The condition is never true, so this simply runs events for 50 ms to let the window build
    // and lay out its widgets. The same call is used for this purpose throughout the tests below.
    core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    return window_.root().findChild<ModelChooserSheet*>();
  }

  // Ctrl+Return in the composer, then the result card.
  ::testing::AssertionResult generate(const QString& text) {
    window_.typeAndPressControlReturn(text);
    if (window_.waitForResultFace()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << window_.viewModel().state().errorMessage.value_or("").toStdString();
  }

  test::SpeechEngineWindow window_;
  // Not owned: the window's content holds the inspector. If that content is built again the
  // pointer is stale and must be looked up anew.
  InspectorView* inspector_ = nullptr;
};

TEST_F(SpeechInspectorEngineTest, UseOnTheCustomVoiceModelMakesTheNextStreamedJobEchoIt) {
  auto& vm = window_.viewModel();
  // The chooser goes away after Use is pressed, so it is held by a pointer that turns null when it
  // is destroyed.
  QPointer<ModelChooserSheet> chooser = openChooser();
  ASSERT_NE(chooser, nullptr);

  // One card per speech entry of the engine's catalogue, in the library's speech order (by the
  // model table; every model of this catalogue has its own key), with its status.
  QStringList speechEntries;
  QHash<QString, QString> statuses;
  const json models = engineGet(QStringLiteral("v1/models"));
  for (const json& entry : models["data"]) {
    // value() with a default reads a missing key as an empty string, so entries without a task are
    // skipped like those of other tasks.
    if (entry.value("task", "") != "tts.speech") continue;
    const QString id = QString::fromStdString(entry.value("id", ""));
    speechEntries.append(id);
    statuses.insert(id, QString::fromStdString(entry.value("status", "")));
  }
  ASSERT_TRUE(speechEntries.contains(QString::fromLatin1(kCustomVoice)));
  // Ranks an ID by its place in the table: "kokoro" gets 3 and comes before "omnivoice" with 4. An
  // ID that is not listed gets the table's size, 7, and so sorts after all listed ones.
  const auto speechOrder = [](const QString& id) {
    static const QStringList table = {
        "qwen3-tts", "qwen3-tts-custom-voice",  "voxcpm",          "kokoro",
        "omnivoice", "chatterbox-multilingual", "chatterbox-turbo"};
    const qsizetype index = table.indexOf(id);
    return index < 0 ? table.size() : index;
  };
  // The sort is stable, so unlisted models, which share one rank, keep the order of the engine's
  // catalogue.
  std::stable_sort(
      speechEntries.begin(), speechEntries.end(),
      [&](const QString& a, const QString& b) { return speechOrder(a) < speechOrder(b); });
  QStringList cards;
  for (QWidget* card : chooser->findChildren<QWidget*>()) {
    if (!card->objectName().startsWith(QLatin1String("ModelCard:"))) continue;
    // The last section of "ModelCard:tts.speech:qwen3-tts" is "qwen3-tts", the ID the engine uses.
    const QString id = card->objectName().section(QLatin1Char(':'), -1);
    cards.append(id);
    const QString shown = card->findChild<QLabel*>(QStringLiteral("cardStatus"))->text();
    // Any status other than "available" is expected to read as not downloaded, which covers the
    // states that occur with these snapshots and no download running.
    const QString key = statuses.value(id) == QLatin1String("available")
                            ? QStringLiteral("status.model.available")
                            : QStringLiteral("status.model.not_downloaded");
    EXPECT_EQ(shown, localizedString(key)) << id.toStdString();
  }
  // Comparing whole lists catches a missing card, an extra one and a wrong order at once.
  EXPECT_EQ(cards, speechEntries);

  // Every text key the live catalogue carries has an English text.
  std::vector<std::string> keys;
  for (const json& entry : models["data"]) {
    if (entry.contains("speed_control")) keys.push_back(entry["speed_control"].value("note", ""));
    for (const json& control : entry.value("speech_controls", json::array())) {
      const std::string label = control.value("label", "");
      // Only a label with a dot is taken as a text key; one without is treated as plain text and
      // needs no lookup.
      if (label.find('.') != std::string::npos) keys.push_back(label);
      if (control.contains("note")) keys.push_back(control["note"]);
    }
  }
  EXPECT_FALSE(keys.empty());
  for (const std::string& key : keys) {
    const QString text = QString::fromStdString(key);
    // A lookup that gives back the key itself counts as a missing text.
    EXPECT_NE(localizedString(text, QStringLiteral("en")), text) << key;
  }

  // The Qwen3-TTS card lists each of its variants: the one on disk is current, the others are
  // not downloaded.
  auto* cardList = chooser->findChild<QScrollArea*>();
  ASSERT_NE(cardList, nullptr);
  const QString baseID = QStringLiteral("tts.speech:qwen3-tts");
  chooser->setExpanded(baseID, true);
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  QWidget* baseCard = chooser->findChild<QWidget*>(QStringLiteral("ModelCard:") + baseID);
  ASSERT_NE(baseCard, nullptr);
  json baseVariants;
  for (const json& entry : models["data"]) {
    if (entry.value("id", "") == "qwen3-tts") baseVariants = entry["variants"];
  }
  // More than one variant is required, so that the loop below meets both the row on disk and rows
  // that are not downloaded.
  ASSERT_GT(baseVariants.size(), 1u);
  QStringList rowRefs;
  for (QWidget* row : baseCard->findChildren<QWidget*>()) {
    if (row->objectName() != QLatin1String("VariantRow") &&
        row->objectName() != QLatin1String("CurrentVariantRow")) {
      continue;
    }
    const QString ref = row->property("variantRef").toString();
    rowRefs.append(ref);
    const bool onDisk = ref == QLatin1String(test::kQwenRepo);
    // Comparing the two conditions checks both directions: the variant on disk must be the current
    // row, and no other variant may be.
    EXPECT_EQ(row->objectName() == QLatin1String("CurrentVariantRow"), onDisk) << ref.toStdString();
    const QString status = row->findChild<QLabel*>(QStringLiteral("variantStatus"))->text();
    const QString expected =
        localizedString(onDisk ? QStringLiteral("status.model.available")
                               : QStringLiteral("status.model.not_downloaded"));
    // The label may carry more than the status, so the expected text only has to occur in it.
    EXPECT_TRUE(status.contains(expected)) << ref.toStdString() << ": " << status.toStdString();
  }
  QStringList engineRefs;
  for (const json& variant : baseVariants) {
    engineRefs.append(QString::fromStdString(variant.value("model_ref", "")));
  }
  // The refs are compared in order, so the rows must follow the engine's own order of variants.
  EXPECT_EQ(rowRefs, engineRefs);
  cardList->ensureWidgetVisible(baseCard);
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  window_.keep(*chooser, QStringLiteral("model_chooser.png"));

  // Use on the custom-voice model's variant.
  const QString cardID = QStringLiteral("tts.speech:") + QString::fromLatin1(kCustomVoice);
  chooser->setExpanded(cardID, true);
  QWidget* card = chooser->findChild<QWidget*>(QStringLiteral("ModelCard:") + cardID);
  ASSERT_NE(card, nullptr);
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  cardList->ensureWidgetVisible(card);
  EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("VariantRow")) ||
              card->findChild<QWidget*>(QStringLiteral("CurrentVariantRow")));
  auto* use =
      card->findChild<QAbstractButton*>(QStringLiteral("inspector.model_chooser.action.use"));
  ASSERT_NE(use, nullptr);
  use->click();
  // Either outcome counts as closed: the chooser destroyed or merely hidden. The pointers into it,
  // such as `card`, `use` and `cardList`, must not be used from here on.
  ASSERT_TRUE(core::test::spinUntil([&] { return !chooser || !chooser->isVisible(); }));
  ASSERT_EQ(vm.state().selectedModelID, QString::fromLatin1(kCustomVoice));
  // The later generation needs the chosen variant on disk, so this is settled before going on.
  ASSERT_TRUE(vm.selectedModelVariantIsAvailable());

  // The preset voice of GET /voices is the selected chip.
  std::optional<QString> preset;
  const json voices = engineGet(QStringLiteral("voices"));
  for (const json& voice : voices["data"]) {
    // A preset counts only if it lists the custom-voice model as compatible; voices without such a
    // list are passed over through the empty default.
    const auto models = voice.value("compatible_model_ids", json::array());
    if (voice.value("source_type", "") == "preset" &&
        std::find(models.begin(), models.end(), kCustomVoice) != models.end()) {
      preset = QString::fromStdString(voice.value("id", ""));
    }
  }
  ASSERT_TRUE(preset);
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  QStringList checked;
  for (auto* chip : inspector_->findChildren<QAbstractButton*>(QStringLiteral("voiceChip"))) {
    if (chip->isChecked()) checked.append(chip->property("voiceAssetID").toString());
  }
  // Comparing with a list of one also rules out a second checked chip.
  EXPECT_EQ(checked, QStringList{*preset});
  auto* selected = inspector_->findChild<QWidget*>(QStringLiteral("selectedVoiceCard"));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->property("voiceAssetID").toString(), *preset);
  // Both cards of the settings tab expanded.
  for (const char* header : {"parametersHeader", "preprocessingHeader"}) {
    auto* section = inspector_->findChild<InspectorSectionHeader*>(QString::fromLatin1(header));
    ASSERT_NE(section, nullptr) << header;
    // The sections are opened explicitly, because the visibility checks and the measurements of
    // the rows need their bodies to be laid out.
    section->setCollapsed(false);
  }
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(inspector_->findChild<QWidget*>(QStringLiteral("parametersBody"))->isVisible());
  EXPECT_TRUE(inspector_->findChild<QWidget*>(QStringLiteral("preprocessingBody"))->isVisible());
  EXPECT_EQ(inspector_->speechInspectorTab(), Tab::settings);
  // The custom-voice model's four controls, with their English titles, at their defaults.
  struct Control {
    const char* id;
    const char* title;
    const char* value;
  };
  // The order is the order of the rows on screen, and the values are written with a point, which
  // is exchanged for the system's decimal sign before the comparison.
  const Control expected[] = {{"speed", "Speed", "1.00x"},
                              {"temperature", "Temperature", "0.80"},
                              {"top_p", "Top P", "0.90"},
                              {"repetition_penalty", "Repetition Penalty", "1.10"}};
  QWidget* parameters = inspector_->findChild<QWidget*>(QStringLiteral("parametersBody"));
  QStringList rows;
  for (QWidget* row : parameters->findChildren<QWidget*>()) {
    if (row->objectName().startsWith(QLatin1String("controlRow:"))) {
      // Everything after the first colon is kept, so "controlRow:top_p" gives "top_p".
      rows.append(row->objectName().section(QLatin1Char(':'), 1));
    }
  }
  EXPECT_EQ(rows, (QStringList{"speed", "temperature", "top_p", "repetition_penalty"}));
  for (const Control& control : expected) {
    QWidget* row = parameters->findChild<QWidget*>(QStringLiteral("controlRow:") +
                                                   QString::fromLatin1(control.id));
    ASSERT_NE(row, nullptr) << control.id;
    const QList<QLabel*> labels = row->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty()) << control.id;
    // The title is taken to be the first label in the row; a label added before it would break
    // this check and the measurements below.
    EXPECT_EQ(labels.front()->text(), QString::fromLatin1(control.title)) << control.id;
    auto* value =
        row->findChild<QLabel*>(QStringLiteral("value:") + QString::fromLatin1(control.id));
    ASSERT_NE(value, nullptr) << control.id;
    // The value in the system's number format.
    EXPECT_EQ(value->text(), QString::fromLatin1(control.value)
                                 .replace(QLatin1Char('.'), QLocale::system().decimalPoint()))
        << control.id;
    // The value's box keeps its height, centred on the row, beside a title on two lines.
    EXPECT_EQ(value->height(), value->sizeHint().height()) << control.id;
    // One pixel of difference is allowed, since the centre of a rectangle is rounded to whole
    // pixels.
    EXPECT_LE(std::abs(value->geometry().center().y() - row->rect().center().y()), 1)
        << control.id;
  }
  // At the default window size every row's title and value are whole and inside the pane.
  auto* scroll = inspector_->findChild<QScrollArea*>(QStringLiteral("inspectorScroll"));
  ASSERT_NE(scroll, nullptr);
  // The viewport is the part of the scroll area that can be seen, so a row lying beyond its edge
  // fails here even though it exists.
  QWidget* pane = scroll->viewport();
  for (const Control& control : expected) {
    QWidget* row = parameters->findChild<QWidget*>(QStringLiteral("controlRow:") +
                                                   QString::fromLatin1(control.id));
    ASSERT_NE(row, nullptr) << control.id;
    QLabel* title = row->findChildren<QLabel*>().front();
    QLabel* value =
        row->findChild<QLabel*>(QStringLiteral("value:") + QString::fromLatin1(control.id));
    for (QLabel* label : {title, value}) {
      // The label's rectangle is translated into the pane's coordinates and must lie wholly inside
      // it, so a label cut off on any side is caught.
      const QRect shown(label->mapTo(pane, QPoint(0, 0)), label->size());
      EXPECT_TRUE(pane->rect().contains(shown))
          << control.id << " " << label->text().toStdString() << " at x " << shown.x() << " width "
          << shown.width() << " in a pane " << pane->width() << " wide";
      // Measures the room the text needs at the label's own width, with a height of 10000 that
      // sets no practical limit. A wrapping label shows a shortage as too great a height, one
      // without wrapping as too great a width.
      const QRect text = label->fontMetrics().boundingRect(
          QRect(0, 0, label->contentsRect().width(), 10000),
          label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
      EXPECT_LE(text.width(), label->contentsRect().width()) << label->text().toStdString();
      EXPECT_LE(text.height(), label->contentsRect().height()) << label->text().toStdString();
    }
  }
  window_.keep(window_.root(), QStringLiteral("inspector_settings.png"));

  // At speed 1.0 the generation streams; its result names the engine job.
  vm.setSpeed(1.0);
  ASSERT_TRUE(generate(QStringLiteral("A voice from the preset list.")));
  const auto& result = vm.state().lastSpeechGeneration;
  // The job ID is optional and is dereferenced in the next request, so its presence is asserted
  // first.
  ASSERT_TRUE(result && result->speechJobID);
  const json job = engineGet(QStringLiteral("v1/jobs/") + *result->speechJobID);
  ASSERT_TRUE(job.is_object() && job.contains("result") && job["result"].contains("request"))
      << job.dump();
  // The model is checked twice: as the one the result reports, and in the echoed request, which
  // shows what the application asked for.
  EXPECT_EQ(job["result"].value("model", ""), kCustomVoice);
  const json& echo = job["result"]["request"];
  EXPECT_EQ(echo.value("model", ""), kCustomVoice) << echo.dump();
  EXPECT_EQ(echo.value("model_ref", ""), test::kQwenCustomVoiceRepo) << echo.dump();
  // The list is kept in a local, so that both iterators of the search and the end it is compared
  // with belong to one container.
  const auto assets = vm.state().voiceAssets;
  const auto presetAsset = std::find_if(assets.begin(), assets.end(),
                                        [&](const auto& asset) { return asset.id() == *preset; });
  ASSERT_NE(presetAsset, assets.end());
  // The engine is sent the asset's runtime voice ID, so the echo is compared with that and not
  // with the asset's ID.
  EXPECT_EQ(QString::fromStdString(echo.value("voice", "")), presetAsset->runtimeVoiceID())
      << echo.dump();
}

TEST_F(SpeechInspectorEngineTest, AFinishedGenerationOpensTheGenerationsTabWhereItsRowPlays) {
  auto& vm = window_.viewModel();
  // Taken before the first generation, so it is the lower bound for the times of all rows made in
  // this test.
  const QDateTime started = QDateTime::currentDateTime();
  ASSERT_EQ(inspector_->speechInspectorTab(), Tab::settings);
  ASSERT_TRUE(generate(QStringLiteral("The first of two generations.")));
  ASSERT_TRUE(
      core::test::spinUntil([&] { return inspector_->speechInspectorTab() == Tab::generations; }));
  ASSERT_TRUE(generate(QStringLiteral("And the second one follows it.")));
  ASSERT_TRUE(core::test::spinUntil([&] {
    // Only visible rows are counted, each adding 1, because findChildren also returns hidden ones.
    int rows = 0;
    for (auto* row : inspector_->findChildren<QWidget*>(QStringLiteral("timelineRow"))) {
      rows += row->isVisible();
    }
    return rows >= 2;
  }));
  // Every row is timed within the run: a queued one by its time of day, one from the history
  // by its date and time.
  QStringList runDates;
  QStringList runTimes;
  // Lists each minute from one before the start up to now. The steps keep the seconds of the
  // start, so the current minute can be missed: started at 10:00:50 and now 10:03:10, the loop
  // ends with 10:02:50. The two appends after it add 10:03.
  for (QDateTime minute = started.addSecs(-60); minute <= QDateTime::currentDateTime();
       minute = minute.addSecs(60)) {
    runDates.append(formattedCompactDateTime(minute));
    runTimes.append(formattedTimeOfDay(minute));
  }
  runDates.append(formattedCompactDateTime(QDateTime::currentDateTime()));
  runTimes.append(formattedTimeOfDay(QDateTime::currentDateTime()));
  for (auto* row : inspector_->findChildren<QWidget*>(QStringLiteral("timelineRow"))) {
    if (!row->isVisible()) continue;
    auto* time = row->findChild<QLabel*>(QStringLiteral("rowTime"));
    ASSERT_NE(time, nullptr);
    // The prefix of the timeline ID tells a queued row from one of the history, and with it which
    // of the two time formats applies.
    const bool queued = row->property("timelineID").toString().startsWith(QStringLiteral("queue:"));
    const QStringList& expected = queued ? runTimes : runDates;
    EXPECT_TRUE(expected.contains(time->text()))
        << time->text().toStdString() << " not in " << expected.join(", ").toStdString();
  }
  window_.keep(window_.root(), QStringLiteral("inspector_generations.png"));
  // A change of language while shown builds the window's content again.
  inspector_ = window_.root().findChild<InspectorView*>();
  ASSERT_NE(inspector_, nullptr);

  // The newest row plays its own generation in the shared player.
  QPushButton* play = nullptr;
  // A queued row is preferred; the history's button is taken only if there is none.
  for (const char* name : {"queuePlayback", "historyPlayback"}) {
    if (!play) play = inspector_->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  ASSERT_NE(play, nullptr);
  // Playback that is already running is paused first. Otherwise the wait below would succeed
  // without the click having done anything, or the click could pause instead of play.
  if (vm.playbackSession().playbackState().isPlaying()) vm.pausePlayback();
  play->click();
  EXPECT_TRUE(
      core::test::spinUntil([&] { return vm.playbackSession().playbackState().isPlaying(); }));
}

TEST_F(SpeechInspectorEngineTest, TheOmniVoicePickerShowsEveryLanguageOverTheWindow) {
  // The picker's callback writes here by reference, so it must not be called after this test has
  // ended.
  QString chosen;
  LanguagePickerOverlay* picker = makeOmniVoiceLanguagePickerOverlay(
      QStringLiteral("auto"), [&](const QString& value) { chosen = value; }, [] {},
      &window_.root());
  picker->open();
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(picker->isVisible());
  EXPECT_GT(picker->cells().size(), 100);
  window_.keep(*picker, QStringLiteral("language_picker.png"));
  // The choice is checked right after the click with no events run in between, so the callback has
  // to be called within the click itself.
  picker->cells().first()->click();
  EXPECT_FALSE(chosen.isEmpty());
  picker->close();
}

}  // namespace
}  // namespace ondara::app
