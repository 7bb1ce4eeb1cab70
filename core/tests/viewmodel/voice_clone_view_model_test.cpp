// Voice cloning on the view model against a scripted engine, with recordings made by the
// file-backed capture on a manual clock: recording and its meter, the three sources, the
// duration rule, the save and what it deletes, the shared sample save, the transcript autofill
// and the name suggestion.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "support/event_log.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/voice_view_model_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Adds the steps these tests share. Time passes only when a test advances clock(), so the length
// of a take is the amount advanced and does not depend on how fast the test runs.
class VoiceCloneViewModelTest : public test::VoiceViewModelTest {
 protected:
  const SidecarDisplayState& state() const { return model_->state(); }
  // A missing code reads as an empty string, so a comparison fails with both values printed
  // instead of dereferencing an empty optional. The code outlives a later success, so it alone
  // does not prove that the latest call failed.
  QString errorCode() const { return state().errorCode.value_or(QString()); }
  // A tone of `seconds` written at `path`.
  QString tone(const QString& path, double seconds, int rate = 24000) {
    test::writeToneWav(path, seconds, rate);
    return path;
  }
  // Fills the two fields a save requires. Tests then pass std::nullopt as the transcript, which
  // makes the save take it from this draft.
  void fillDraft(const QString& name = QStringLiteral("Mara"),
                 const QString& text = QStringLiteral("The words of the sample.")) {
    model_->setVoiceCloneName(name);
    model_->setVoiceCloneReferenceText(text);
  }
  // Queues one answer for the next save. The stored name is fixed here, so it says nothing about
  // the name that was sent; that has to be checked on the recorded request.
  void scriptStoredVoice(const QString& id) {
    VoiceAsset stored = test::edited(test::managedVoice(id), [&](test::VoiceFields& f) {
      f.displayName = QStringLiteral("Mara");
    });
    sidecar_->saveVoiceCloneScript.pushValue(stored);
  }
  // Records `seconds` of the microphone file (44.1 kHz) and stops.
  void recordMicrophone(double seconds) {
    // The source file is one second longer than the take, so the input cannot run dry before the
    // stop. For 7.0 the tone lasts 8 s and the clock moves 7000 ms.
    capture_.setMicrophoneFile(tone(home_.file("mic.wav"), seconds + 1, 44100));
    test::runTask(model_->startVoiceCloneRecording());
    // A failed ASSERT returns from this helper only, and it compiles only in a function returning
    // void. The calling test continues after it.
    ASSERT_TRUE(state().isRecordingVoiceClone) << errorCode().toStdString();
    clock().advance(std::chrono::milliseconds(qint64(seconds * 1000)));
    test::runTask(model_->stopVoiceCloneRecording());
  }
};

// Both limits are inclusive: 5.0 and 20.0 pass, while a hundredth of a second outside either one
// gets its own code.
TEST_F(VoiceCloneViewModelTest, DurationRulePassesFiveToTwentySecondsIncluded) {
  struct Case {
    double seconds;
    const char* code;
  } cases[] = {{5.0, nullptr},
               {20.0, nullptr},
               {4.99, "reference_voice_duration_too_short"},
               {20.01, "reference_voice_duration_too_long"}};
  for (const Case& c : cases) {
    // The duration goes into the file name, so each case measures a file of its own, such as
    // d-4.99.wav.
    const QString path = tone(home_.file(QStringLiteral("d-%1.wav").arg(c.seconds)), c.seconds);
    const auto issue =
        test::runTask(model_->referenceVoiceDurationIssue(QUrl::fromLocalFile(path), true));
    SCOPED_TRACE(c.seconds);
    // An empty result means the duration is accepted; a null code in the table stands for that.
    if (!c.code) {
      EXPECT_FALSE(issue);
    } else {
      ASSERT_TRUE(issue);
      EXPECT_EQ(issue->code, QString::fromLatin1(c.code));
      EXPECT_TRUE(issue->suggestion->contains(QStringLiteral("Voice Clone")));
    }
  }
  // A file whose length cannot be read is an issue with a third code. It neither passes nor counts
  // as too short.
  home_.write("notes.wav", "not audio at all");
  const auto unreadable = test::runTask(
      model_->referenceVoiceDurationIssue(QUrl::fromLocalFile(home_.file("notes.wav")), true));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->code, QStringLiteral("reference_voice_duration_unavailable"));
}

// Follows one take from the stop to the state: a file in the managed folder, its duration in the
// microphone field, and its file name as the source note.
TEST_F(VoiceCloneViewModelTest, MicrophoneTakeIsFiledWithItsDurationAndMeter) {
  recordMicrophone(7.0);
  ASSERT_TRUE(state().voiceCloneReferenceAudioURL);
  const QUrl file = *state().voiceCloneReferenceAudioURL;
  EXPECT_TRUE(isManagedVoiceCloneRecording(file, voiceCloneRecordingsFolder()));
  EXPECT_TRUE(QFileInfo(file.toLocalFile()).fileName().startsWith(QStringLiteral("voice-clone-")));
  // Exact equality of doubles works here because the manual clock moved by exactly 7000 ms.
  EXPECT_EQ(state().voiceCloneLastRecordingDuration, 7.0);
  // The duration of a system audio take has its own field, which a microphone take must leave
  // empty.
  EXPECT_FALSE(state().voiceCloneLastSystemAudioDuration);
  EXPECT_FALSE(state().isRecordingVoiceClone);
  EXPECT_EQ(state().voiceCloneSourceAudioNote, QFileInfo(file.toLocalFile()).fileName());
  const auto duration = test::runTask(model_->referenceVoiceDurationIssue(file, true));
  EXPECT_FALSE(duration) << "a 7 s take passes the rule";
}

