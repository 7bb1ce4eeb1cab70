// The view model's exports through a fake save panel: names, formats, the error table, the
// transcript and cut-media exports, revealing the playing file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_ffmpeg.hpp"
#include "support/fake_sidecar.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// Drives AppViewModel's export methods from state to finished file, with a scripted save panel, a
// fake encoder and files in the test's own home folder. A typical test puts a result into the view
// model's state, sets the panel's answer with choose(), starts an export and waits with finish()
// before it reads the output file or the error fields. The panel answers synchronously and keeps
// its answer until it is replaced, so a later export without a new choose() gets the same
// destination. Failures found before any work starts show in the state at once, and those tests
// read them without waiting.
struct FakeSavePanel : SavePanelPresenter {
  std::optional<SavePanelChoice> runSavePanel(const SavePanelRequest& request) override {
    // Recorded even when the panel is then cancelled, so a test can check the proposed name and
    // formats without exporting.
    requests.push_back(request);
    // Runs after the request is recorded and before the answer is read, so the hook can change the
    // disk between the view model's first checks and its export.
    if (whileOpen) whileOpen();
    if (!answer) return std::nullopt;
    return answer;
  }
  // Unset means the user cancels, which is how every test starts until choose() or a direct
  // assignment fills it.
  std::optional<SavePanelChoice> answer;
  QList<SavePanelRequest> requests;
  // What happens while the user looks at the panel.
  std::function<void()> whileOpen;
};

// Keeps the paths it is handed instead of touching the desktop; openFolder always reports success.
struct FakeShell : DesktopShell {
  bool openFolder(const QString& path) override {
    opened << path;
    return true;
  }
  void revealFile(const QString& path) override { revealed << path; }
  QStringList opened;
  QStringList revealed;
};

// A file that cannot be opened reads as empty, so comparing with a non-empty expectation also
// proves that the file exists.
QByteArray contents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

class ViewModelExportTest : public ::testing::Test {
 protected:
  ViewModelExportTest()
      : defaults_(home_.file("config/settings.json")),
        output_(clock_),
        ffmpeg_(home_.file("bin"), {"libmp3lame", "aac"}) {
    AudioExportService::Locations where;
    where.fixedCandidates = {ffmpeg_.path()};
    where.afconvert = home_.file("none/afconvert");
    where.temporaryFolder = home_.path();
    AppViewModelEnvironment environment;
    // The environment holds plain pointers to fixture members, so these have to live longer than
    // the view model built from it.
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    environment.audioOutput = &output_;
    environment.savePanelPresenter = &panel_;
    environment.desktopShell = &shell_;
    environment.audioExportLocations = where;
    sidecar_ = std::make_shared<test::FakeSidecar>(clock_);
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
    take_ = home_.file("source.wav");
    // Half a second of tone: the raw source whose bytes the tests compare with the exported file.
    test::writeToneWav(take_, 0.5);
  }

  // The name is relative to the test's home folder. The index picks from the panel's format list:
  // 0 is WAV, 1 is MP3 and 2 is M4A, and it outweighs the extension typed in the name.
  void choose(const QString& name, qsizetype formatIndex = 0) {
    panel_.answer = SavePanelChoice{home_.file(name), formatIndex};
  }

  // Waits until the export has ended; answers whether it did.
  [[nodiscard]] bool finish() {
    // Watches only the task currently held in exportTask: it is true at once when nothing was
    // started, and after a second export it says nothing about the first.
    return test::spinUntil([this] { return !vm().exportTask.isRunning(); });
  }

  // Without an artifact id the panel falls back to a generic file name. The state is copied,
  // changed and set back whole, so its other fields, an earlier error code among them, carry over.
  void setLastSpeech(std::optional<QString> artifactID) {
    SpeechResult speech(QUrl::fromLocalFile(take_), {}, QStringLiteral("kokoro"), {}, {}, {},
                        ArtifactSnapshot{std::move(artifactID), {}, {}, {}, {}, {}, {}}, {});
    SidecarDisplayState state = vm().state();
    state.lastSpeech = speech;
    vm().setState(state);
  }

