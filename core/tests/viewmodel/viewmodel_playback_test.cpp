// The view model's playback operations on the null output and a manual clock: transport, files,
// the queue, tempo renders, speech segments, segment previews and streamed previews.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Base fixture for the tempo and segment fixtures as well. Members are built in declaration order
// and destroyed in reverse, and several depend on that: defaults_ opens a file inside home_,
// clock_ and output_ refer into playback_, and model_ works with all of them, so it comes after
// them.
class ViewModelPlaybackTest : public ::testing::Test {
 protected:
  // The sidecar, the clock and the settings go in before the model is built, so the fake sidecar
  // and the playback run on the same manual time. The observer is set last, so events logged while
  // the model is being built are not recorded.
  ViewModelPlaybackTest() : defaults_(home_.file("config/settings.json")) {
    sidecar_ = std::make_shared<test::FakeSidecar>(clock_);
    model_ = std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_),
                                            playback_.environment(defaults_));
    // The observer is one static slot for the process, and the lambda holds a raw pointer to this
    // fixture. It must therefore be replaced before the fixture goes away.
    RuntimeDiagnosticsLogger::setObserver(
        [this](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
          events_.push_back({event, metadata});
        });
  }
  // Runs before the members are destroyed. events_ is destroyed ahead of model_, so an event
  // logged while the model shuts down would otherwise be appended to a dead vector.
  ~ViewModelPlaybackTest() override { RuntimeDiagnosticsLogger::setObserver({}); }

  // Writes a tone file inside the test's home and returns its path. At 8000 frames a second the
  // lengths used here are whole numbers of frames, 3.5 s being 28000, so durations can be compared
  // exactly. Calling it twice with one name replaces the file.
  QString wav(const QString& name, double seconds) {
    const QString path = home_.file(name);
    test::writeToneWav(path, seconds, 8000);
    return path;
  }

  // Moves simulated playback on by the span without sleeping, which is how the tests reach the end
  // of a file or a segment boundary.
  void play(std::chrono::milliseconds span) { playback_.play(span); }

  // Searches in logging order and returns a copy of the first match, so a later event of the same
  // name is not seen. Gives nullopt if the event was never logged; callers that expect it must
  // check before reading.
  std::optional<RuntimeDiagnosticsLogger::Metadata> event(const QString& name) const {
    for (const auto& [event, metadata] : events_) {
      if (event == name) return metadata;
    }
    return std::nullopt;
  }

  AppViewModel& vm() { return *model_; }
  PlaybackSessionModel& session() { return model_->playbackSession(); }

  test::CoreHome home_;
  test::NullPlayback playback_;
  // References into playback_, so they must stay declared after it.
  ManualClock& clock_ = playback_.clock;
  NullAudioOutput& output_ = playback_.output;
  UserDefaults defaults_;
  // Shared rather than owned by the model, because one test builds a second view model on the same
  // sidecar.
  std::shared_ptr<test::FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::pair<QString, RuntimeDiagnosticsLogger::Metadata>> events_;
};

// -- Transport and files --

TEST_F(ViewModelPlaybackTest, TogglePausesResumesAndReloads) {
  const QString take = wav("take.wav", 3.0);
  vm().toggleAudioArtifact(take, "Take");
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(take));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Take"));
  EXPECT_TRUE(vm().isPlayingAudioArtifact(take));
  play(500ms);

  vm().toggleAudioArtifact(take, "Take");
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  const double paused = vm().playbackService().currentPlaybackTime();
  // The bound is loose, 0.3 for 500 ms played, because the exact position is not the point: it
  // only has to be clearly past zero, so that resuming and reloading can be told apart below.
  ASSERT_GT(paused, 0.3);
  vm().toggleAudioArtifact(take, "Take");
  // Resuming keeps the position; a reload would have put it back to zero.
  EXPECT_DOUBLE_EQ(vm().playbackService().currentPlaybackTime(), paused);
  // The waveform is not there as soon as the file is loaded; it arrives while events are
  // processed, hence the wait.
  ASSERT_TRUE(
      test::spinUntil([this] { return session().playbackWaveformSamples().size() == 144; }));

  // Only the session's state is changed here; the service still holds the paused file. The toggle
  // goes by the session, so it loads the file anew instead of resuming it.
  session().setPlaybackState(PlaybackState::idle());
  vm().toggleAudioArtifact(take, "Take");
  EXPECT_EQ(vm().playbackService().currentPlaybackTime(), 0) << "idle reloads from the start";
}

TEST_F(ViewModelPlaybackTest, AnUnopenableFileFailsWithoutWaveform) {
  vm().toggleAudioArtifact(home_.file("gone.wav"), "Gone");
  EXPECT_EQ(session().playbackState(), PlaybackState::failed("No generated WAV is ready to play."))
      << "the load failed, so play found nothing loaded";
  // Preparing without playing shows the load's own failure. In the toggle above, the play that
  // followed replaced that message with its own.
  vm().preparePlayer(QUrl::fromLocalFile(home_.file("gone.wav")), std::nullopt, std::nullopt, true);
  EXPECT_EQ(session().playbackState(),
            PlaybackState::failed("Generated WAV could not be loaded for playback."));
  // After a failed load the duration is zero, yet the path still names the file that was asked
  // for.
  EXPECT_EQ(session().currentPlaybackDuration(), 0);
  EXPECT_EQ(session().currentPlaybackPath(), home_.file("gone.wav"));
  EXPECT_TRUE(session().playbackWaveformSamples().isEmpty());
}