// The level list is a sliding window: once it holds 75 entries, new ones push out old ones.
TEST_F(VoiceCloneViewModelTest, MeterSamplesTheLiveLevelKeepingSeventyFive) {
  capture_.setMicrophoneFile(tone(home_.file("mic.wav"), 10, 44100));
  test::runTask(model_->startVoiceCloneRecording());
  // The steps add up to 3.3 s, well inside the 10 s tone, so the recording is still live when the
  // levels are read. Small steps matter, since the meter samples as time passes.
  for (int i = 0; i < 100; ++i) clock().advance(33ms);
  const QList<double>& levels = model_->voiceCloneRecordingMeter().levels();
  EXPECT_EQ(levels.size(), 75);
  // The newest level is at the back. It must be a loud one, which shows that the tone reaches the
  // meter and the list is not just filled with silence.
  EXPECT_GT(levels.back(), 0.5);
  test::runTask(model_->stopVoiceCloneRecording());
}

// A stop files any take, however short; the five second minimum is applied only when the take is
// saved.
TEST_F(VoiceCloneViewModelTest, SystemAudioTakeIsFiledUnderItsOwnFieldsAndTooShortToSave) {
  capture_.setSystemAudioFile(tone(home_.file("monitor.wav"), 3.0));
  test::runTask(model_->startVoiceCloneSystemAudioCapture());
  ASSERT_TRUE(state().isRecordingVoiceClone) << errorCode().toStdString();
  clock().advance(3s);
  test::runTask(model_->stopVoiceCloneRecording());
  ASSERT_TRUE(state().voiceCloneSystemAudioURL);
  // Each source fills its own URL, so a system audio take must not show up as a microphone take.
  EXPECT_FALSE(state().voiceCloneReferenceAudioURL);
  EXPECT_EQ(state().voiceCloneLastSystemAudioDuration, 3.0);
  const QUrl file = *state().voiceCloneSystemAudioURL;
  EXPECT_TRUE(isManagedSystemAudioRecording(file, voiceCloneRecordingsFolder()));

  // With name and transcript in place, the duration is the only thing left that can refuse the
  // save.
  fillDraft();
  EXPECT_FALSE(test::runTask(model_->saveVoiceCloneToLibrary(file, std::nullopt, false)));
  EXPECT_EQ(errorCode(), QStringLiteral("reference_voice_duration_too_short"));
  // A refused save leaves the take on disk and never reaches the engine, so the user can still
  // play or replace it.
  EXPECT_TRUE(QFile::exists(file.toLocalFile()));
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("saveVoiceClone")), 0);
}

// System audio contains whatever the machine plays, so the application's own playback has to end
// before the capture or it would land in the sample.
TEST_F(VoiceCloneViewModelTest, SystemAudioCapturePausesOurOwnPlayback) {
  const QString song = tone(home_.file("song.wav"), 10);
  model_->toggleAudioArtifact(song, QStringLiteral("Song"));
  // Checked first, because the expectation after the start would prove nothing if the song had
  // never played.
  ASSERT_TRUE(model_->playbackService().isPlaying());
  capture_.setSystemAudioFile(tone(home_.file("monitor.wav"), 3.0));
  test::runTask(model_->startVoiceCloneSystemAudioCapture());
  EXPECT_FALSE(model_->playbackService().isPlaying());
  test::runTask(model_->stopVoiceCloneRecording());
}

TEST_F(VoiceCloneViewModelTest, AStartDuringAPendingStopIsIgnored) {
  capture_.setMicrophoneFile(tone(home_.file("mic.wav"), 8, 44100));
  // Closing the input now takes 200 ms of the manual clock, which opens a window in which the stop
  // has begun but not finished.
  capture_.setCloseDelay(200ms);
  test::runTask(model_->startVoiceCloneRecording());
  clock().advance(6s);
  // The task starts running at the call and suspends while the input closes. It is kept in a
  // variable and not run to its end, so the test can act inside that window.
  QCoro::Task<void> stop = model_->stopVoiceCloneRecording();
  // The recording flag falls as soon as the stop begins, so the flag alone cannot tell a caller
  // that the service is ready for a new start.
  EXPECT_FALSE(state().isRecordingVoiceClone);
  test::runTask(model_->startVoiceCloneRecording());
  EXPECT_FALSE(state().isRecordingVoiceClone) << "the start ran on a service still stopping";
  // Lets the close delay run out so that the pending stop can finish. Running the task before this
  // advance would wait on a clock that nobody moves.
  clock().advance(200ms);
  test::runTask(std::move(stop));
  ASSERT_TRUE(state().voiceCloneReferenceAudioURL);
  // The ignored start must not have thrown away the take that was being closed, although a start
  // normally drops the previous one.
  EXPECT_TRUE(QFile::exists(state().voiceCloneReferenceAudioURL->toLocalFile()));
  // Once the stop has returned, a start runs (and replaces the take).
  capture_.setCloseDelay(0ms);
  // Without a delay the stop has fully returned, and the same call that was ignored above now
  // records.
  test::runTask(model_->startVoiceCloneRecording());
  EXPECT_TRUE(state().isRecordingVoiceClone);
  test::runTask(model_->stopVoiceCloneRecording());
}