  // The last speech from a model whose tempo the application renders.
  void setAppTempoSpeech(double speed) {
    SidecarDisplayState state = vm().state();
    TTSModelOption model;
    model.id = QStringLiteral("qwen3-tts");
    model.speedControlMode = QStringLiteral("postprocess_tempo");
    // The speech carries only a model id and a speed; the tempo mode sits in the model list. Both
    // ids have to be the same for the export to know that this speech needs a tempo render.
    state.models = {model};
    SpeechResult speech(QUrl::fromLocalFile(take_), {}, QStringLiteral("qwen3-tts"), {}, speed, {},
                        ArtifactSnapshot{}, {});
    state.lastSpeech = speech;
    vm().setState(state);
  }

  // No error reads as an empty string, so one comparison covers both a missing code and a wrong
  // one.
  QString errorCode() const { return model_->state().errorCode.value_or(QString()); }
  AppViewModel& vm() { return *model_; }

  // Declaration order matters here: the settings and the fake encoder are built from paths in
  // home_, and output_ from clock_. model_ comes after everything it points to, so it is destroyed
  // before them.
  test::CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  NullAudioOutput output_;
  test::FakeFfmpeg ffmpeg_;
  FakeSavePanel panel_;
  FakeShell shell_;
  std::shared_ptr<test::FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
  QString take_;
};

// Two checks come before the panel: first that there is a last speech, then that its file is still
// on disk. The empty request list at the end proves that neither failure bothered the user with a
// panel.
TEST_F(ViewModelExportTest, CurrentAudioNeedsAResultAndItsFile) {
  vm().exportCurrentAudio();
  EXPECT_EQ(errorCode(), QStringLiteral("audio_missing"));
  EXPECT_EQ(vm().state().suggestion, QStringLiteral("Generate speech before exporting."));
  setLastSpeech(std::nullopt);
  QFile::remove(take_);
  vm().exportCurrentAudio();
  EXPECT_EQ(errorCode(), QStringLiteral("cached_audio_not_found"));
  EXPECT_TRUE(panel_.requests.isEmpty());
}

// The panel has no answer here, so both calls end as cancelled and no wait is needed. The first
// speech has no artifact id and gets the generic base name; the second is named after its id.
TEST_F(ViewModelExportTest, ThePanelProposesTheBaseNameAndTheFormatsExtension) {
  setLastSpeech(std::nullopt);
  vm().exportCurrentAudio();
  setLastSpeech(QStringLiteral("art_1"));
  vm().exportCurrentAudio();
  ASSERT_EQ(panel_.requests.size(), 2);
  EXPECT_EQ(panel_.requests[0].fileName, QStringLiteral("ondara-speech.wav"));
  EXPECT_EQ(panel_.requests[1].fileName, QStringLiteral("art_1.wav"));
  EXPECT_EQ(panel_.requests[1].formats, allAudioExportFormats());
  EXPECT_EQ(panel_.requests[1].defaultBaseName, QStringLiteral("art_1"));
  EXPECT_FALSE(vm().exportTask.isRunning()) << "a cancelled panel starts nothing";
  EXPECT_FALSE(vm().state().errorCode);
}

TEST_F(ViewModelExportTest, TheChosenFormatReplacesOnlyTheLastExtension) {
  setLastSpeech(QStringLiteral("art_1"));
  // Format 0 is WAV, so the typed take.mp3 is written as take.wav and no file appears under the
  // typed name.
  choose("take.mp3");
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  EXPECT_EQ(contents(home_.file("take.wav")), contents(take_)) << "WAV keeps the bytes";
  EXPECT_FALSE(QFile::exists(home_.file("take.mp3")));

  // Only the final .wav gives way to .mp3, so out.mp3.wav becomes out.mp3.mp3; stripping every
  // known extension would have given out.mp3.
  choose("out.mp3.wav", 1);
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  EXPECT_EQ(contents(home_.file("out.mp3.mp3")), "encoded");
  EXPECT_FALSE(vm().state().errorCode);
}

