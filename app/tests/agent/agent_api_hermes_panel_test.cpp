// The Hermes speech-provider card and its install flow over the scripted engine facade: a
// recording script given as the script path gets the exact command line; the seven remembered
// choices are written or removed only after a success, never after a failure; a missing script,
// empty model lists and a second request while one runs; the sheet closes before a new-voice
// workflow opens from its voice chooser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>

#include "app/agent/hermes_provider_install_sheet.hpp"
#include "app/agent_api_status_view/agent_connection_rules.hpp"
#include "app/agent_api_status_view/hermes_panel.hpp"
#include "app/shell/shell_state.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// printf repeats its format for every argument, so argv.txt, written beside the script, holds the
// script path and then one argument per line. An argument with a space in it stays on one line,
// which is how a wrongly split one would show.
const QString kRecorder = QStringLiteral(
    "#!/bin/bash\n"
    "printf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv.txt\"\n"
    "echo installed\n");
// The useful message goes to standard error, between an ordinary line and a blank line on standard
// output. A notice built from the first line or from the blank last one would therefore fail the
// test below.
const QString kFailing = QStringLiteral(
    "#!/bin/bash\n"
    "echo 'checking Hermes'\n"
    "echo 'Hermes home is not writable' >&2\n"
    "echo ''\n"
    "exit 3\n");

// Gives every test one available speech model and one available transcription model, a temporary
// folder for scripts, and a list of the notices shown. Controllers come from make() and share the
// fixture's defaults, so the remembered choices can be set and read from outside the controller.
class AgentAPIHermesPanelTest : public ::testing::Test {
 protected:
  AgentAPIHermesPanelTest() {
    // The state is copied, edited and set back whole. Each model carries a variant reference,
    // because the install command line names the variant as well as the model.
    auto state = fixture_.viewModel().state();
    state.baseURL = QUrl(QStringLiteral("http://127.0.0.1:19280/"));
    core::TTSModelOption speech;
    speech.id = QStringLiteral("kokoro");
    speech.task = core::ModelLibraryTask::speech;
    speech.displayName = QStringLiteral("Kokoro");
    speech.status = core::ModelStatus::available;
    speech.modelRef = QStringLiteral("mlx-community/Kokoro-82M-bf16");
    speech.languages = {QStringLiteral("en")};
    state.models = {speech};
    state.selectedModelID = speech.id;
    core::TranscriptionModelOption stt;
    stt.id = QStringLiteral("whisper");
    stt.displayName = QStringLiteral("Whisper");
    stt.status = core::ModelStatus::available;
    stt.modelRef = QStringLiteral("mlx-community/whisper-small");
    stt.languages = {QStringLiteral("en"), QStringLiteral("de")};
    state.transcriptionModels = {stt};
    state.selectedTranscriptionModelID = stt.id;
    fixture_.viewModel().setState(std::move(state));
  }

  // A test that passes no runner but a real script has that script run for real. A test that
  // passes a runner decides itself when the run ends and what it returns.
  std::unique_ptr<HermesProviderInstallController> make(std::optional<QString> script,
                                                        HermesScriptRunner runner = {}) {
    HermesInstallInputs inputs;
    // The callback writes into the fixture. That holds because controllers are locals of the test
    // body and are destroyed before the fixture's members.
    inputs.showNotice = [this](const QString& message, OndaraAppNotice::Style style,
                               std::optional<double> seconds) {
      notices_.append({message, style, seconds});
    };
    inputs.locateScript = [script] { return script; };
    inputs.runner = std::move(runner);
    inputs.defaults = &fixture_.defaults();
    return std::make_unique<HermesProviderInstallController>(fixture_.viewModel(),
                                                             std::move(inputs));
  }