// Hands every start to another capture, first holding it on a nested event loop until
// `whileHeld` (set per start) has run, and counts the streams not yet stopped.
class HeldStartCapture final : public AudioCapture {
 public:
  // Keeps only a reference, so the wrapped capture must outlive this object.
  explicit HeldStartCapture(AudioCapture& inner) : inner_(inner) {}

  // Runs inside start(), before the wrapped capture is opened. It is used up by one start; set it
  // again to hold another.
  std::function<void()> whileHeld;
  // Goes up when a stream is opened and down when it ends. Streams hold a reference to this
  // counter, so they must not outlive the capture.
  int running = 0;

  bool hasInput(AudioCaptureSource source) const override { return inner_.hasInput(source); }
  std::unique_ptr<AudioCaptureStream> start(AudioCaptureSource source,
                                            std::optional<AudioCaptureFormat> requested,
                                            BufferHandler onBuffer) override {
    // The callback is taken out before it runs. A start made from within it, or the next one after
    // it, therefore finds nothing to run and goes straight through.
    if (std::function<void()> held = std::exchange(whileHeld, nullptr)) {
      QEventLoop loop;
      // A zero timer fires only once the loop is running, so quit() cannot come before exec() and
      // be lost.
      QTimer::singleShot(0, &loop, [&] {
        held();
        loop.quit();
      });
      // Blocks start() while events are still handled, so the model can receive a stop in the
      // middle of its own start.
      loop.exec();
    }
    // The wrapped start is evaluated before the Stream is built. If it throws, no stream was
    // counted and running stays as it was.
    return std::make_unique<Stream>(inner_.start(source, requested, std::move(onBuffer)), running);
  }

 private:
  class Stream final : public AudioCaptureStream {
   public:
    Stream(std::unique_ptr<AudioCaptureStream> inner, int& running)
        : inner_(std::move(inner)), running_(running) {
      ++running_;
    }
    // A stream dropped without a stop counts as ended too, so running shows streams that are
    // really still held.
    ~Stream() override { ended(); }
    void stop() override {
      inner_->stop();
      ended();
    }
    // The count falls only after the wrapped stop has completed, so a stream that is still closing
    // is still counted as running.
    QCoro::Task<void> stopAsync() override {
      auto stop = inner_->stopAsync();
      co_await stop;
      ended();
    }

   private:
    // A stream can end through stop(), stopAsync() and its destructor, often two of them in a row.
    // Only the first one counts: after a stop takes running from 1 to 0, the destructor leaves it
    // at 0.
    void ended() {
      if (!std::exchange(ended_, true)) --running_;
    }
    std::unique_ptr<AudioCaptureStream> inner_;
    int& running_;
    bool ended_ = false;
  };

  AudioCapture& inner_;
};