TEST_F(ViewModelExportTest, EncoderFailuresCarryTheirOutput) {
  setLastSpeech(QStringLiteral("art_1"));
  // The line break has to come out as a space, since the encoder's output is placed inside a
  // one-line suggestion.
  ffmpeg_.failWith("bad input\nreally bad");
  choose("out.mp3", 1);
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  EXPECT_EQ(errorCode(), QStringLiteral("audio_export_failed"));
  EXPECT_EQ(vm().state().suggestion,
            QStringLiteral("Try a different destination, or switch to WAV export. Encoder "
                           "output: bad input really bad"));

  // Long output is cut after 160 user-perceived characters, a letter with its accent being one.
  QString accented;
  // Each round adds a plain e and a combining accent, two UTF-16 units that read as one character.
  // The 170 characters are thus 340 units, and a cut after 160 characters keeps 320 of them, which
  // is the left(320) expected below. Counting units instead would keep only 80 letters.
  for (int i = 0; i < 170; ++i) accented += QString::fromUtf8("e\u0301");
  ffmpeg_.failWith(accented.toUtf8());
  choose("again.mp3", 1);
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  ASSERT_EQ(errorCode(), QStringLiteral("audio_export_failed"));
  EXPECT_EQ(vm().state().suggestion,
            QStringLiteral("Try a different destination, or switch to WAV export. Encoder "
                           "output: ") +
                accented.left(320));
}

// For M4A a failing encoder is not the end: the export goes on to the system converter. As that is
// missing, the error names an unavailable encoder, where the same failure with MP3 gives
// audio_export_failed.
TEST_F(ViewModelExportTest, AnM4aWhoseEncoderFailsFindsNoConverter) {
  setLastSpeech(QStringLiteral("art_1"));
  ffmpeg_.failWith("bad input");
  choose("out.m4a", 2);
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  EXPECT_EQ(errorCode(), QStringLiteral("audio_export_encoder_unavailable"))
      << "the system converter has the last word, and there is none";
  EXPECT_FALSE(QFile::exists(home_.file("out.m4a")));
}

TEST_F(ViewModelExportTest, NoEncoderAndTheSourceItself) {
  // The fixture's view model always has the fake encoder, so this test builds a second one whose
  // locations offer no candidate at all and a converter path without a file.
  AudioExportService::Locations nowhere;
  nowhere.fixedCandidates = {};
  nowhere.path = QString();
  nowhere.afconvert = home_.file("none/afconvert");
  AppViewModelEnvironment environment;
  environment.clock = &clock_;
  environment.defaults = &defaults_;
  environment.audioOutput = &output_;
  environment.savePanelPresenter = &panel_;
  environment.audioExportLocations = nowhere;
  AppViewModel model(sidecar_, AppSelectionPreferences(defaults_), environment);
  choose("out.m4a", 2);
  model.exportAudioFile(QUrl::fromLocalFile(take_), "take");
  // finish() watches the fixture's view model, so this one's own task has to be polled.
  ASSERT_TRUE(test::spinUntil([&] { return !model.exportTask.isRunning(); }));
  EXPECT_EQ(model.state().errorCode, QStringLiteral("audio_export_encoder_unavailable"));

  // This name resolves to take_ itself, and WAV keeps the extension, so source and destination are
  // the same file. The export is refused before any background work, which is why the error is
  // read without a wait.
  choose("source.wav", 0);
  model.exportAudioFile(QUrl::fromLocalFile(take_), "take");
  EXPECT_EQ(model.state().errorCode, QStringLiteral("export_failed"));
  EXPECT_TRUE(QFile::exists(take_)) << "the source is kept";
}

TEST_F(ViewModelExportTest, OfTwoCloseExportsTheFirstFails) {
  setLastSpeech(QStringLiteral("art_1"));
  ffmpeg_.sleepUntilKilled(true);
  choose("first.mp3", 1);
  vm().exportCurrentAudio();
  // The first encoder must already be running in its sleeping mode before the mode is switched
  // off; otherwise it could start in the normal mode and simply succeed.
  ASSERT_TRUE(test::spinUntil([this] { return ffmpeg_.started(); }));
  ffmpeg_.sleepUntilKilled(false);
  choose("second.mp3", 1);
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  // exportTask now belongs to the second export, so finish() does not cover the first one. Its
  // failure is awaited through the error code it leaves in the state.
  ASSERT_TRUE(test::spinUntil([this] {
    return errorCode() == QStringLiteral("audio_export_failed");
  })) << errorCode().toStdString();
  EXPECT_TRUE(QFile::exists(home_.file("second.mp3")));
}