  // The file gets no execute permission, so it can only run when handed to a shell. Leaving this
  // function closes the file, so its text is on disk before the caller uses the path. A second
  // call in the same test overwrites the first script.
  QString writeScript(const QString& text) {
    const QString path = folder_.filePath(QStringLiteral("install-hermes-provider.sh"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
  }

  // Filling every key with a known value lets a test tell a key that was removed from one that was
  // rewritten or left alone.
  void rememberStale() {
    for (const QString& key : hermesProviderRememberedKeys())
      fixture_.defaults().setValue(key, QStringLiteral("stale"));
  }

  // Values come in the order of hermesProviderRememberedKeys(), which the expected lists below
  // rely on. A missing key gets its own marker, so it differs from a stored empty string.
  QStringList remembered() {
    QStringList values;
    for (const QString& key : hermesProviderRememberedKeys()) {
      const QVariant value = fixture_.defaults().value(key);
      values << (value.isValid() ? value.toString() : QStringLiteral("<absent>"));
    }
    return values;
  }

  struct Notice {
    QString message;
    OndaraAppNotice::Style style;
    std::optional<double> seconds;
  };

  test::UiFixture fixture_;
  QTemporaryDir folder_;
  QList<Notice> notices_;
};

TEST_F(AgentAPIHermesPanelTest, TheScriptGetsTheExactCommandLineAndASuccessStoresTheChoices) {
  const QString script = writeScript(kRecorder);
  rememberStale();
  auto controller = make(script);
  controller->openSheet();
  ASSERT_TRUE(controller->isShowingSheet());
  // Nothing valid is remembered: the selected models and their preferred variants.
  EXPECT_EQ(controller->draft().ttsModelID, QStringLiteral("kokoro"));
  EXPECT_EQ(controller->draft().sttModelID, QStringLiteral("whisper"));
  // The spaces around the language must be trimmed: both the command line and the stored choice
  // are expected to hold "en".
  controller->draft().language = QStringLiteral(" en ");
  // The inner space must survive, and the voice must reach the script as a single argument.
  controller->draft().voiceValue = QStringLiteral("af heart");
  // An empty transcription language means no choice: the command line carries no option for it,
  // and its remembered key is removed instead of being stored empty.
  controller->draft().sttLanguage = QString();
  controller->install();
  // No events have been processed yet, so closing the sheet, entering the installing state and
  // showing the first notice must all happen inside install().
  EXPECT_FALSE(controller->isShowingSheet());
  EXPECT_TRUE(controller->isInstalling());
  ASSERT_FALSE(notices_.isEmpty());
  EXPECT_EQ(notices_[0].message,
            localizedString(QStringLiteral("agent_api.plugin.notice.starting")));
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::info);
  // The script runs outside this call; argv.txt, the second notice and the stored choices can be
  // checked only after the installing state ends.
  ASSERT_TRUE(fixture_.settle([&] { return !controller->isInstalling(); }));

  QFile argv(folder_.filePath(QStringLiteral("argv.txt")));
  ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
  // The recorder ends its output with a newline, and skipping empty parts drops the empty piece
  // that follows it.
  const QStringList lines = QString::fromUtf8(argv.readAll()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{script, "--base-url", "http://127.0.0.1:19280/", "--tts-model",
                                "kokoro", "--tts-variant", "mlx-community/Kokoro-82M-bf16",
                                "--tts-language", "en", "--stt-model", "whisper", "--stt-variant",
                                "mlx-community/whisper-small", "--voice", "af heart"}));
  ASSERT_EQ(notices_.size(), 2);
  EXPECT_EQ(notices_[1].message,
            localizedString(QStringLiteral("agent_api.plugin.notice.success")));
  EXPECT_EQ(notices_[1].style, OndaraAppNotice::Style::success);
  EXPECT_EQ(notices_[1].seconds, 2.8);
  // The sixth key is the transcription language: it held "stale" before the run and must now be
  // gone, while the other six are overwritten.
  EXPECT_EQ(remembered(), (QStringList{"kokoro", "mlx-community/Kokoro-82M-bf16", "en", "whisper",
                                       "mlx-community/whisper-small", "<absent>", "af heart"}));
}