TEST_F(ViewModelPlaybackTest, PreparePlayerPrefersTheArtifactsDurationAndPath) {
  const QString take = wav("take.wav", 2.0);
  ArtifactSnapshot artifact;
  // Differs on purpose from the file's real 2.0 s, so the expectation below shows which of the two
  // won. The artifact's path is left empty to bring in the URL's path.
  artifact.durationSeconds = 12.5;
  vm().preparePlayer(QUrl::fromLocalFile(take), QUrl::fromLocalFile(take), artifact, false);
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  EXPECT_DOUBLE_EQ(session().currentPlaybackDuration(), 12.5);
  EXPECT_EQ(session().currentPlaybackPath(), take) << "the for URL's path without one";
}

TEST_F(ViewModelPlaybackTest, PlayingNothingFailsAndEndsTheQueue) {
  // The queue and its flag are filled by hand with nothing loaded. Playing must then fail and also
  // clear both, or the session would go on claiming continuous playback.
  vm().speechSegmentsPlaybackQueue.push_back({"/a.wav", "A"});
  session().setSpeechSegmentsContinuousPlaybackActive(true);
  vm().playCurrentSpeech();
  EXPECT_EQ(session().playbackState(), PlaybackState::failed("No generated WAV is ready to play."));
  EXPECT_TRUE(vm().speechSegmentsPlaybackQueue.isEmpty());
  EXPECT_FALSE(session().speechSegmentsContinuousPlaybackActive());
}

TEST_F(ViewModelPlaybackTest, RefusedPlaybackNamesNoPlatform) {
  // The file itself exists and can be loaded, so the failure comes from the output refusing to
  // start.
  output_.setFilePlayRefused(true);
  vm().toggleAudioArtifact(wav("take.wav", 1.0), "Take");
  EXPECT_EQ(session().playbackState(),
            PlaybackState::failed("The system could not start audio playback."));
}

TEST_F(ViewModelPlaybackTest, SeeksWithNothingLoadedChangeNothing) {
  // 7 is a marker: no file is loaded, so a seek that wrote to the display would overwrite it.
  vm().playbackDisplay().setCurrentTime(7);
  vm().seekPlayback(2.0);
  vm().seekPlaybackToProgress(0.5);
  EXPECT_EQ(vm().playbackDisplay().currentTime(), 7);
  const QString take = wav("take.wav", 4.0);
  vm().toggleAudioArtifact(take, "Take");
  // Progress is a fraction of the loaded duration: 0.5 of 4 s is 2 s.
  vm().seekPlaybackToProgress(0.5);
  EXPECT_DOUBLE_EQ(vm().playbackDisplay().currentTime(), 2.0);
  EXPECT_DOUBLE_EQ(vm().playbackDisplay().progress(), 0.5);
}

TEST_F(ViewModelPlaybackTest, VolumeIsAppliedToEveryLoad) {
  // Set while no file is loaded, so the load itself has to hand the volume to its player.
  vm().setPlaybackVolume(0.4);
  vm().toggleAudioArtifact(wav("take.wav", 1.0), "Take");
  EXPECT_FLOAT_EQ(vm().playbackService().audioPlayer()->volume(), 0.4F);
}

TEST_F(ViewModelPlaybackTest, AQueuePlaysItsFilesInOrderThenRests) {
  const QString one = wav("one.wav", 0.5);
  const QString two = wav("two.wav", 0.5);
  vm().playAudioArtifactQueue(
      {{one, "Chapter 1", "c1", "One", 1}, {two, "Chapter 2", "c2", "Two", 2}});
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(one));
  EXPECT_TRUE(session().speechSegmentsContinuousPlaybackActive());
  // 700 ms outlasts the 0.5 s file, so its end falls inside this call and the queue moves on to
  // the second one.
  play(700ms);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(two));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Chapter 2"));
  play(700ms);
  EXPECT_FALSE(session().speechSegmentsContinuousPlaybackActive());
  // After the last file the session rests at ready, not idle: the file is still loaded.
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());

  // An empty list is accepted and leaves nothing queued.
  vm().playAudioArtifactQueue({});
  EXPECT_TRUE(vm().speechSegmentsPlaybackQueue.isEmpty());
}