// A destination name near the file system's limit (80 CJK characters, 244 bytes) still exports:
// the scratch file beside it has a short name of its own.
TEST_F(ViewModelExportTest, ALongDestinationNameExports) {
  setLastSpeech(QStringLiteral("art_1"));
  // Each of these characters takes three bytes in UTF-8: 80 times 3 plus 4 for the extension gives
  // 244. Only 11 bytes remain below 255, so a scratch name made by adding a longer suffix to the
  // destination name would not fit.
  const QString name = QString(80, QChar(0x58F0)) + QStringLiteral(".mp3");
  ASSERT_LE(name.toUtf8().size(), 255);
  choose(name, 1);
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  EXPECT_EQ(errorCode(), QString());
  EXPECT_EQ(contents(home_.file(name)), QByteArray("encoded"));
}

// Quitting while an encoder runs: the export's pool job keeps the service it uses and finishes
// its file after the view model is gone.
TEST_F(ViewModelExportTest, AnExportRunningAtQuitOutlivesTheViewModel) {
  setLastSpeech(QStringLiteral("art_1"));
  ffmpeg_.hold();
  choose("late.mp3", 1);
  vm().exportCurrentAudio();
  ASSERT_TRUE(test::spinUntil([this] { return ffmpeg_.started(); }));
  // The encoder is held until after this reset, so the view model is certain to go while the job
  // is still in the middle of its work.
  model_.reset();
  ffmpeg_.release();
  // finish() would reach through the view model that no longer exists, so the test waits for the
  // thread pool itself before it reads the file.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(contents(home_.file("late.mp3")), QByteArray("encoded"));
}

// A WAV export normally copies the source bytes. For a model whose tempo the application applies,
// the speed of 1.25 has to be rendered first, so the result must differ from the source and the
// cache folder must hold a render.
TEST_F(ViewModelExportTest, AppTempoModelsExportTheTempoRender) {
  setAppTempoSpeech(1.25);
  choose("fast.wav");
  vm().exportCurrentAudio();
  ASSERT_TRUE(finish());
  EXPECT_FALSE(vm().state().errorCode);
  const QByteArray exported = contents(home_.file("fast.wav"));
  ASSERT_FALSE(exported.isEmpty());
  EXPECT_NE(exported, contents(take_)) << "the render, not the raw file";
  EXPECT_FALSE(QDir(home_.file(".cache/Ondara/postprocessed")).isEmpty());
}

TEST_F(ViewModelExportTest, ATempoRenderThatFailsExportsTheRawFile) {
  // Overwrites take_ with bytes that start like a WAV file but hold no audio, which makes the
  // tempo render fail while the raw file can still be copied.
  home_.write("source.wav", "RIFF not really a wave file");
  setAppTempoSpeech(1.25);
  std::mutex lock;
  std::optional<RuntimeDiagnosticsLogger::Metadata> fallback;
  // The observer is shared by the whole process and captures this test's local variables by
  // reference, so it has to be removed before the function can return.
  RuntimeDiagnosticsLogger::setObserver(
      [&](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
        // The export does its work in the background, so the event may come from another thread
        // than the one that runs the test.
        const std::lock_guard hold(lock);
        if (event == QStringLiteral("audio.export.postprocess_fallback_to_raw")) fallback = metadata;
      });
  choose("raw.wav");
  vm().exportCurrentAudio();
  // Kept in a variable and asserted only after the observer is gone: a failed ASSERT returns from
  // the test at once and would leave the observer pointing at dead locals.
  const bool finished = finish();
  RuntimeDiagnosticsLogger::setObserver({});
  ASSERT_TRUE(finished);
  EXPECT_FALSE(vm().state().errorCode);
  EXPECT_EQ(contents(home_.file("raw.wav")), contents(take_)) << "the raw file, unchanged";
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->value("source"), take_);
  EXPECT_EQ(fallback->value("model"), QStringLiteral("qwen3-tts"));
  // The tempo is logged with three decimals, so 1.25 reads 1.250.
  EXPECT_EQ(fallback->value("tempo"), QStringLiteral("1.250"));
  EXPECT_FALSE(fallback->value("error").isEmpty());
}

