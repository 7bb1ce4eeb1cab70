/*
 * Builds an AppViewModel on a FakeSidecar whose answers are queued beforehand, so a transcription
 * flow runs without an engine, microphone or dialogs. Free functions make the job responses, and
 * the fixture puts them into the submit and status scripts before it runs a task. Flow and
 * prefetch draw on the same two scripts, so the order of the queued answers decides which of them
 * gets which. The recorder and panels keep what they were asked, for tests to check afterwards.
 */
#pragma once
// The transcription workspace on a scripted engine and a manual clock, with a scripted
// microphone, open and save panels: the fixture of the transcription flow tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "core/playback/audio_output.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/transcription/job_flow.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/scripted_open_panel.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core::test {

// A microphone that records nothing real: the test says what each step does.
class ScriptedRecorder final : public VoiceCloneRecordingService {
 public:
  bool access = true;
  // Makes startRecording throw before it notes the path, so started stays unchanged and the
  // recording flag is not set.
  bool startFails = false;
  double level = 0.5;
  // The recorder gives no file when stopped.
  bool stopGivesNoFile = false;
  QStringList started;
  // Counts stop calls, including those that give no file.
  int stops = 0;

  double currentLevel() const override { return level; }
  QCoro::Task<bool> requestMicrophoneAccess() override { co_return access; }
  void startRecording(const QString& path) override {
    if (startFails) throw std::runtime_error("no input");
    started.push_back(path);
    setRecording(true);
  }
  // Answers with the path of the latest start: after a.wav and b.wav it gives b.wav, and a second
  // stop gives b.wav again. Nothing is written there, so a test whose flow reads the recording has
  // to create the file.
  std::optional<QUrl> stopRecording() override {
    ++stops;
    setRecording(false);
    if (started.isEmpty() || stopGivesNoFile) return std::nullopt;
    return QUrl::fromLocalFile(started.back());
  }
};

using FakeOpenPanel = ScriptedOpenPanel;

class FakeSavePanel final : public SavePanelPresenter {
 public:
  // Empty stands for a cancelled panel.
  std::optional<QString> answer;
  QStringList offeredNames;
  std::optional<SavePanelChoice> runSavePanel(const SavePanelRequest& request) override {
    // Noted before the answer is looked at, so cancelled panels show up in the list too.
    offeredNames.push_back(request.fileName);
    if (!answer) return std::nullopt;
    return SavePanelChoice{*answer, 0};
  }
};

inline JobResponse job(QString id, JobStatus status, double progress = 0) {
  JobResponse made;
  made.id = std::move(id);
  made.status = status;
  made.progress = progress;
  return made;
}

inline TranscriptSegmentResponse segmentResponse(qint64 id, double start, double end,
                                                 QString text) {
  return {id, start, end, std::move(text), std::nullopt, std::nullopt, std::nullopt};
}

// A manual removal of the span from `start` to `end`.
inline MediaEditOperationBody removedSpan(double start, double end) {
  MediaEditOperationBody operation;
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("manual");
  operation.start = start;
  operation.end = end;
  return operation;
}

inline JobResponse completedTranscription(QString id, QList<TranscriptSegmentResponse> segments) {
  JobResponse done = job(std::move(id), JobStatus::completed, 100);
  // Reads done.id because id has been moved from by now. For job_1 the request ID becomes
  // req_job_1.
  done.requestID = QStringLiteral("req_") + done.id;
  JobResultResponse result;
  // The text and the duration of 2 are fixed whatever segments are passed; they fit the two-second
  // source and the hello and world segments of transcribeOnce.
  result.text = QStringLiteral("hello world");
  result.language = QStringLiteral("en");
  result.duration = 2;
  result.model = QStringLiteral("qwen3-asr");
  result.segments = std::move(segments);
  result.timestampGranularity = QStringLiteral("segment");
  done.result = result;
  return done;
}