TEST_F(ViewModelPlaybackTest, ClearCurrentSpeechForgetsEverything) {
  // setState replaces the whole state, so the test edits a copy of the current one.
  SidecarDisplayState state = vm().state();
  state.lastSpeech = SpeechResult({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  state.lastSpeechGeneration = SpeechResult({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  vm().setState(state);
  vm().setPlaybackVolume(0.3);
  vm().toggleAudioArtifact(wav("take.wav", 1.0), "Take");
  vm().activeSpeechSegmentsPreviewJobID = QStringLiteral("job_1");
  vm().pendingStreamingPreviewSpeechResult =
      SpeechResult({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  vm().clearCurrentSpeech();
  EXPECT_FALSE(vm().state().lastSpeech);
  EXPECT_FALSE(vm().state().lastSpeechGeneration);
  EXPECT_FALSE(vm().activeSpeechSegmentsPreviewJobID);
  EXPECT_FALSE(vm().pendingStreamingPreviewSpeechResult);
  EXPECT_EQ(session().playbackState(), PlaybackState::idle());
  // The volume is the one thing set above that outlives the clear.
  EXPECT_DOUBLE_EQ(session().playbackVolume(), 0.3);
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::idle);
}

TEST_F(ViewModelPlaybackTest, ModelLibraryFolderIsTheEnginesCacheElseItsParent) {
  // Records the folders it is asked to open instead of opening them, and reports success each
  // time.
  struct Shell : DesktopShell {
    bool openFolder(const QString& path) override {
      opened.push_back(path);
      return true;
    }
    void revealFile(const QString&) override {}
    QStringList opened;
  };
  // The environment is fixed at construction: a second view model with the shell.
  Shell shell;
  AppViewModelEnvironment environment;
  environment.clock = &clock_;
  environment.defaults = &defaults_;
  environment.audioOutput = &output_;
  environment.desktopShell = &shell;
  AppViewModel model(sidecar_, AppSelectionPreferences(defaults_), environment);
  // U+3000 is the ideographic space. Trimming ASCII white space alone would leave it behind and
  // take it for a folder name.
  home_.setEnv("ONDARA_MODEL_CACHE_ROOT", QString::fromUtf8(" \t\u3000"));  // blank: the default
  // The cache folder does not exist yet, so this call opens its parent. Once mkpath has made the
  // folder, the same call opens the cache itself.
  model.openModelLibraryFolder();
  const QString cache = home_.file(".ondara/models/hf-cache");
  QDir().mkpath(cache);
  model.openModelLibraryFolder();
  ASSERT_EQ(shell.opened.size(), 2);
  EXPECT_EQ(QDir::cleanPath(shell.opened[0]), home_.file(".ondara/models"));
  EXPECT_EQ(QDir::cleanPath(shell.opened[1]), cache);
  // event() returns the first match, which belongs to the first of the two calls, hence opened[0].
  EXPECT_EQ(event("model.library.folder.opened")->value("path"), shell.opened[0]);

  // The engine inherits the override and keeps its models there, trimmed and "~" expanded.
  const QString overridden = home_.file("engine-models");
  QDir().mkpath(overridden);
  for (const QString& value : {overridden, QStringLiteral(" ~/engine-models\n")}) {
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", value);
    model.openModelLibraryFolder();
    EXPECT_EQ(QDir::cleanPath(shell.opened.back()), overridden) << value.toStdString();
  }
}

// -- Tempo renders --

class ViewModelTempoTest : public ViewModelPlaybackTest {
 protected:
  // Lists one model whose speed is applied by rendering the finished audio again. Without this
  // entry no speed would lead to a render, as the test with another model id shows.
  ViewModelTempoTest() {
    SidecarDisplayState state = vm().state();
    TTSModelOption model;
    model.id = QStringLiteral("qwen3-tts");
    model.speedControlMode = QStringLiteral("postprocess_tempo");
    state.models = {model};
    vm().setState(state);
  }

  // Uses the model id listed in the constructor, so a speed other than 1.0 calls for a render. The
  // file at the path need not be readable: one test passes a folder.
  SpeechResult result(const QString& path, double speed) {
    SpeechResult speech(QUrl::fromLocalFile(path), {}, QStringLiteral("qwen3-tts"),
                        QStringLiteral("default"), speed, {}, ArtifactSnapshot{}, {});
    return AppViewModel::normalizedSpeechResult(speech);
  }

  // Makes the speech the last result. The state is copied and written back, which keeps the model
  // list the constructor put there.
  void makeCurrent(const SpeechResult& speech) {
    SidecarDisplayState state = vm().state();
    state.lastSpeech = speech;
    vm().setState(state);
  }
};

// Holds the worker pool's only thread, so a render started meanwhile waits until `release`.
class HeldWorkerPool {
 public:
  // The old thread limit is read before it is lowered, since the destructor has to restore it. The
  // blocking job then takes the single thread and waits on the semaphore, and jobs queued after it
  // wait behind it. Build this before the load whose render is to be held back.
  HeldWorkerPool() : pool_(*QThreadPool::globalInstance()), threads_(pool_.maxThreadCount()) {
    pool_.setMaxThreadCount(1);
    pool_.start([this] { release_.acquire(); });
  }
  // The order matters. Releasing first lets the blocking job end, even if a failed ASSERT left the
  // test early; without it waitForDone would wait forever. Waiting comes next because the job
  // still uses release_, which is destroyed afterwards.
  ~HeldWorkerPool() {
    release();
    pool_.waitForDone();
    pool_.setMaxThreadCount(threads_);
  }
  // Not copyable: the job holds a pointer to this object, and a copy would restore the thread
  // limit a second time.
  HeldWorkerPool(const HeldWorkerPool&) = delete;
  HeldWorkerPool& operator=(const HeldWorkerPool&) = delete;
  // May be called more than once, by the test and again by the destructor; the flag makes sure a
  // single permit is given. The flag has no lock, so call this from the test's own thread.
  void release() {
    if (!released_) release_.release();
    released_ = true;
  }

 private:
  QThreadPool& pool_;
  int threads_;
  QSemaphore release_;
  bool released_ = false;
};

TEST_F(ViewModelTempoTest, PlaysRawAtOnceThenGoesOnInTheRenderFromTheSameWord) {
  const SpeechResult speech = result(wav("take.wav", 4.0), 1.25);
  makeCurrent(speech);
  HeldWorkerPool pool;
  vm().loadSpeechResultForPlayback(speech);
  EXPECT_DOUBLE_EQ(vm().playbackService().duration(), 4.0) << "the raw file at once";
  vm().playCurrentSpeech();
  play(1000ms);
  pool.release();
  // 3.5 lies between the two lengths, 4.0 s raw and 4.0 / 1.25 = 3.2 s rendered, so dropping below
  // it means the render has been swapped in.
  ASSERT_TRUE(test::spinUntil([this] { return vm().playbackService().duration() < 3.5; }));
  EXPECT_NEAR(vm().playbackService().duration(), 3.2, 0.1) << "the render";
  // One second of the source heard: the render goes on from the same word, at its own time.
  EXPECT_NEAR(vm().playbackService().currentPlaybackTime(), 1.0 / 1.25, 0.11);
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  // The session keeps naming the source file, although the service now plays a file from the
  // render cache.
  EXPECT_EQ(session().currentPlaybackPath(), speech.audioURL.toLocalFile());

  // The duration is read with no wait in between, so the render has to come from the cache during
  // the load itself.
  vm().loadSpeechResultForPlayback(speech);
  EXPECT_NEAR(vm().playbackService().duration(), 3.2, 0.1) << "a cached render is used at once";
}

TEST_F(ViewModelTempoTest, ARenderDoneWhilePausedLoadsAtItsStartAndWaits) {
  const SpeechResult speech = result(wav("take.wav", 4.0), 1.25);
  makeCurrent(speech);
  HeldWorkerPool pool;
  vm().loadSpeechResultForPlayback(speech);
  vm().playCurrentSpeech();
  play(1000ms);
  // Paused before the release, so the render is certain to finish while nothing is playing. This
  // is what separates the case from the one above, where the position was carried over.
  vm().pausePlayback();
  pool.release();
  ASSERT_TRUE(test::spinUntil([this] { return vm().playbackService().duration() < 3.5; }));
  // Gives late events a chance to arrive, since the checks that follow are about things that must
  // not happen.
  test::settleEvents();
  EXPECT_DOUBLE_EQ(vm().playbackService().currentPlaybackTime(), 0.0) << "no seek";
  EXPECT_FALSE(vm().playbackService().isPlaying());
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  // Time passes for the output, but the position must stay at zero because nobody pressed play.
  play(500ms);
  EXPECT_DOUBLE_EQ(vm().playbackService().currentPlaybackTime(), 0.0) << "still waiting";
}

// Marks, ranges and resume points scale by the tempo the render used: the clamped one.
TEST_F(ViewModelTempoTest, ASpeedBeyondTheRangeLoadsAtTheClampedTempo) {
  // Tempo is held between 0.5 and 2.0 in these cases: 3.0 becomes 2.0 and 0.25 becomes 0.5. If
  // positions were scaled by the speed asked for, 1 s into the source would land at 0.33 s in the
  // fast render instead of 0.5 s.
  const struct {
    const char* name;
    double speed;
    double tempo;
  } cases[] = {{"fast", 3.0, 2.0}, {"slow", 0.25, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SpeechResult speech = result(wav(QString("%1.wav").arg(c.name), 2.0), c.speed);
    makeCurrent(speech);
    vm().loadSpeechResultForPlayback(speech);
    ASSERT_TRUE(test::spinUntil([this] { return !vm().postProcessWarmTask.isRunning(); }));
    // The task can have stopped running while its result still waits to be handled on this thread.
    test::settleEvents();
    EXPECT_DOUBLE_EQ(vm().loadedPlaybackTempo, c.tempo) << "the render's own tempo";
    // Put back to the raw value, so the second load has to set the tempo itself and cannot pass on
    // what the first one left.
    vm().loadedPlaybackTempo = 1.0;
    vm().loadSpeechResultForPlayback(speech);
    EXPECT_DOUBLE_EQ(vm().loadedPlaybackTempo, c.tempo) << "the cached render";
  }
}

TEST_F(ViewModelTempoTest, ARenderDoneAfterANewerResultIsDropped) {
  const SpeechResult first = result(wav("first.wav", 3.0), 1.5);
  makeCurrent(first);
  vm().loadSpeechResultForPlayback(first);
  // Speed 1.0 needs no render, so a render finishing from here on belongs to the first result.
  const SpeechResult second = result(wav("second.wav", 2.0), 1.0);
  makeCurrent(second);
  vm().loadSpeechResultForPlayback(second);
  ASSERT_TRUE(test::spinUntil([this] { return !vm().postProcessWarmTask.isRunning(); }));
  test::settleEvents();
  EXPECT_DOUBLE_EQ(vm().playbackService().duration(), 2.0) << "the newer raw file stays";
}

TEST_F(ViewModelTempoTest, ARenderDoneWhileAnotherFilePlaysLeavesThatFile) {
  const SpeechResult speech = result(wav("take.wav", 4.0), 1.25);
  makeCurrent(speech);
  HeldWorkerPool pool;
  vm().loadSpeechResultForPlayback(speech);
  // The three lengths all differ, 4.0 s raw, 3.2 s rendered and 2.0 s for the sample, so the
  // duration alone tells which file is loaded.
  const QString sample = wav("sample.wav", 2.0);
  vm().toggleAudioArtifact(sample, QStringLiteral("Sample"), false);
  play(500ms);
  pool.release();
  ASSERT_TRUE(test::spinUntil([this] { return !vm().postProcessWarmTask.isRunning(); }));
  test::settleEvents();
  EXPECT_DOUBLE_EQ(vm().playbackService().duration(), 2.0) << "the sample keeps playing";
  EXPECT_EQ(session().currentPlaybackPath(), sample);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(sample));
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
}

// A render that fails never reaches the user: the raw file is loaded and the fallback is logged
// with the speed asked for, not the clamped tempo.
void expectFallbackLogged(const std::optional<RuntimeDiagnosticsLogger::Metadata>& fallback,
                          const QString& source, const QString& error) {
  // ASSERT leaves this helper, not the test that called it. It is here so that the lines below do
  // not read from an empty optional.
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->value("source"), source);
  EXPECT_EQ(fallback->value("model"), QStringLiteral("qwen3-tts"));
  // Three decimals of the requested 3.0; the clamped tempo would read 2.000.
  EXPECT_EQ(fallback->value("tempo"), QStringLiteral("3.000"));
  // Compared by its start, so that text after it, such as a path, does not matter.
  EXPECT_TRUE(fallback->value("error").startsWith(error)) << fallback->value("error").toStdString();
}

TEST_F(ViewModelTempoTest, ACachedRenderWhoseLookUpFailsLoadsTheRawFile) {
  // A render is cached for the source, but the source is no longer a file.
  const QString source = home_.file("take.wav");
  ASSERT_TRUE(QDir().mkpath(source));
  // The cached file's name is made from the source's name, size and modification time along with
  // the tempo. These are read after the folder is made, and the folder must stay unchanged from
  // then on or the name no longer matches.
  const QFileInfo info(source);
  const QString caches = home_.file(".cache/Ondara/postprocessed");
  ASSERT_TRUE(QDir().mkpath(caches));
  test::writeToneWav(caches + "/" +
                         AudioPostProcessingService::cacheFileName(
                             info.fileName(), 2.0, info.size(),
                             info.lastModified().toMSecsSinceEpoch() / 1000.0),
                     1.0, 8000);
  const SpeechResult speech = result(source, 3.0);
  // Checks the premise. The file was stored under tempo 2.0 and is found when asking for 3.0,
  // because the look-up clamps too.
  ASSERT_TRUE(vm().audioPostProcessingService().isPostProcessedAudioReady(source, 3.0));
  // Puts another file in the player first, so the path and the failure checked at the end must
  // come from the speech load.
  vm().toggleAudioArtifact(wav("other.wav", 2.0), QStringLiteral("Other"), false);

  vm().loadSpeechResultForPlayback(speech);
  expectFallbackLogged(event("audio.postprocess.fallback_to_raw"), source,
                       QStringLiteral("The source audio file is missing."));
  // The render counted as ready, so no background render was started; the failed look-up went
  // straight to the raw path.
  EXPECT_FALSE(vm().postProcessWarmTask.isRunning());
  // The raw path was loaded (and, being a folder, failed), not the cached render.
  EXPECT_EQ(session().playbackState(),
            PlaybackState::failed("Generated WAV could not be loaded for playback."));
  EXPECT_EQ(session().currentPlaybackPath(), source);
}

TEST_F(ViewModelTempoTest, AWarmRenderThatFailsLeavesTheRawFilePlaying) {
  // The render cache cannot be created: a file holds its place.
  home_.write(".cache/Ondara/postprocessed", "not a folder");
  const SpeechResult speech = result(wav("take.wav", 4.0), 3.0);
  makeCurrent(speech);
  vm().loadSpeechResultForPlayback(speech);
  vm().playCurrentSpeech();
  ASSERT_TRUE(test::spinUntil([this] { return !vm().postProcessWarmTask.isRunning(); }));
  test::settleEvents();
  expectFallbackLogged(event("audio.postprocess.fallback_to_raw"), speech.audioURL.toLocalFile(),
                       QStringLiteral("Could not create"));
  EXPECT_DOUBLE_EQ(vm().playbackService().duration(), 4.0) << "the raw file";
  // The raw file runs at the source's own pace, so positions must not be scaled by the speed that
  // was asked for.
  EXPECT_DOUBLE_EQ(vm().loadedPlaybackTempo, 1.0);
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  EXPECT_EQ(session().currentPlaybackPath(), speech.audioURL.toLocalFile());
}

TEST_F(ViewModelTempoTest, SpeedOneOrAnotherModelNeverRenders) {
  SpeechResult plain = result(wav("take.wav", 1.0), 1.0);
  vm().loadSpeechResultForPlayback(plain);
  EXPECT_FALSE(vm().postProcessWarmTask.isRunning());
  // This id is not in the state's model list, so even a speed of 1.5 leaves the file as it is.
  plain.modelID = QStringLiteral("kokoro");
  plain.generationSpeed = 1.5;
  vm().loadSpeechResultForPlayback(plain);
  EXPECT_FALSE(vm().postProcessWarmTask.isRunning());
  // isRunning would also be false for a render that had already finished. The absent cache folder
  // shows that none was made.
  EXPECT_FALSE(QDir(home_.file(".cache/Ondara/postprocessed")).exists());
}

// -- Speech segments --

SpeechSegmentResultItem segmentItem(const QString& id, const QString& status,
                                    std::optional<SpeechSegmentPlaybackRange> range,
                                    std::optional<QString> path = std::nullopt) {
  // An item given no path gets no artifact at all, rather than an artifact with an empty path.
  SpeechSegmentResultItem item(id, status, {}, range, {}, {}, {}, {});
  if (path) {
    ArtifactSnapshot artifact;
    artifact.path = path;
    item.artifact = artifact;
  }
  return item;
}

class ViewModelSegmentsTest : public ViewModelPlaybackTest {
 protected:
  // Three completed segments laid end to end in the merged file. Each range is as long as that
  // segment's own file, so a position in the merged file is the range's start plus the time within
  // the segment.
  SpeechSegmentResult merged(const QString& mergedPath) {
    SpeechSegmentResult result(QStringLiteral("job_1"), {}, 0, 0, 0, {}, {}, {}, {}, {});
    ArtifactSnapshot artifact;
    artifact.path = mergedPath;
    result.mergedArtifact = artifact;
    result.items = {
        segmentItem("s1", "completed", SpeechSegmentPlaybackRange{0, 4, 4}, one_),
        segmentItem("s2", "completed", SpeechSegmentPlaybackRange{4, 7.5, 3.5}, two_),
        segmentItem("s3", "completed", SpeechSegmentPlaybackRange{7.5, 9, 1.5}, three_)};
    return result;
  }

  // These initializers run after the base fixture is built, so wav() can already write into home_.
  QString one_ = wav("s1.wav", 4.0);
  QString two_ = wav("s2.wav", 3.5);
  QString three_ = wav("s3.wav", 1.5);
  QString mergedPath_ = wav("merged.wav", 9.0);
};

TEST_F(ViewModelSegmentsTest, ContinuousPlaybackWithoutPlayableItemsPublishesAnError) {
  SpeechSegmentResult result = merged(mergedPath_);
  // Each item lacks one thing: the first is completed but has no range, the second has a range but
  // failed.
  result.items = {segmentItem("a", "completed", std::nullopt),
                  segmentItem("b", "failed", SpeechSegmentPlaybackRange{0, 1, 1})};
  vm().playSpeechSegmentsContinuously(result, "");
  EXPECT_EQ(vm().state().errorCode, QStringLiteral("speech_segments_no_playable_items"));
  EXPECT_EQ(vm().state().errorMessage,
            QStringLiteral("No playable speech segments are available."));
}

TEST_F(ViewModelSegmentsTest, ContinuousPlaybackTitlesAndTracksTheSegment) {
  const SpeechSegmentResult result = merged(mergedPath_);
  // The empty title is replaced by the default one checked below.
  vm().playSpeechSegmentsContinuously(result, "");
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Speech Segments"));
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  EXPECT_EQ(session().activeSpeechSegmentPlaybackID(), QStringLiteral("s1"));
  // 4.5 s is past the boundary at 4 s, so the mark has moved to the second segment without a new
  // play call.
  play(4500ms);
  EXPECT_EQ(session().activeSpeechSegmentPlaybackID(), QStringLiteral("s2"));
}

TEST_F(ViewModelSegmentsTest, OneSegmentPlaysItsRangeAndPausesWhenPlaying) {
  const SpeechSegmentResult result = merged(mergedPath_);
  vm().playSpeechSegment(result.items[1], result, "Take");
  // At the start it shares with s1 the earlier segment is marked, until the time moves on.
  EXPECT_EQ(session().activeSpeechSegmentPlaybackID(), QStringLiteral("s1"));
  EXPECT_DOUBLE_EQ(vm().playbackService().currentPlaybackTime(), 4.0);
  // The time update is fed by hand instead of playing up to it. 4.5 lies inside the second range,
  // 4 to 7.5, and beyond the first.
  vm().updatePlayingSpeechSegment(4.5);
  EXPECT_TRUE(vm().isPlayingSpeechSegment(result.items[1], result));
  // The same player object after the next call means that it moved within the loaded file instead
  // of loading it again.
  AudioFilePlayer* player = vm().playbackService().audioPlayer();
  vm().playSpeechSegment(result.items[2], result, "Take");
  EXPECT_EQ(vm().playbackService().audioPlayer(), player) << "the merged file stays loaded";
  // 8.0 is well inside the third range. At its start, 7.5, the second segment would still be
  // marked, and the next call would not count the third as the one playing.
  vm().updatePlayingSpeechSegment(8.0);
  vm().playSpeechSegment(result.items[2], result, "Take");
  EXPECT_EQ(session().playbackState(), PlaybackState::ready()) << "the playing segment pauses";

  SpeechSegmentResult other = result;
  // The job and the items are unchanged; a different merged path is enough to make it another
  // result.
  other.mergedArtifact->path = QStringLiteral("/other.wav");
  vm().playSpeechSegment(result.items[2], result, "Take");
  EXPECT_FALSE(vm().isPlayingSpeechSegment(result.items[2], other));
  // With no merged file to go by, the identity falls back to the job's id.
  other.mergedArtifact.reset();
  EXPECT_EQ(AppViewModel::speechSegmentsPlaybackIdentity(other), QStringLiteral("job:job_1"));
}

TEST_F(ViewModelSegmentsTest, TheAudibleSegmentIsMarkedWithinASmallTolerance) {
  SpeechSegmentResult result = merged(mergedPath_);
  result.items = {segmentItem("s1", "completed", SpeechSegmentPlaybackRange{0, 1, 1}, one_),
                  segmentItem("failed", "failed", SpeechSegmentPlaybackRange{1.5, 1.9, 0.4}),
                  segmentItem("s2", "completed", SpeechSegmentPlaybackRange{2, 3, 1}, two_)};
  vm().playSpeechSegment(result.items[2], result, "Take");
  // Marks follow the time only while the speech itself is the source. Checked first, so that an
  // empty mark below can be put down to the time.
  ASSERT_EQ(session().currentPlaybackSource(), PlaybackSource::speechGeneration);
  struct Case {
    double time;
    std::optional<QString> marked;
  };
  // The windows reach a little past both ends: 1.985 is 0.015 s before the second segment and
  // counts, 1.97 is 0.03 s before and does not. 1.7 lies inside the failed segment, which is never
  // marked.
  const QList<Case> cases = {{1.985, "s2"}, {1.97, std::nullopt}, {1.7, std::nullopt},
                             {3.015, "s2"}, {1.015, "s1"},        {0.5, "s1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    vm().updatePlayingSpeechSegment(c.time);
    EXPECT_EQ(session().activeSpeechSegmentPlaybackID(), c.marked);
  }
  // Where two windows hold the time, the earlier segment in the list is marked: at a shared
  // boundary, within the tolerance past its end, and in an overlap.
  struct Near {
    double s1End;
    double time;
    std::optional<QString> marked;
  };
  // With the first segment ending at 2, the time 2.015 is still within its tolerance and 2.03 is
  // not, so the mark passes to the second. With an end of 2.5 the two overlap: 2.3 goes to the
  // earlier one and 2.6, beyond its tolerance, to the later.
  const QList<Near> near = {{2, 2.0, "s1"}, {2, 2.015, "s1"}, {2, 2.03, "s2"},
                            {2, 1.99, "s1"}, {2.5, 2.3, "s1"}, {2.5, 2.6, "s2"}};
  for (const Near& c : near) {
    SCOPED_TRACE(testing::Message() << "s1 ends at " << c.s1End << ", time " << c.time);
    result.items[0].playbackRange = SpeechSegmentPlaybackRange{0, c.s1End, c.s1End};
    session().setActiveSpeechSegmentPlaybackID(std::nullopt);  // so the play below starts anew
    vm().playSpeechSegment(result.items[2], result, "Take");
    ASSERT_TRUE(session().playbackState().isPlaying());
    vm().updatePlayingSpeechSegment(c.time);
    EXPECT_EQ(session().activeSpeechSegmentPlaybackID(), c.marked);
  }
  // Another source clears the mark at the next time update.
  session().setCurrentPlaybackSource(std::nullopt);
  vm().updatePlayingSpeechSegment(0.5);
  EXPECT_FALSE(session().activeSpeechSegmentPlaybackID());
}

TEST_F(ViewModelSegmentsTest, PreviewQueuesCompletedSegmentsStrictlyInOrder) {
  vm().beginSpeechSegmentsPreview("job_1");
  SpeechSegmentResult snapshot = merged(mergedPath_);
  snapshot.items[1].status = QStringLiteral("running");

  SpeechSegmentResult other = snapshot;
  other.jobID = QStringLiteral("job_2");
  // This snapshot has a completed first segment that could be played, so silence here comes from
  // the job id.
  vm().previewCompletedSpeechSegment(other);
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::idle) << "another job";

  snapshot.items.removeFirst();  // segment 3 completed before segment 2
  vm().previewCompletedSpeechSegment(snapshot);
  EXPECT_TRUE(vm().speechSegmentsPlaybackQueue.isEmpty());
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::idle);

  // Index 0 is the second segment now that the first was removed. Its completion frees the third,
  // which was held back: the second starts at once and the third stays in the queue.
  snapshot.items[0].status = QStringLiteral("completed");
  vm().previewCompletedSpeechSegment(snapshot);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(two_));
  ASSERT_EQ(vm().speechSegmentsPlaybackQueue.size(), 1);
  EXPECT_EQ(vm().speechSegmentsPlaybackQueue[0].path, three_);
}

TEST_F(ViewModelSegmentsTest, FinishingAPreviewContinuesTheMergedFileAtTheSpokenPosition) {
  vm().beginSpeechSegmentsPreview("job_1");
  SpeechSegmentResult snapshot = merged(mergedPath_);
  // Without the first segment the preview starts with the second, whose range begins at 4. After
  // 1.2 s of it, the matching position in the merged file is 4 + 1.2 = 5.2.
  snapshot.items.removeFirst();
  vm().previewCompletedSpeechSegment(snapshot);
  play(1200ms);
  SpeechResult result(QUrl::fromLocalFile(mergedPath_), {}, {}, {}, {}, {},
                      ArtifactSnapshot{{}, mergedPath_, {}, {}, {}, {}, {}}, merged(mergedPath_));
  EXPECT_NEAR(*vm().speechSegmentsPreviewResumeTime(*result.speechSegments), 5.2, 1e-9);
  // True means the result was taken over: the merged file is loaded at the resume position and the
  // preview's job is closed.
  ASSERT_TRUE(vm().finishSpeechSegmentsPreview(result));
  EXPECT_NEAR(vm().playbackService().currentPlaybackTime(), 5.2, 1e-9);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::speechGeneration);
  EXPECT_FALSE(vm().activeSpeechSegmentsPreviewJobID);
}

TEST_F(ViewModelSegmentsTest, AMergedResultWithoutAPreviewIsLeftToTheCaller) {
  SpeechResult result(QUrl::fromLocalFile(mergedPath_), {}, {}, {}, {}, {}, ArtifactSnapshot{},
                      merged(mergedPath_));
  // No preview was begun, so both calls return false and the result still has to be loaded by
  // whoever holds it.
  EXPECT_FALSE(vm().finishSpeechSegmentsPreview(result));
  EXPECT_FALSE(vm().updateSpeechSegmentsPreviewResult(result));
}

TEST_F(ViewModelSegmentsTest, APendingMergedResultLoadsWhenTheQueueHasPlayed) {
  vm().beginSpeechSegmentsPreview("job_1");
  SpeechSegmentResult snapshot = merged(mergedPath_);
  // Leaves the third segment alone, 1.5 s long, so the 2 s played below run past the end of the
  // queue.
  snapshot.items = {snapshot.items[2]};
  vm().previewCompletedSpeechSegment(snapshot);
  SpeechResult result(QUrl::fromLocalFile(mergedPath_), {}, {}, {}, {}, {},
                      ArtifactSnapshot{{}, mergedPath_, {}, {}, 9.0, {}, {}}, merged(mergedPath_));
  ASSERT_TRUE(vm().updateSpeechSegmentsPreviewResult(result));
  // The session already shows the merged file's length, taken from the artifact, while the short
  // segment file is still playing.
  EXPECT_DOUBLE_EQ(session().currentPlaybackDuration(), 9.0);
  play(2000ms);
  ASSERT_TRUE(vm().state().lastSpeech);
  EXPECT_EQ(vm().state().lastSpeech->audioURL, result.audioURL);
  EXPECT_EQ(vm().state().lastSpeech->speechSegments, result.speechSegments);
  ASSERT_TRUE(vm().state().lastSpeechGeneration);
  EXPECT_EQ(vm().state().lastSpeechGeneration->audioURL, result.audioURL);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::speechGeneration);
  // The merged file is loaded but not started: the listener has already heard the segments.
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  EXPECT_DOUBLE_EQ(vm().playbackService().duration(), 9.0);
  EXPECT_FALSE(vm().pendingSpeechSegmentsMergedResult);
  // The preview is over: its job and its previewed segments are forgotten.
  EXPECT_FALSE(session().speechSegmentsContinuousPlaybackActive());
  EXPECT_FALSE(vm().activeSpeechSegmentsPreviewJobID);
  EXPECT_TRUE(vm().previewedSpeechSegmentIDs.isEmpty());
}