// A stop that arrives while the input is still opening finds no stream to close. The start itself
// has to notice it afterwards and undo what it opened: stream, file, flag and meter.
TEST_F(VoiceCloneViewModelTest, AStartWhoseScreenWentWhileItOpenedEndsOnceOpen) {
  HeldStartCapture held(capture_);
  // The old model is destroyed before its replacement is built, so two models never work on the
  // same engine and preferences at once.
  model_.reset();
  AppViewModelEnvironment environment = playback_.environment(defaults_);
  environment.audioCapture = &held;
  model_ = std::make_unique<AppViewModel>(
      sidecar_, AppSelectionPreferences(defaults_, [] { return QStringList{"en-US"}; }),
      environment);
  capture_.setMicrophoneFile(tone(home_.file("mic.wav"), 8, 44100));
  capture_.setSystemAudioFile(tone(home_.file("monitor.wav"), 8));
  // Only the folder is wanted; the file name passed in is a placeholder.
  const QString folder = QFileInfo(recordingsFile(QStringLiteral("x"))).absolutePath();
  auto recordings = [&] { return QDir(folder).entryList(QDir::Files); };
  struct Case {
    const char* source;
    // A function and not a ready task, because each case starts twice and every call has to make a
    // new task.
    std::function<QCoro::Task<void>()> start;
  } cases[] = {
      {"system audio", [&] { return model_->startVoiceCloneSystemAudioCapture(); }},
      {"microphone", [&] { return model_->startVoiceCloneRecording(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Taken per case, since the second case begins with the system audio take of the first already
    // in the folder.
    const QStringList before = recordings();
    // The screen goes (its stop) while the input is still opening.
    held.whileHeld = [&] { test::runTask(model_->stopVoiceCloneRecording()); };
    test::runTask(c.start());
    EXPECT_EQ(held.running, 0) << "the capture outlived its screen";
    EXPECT_FALSE(model_->voiceCloneRecordingService().isRecording());
    EXPECT_FALSE(state().isRecordingVoiceClone);
    EXPECT_EQ(recordings(), before) << "the ended start left its file";
    // Gives a meter left running a full second in which to add levels; an empty list then shows
    // that it was ended too.
    clock().advance(1s);
    EXPECT_TRUE(model_->voiceCloneRecordingMeter().levels().isEmpty()) << "its meter ran";

    // The hold was used up by the first start, so this one opens without interruption.
    test::runTask(c.start());
    EXPECT_TRUE(state().isRecordingVoiceClone) << "a later start runs as usual";
    EXPECT_EQ(held.running, 1);
    clock().advance(6s);
    test::runTask(model_->stopVoiceCloneRecording());
    EXPECT_EQ(held.running, 0);
  }
  // Both takes are present at the end: the later microphone recording did not clear the system
  // audio take.
  EXPECT_TRUE(state().voiceCloneSystemAudioURL);
  EXPECT_TRUE(state().voiceCloneReferenceAudioURL);
}

// The old take is dropped before the input is tried. A start that fails therefore leaves no take
// at all: file, URL and duration are gone.
TEST_F(VoiceCloneViewModelTest, RefusedMicrophoneDropsThePreviousTakeFirst) {
  recordMicrophone(6.0);
  const QString previous = state().voiceCloneReferenceAudioURL->toLocalFile();
  // An empty path makes the file-backed capture act as a microphone without permission, unlike a
  // path to a bad file, which gives the start failure code.
  capture_.setMicrophoneFile(QString());
  test::runTask(model_->startVoiceCloneRecording());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_recording_permission_denied"));
  EXPECT_EQ(*state().suggestion,
            QStringLiteral("Enable microphone permission for Ondara in the system settings, or "
                           "upload an existing audio sample."));
  EXPECT_FALSE(QFile::exists(previous));
  EXPECT_FALSE(state().voiceCloneReferenceAudioURL);
  EXPECT_FALSE(state().voiceCloneLastRecordingDuration);
}

// Covers two ways for an input to fail, a file that is not audio and a file that does not exist.
// Each source reports a code of its own.
TEST_F(VoiceCloneViewModelTest, AnInputThatCannotBeReadFailsTheStartWithTheFallback) {
  home_.write("broken.wav", "nope");
  capture_.setMicrophoneFile(home_.file("broken.wav"));
  test::runTask(model_->startVoiceCloneRecording());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_recording_start_failed"));
  EXPECT_FALSE(state().isRecordingVoiceClone);
  capture_.setSystemAudioFile(home_.file("missing.wav"));
  test::runTask(model_->startVoiceCloneSystemAudioCapture());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_system_audio_capture_start_failed"));
  EXPECT_EQ(*state().suggestion,
            QStringLiteral("Allow system audio capture for Ondara in the system settings, then "
                           "try again."));
}

TEST_F(VoiceCloneViewModelTest, ACancelledChooserKeepsTheRecordingAChosenFileReplacesIt) {
  recordMicrophone(6.0);
  const QString take = state().voiceCloneReferenceAudioURL->toLocalFile();
  // An empty answer stands for a chooser that was closed without a choice.
  openPanel_.answer.reset();
  test::runTask(model_->chooseVoiceCloneReferenceAudio());
  EXPECT_TRUE(QFile::exists(take));
  EXPECT_EQ(state().voiceCloneReferenceAudioURL, QUrl::fromLocalFile(take));
  EXPECT_EQ(state().voiceCloneLastRecordingDuration, 6.0);
  ASSERT_TRUE(openPanel_.lastRequest);
  // The chooser is asked for audio only.
  EXPECT_FALSE(openPanel_.lastRequest->allowsVideo);

  const QString upload = tone(home_.file("sample.wav"), 6);
  openPanel_.answer = upload;
  test::runTask(model_->chooseVoiceCloneReferenceAudio());
  // Choosing an upload replaces the take completely: its file is deleted and the recording fields
  // are cleared.
  EXPECT_FALSE(QFile::exists(take));
  EXPECT_FALSE(state().voiceCloneReferenceAudioURL);
  EXPECT_FALSE(state().voiceCloneLastRecordingDuration);
  EXPECT_EQ(state().voiceCloneUploadedAudioURL, QUrl::fromLocalFile(upload));
  model_->deleteVoiceCloneUploadedAudio();
  EXPECT_FALSE(state().voiceCloneUploadedAudioURL);
  EXPECT_TRUE(QFile::exists(upload)) << "the user's file is never deleted";
}

// Whether a file may be deleted depends on the full path of the recordings folder. A matching
// folder name and file name elsewhere are not enough.
TEST_F(VoiceCloneViewModelTest, OnlyTheApplicationsOwnRecordingsAreDeleted) {
  // A folder of the same name elsewhere, with a file of the recording form.
  const QString foreign = home_.file("Desktop/voice-clone-recordings/voice-clone-mine.wav");
  home_.write("Desktop/voice-clone-recordings/voice-clone-mine.wav", "x");
  model_->setVoiceCloneReferenceAudioURL(QUrl::fromLocalFile(foreign));
  model_->deleteVoiceCloneRecordedAudio();
  EXPECT_TRUE(QFile::exists(foreign));
  // The field is cleared even though the file stays, so the screen lets go of a file that it does
  // not own.
  EXPECT_FALSE(state().voiceCloneReferenceAudioURL);

  const QString own = recordingsFile(QStringLiteral("voice-clone-system-audio-1.wav"));
  tone(own, 6);
  model_->setVoiceCloneSystemAudioURL(QUrl::fromLocalFile(own));
  model_->deleteVoiceCloneSystemAudio();
  EXPECT_FALSE(QFile::exists(own));
}

TEST_F(VoiceCloneViewModelTest, SaveChecksTheTranscriptBeforeTheNameAndRefusesWhileRecording) {
  const QUrl upload = QUrl::fromLocalFile(tone(home_.file("sample.wav"), 6));
  // Transcript and name are both missing here, so the code that comes back shows which check runs
  // first. Two spaces count as no transcript.
  test::runTask(model_->saveVoiceCloneToLibrary(upload, QStringLiteral("  "), false));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_reference_text_required"));
  // The transcript now comes from the argument, which leaves the empty name in the draft as the
  // next thing to fail.
  test::runTask(model_->saveVoiceCloneToLibrary(upload, QStringLiteral("words"), false));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_name_required"));

  capture_.setMicrophoneFile(tone(home_.file("mic.wav"), 8, 44100));
  test::runTask(model_->startVoiceCloneRecording());
  fillDraft();
  // Draft and upload are both acceptable, the upload being 6 s long, so only the running recording
  // can refuse this save.
  EXPECT_FALSE(test::runTask(model_->saveVoiceCloneToLibrary(upload, std::nullopt, false)));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_recording_active"));
  test::runTask(model_->stopVoiceCloneRecording());
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("saveVoiceClone")), 0);
}

TEST_F(VoiceCloneViewModelTest, SavingAnUploadSendsItsNoteAndKeepsTheFile) {
  // The engine will answer with cloned:b, the second entry. The list must go from a, b to b, a:
  // the entry with the same id is replaced and moved to the front, not added as a third.
  model_->applyVoiceAssets({test::managedVoice(QStringLiteral("cloned:a")),
                            test::managedVoice(QStringLiteral("cloned:b"))});
  // A user's file named like a take, in another folder of the recordings' name: an upload.
  const QString folder = home_.file("Desktop/voice-clone-recordings");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString upload = tone(folder + "/voice-clone-sample.wav", 6);
  fillDraft(QStringLiteral(" Mara "), QStringLiteral(" The words. "));
  // With Automatic the language is derived from the transcript, so the request carries English
  // while the draft keeps the word Automatic.
  model_->setVoiceCloneLanguage(QStringLiteral("Automatic"));
  model_->setVoiceCloneGender(QStringLiteral("  "));
  model_->setVoiceCloneStyleTags(QStringLiteral("warm, bright"));
  // This note is not sent. For a file that is not one of the application's own takes, the note is
  // built from the file name.
  model_->setVoiceCloneSourceAudioNote(QStringLiteral("my own note"));
  scriptStoredVoice(QStringLiteral("cloned:b"));

  ASSERT_TRUE(test::runTask(
      model_->saveVoiceCloneToLibrary(QUrl::fromLocalFile(upload), std::nullopt, false)));
  ASSERT_EQ(sidecar_->voiceCloneSaves.size(), 1);
  const VoiceCloneSaveRequest& request = sidecar_->voiceCloneSaves[0];
  EXPECT_EQ(request.displayName, QStringLiteral("Mara"));
  EXPECT_EQ(request.referenceText, QStringLiteral("The words."));
  EXPECT_EQ(request.referenceAudioPath, upload);
  EXPECT_EQ(request.sourceAudioNote, QStringLiteral("Imported from voice-clone-sample.wav."));
  EXPECT_EQ(request.summary, QStringLiteral("Cloned from Imported from voice-clone-sample.wav.."));
  // A gender of blanks is sent as no gender at all.
  EXPECT_FALSE(request.gender);
  // The text is split at the comma, and each tag is trimmed and capitalised.
  EXPECT_EQ(request.styleTags, (QList<QString>{QStringLiteral("Warm"), QStringLiteral("Bright")}));
  EXPECT_EQ(request.originModelID, QStringLiteral("qwen3-tts"));
  EXPECT_EQ(request.originKind, QStringLiteral("voice_clone"));
  EXPECT_EQ(request.languages, QList<QString>{QStringLiteral("English")});
  // The user's file survives the save although its name and folder name look like a take's.
  EXPECT_TRUE(QFile::exists(upload));
  ASSERT_EQ(state().voiceAssets.size(), 2);
  EXPECT_EQ(state().voiceAssets[0].id(), QStringLiteral("cloned:b"));
  EXPECT_EQ(state().voiceAssets[0].displayName(), QStringLiteral("Mara"));
  EXPECT_EQ(state().voiceAssets[1].id(), QStringLiteral("cloned:a"));
  // The draft is reset for the next voice; language and gender stay.
  EXPECT_TRUE(state().voiceCloneName.isEmpty());
  EXPECT_TRUE(state().voiceCloneReferenceText.isEmpty());
  EXPECT_TRUE(state().voiceCloneSourceAudioNote.isEmpty());
  EXPECT_TRUE(state().voiceCloneStyleTags.isEmpty());
  EXPECT_EQ(state().voiceCloneLanguage, QStringLiteral("Automatic"));
  EXPECT_EQ(state().voiceCloneGender, QStringLiteral("  "));
  EXPECT_FALSE(state().isSavingVoiceClone);
}

// A take is deleted only after a successful save, and only if the caller did not ask to keep it.
TEST_F(VoiceCloneViewModelTest, ASavedTakeIsDeletedUnlessKeptAFailedSaveDeletesNothing) {
  recordMicrophone(6.0);
  const QUrl take = *state().voiceCloneReferenceAudioURL;
  // Mixed text, to show further down that Chinese characters decide the language even with a Latin
  // word beside them.
  fillDraft(QStringLiteral("Mara"), QStringLiteral("中文的样本 words"));
  sidecar_->saveVoiceCloneScript.pushFailure(SidecarUserError(
      QStringLiteral("voice_clone_save_failed"), QStringLiteral("Could not save the cloned voice."),
      std::nullopt, std::nullopt));
  EXPECT_FALSE(test::runTask(model_->saveVoiceCloneToLibrary(take, std::nullopt, false)));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_save_failed"));
  // Take and draft survive the failure, so the same save can be tried again, as the next step
  // does.
  EXPECT_TRUE(QFile::exists(take.toLocalFile()));
  EXPECT_EQ(state().voiceCloneName, QStringLiteral("Mara"));

  // An empty language is handled like Automatic and derived from the transcript.
  model_->setVoiceCloneLanguage(QString());
  scriptStoredVoice(QStringLiteral("cloned:new"));
  EXPECT_TRUE(test::runTask(model_->saveVoiceCloneToLibrary(take, std::nullopt, false)));
  const VoiceCloneSaveRequest& request = sidecar_->voiceCloneSaves.back();
  // A file from the recordings folder gets this fixed note in place of one built from its file
  // name.
  EXPECT_EQ(request.sourceAudioNote, QStringLiteral("Recorded in Ondara Voice Clone."));
  EXPECT_EQ(request.languages, QList<QString>{QStringLiteral("Chinese")});
  EXPECT_FALSE(QFile::exists(take.toLocalFile()));
  // Success clears the message but not the code, so the message is what tells whether an error is
  // showing.
  EXPECT_FALSE(state().errorMessage);
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_save_failed")) << "the code stays";

  recordMicrophone(6.0);
  const QUrl kept = *state().voiceCloneReferenceAudioURL;
  fillDraft();
  scriptStoredVoice(QStringLiteral("cloned:kept"));
  // The last argument asks to keep the take, so its file outlives a successful save.
  EXPECT_TRUE(test::runTask(model_->saveVoiceCloneToLibrary(kept, std::nullopt, true)));
  EXPECT_TRUE(QFile::exists(kept.toLocalFile()));
}

TEST_F(VoiceCloneViewModelTest, PlayingTheUploadWithoutANameTitlesItWithItsTranscript) {
  const QUrl upload = QUrl::fromLocalFile(tone(home_.file("sample.wav"), 6));
  model_->setVoiceCloneUploadedAudioURL(upload);
  // The transcript has 40 characters and the expected title 36, so the title is cut.
  model_->setVoiceCloneUploadedReferenceText(QString(40, QLatin1Char('u')));
  // Set after the uploaded text, so it becomes the current transcript. The title must still come
  // from the text that belongs to the file being played.
  model_->setVoiceCloneRecordedReferenceText(QStringLiteral("recorded words"));
  model_->playVoiceCloneReferenceAudio(upload);
  EXPECT_EQ(model_->playbackSession().playerTitle(), QString(36, QLatin1Char('u')));
  EXPECT_EQ(model_->playbackSession().currentPlaybackSource(), PlaybackSource::voiceCloneReference);
  EXPECT_TRUE(model_->playbackService().isPlaying());
  EXPECT_EQ(state().voiceCloneReferenceText, QStringLiteral("recorded words"));
  model_->stopVoiceCloneReferenceAudio();
  EXPECT_FALSE(model_->playbackService().isPlaying());
}

// Without a preference the file decides which transcript is filled: its URL is compared with those
// the model holds for each source.
TEST_F(VoiceCloneViewModelTest, AutofillFillsTheMatchingTranscriptThroughTheChosenModel) {
  TranscriptionModelOption asr =
      test::transcriptionModel(QStringLiteral("qwen3-asr"), ModelStatus::available);
  // The model's one variant is available, so its id goes out as the model ref of the request.
  asr.variants = {test::variant(QStringLiteral("asr-small"), ModelStatus::available)};
  model_->applyTranscriptionModels({asr});
  const QUrl upload = QUrl::fromLocalFile(tone(home_.file("sample.wav"), 6));
  const QUrl system =
      QUrl::fromLocalFile(recordingsFile(QStringLiteral("voice-clone-system-audio-x.wav")));
  model_->setVoiceCloneUploadedAudioURL(upload);
  model_->setVoiceCloneSystemAudioURL(system);

  TranscriptResult spoken;
  spoken.text = QStringLiteral("  heard words \n");
  sidecar_->transcribeAudioScript.pushValue(spoken);
  // The URL is that of the system audio, so the system audio transcript is filled, even though an
  // upload is set as well.
  test::runTask(model_->autofillVoiceCloneReferenceTextFromAudio(system, std::nullopt));
  // The heard text is trimmed at both ends before it is stored, and it becomes the current
  // transcript too.
  EXPECT_EQ(state().voiceCloneSystemAudioReferenceText, QStringLiteral("heard words"));
  EXPECT_EQ(state().voiceCloneReferenceText, QStringLiteral("heard words"));
  ASSERT_EQ(sidecar_->transcribeAudioRequests.size(), 1);
  const TranscriptionRequest& request = sidecar_->transcribeAudioRequests[0];
  EXPECT_EQ(request.modelID, QStringLiteral("qwen3-asr"));
  EXPECT_EQ(request.modelRef, QStringLiteral("asr-small"));
  EXPECT_EQ(request.language, QStringLiteral("English"));
  // The transcription is only a helper for this form: it asks for no artifacts and stays out of
  // the history.
  EXPECT_FALSE(request.includeArtifacts);
  EXPECT_TRUE(request.skipHistory);

  // Preferring the uploaded script fills it even for another file; blank text empties it.
  TranscriptResult blank;
  blank.text = QStringLiteral("   ");
  // Old text is put in first, so that an empty field afterwards shows it was overwritten and not
  // simply never filled.
  model_->setVoiceCloneUploadedReferenceText(QStringLiteral("old"));
  sidecar_->transcribeAudioScript.pushValue(blank);
  test::runTask(model_->autofillVoiceCloneReferenceTextFromAudio(system, true));
  EXPECT_TRUE(state().voiceCloneUploadedReferenceText.isEmpty());
  EXPECT_TRUE(state().voiceCloneReferenceText.isEmpty());

  // A plain exception, not a SidecarUserError, so the model has to supply a code of its own.
  sidecar_->transcribeAudioScript.pushFailure(std::runtime_error("decoder"));
  model_->setVoiceCloneRecordedReferenceText(QStringLiteral("kept"));
  test::runTask(model_->autofillVoiceCloneReferenceTextFromAudio(
      QUrl::fromLocalFile(home_.file("other.wav")), false));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_transcription_failed"));
  // A failure leaves the existing transcript alone, unlike a blank result, which empties it.
  EXPECT_EQ(state().voiceCloneRecordedReferenceText, QStringLiteral("kept"));
  // The busy flag has to fall on the failing path as well, or the form would stay marked as
  // filling.
  EXPECT_FALSE(state().isAutoFillingVoiceCloneTranscript);

  // With no models there is nothing to choose from, so the call ends with its own code before any
  // transcription.
  model_->applyTranscriptionModels({});
  test::runTask(model_->autofillVoiceCloneReferenceTextFromAudio(upload, std::nullopt));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_clone_transcription_model_unavailable"));
}

TEST_F(VoiceCloneViewModelTest, NameSuggestionExcludesTheCurrentNameAndFallsBack) {
  // Created before the call, so that it is there to catch the event logged during it.
  test::EventLog events;
  model_->setVoiceCloneSourceAudioNote(QString());
  // The engine answers, but "1" is not accepted as a name. The fallback name sent along in the
  // request is used instead.
  sidecar_->suggestVoiceNameScript.pushValue(
      {QStringLiteral("1"), QStringLiteral("llm"), QList<QString>{}});
  test::runTask(model_->randomizeVoiceCloneName());
  ASSERT_EQ(sidecar_->voiceNameRequests.size(), 1);
  const VoiceNameSuggestionRequest& request = sidecar_->voiceNameRequests[0];
  // The current name is passed on even when it is empty, so the list holds one empty string and is
  // not itself empty.
  EXPECT_EQ(request.excludedNames, QList<QString>{QString()});
  // With the note emptied there is no descriptive text, so the instructions begin directly with
  // the line break before the seed.
  EXPECT_TRUE(request.instructions.startsWith(QStringLiteral("\nRandomization seed: ")));
  EXPECT_EQ(state().voiceCloneName, request.fallbackName);
  const auto logged = events.named(QStringLiteral("voice_name.suggestion.completed"));
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].value(QStringLiteral("workflow")), QStringLiteral("voice_clone"));
  // The source names what really supplied the name, so a rejected answer is logged as a fallback
  // although the engine did reply.
  EXPECT_EQ(logged[0].value(QStringLiteral("source")), QStringLiteral("fallback_empty_llm"));
}