// The environment holds plain pointers to the clock, settings, output and panels. They are
// declared above model_, so they outlive it.
class TranscriptionFlowTest : public ::testing::Test {
 protected:
  TranscriptionFlowTest() : defaults_(home_.file("config/settings.json")), output_(clock_) {
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    environment.audioOutput = &output_;
    environment.openPanelPresenter = &openPanel_;
    environment.savePanelPresenter = &savePanel_;
    // The view model owns the recorder; recorder_ is a borrowed pointer to the latest one. It
    // stays null until the factory has run, so a test has to trigger that before setting the
    // recorder's switches.
    environment.makeTranscriptClipRecorder = [this] {
      auto recorder = std::make_unique<ScriptedRecorder>();
      recorder_ = recorder.get();
      return recorder;
    };
    sidecar_ = std::make_shared<FakeSidecar>(clock_);
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
    TranscriptionModelOption asr;
    asr.id = QStringLiteral("qwen3-asr");
    asr.displayName = QStringLiteral("Qwen3 ASR");
    asr.status = ModelStatus::available;
    // Works on a copy of the state and sets it back whole. This puts an available, selected model
    // in place without asking an engine for its list.
    SidecarDisplayState state = model_->state();
    state.transcriptionModels = {asr};
    state.selectedTranscriptionModelID = asr.id;
    model_->setState(state);

    source_ = home_.file("media/talk.wav");
    QDir().mkpath(QFileInfo(source_).absolutePath());
    writeToneWav(source_, 2.0);
    sidecar_->cancelJobScript.always(job(QStringLiteral("any"), JobStatus::canceled));
  }

  void selectSource(const QString& path) {
    model_->setSelectedTranscriptionSourceURL(QUrl::fromLocalFile(path));
  }

  // One transcription of the source to its end; the unit-timing prefetch left running.
  void transcribeOnce(QString jobID = QStringLiteral("job_1")) {
    // The scripts are filled before the task runs, in the order they are used. The first
    // submission gets jobID and the second gets units_1; the first status poll finds the
    // transcription completed, and later polls see units_1 processing at 10.
    selectSource(source_);
    sidecar_->submitTranscriptionJobScript.pushValue(job(jobID, JobStatus::queued));
    sidecar_->jobStatusScript.pushValue(completedTranscription(
        jobID, {segmentResponse(1, 0, 1, "hello"), segmentResponse(2, 1, 2, "world")}));
    // The prefetch's unit job stays queued until the test says otherwise.
    sidecar_->submitTranscriptionJobScript.pushValue(
        job(QStringLiteral("units_1"), JobStatus::queued));
    sidecar_->jobStatusScript.always(job(QStringLiteral("units_1"), JobStatus::processing, 10));
    runTask(model_->transcribeSelectedMedia());
  }

  // Requests with another timestamp granularity are left out, so a test can count transcriptions
  // apart from other submissions.
  int segmentSubmissions() const {
    int count = 0;
    for (const TranscriptionRequest& request : sidecar_->transcriptionRequests) {
      if (request.timestampGranularity == QStringLiteral("segment")) ++count;
    }
    return count;
  }

  CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  NullAudioOutput output_;
  FakeOpenPanel openPanel_;
  FakeSavePanel savePanel_;
  ScriptedRecorder* recorder_ = nullptr;
  std::shared_ptr<FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
  QString source_;
};

// Lets the unit-timing prefetch run until it has ended itself; answers whether it did.
[[nodiscard]] inline bool settlePrefetch(AppViewModel& model) {
  // After transcribeOnce the status script keeps answering processing, so a test first has to
  // script an end for the units job, for example with unitsJob. Otherwise the wait runs out and
  // the answer is false.
  return spinUntil([&] { return !model.state().isPreparingTranscriptTimingUnits; });
}

inline JobResponse unitsJob(QString id) {
  JobResponse units = job(std::move(id), JobStatus::completed, 100);
  JobResultResponse result;
  // The two units split the first segment of transcribeOnce: hel from 0 to 0.5 and lo from 0.5 to
  // 1 make up hello from 0 to 1. Their IDs 10 and 11 differ from the segment IDs 1 and 2, so a
  // mix-up would show.
  result.segments = QList<TranscriptSegmentResponse>{segmentResponse(10, 0, 0.5, "hel"),
                                                     segmentResponse(11, 0.5, 1, "lo")};
  units.result = result;
  return units;
}

}  // namespace ondara::core::test