// The queue runs dry while the job still runs: the preview rests and keeps its job, and the next
// completed segment plays on from where it stopped.
TEST_F(ViewModelSegmentsTest, AQueueThatRunsDryWhileTheJobRunsRestsAndKeepsThePreview) {
  vm().beginSpeechSegmentsPreview("job_1");
  SpeechSegmentResult snapshot = merged(mergedPath_);
  snapshot.items[1].status = QStringLiteral("running");
  snapshot.items[2].status = QStringLiteral("running");
  vm().previewCompletedSpeechSegment(snapshot);
  ASSERT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(one_));
  // Longer than the 4 s segment, so the queue empties while the other two are still running.
  play(4500ms);
  EXPECT_FALSE(session().speechSegmentsContinuousPlaybackActive());
  EXPECT_FALSE(session().activeSpeechSegmentPlaybackID());
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(one_));
  EXPECT_EQ(vm().activeSpeechSegmentsPreviewJobID, QStringLiteral("job_1"));
  // The snapshot sent next still lists the first segment as completed. Its id kept here is what
  // stops it from being played twice.
  EXPECT_EQ(vm().previewedSpeechSegmentIDs, QSet<QString>{"s1"});
  // No merged result has arrived, so there is nothing to publish as the last speech.
  EXPECT_FALSE(vm().state().lastSpeech);

  snapshot.items[1].status = QStringLiteral("completed");
  vm().previewCompletedSpeechSegment(snapshot);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(two_));
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
}