// Repairs one missing piece at a time, so each call gets one check further: a speech result, then
// its text, then the audio path, then the save.
TEST_F(VoiceCloneViewModelTest, SavingTheLastSpeechChecksItThenUsesItsContext) {
  test::runTask(model_->saveCurrentSpeechAsVoice({}, {}, {}, {}, {}));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_sample_missing"));

  // The result has an audio URL but its artifact has no path. The audio check looks at the
  // artifact, so this one still fails it later.
  SpeechResult speech(QUrl::fromLocalFile(home_.file("elsewhere.wav")), {},
                      QStringLiteral("kokoro"), {}, {}, {},
                      ArtifactSnapshot{{}, QString(), {}, {}, {}, {}, {}}, {});
  // Works on a copy of the state that is put back whole, so each setState below also carries the
  // changes made before it.
  SidecarDisplayState next = state();
  next.lastSpeechGeneration = speech;
  next.inputText = QStringLiteral("  ");
  model_->setState(next);
  test::runTask(model_->saveCurrentSpeechAsVoice({}, {}, {}, {}, {}));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_sample_text_required"));

  next.inputText = QStringLiteral("Spoken text.");
  model_->setState(next);
  test::runTask(model_->saveCurrentSpeechAsVoice({}, {}, {}, {}, {}));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_sample_audio_missing"));

  // The path alone satisfies the check; no file is written there in this test.
  next.lastSpeechGeneration->artifact.path = home_.file("speech.wav");
  // From here on the stored context supplies the text. Its processed text is used, ahead of the
  // typed one and of the input text set above.
  next.lastSpeechGenerationContext = SpeechGenerationContext{QStringLiteral("typed"),
                                                             QStringLiteral(" processed "),
                                                             QStringLiteral("kokoro"),
                                                             QStringLiteral("af_heart_voice"),
                                                             std::nullopt,
                                                             std::nullopt,
                                                             std::nullopt};
  model_->setState(next);
  scriptStoredVoice(QStringLiteral("cloned:speech"));
  test::runTask(model_->saveCurrentSpeechAsVoice(QString(), QStringLiteral("french"),
                                                 QStringLiteral(" "), QStringLiteral("calm"),
                                                 QStringLiteral(" note ")));
  ASSERT_EQ(sidecar_->voiceCloneSaves.size(), 1);
  const VoiceCloneSaveRequest& request = sidecar_->voiceCloneSaves[0];
  // No name was given, so it is made from the voice id in the context, with underscores turned
  // into spaces.
  EXPECT_EQ(request.displayName, QStringLiteral("af heart voice"));
  EXPECT_EQ(request.referenceText, QStringLiteral(" processed ")) << "used untrimmed";
  EXPECT_EQ(request.referenceAudioPath, home_.file("speech.wav"));
  EXPECT_EQ(request.summary, QStringLiteral("Saved from Speech using kokoro."));
  // The gender was a single space, which counts as none.
  EXPECT_FALSE(request.gender);
  EXPECT_EQ(request.sourceAudioNote, QStringLiteral("note"));
  EXPECT_EQ(request.originKind, QStringLiteral("saved_from_speech"));
  // A language that was named is sent exactly as given, lower case included; only automatic
  // choices are derived.
  EXPECT_EQ(request.languages, QList<QString>{QStringLiteral("french")});
}