TEST_F(AgentAPIHermesPanelTest, AFailedRunKeepsTheRememberedChoicesAndSaysWhy) {
  rememberStale();
  auto controller = make(writeScript(kFailing));
  controller->openSheet();
  controller->install();
  ASSERT_TRUE(fixture_.settle([&] { return !controller->isInstalling(); }));
  ASSERT_EQ(notices_.size(), 2);
  // The reason shown is the standard error line, not the script's earlier progress line or its
  // blank last line.
  EXPECT_EQ(notices_[1].message, localizedFormat(QStringLiteral("agent_api.plugin.notice.failed"),
                                                 QStringLiteral("Hermes home is not writable")));
  EXPECT_EQ(notices_[1].style, OndaraAppNotice::Style::error);
  EXPECT_EQ(notices_[1].seconds, 3.6);
  // All seven keys still hold the old value, so a failed run neither writes nor removes any of
  // them.
  EXPECT_EQ(remembered(), QStringList(7, QStringLiteral("stale")));
}

TEST_F(AgentAPIHermesPanelTest, ChoicesAreStoredOnlyOnceTheRunHasSucceeded) {
  std::promise<void> release;
  // A shared future can be copied, so the runner lambda that captures it stays copyable.
  std::shared_future<void> released = release.get_future().share();
  HermesInstallRequest seen;
  auto controller =
      make(QStringLiteral("/opt/hermes.sh"), [&seen, released](const HermesInstallRequest& r) {
        seen = r;
        // This blocks the runner until the test releases it. The release comes later on the test's
        // own thread, so install() would never return if it called the runner on that thread.
        released.wait();
        return QStringLiteral("done");
      });
  rememberStale();
  controller->openSheet();
  controller->install();
  ASSERT_TRUE(controller->isInstalling());
  // A second request while one runs starts nothing.
  controller->openSheet();
  EXPECT_FALSE(controller->isShowingSheet());
  // Pending events get their chance while the runner is still held, so a choice stored too early
  // would show in the next check.
  fixture_.spin();
  EXPECT_EQ(remembered(), QStringList(7, QStringLiteral("stale")));
  release.set_value();
  ASSERT_TRUE(fixture_.settle([&] { return !controller->isInstalling(); }));
  // The runner wrote this variable from elsewhere, so it is read only after the installing state
  // has ended.
  EXPECT_EQ(seen.scriptPath, QStringLiteral("/opt/hermes.sh"));
  EXPECT_EQ(remembered().first(), QStringLiteral("kokoro"));
}

TEST_F(AgentAPIHermesPanelTest, AMissingScriptOrAnEmptyListStartsNothing) {
  // Counts runner calls over the whole test, including the later attempts that fail for other
  // reasons.
  int runs = 0;
  auto missing = make(std::nullopt, [&](const HermesInstallRequest&) {
    ++runs;
    return QString();
  });
  missing->openSheet();
  missing->install();
  EXPECT_FALSE(missing->isShowingSheet());
  EXPECT_FALSE(missing->isInstalling());
  // Opening and installing together must give exactly one notice, the one about the missing
  // script, and here the sheet closes.
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_EQ(notices_[0].message,
            localizedString(QStringLiteral("agent_api.plugin.error.not_found")));
  EXPECT_EQ(notices_[0].seconds, 2.8);

  // Neither list: only the speech notice, and the sheet stays.
  auto state = fixture_.viewModel().state();
  // The speech model stays in the list but is no longer available, so what counts is a usable
  // model and not a filled list.
  state.models.first().status = core::ModelStatus::notDownloaded;
  state.transcriptionModels.clear();
  fixture_.viewModel().setState(state);
  missing->openSheet();
  missing->install();
  // The script is still missing, yet the sheet stays open and the notice is about the models. The
  // model lists are therefore checked before the script is looked for.
  EXPECT_TRUE(missing->isShowingSheet());
  ASSERT_EQ(notices_.size(), 2);
  EXPECT_EQ(notices_[1].message,
            localizedString(QStringLiteral("agent_api.plugin.configure.engine_empty")));
  // With speech available again, the empty transcription list is the next obstacle. The sheet is
  // still open from before, so install() is called without reopening it.
  state.models.first().status = core::ModelStatus::available;
  fixture_.viewModel().setState(state);
  missing->install();
  ASSERT_EQ(notices_.size(), 3);
  EXPECT_EQ(notices_[2].message,
            localizedString(QStringLiteral("agent_api.plugin.configure.stt_engine_empty")));
  EXPECT_EQ(runs, 0);
}