// A merged result waiting while another file plays to its end (the preview queue given up)
// loads then, and the preview's job and previewed segments stay.
TEST_F(ViewModelSegmentsTest, AMergedResultWaitingBehindAnotherFileLoadsAndKeepsThePreviewJob) {
  vm().beginSpeechSegmentsPreview("job_1");
  SpeechSegmentResult snapshot = merged(mergedPath_);
  snapshot.items[2].status = QStringLiteral("running");
  vm().previewCompletedSpeechSegment(snapshot);
  SpeechResult result(QUrl::fromLocalFile(mergedPath_), {}, {}, {}, {}, {},
                      ArtifactSnapshot{{}, mergedPath_, {}, {}, 9.0, {}, {}}, merged(mergedPath_));
  // The first segment is still playing, so the result is accepted but kept waiting.
  ASSERT_TRUE(vm().updateSpeechSegmentsPreviewResult(result));
  const QString other = wav("other.wav", 0.5);
  vm().toggleAudioArtifact(other, QStringLiteral("Other"), false);
  ASSERT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(other));
  // Runs past the end of the 0.5 s file, and it is that end which brings in the waiting result.
  play(1000ms);
  ASSERT_TRUE(vm().state().lastSpeech);
  EXPECT_EQ(vm().state().lastSpeech->audioURL, result.audioURL);
  ASSERT_TRUE(vm().state().lastSpeechGeneration);
  EXPECT_EQ(vm().state().lastSpeechGeneration->audioURL, result.audioURL);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::speechGeneration);
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  EXPECT_FALSE(vm().pendingSpeechSegmentsMergedResult);
  EXPECT_EQ(vm().activeSpeechSegmentsPreviewJobID, QStringLiteral("job_1"));
  EXPECT_EQ(vm().previewedSpeechSegmentIDs, (QSet<QString>{"s1", "s2"}));
}