TEST_F(VoiceCloneViewModelTest, ImportingNeedsATranscriptAndNamesTheVoiceAfterTheFile) {
  const QUrl file = QUrl::fromLocalFile(home_.file("my_old_take.wav"));
  // The transcript holds only white space, so the import ends before the engine is called.
  test::runTask(
      model_->importVoiceSampleToLibrary({}, QStringLiteral(" \n "), file, {}, {}, {}, {}));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_import_reference_text_required"));
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("saveVoiceClone")), 0);

  scriptStoredVoice(QStringLiteral("cloned:import"));
  test::runTask(model_->importVoiceSampleToLibrary({}, QStringLiteral("hello there friend"), file,
                                                   QStringLiteral("Automatic"), {}, {}, {}));
  ASSERT_EQ(sidecar_->voiceCloneSaves.size(), 1);
  // The name comes from the file name without its ending, underscores becoming spaces; the words
  // keep their case.
  EXPECT_EQ(sidecar_->voiceCloneSaves[0].displayName, QStringLiteral("my old take"));
  EXPECT_EQ(sidecar_->voiceCloneSaves[0].originModelID, QStringLiteral("external-voice-sample"));
  EXPECT_EQ(sidecar_->voiceCloneSaves[0].summary,
            QStringLiteral("Imported from external sample audio."));
}