// The controller goes without waiting for the script, which runs on to its end.
TEST_F(AgentAPIHermesPanelTest, DestroyingTheControllerLeavesTheScriptToItsEnd) {
  // The script hands its pid through a pipe, so reading it means the script runs; it then waits
  // until the test lets it go.
  const QString fifo = folder_.filePath(QStringLiteral("pid.fifo"));
  // Two marker files steer the script: the test creates the first to let it finish, and the script
  // creates the second as its last act.
  const QString go = folder_.filePath(QStringLiteral("go"));
  const QString done = folder_.filePath(QStringLiteral("done"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // The script writes its process id into the pipe, checks for the first marker every 0.05
  // seconds, then creates the second. The paths are put in single quotes so that the shell takes
  // each as one word.
  auto controller = make(writeScript(
      QStringLiteral("#!/bin/bash\necho $$ > '") + fifo + QStringLiteral("'\nwhile [ ! -e '") + go +
      QStringLiteral("' ]; do sleep 0.05; done\ntouch '") + done + QStringLiteral("'\n")));
  controller->openSheet();
  controller->install();
  ASSERT_TRUE(controller->isInstalling());
  pid_t pid = -1;
  // Opening the pipe for reading blocks until the script opens it for writing, so no separate wait
  // for the start is needed.
  std::ifstream(fifo.toStdString()) >> pid;
  // A failed read must stop the test here, because kill() gives zero and negative numbers a
  // meaning of their own: process groups, or every process.
  ASSERT_GT(pid, 0);
  // The script cannot end yet, as its marker does not exist. A destructor that waited for the
  // script would hang at this point.
  controller.reset();
  // Signal 0 delivers nothing and only reports whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  // Opening for writing creates the empty file, and its existence is all the script looks for.
  QFile letGo(go);
  ASSERT_TRUE(letGo.open(QIODevice::WriteOnly));
  letGo.close();
  // Only a script that got past its loop creates this file, so its appearance shows that the
  // script outlived the controller. Waiting for it also keeps the temporary folder in place until
  // then.
  EXPECT_TRUE(fixture_.settle([&] { return QFileInfo::exists(done); }));
}

TEST_F(AgentAPIHermesPanelTest, ThePanelPresentsTheSheetAndShowsTheInstallingState) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holding the runner keeps the installing state steady while the panel's look is checked.
  auto controller = make(QStringLiteral("/opt/hermes.sh"), [released](const HermesInstallRequest&) {
    released.wait();
    return QString();
  });
  // Declared before the panel, so the modal state the panel refers to is destroyed after it.
  ShellState shell(fixture_.defaults(), fixture_.clock());
  AgentAPIHermesProviderPanel panel(*controller, shell.modal());
  panel.show();
  EXPECT_TRUE(panel.installingHint()->isHidden());
  panel.installButton()->click();
  ASSERT_NE(panel.sheet(), nullptr);
  fixture_.spin();
  // The sheet asks to be as tall as its content up to 720. (The offscreen screen caps the first
  // size of a window below a desktop's.)
  QWidget* sheetWindow = panel.sheet()->window();
  sheetWindow->resize(sheetWindow->sizeHint());
  fixture_.spin();
  EXPECT_LE(sheetWindow->height(), 720);
  auto* body = panel.sheet()->findChild<QScrollArea*>();
  ASSERT_NE(body, nullptr);
  // Below the cap nothing scrolls; at the cap only what does not fit.
  if (sheetWindow->height() < 720) {
    EXPECT_EQ(body->verticalScrollBar()->maximum(), 0) << sheetWindow->height();
  } else {
    // At the cap the scroll range must equal the content height minus the visible height: content
    // of 900 in a viewport of 650 would give 250.
    EXPECT_EQ(body->verticalScrollBar()->maximum(),
              body->sizeHint().height() - body->viewport()->height());
  }
  test::keepPicture(*sheetWindow, "hermes_provider_sheet_opened.png");
  EXPECT_TRUE(panel.sheet()->installButton()->isEnabled());
  panel.sheet()->installButton()->click();
  // The panel must drop its sheet within the click itself, as no events are processed in between.
  EXPECT_EQ(panel.sheet(), nullptr);
  EXPECT_EQ(panel.installButton()->titleKey(),
            QStringLiteral("agent_api.plugin.action.installing"));
  EXPECT_FALSE(panel.installButton()->isEnabled());
  EXPECT_DOUBLE_EQ(panel.installButton()->drawnOpacity(), 0.7);
  EXPECT_FALSE(panel.installingHint()->isHidden());
  // Without this the wait on the next line could not succeed, since the runner would stay blocked.
  release.set_value();
  ASSERT_TRUE(fixture_.settle([&] { return !controller->isInstalling(); }));
  EXPECT_EQ(panel.installButton()->titleKey(), QStringLiteral("agent_api.plugin.action.install"));
  EXPECT_TRUE(panel.installingHint()->isHidden());
}

// Opening and closing the sheet keeps the install button and its keyboard focus.
TEST_F(AgentAPIHermesPanelTest, TheInstallButtonStaysWhileOnlyTheSheetComesAndGoes) {
  auto controller = make(QStringLiteral("/opt/hermes.sh"));
  ShellState shell(fixture_.defaults(), fixture_.clock());
  AgentAPIHermesProviderPanel panel(*controller, shell.modal());
  panel.show();
  panel.activateWindow();
  // The guarded pointer becomes null if the button is deleted. A rebuilt button then fails the
  // comparison at the end, even if it were created at the same address.
  const QPointer<AgentAPICompactButton> button = panel.installButton();
  button->setFocus();
  button->click();
  ASSERT_NE(panel.sheet(), nullptr);
  controller->closeSheet();
  ASSERT_TRUE(fixture_.settle([&] { return panel.sheet() == nullptr; }));
  EXPECT_EQ(panel.installButton(), button.data());
  // focusWidget() gives the child that last took focus inside the panel, so the check does not
  // need the window to be active.
  EXPECT_EQ(panel.focusWidget(), button.data());
}

TEST_F(AgentAPIHermesPanelTest, AModelThatBecomesAvailableWhileTheSheetIsOpenIsOffered) {
  auto controller = make(QStringLiteral("/opt/hermes.sh"));
  ShellState shell(fixture_.defaults(), fixture_.clock());
  // Starts from the current state each time, sets the first transcription model's status and, when
  // asked, appends a second model that is available.
  const auto publish = [&](core::ModelStatus whisper, bool withASR) {
    auto state = fixture_.viewModel().state();
    state.transcriptionModels.first().status = whisper;
    if (withASR) {
      core::TranscriptionModelOption asr;
      asr.id = QStringLiteral("qwen3-asr");
      asr.displayName = QStringLiteral("Qwen3 ASR");
      asr.status = core::ModelStatus::available;
      asr.modelRef = QStringLiteral("mlx-community/Qwen3-ASR-1.7B-8bit");
      asr.languages = {QStringLiteral("en")};
      state.transcriptionModels.append(asr);
    }
    fixture_.viewModel().setState(std::move(state));
  };
  publish(core::ModelStatus::notDownloaded, false);
  AgentAPIHermesProviderPanel panel(*controller, shell.modal());
  panel.show();
  panel.installButton()->click();
  // This pointer is used across the state changes below, so the open sheet has to update in place
  // and not be replaced.
  HermesProviderInstallSheet* sheet = panel.sheet();
  ASSERT_NE(sheet, nullptr);
  // Whisper is the only transcription model and is not available, so nothing can be installed and
  // the sheet says so.
  EXPECT_FALSE(sheet->installButton()->isEnabled());
  EXPECT_NE(sheet->findChild<QLabel*>("sttEngineEmpty"), nullptr);

  // Downloads finish while the sheet is open: both models are offered from then on.
  publish(core::ModelStatus::available, true);
  fixture_.spin();
  EXPECT_TRUE(sheet->installButton()->isEnabled());
  // findChild() also finds hidden widgets, so the label must be removed from the sheet, not just
  // hidden.
  EXPECT_EQ(sheet->findChild<QLabel*>("sttEngineEmpty"), nullptr);
  sheet->showTranscriptionModelChooser();
  ASSERT_NE(sheet->transcriptionModelChooser(), nullptr);
  // The entries are copied, so the one found below stays valid even if making the choice closes
  // the chooser.
  const auto entries = sheet->transcriptionModelChooser()->inputs().models;
  const auto asr = std::find_if(entries.begin(), entries.end(),
                                [](const auto& entry) { return entry.modelID == "qwen3-asr"; });
  ASSERT_NE(asr, entries.end());
  // Calls the chooser's selection callback directly, in place of a click on the row. The draft
  // must then take the model's variant reference along with its id.
  sheet->transcriptionModelChooser()->inputs().primarySelection(*asr);
  EXPECT_EQ(controller->draft().sttModelID, "qwen3-asr");
  EXPECT_EQ(controller->draft().sttVariantRef, "mlx-community/Qwen3-ASR-1.7B-8bit");
  // The transcription engine card (the one with the transcription avatar) shows the model.
  SpeechEngineInfoCard* card = nullptr;
  // The sheet may hold several cards of this class, so the right one is known by the avatar inside
  // it.
  for (auto* candidate : sheet->findChildren<SpeechEngineInfoCard*>())
    if (candidate->findChild<QWidget*>("hermes.sttAvatar")) card = candidate;
  ASSERT_NE(card, nullptr);
  QStringList texts;
  for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Qwen3 ASR")) << texts.join('|').toStdString();

  // A publish that changes nothing the row shows keeps the row and its language control.
  const QAbstractButton* language = sheet->languageButton();
  auto state = fixture_.viewModel().state();
  core::TranscriptionModelOption pending;
  pending.id = QStringLiteral("pending");
  // A model that is not available is not offered, so appending it changes the state without
  // changing anything the row shows.
  pending.status = core::ModelStatus::notDownloaded;
  state.transcriptionModels.append(pending);
  fixture_.viewModel().setState(std::move(state));
  fixture_.spin();
  EXPECT_EQ(sheet->languageButton(), language);
}

TEST_F(AgentAPIHermesPanelTest, ANewVoiceFromTheSheetsChooserClosesTheSheetFirst) {
  auto controller = make(QStringLiteral("/opt/hermes.sh"));
  ShellState shell(fixture_.defaults(), fixture_.clock());
  AgentAPIHermesProviderPanel panel(*controller, shell.modal());
  panel.show();
  panel.installButton()->click();
  ASSERT_NE(panel.sheet(), nullptr);
  auto* selection = panel.sheet()->findChild<SpeechModelVoiceSelectionView*>();
  ASSERT_NE(selection, nullptr);
  // The new-voice chooser opens from the voice selection inside the sheet, so the click below
  // comes from a view that the sheet owns.
  selection->openNewVoiceChooser();
  ASSERT_NE(selection->newVoiceChooser(), nullptr);
  auto* design = selection->newVoiceChooser()->findChild<QAbstractButton*>("designCard");
  ASSERT_NE(design, nullptr);
  design->click();
  // The closing and the opening may take a turn of the event loop, so both are checked only after
  // pending events have run.
  fixture_.spin();
  EXPECT_FALSE(controller->isShowingSheet());
  EXPECT_EQ(panel.sheet(), nullptr);
  // The shell's modal state now holds the workflow, and its kind must match the card that was
  // clicked.
  EXPECT_TRUE(shell.modal().showingNewVoiceWorkflow());
  EXPECT_EQ(shell.modal().activeNewVoiceWorkflow(), NewVoiceWorkflow::design);
}

}  // namespace
}  // namespace ondara::app