// -- Streamed previews --

QByteArray silence(int frames) { return QByteArray(frames * 2, '\0'); }

TEST_F(ViewModelPlaybackTest, AStreamedPreviewPlaysThenItsPendingResultLoads) {
  vm().resetPlaybackForStreamingPreview();
  // 800 frames at 8000 a second make 0.1 s of sound, so the 300 ms played below outlast it.
  vm().appendStreamingPreviewAudio(silence(800), 8000);
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  EXPECT_TRUE(session().isStreamingPlaybackActive());
  SpeechResult pending(QUrl::fromLocalFile(wav("final.wav", 0.1)), {}, {}, {}, {}, {},
                       ArtifactSnapshot{}, {});
  vm().pendingStreamingPreviewSpeechResult = AppViewModel::normalizedSpeechResult(pending);
  // Tells the service that no more chunks will come. Once the remaining sound has played, the
  // pending result is loaded as a file.
  vm().playbackService().finishStreamingPCMPlayback();
  play(300ms);
  EXPECT_FALSE(vm().pendingStreamingPreviewSpeechResult);
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::file);
  EXPECT_EQ(session().currentPlaybackPath(), pending.audioURL.toLocalFile());
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  // The whole chunk reached the output before the switch to the file.
  EXPECT_EQ(output_.recordedStreamFrames(), 800);
}