TEST(VoiceCloneRulesTest, DerivedTextsAndDefaultNames) {
  const QString note(130, QLatin1Char('n'));
  // A long note is cut to 117 characters plus three dots, 120 in all, and then no full stop
  // follows.
  EXPECT_EQ(voiceCloneSummary(note), QStringLiteral("Cloned from ") +
                                         QString(117, QLatin1Char('n')) + QStringLiteral("..."));
  EXPECT_EQ(voiceCloneSummary(QStringLiteral(" short ")), QStringLiteral("Cloned from short."));
  // The file has only an ending and no base name, so the name falls back to the transcript: its
  // first two words, each with a capital first letter and the rest in lower case.
  EXPECT_EQ(
      defaultImportedVoiceName(QUrl::fromLocalFile("/x/.wav"), QStringLiteral("hELLO wORLD again")),
      QStringLiteral("Hello World"));
  // With neither a file name nor words to use, a fixed name remains.
  EXPECT_EQ(defaultImportedVoiceName(QUrl::fromLocalFile("/x/.wav"), QStringLiteral("  ")),
            QStringLiteral("Imported Voice"));
  // A usable file name is enough by itself, so an empty transcript does no harm here.
  EXPECT_EQ(defaultImportedVoiceName(QUrl::fromLocalFile("/x/Big_Take.mp3"), QString()),
            QStringLiteral("Big Take"));
}