// The file goes while the panel is open: the speech flow finds it gone when it prepares the
// source, a ready file's flow when the service reads it.
TEST_F(ViewModelExportTest, ASourceGoneAfterThePanelOpened) {
  // The hook stays set for all cases and deletes the source at every panel, after the check that
  // runs before the panel has already passed.
  panel_.whileOpen = [this] { QFile::remove(take_); };
  const struct {
    const char* name;
    std::function<void()> start;
    const char* suggestion;
  } cases[] = {
      {"current speech", [this] { vm().exportCurrentAudio(); },
       "Generate speech again, then export the new result."},
      {"app-tempo speech", [this] { vm().exportCurrentAudio(); },
       "Generate speech again, then export the new result."},
      {"cut media", [this] { vm().exportLastTranscriptCutMedia(); },
       "Generate or convert audio again, then export the new result."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's panel deleted the file, and without a new one this case would fail
    // before its panel opened.
    test::writeToneWav(take_, 0.5);
    if (QString::fromLatin1(c.name) == QStringLiteral("app-tempo speech")) {
      setAppTempoSpeech(1.25);
    } else {
      setLastSpeech(QStringLiteral("art_1"));
    }
    // The audio media type sends the cut through the same export flow as speech; another type
    // would be copied as it is.
    SpeechResult media(QUrl::fromLocalFile(take_), {}, {}, {}, {}, {},
                       ArtifactSnapshot{{}, {}, QStringLiteral("audio/wav"), {}, {}, {}, {}}, {});
    SidecarDisplayState state = vm().state();
    state.lastTranscriptCutMedia = media;
    // Clears the previous case's error, which has the same code and would otherwise let this case
    // pass without failing itself.
    state.errorCode.reset();
    vm().setState(state);
    choose("gone.mp3", 1);
    c.start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(errorCode(), QStringLiteral("cached_audio_not_found"));
    EXPECT_EQ(vm().state().errorMessage,
              QStringLiteral("The generated audio file no longer exists."));
    EXPECT_EQ(vm().state().suggestion, QString::fromLatin1(c.suggestion));
    EXPECT_FALSE(QFile::exists(home_.file("gone.mp3")));
  }
}

TEST_F(ViewModelExportTest, HistoryEntriesExportTheirFiles) {
  SpeechHistoryEntry entry;
  entry.id = QStringLiteral("hist_1");
  // An entry without a path fails before the panel opens. Once it has one, the same entry exports
  // under a name made from its id.
  vm().exportSpeechHistoryEntry(entry);
  EXPECT_EQ(vm().state().suggestion, QStringLiteral("Generate speech again before exporting."));
  entry.artifact.path = take_;
  choose("entry.wav");
  vm().exportSpeechHistoryEntry(entry);
  ASSERT_TRUE(finish());
  EXPECT_EQ(panel_.requests.back().fileName, QStringLiteral("hist_1.wav"));
  EXPECT_TRUE(QFile::exists(home_.file("entry.wav")));

  VoiceSwapHistoryEntry swap;
  swap.id = QStringLiteral("swap_1");
  // No file is ever written here, so the voice swap fails like the first entry but with advice of
  // its own.
  swap.result.audioURL = QUrl::fromLocalFile(home_.file("gone.wav"));
  vm().exportVoiceSwapHistoryEntry(swap);
  EXPECT_EQ(vm().state().suggestion,
            QStringLiteral("Run Voice Conversion again, then export the new result."));
}

// The two ids serve different ends: the artifact id becomes the proposed file name, the request id
// shows up in the state after an export.
TranscriptResult transcript() {
  TranscriptResult result;
  result.text = QStringLiteral("Hello there.");
  result.artifact.id = QStringLiteral("tr_1");
  result.requestID = QStringLiteral("req_9");
  result.segments = {{1, 0.0, 1.5, QStringLiteral("Hello"), {}, {}, {}},
                     {2, 1.5, 3.25, QStringLiteral("there."), {}, {}, {}}};
  return result;
}

TEST_F(ViewModelExportTest, TranscriptsRenderInTheirFormat) {
  vm().exportCurrentTranscript("srt", std::nullopt, std::nullopt);
  EXPECT_EQ(errorCode(), QStringLiteral("transcript_missing"));
  SidecarDisplayState state = vm().state();
  state.lastTranscript = transcript();
  vm().setState(state);

  choose("out.srt");
  // Edited segments replace the transcript's own: a single cue from 0.0 to 2.0 seconds gives
  // 00:00:00,000 --> 00:00:02,000. Name and request id still come from the last transcript.
  QList<TranscriptSegment> edited{{1, 0.0, 2.0, QStringLiteral("Edited"), {}, {}, {}}};
  vm().exportCurrentTranscript("srt", edited, std::nullopt);
  ASSERT_TRUE(finish());
  EXPECT_EQ(panel_.requests.back().fileName, QStringLiteral("tr_1.srt"));
  EXPECT_EQ(contents(home_.file("out.srt")), "1\n00:00:00,000 --> 00:00:02,000\nEdited\n");
  EXPECT_EQ(vm().state().requestID, QStringLiteral("req_9"));

  choose("out.vtt");
  // Without edits the transcript's own segments are rendered, the first ending at 1.5 seconds. VTT
  // writes that as 00:00:01.500, with a dot where SRT has a comma.
  vm().exportCurrentTranscript("vtt", std::nullopt, std::nullopt);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(
      contents(home_.file("out.vtt")).startsWith("WEBVTT\n\n00:00:00.000 --> 00:00:01.500"));
}

// Only json takes an edited transcript whole; the other formats keep the last transcript.
TEST_F(ViewModelExportTest, JsonTakesTheEditedTranscriptWhole) {
  SidecarDisplayState state = vm().state();
  state.lastTranscript = transcript();
  vm().setState(state);
  TranscriptResult edited = transcript();
  edited.modelID = QStringLiteral("edited-model");
  edited.requestID = QStringLiteral("req_edit");
  // Only the segments are changed; the text field still says "Hello there." The exported text is
  // expected to be "Hello again.", so it has to be built from the segments.
  edited.segments = {{1, 0.0, 3.0, QStringLiteral("Hello again."), {}, {}, {}}};
  // Passed along with the edited transcript to show which of the two wins: neither this text nor
  // its end time may reach the JSON.
  const QList<TranscriptSegment> segments{{1, 0.0, 2.0, QStringLiteral("Ignored"), {}, {}, {}}};

  choose("edited.json");
  vm().exportCurrentTranscript("json", segments, edited);
  ASSERT_TRUE(finish());
  EXPECT_EQ(panel_.requests.back().fileName, QStringLiteral("tr_1.json"));
  const QJsonObject body = QJsonDocument::fromJson(contents(home_.file("edited.json"))).object();
  EXPECT_EQ(body.value("text").toString(), QStringLiteral("Hello again."));
  EXPECT_EQ(body.value("model").toString(), QStringLiteral("edited-model"));
  EXPECT_EQ(body.value("segments").toArray().size(), 1);
  EXPECT_TRUE(body.value("export").toObject().value("edited").toBool())
      << "marked edited though its segments are its own";
  EXPECT_EQ(vm().state().requestID, QStringLiteral("req_edit"));

  choose("edited.txt");
  // The same edited transcript is handed over, yet the file holds the last transcript's text and
  // the request id goes back to req_9.
  vm().exportCurrentTranscript("text", std::nullopt, edited);
  ASSERT_TRUE(finish());
  EXPECT_EQ(contents(home_.file("edited.txt")), "Hello there.");
  EXPECT_EQ(vm().state().requestID, QStringLiteral("req_9"));
}

TEST_F(ViewModelExportTest, AnUnknownTranscriptFormatFailsAndKeepsTheOldFile) {
  SidecarDisplayState state = vm().state();
  state.lastTranscript = transcript();
  vm().setState(state);
  home_.write("old.json", "old");
  choose("old.json");
  // An unknown format still opens the panel, with json as the proposed extension, and fails only
  // afterwards. The existing file has to survive, so nothing may be written or removed at the
  // destination before the rendering has succeeded.
  vm().exportCurrentTranscript("docx", std::nullopt, std::nullopt);
  ASSERT_TRUE(finish());
  EXPECT_EQ(panel_.requests.back().fileName, QStringLiteral("tr_1.json"));
  EXPECT_EQ(errorCode(), QStringLiteral("transcript_export_failed"));
  EXPECT_EQ(contents(home_.file("old.json")), "old");
}

TEST_F(ViewModelExportTest, CutMediaGoesThroughTheAudioFlowOrACopy) {
  vm().exportLastTranscriptCutMedia();
  EXPECT_EQ(errorCode(), QStringLiteral("cut_media_missing"));
  // The media type is in capitals to show that audio is recognised whatever the case. The panel
  // has no answer yet, so the next export only records its proposal.
  SpeechResult media(QUrl::fromLocalFile(take_), {}, {}, {}, {}, {},
                     ArtifactSnapshot{{}, {}, QStringLiteral("AUDIO/WAV"), {}, {}, {}, {}}, {});
  SidecarDisplayState state = vm().state();
  state.lastTranscriptCutMedia = media;
  vm().setState(state);
  vm().exportLastTranscriptCutMedia();
  EXPECT_EQ(panel_.requests.back().formats.size(), 3) << "audio gets the format menu";
  EXPECT_EQ(panel_.requests.back().fileName, QStringLiteral("cut-media.wav"));

  // The file name has no extension, so the proposed .mp4 can only come from the media type.
  const QString video = home_.file("cut");
  QFile::copy(take_, video);
  media.audioURL = QUrl::fromLocalFile(video);
  media.artifact.mediaType = QStringLiteral("video/mp4");
  state.lastTranscriptCutMedia = media;
  vm().setState(state);
  choose("cut-media.mp4");
  vm().exportLastTranscriptCutMedia();
  ASSERT_TRUE(finish());
  EXPECT_EQ(panel_.requests.back().fileName, QStringLiteral("cut-media.mp4"));
  // The bytes are really those of the tone file; a plain copy does not look at them, so they
  // arrive unchanged.
  EXPECT_EQ(contents(home_.file("cut-media.mp4")), contents(take_));
  // With neither an extension nor a media type to go by, the fallback is the word media.
  EXPECT_EQ(AppViewModel::exportFileExtension(QUrl::fromLocalFile("/a/cut"), std::nullopt),
            QStringLiteral("media"));

  // The chosen destination is the source itself. The copy is refused at once and the file must
  // still be there afterwards.
  panel_.answer = SavePanelChoice{video, 0};
  vm().exportLastTranscriptCutMedia();
  EXPECT_EQ(errorCode(), QStringLiteral("cut_media_export_failed"));
  EXPECT_TRUE(QFile::exists(video));
}

// Goes through no playing path, a path whose file is missing and a real file. The final list holds
// exactly one path, so the two failing calls never reached the shell.
TEST_F(ViewModelExportTest, RevealNeedsAnExistingPlayingFile) {
  vm().revealCurrentArtifact();
  EXPECT_EQ(errorCode(), QStringLiteral("artifact_path_missing"));
  vm().playbackSession().setCurrentPlaybackPath(home_.file("gone.wav"));
  vm().revealCurrentArtifact();
  EXPECT_EQ(errorCode(), QStringLiteral("artifact_not_found"));
  vm().playbackSession().setCurrentPlaybackPath(take_);
  vm().revealCurrentArtifact();
  EXPECT_EQ(shell_.revealed, QStringList{take_});
}

}  // namespace
}  // namespace ondara::core