TEST_F(ViewModelPlaybackTest, AMismatchedChunkIsLoggedAndAUserStopDropsTheRest) {
  vm().resetPlaybackForStreamingPreview();
  // The first chunk sets the stream's rate. The next one comes at another rate, so it is refused
  // and logged instead of being played at the wrong speed.
  vm().appendStreamingPreviewAudio(silence(100), 24000);
  vm().appendStreamingPreviewAudio(silence(100), 22050);
  const auto failed = event("speech.stream.preview_audio_append_failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->value("sample_rate"), QStringLiteral("22050"));
  // 100 frames at two bytes each.
  EXPECT_EQ(failed->value("bytes"), QStringLiteral("200"));

  vm().stopPlayback();
  EXPECT_TRUE(vm().userStoppedStreamingPreview);
  // Chunks can still arrive after the user has stopped. The rate is the right one this time, so it
  // is the stop that keeps this chunk out: the count stays at the 100 frames of the first.
  vm().appendStreamingPreviewAudio(silence(100), 24000);
  EXPECT_EQ(output_.recordedStreamFrames(), 100);
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::idle);
}

TEST_F(ViewModelPlaybackTest, AStreamThatCannotStartFails) {
  // The engine fails before any sound is appended, so starting the preview by itself has to report
  // the failure, with a message of its own for streams.
  output_.setStreamEngineStartFails(true);
  vm().resetPlaybackForStreamingPreview();
  vm().startStreamingPreviewPlayback(24000);
  EXPECT_EQ(session().playbackState(),
            PlaybackState::failed("The system could not start streaming audio playback."));
}

}  // namespace
}  // namespace ondara::core