TEST(VoiceCloneRulesTest, TranscriptionModelChoicePrefersTheSelectedAvailableVariant) {
  using test::transcriptionModel;
  using test::variant;
  TranscriptionModelOption selected = transcriptionModel("qwen3-asr", ModelStatus::available);
  // The active variant is the one that is not downloaded, so following it blindly would choose
  // something that cannot run.
  selected.activeVariant = QStringLiteral("big");
  selected.variants = {variant("big", ModelStatus::notDownloaded),
                       variant("small", ModelStatus::available)};
  TranscriptionModelOption whisper = transcriptionModel("whisper", ModelStatus::available);
  // Whisper could run as well and is listed first below, so the order of the list must not beat
  // the selected model.
  whisper.variants = {variant("w1", ModelStatus::available)};
  // The selected variant wins over an active variant that is not downloaded.
  auto choice = transcriptionModelChoice({whisper, selected}, "qwen3-asr", QStringLiteral("small"));
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->first.id, QStringLiteral("qwen3-asr"));
  EXPECT_EQ(choice->second, QStringLiteral("small"));
  // All variants unavailable: skipped even when selected.
  selected.variants = {variant("big", ModelStatus::notDownloaded)};
  // The model still says it is available itself; its variants alone rule it out, and the choice
  // moves on to the next model that can run.
  choice = transcriptionModelChoice({selected, whisper}, "qwen3-asr", std::nullopt);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->first.id, QStringLiteral("whisper"));
  EXPECT_EQ(choice->second, QStringLiteral("w1"));
  // No variants: its active variant, else its model ref.
  TranscriptionModelOption plain = transcriptionModel("plain", ModelStatus::available);
  plain.modelRef = QStringLiteral("ref");
  // The selected id is not in the list at all, so an available model is taken instead.
  choice = transcriptionModelChoice({plain}, "qwen3-asr", std::nullopt);
  ASSERT_TRUE(choice);
  // With neither variants nor an active variant, the model ref is what gets sent.
  EXPECT_EQ(choice->second, QStringLiteral("ref"));
  // Being selected does not help a model that is not installed; with no other candidate the result
  // is empty.
  EXPECT_FALSE(transcriptionModelChoice({transcriptionModel("gone", ModelStatus::notInstalled)},
                                        "gone", std::nullopt));
}

}  // namespace
}  // namespace ondara::core
