// The capture layer and the recording service over it: the level rule, the conversion
// bookkeeping, and recordings made from WAV files fed in real time on a manual clock.
#include "core/playback/audio_capture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/playback/file_audio_capture.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/workspace_services.hpp"
#include "support/core_home.hpp"
#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Checks the level arithmetic and the 16-bit conversion on hand-made buffers, then whole
// recordings. For a recording the test names an input file, starts the service, moves the manual
// clock on and stops; wavFacts then reads back what was written. Audio falls due only as the clock
// advances, so frame counts follow from the time advanced, the sample rate and the length of the
// input. Failed starts must leave the service idle.
AudioCaptureBuffer floatBuffer(const std::vector<float>& samples, int channels = 1) {
  AudioCaptureBuffer buffer;
  buffer.format = {48000, channels, AudioSampleFormat::float32};
  buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()),
                           qsizetype(samples.size() * sizeof(float)));
  return buffer;
}

// The bytes are copied, so the buffer does not depend on the vector afterwards. The size is in
// bytes: 64 samples give 128.
AudioCaptureBuffer int16Buffer(const std::vector<std::int16_t>& samples) {
  AudioCaptureBuffer buffer;
  buffer.format = {44100, 1, AudioSampleFormat::int16};
  buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()),
                           qsizetype(samples.size() * sizeof(std::int16_t)));
  return buffer;
}

// A frame count of -1 stands for a file that could not be opened, so it cannot be mistaken for an
// empty recording.
struct WavFacts {
  sf_count_t frames = -1;
  int rate = 0;
  int channels = 0;
  int subtype = 0;
};

WavFacts wavFacts(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file) return {};
  sf_close(file);
  // The format field also holds the container type; the mask leaves only the sample encoding,
  // which can then be compared with SF_FORMAT_PCM_16.
  return {info.frames, info.samplerate, info.channels, info.format & SF_FORMAT_SUBMASK};
}

// The raw level is a tenth of the peak plus 1.75 times the RMS, where the RMS is the root of
// sumOfSquares / count. In the first case that is the root of 1.0 / 4, so 0.5. A low raw level
// becomes 0 and a high one is cut to 1.
TEST(LiveLevelTest, TargetFollowsPeakAndRmsWithGateAndCap) {
  struct Case {
    double peak, sumOfSquares;
    qint64 count;
    double target;
  } cases[] = {
      {0.5, 0.25 * 4, 4, 0.925},  // constant 0.5: 0.05 + 1.75 x 0.5
      {0.015, 0, 1, 0},           // raw 0.0015: gated
      {0, 0, 10, 0},              // silence
      {1.0, 1.0 * 8, 8, 1.0},     // raw 1.85: capped
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(liveLevelTarget(c.peak, c.sumOfSquares, c.count), c.target, 1e-12);
  }
  // raw exactly 0.015 (peak only): below the gate; raw 1.2 is capped.
  EXPECT_EQ(liveLevelTarget(0.15, 0, 1), 0);
  EXPECT_EQ(liveLevelTarget(12, 0, 1), 1);
}

TEST(LiveLevelTest, MeterRisesNinetyAndFallsEightyPercentPerBuffer) {
  VoiceCloneLiveLevelMeter meter;
  meter.update(floatBuffer(std::vector<float>(256, 0.5F)));
  // The meter starts at 0 and goes 90 % of the way to the target in one buffer: 0.925 x 0.9 =
  // 0.8325.
  EXPECT_NEAR(meter.level(), 0.925 * 0.9, 1e-6);
  const double risen = meter.level();
  meter.update(floatBuffer(std::vector<float>(256, 0.0F)));
  // Towards a lower target it goes 80 % of the way, so a fifth remains: 0.8325 x 0.2 = 0.1665.
  EXPECT_NEAR(meter.level(), risen * 0.2, 1e-6);
  // Empty buffers and formats that are neither float nor 16-bit leave it alone.
  const double before = meter.level();
  meter.update(floatBuffer({}));
  // The bytes are still loud samples and only the label says int32, so a meter that ignored the
  // format would move.
  AudioCaptureBuffer other = floatBuffer(std::vector<float>(16, 0.9F));
  other.format.sampleFormat = AudioSampleFormat::int32;
  meter.update(other);
  EXPECT_EQ(meter.level(), before);
}

TEST(LiveLevelTest, SixteenBitFullScaleCountsAsOne) {
  VoiceCloneLiveLevelMeter meter;
  meter.update(int16Buffer(std::vector<std::int16_t>(64, 32767)));
  EXPECT_NEAR(meter.level(), 0.9, 1e-9);  // raw 1.85, target 1, 90 % of the way
  VoiceCloneLiveLevelMeter negative;
  // The lowest 16-bit value gives the same level as the highest: the sign does not count, and the
  // cap at 1 takes up any excess.
  negative.update(int16Buffer(std::vector<std::int16_t>(64, -32768)));
  EXPECT_NEAR(negative.level(), 0.9, 1e-9);
}

// The scale is linear in decibels, (dB + 60) / 60, so -30 gives 0.5. Anything below -60 stays at
// 0.
TEST(LiveLevelTest, RecorderPowerMapsMinusSixtyToZeroAndZeroToOne) {
  EXPECT_EQ(recorderPowerLevel(-60), 0);
  EXPECT_EQ(recorderPowerLevel(-90), 0);
  EXPECT_DOUBLE_EQ(recorderPowerLevel(-30), 0.5);
  EXPECT_EQ(recorderPowerLevel(0), 1);
  // NaN fails every comparison, so a plain clamp would let it through; it needs a case of its own.
  // Minus infinity is what the logarithm gives for complete silence.
  EXPECT_EQ(recorderPowerLevel(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(recorderPowerLevel(-std::numeric_limits<double>::infinity()), 0);
}

TEST(CaptureConversionTest, OutputCapacityIsTheFramesPlusEight) {
  EXPECT_EQ(convertedFrameCapacity(48000, 48000, 1024), 1032);
  // 2048 samples in two channels are 1024 frames.
  const std::vector<float> stereo(2048, 0.25F);
  const ConvertedAudio converted =
      convertToInt16(floatBuffer(stereo, 2), {48000, 2, AudioSampleFormat::int16});
  EXPECT_EQ(converted.frames, 1024);
  EXPECT_EQ(converted.capacityFrames, 1032);
  // The sample vector has the size of the capacity, 1032 x 2 = 2064, but only the first 1024 x 2 =
  // 2048 samples are converted audio. Use the frame count, not the vector's size, to tell how much
  // to write.
  EXPECT_EQ(converted.samples.size(), 1032U * 2);
  // 0.25 x 32767 = 8191.75, which rounds to 8192.
  EXPECT_EQ(converted.samples[0], std::int16_t(std::lround(0.25 * 32767)));
  // Only the sample format may differ between input and output. A different rate is refused, not
  // resampled.
  EXPECT_THROW(convertToInt16(floatBuffer(stereo, 2), {44100, 2, AudioSampleFormat::int16}),
               RecordingError);
}

// The members are built in this order and destroyed in reverse, so the service goes before the
// capture it points to, and the capture before the clock it was given.
class FileCaptureRecordingTest : public ::testing::Test {
 protected:
  // Without automatic advancing, time stands still until a test calls advance, which makes the
  // amount of audio delivered exact.
  FileCaptureRecordingTest() { clock_.setAutoAdvance(false); }

  QString input(const QString& name) const { return home_.file(name); }
  QString output(const QString& name) const { return home_.file("recordings/" + name); }

  test::CoreHome home_;
  ManualClock clock_;
  FileAudioCapture capture_{clock_, {}};
  VoiceCloneRecordingService service_{&capture_};
};

TEST_F(FileCaptureRecordingTest, IdleServiceHasNoLevelAndStopsNothing) {
  EXPECT_EQ(service_.currentLevel(), 0);
  // Stopping while nothing runs is no error; it gives no file.
  EXPECT_FALSE(test::runTask(service_.stopActiveCapture()));
  EXPECT_FALSE(service_.stopRecording());
  EXPECT_FALSE(test::runTask(service_.requestMicrophoneAccess()));
  // Naming a microphone file is enough for access to be granted. This file is never written, so
  // the check does not depend on its contents.
  capture_.setMicrophoneFile(input("mic.wav"));
  EXPECT_TRUE(test::runTask(service_.requestMicrophoneAccess()));
}

TEST_F(FileCaptureRecordingTest, MonitorOfThreeSecondsGivesAThreeSecondFileAndLevels) {
  test::writeWav(input("monitor.wav"), 3 * 24000, 24000, 1, [](qint64, int) { return 0.5F; });
  capture_.setSystemAudioFile(input("monitor.wav"));
  const QString target = output("system.wav");
  test::runTask(service_.startSystemAudioCapture(target));
  EXPECT_TRUE(service_.isRecording());
  // No time has passed since the start, so no buffer has reached the meter yet.
  EXPECT_EQ(service_.currentLevel(), 0);
  clock_.advance(1500ms);
  // One buffer brings the level to 0.8325 and a second to 0.91575, so passing 0.9 takes at least
  // two buffers.
  EXPECT_GT(service_.currentLevel(), 0.9);  // constant 0.5 drives the level to 0.925
  clock_.advance(1500ms);
  const std::optional<QUrl> file = test::runTask(service_.stopActiveCapture());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->toLocalFile(), target);
  // Stopping resets the level; the last value of the meter must not linger.
  EXPECT_EQ(service_.currentLevel(), 0);
  const WavFacts facts = wavFacts(target);
  EXPECT_EQ(facts.frames, 3 * 24000);
  EXPECT_EQ(facts.rate, 24000);
  EXPECT_EQ(facts.subtype, SF_FORMAT_PCM_16);
  // A second stop does nothing.
  EXPECT_FALSE(test::runTask(service_.stopActiveCapture()));
}

TEST_F(FileCaptureRecordingTest, FloatStereoMonitorBecomesSixteenBitStereoAtItsRate) {
  // The two channels carry different signals, a constant on the left and alternating 0 and 0.1 on
  // the right.
  test::writeWav(
      input("stereo.wav"), 48000, 48000, 2,
      [](qint64 frame, int channel) { return channel == 0 ? 0.25F : float(frame % 2) * 0.1F; },
      true);
  capture_.setSystemAudioFile(input("stereo.wav"));
  test::runTask(service_.startSystemAudioCapture(output("stereo-out.wav")));
  // The clock runs a second past the end of the one-second input. The file still has 48,000
  // frames, so the missing time is not filled with silence.
  clock_.advance(2s);
  test::runTask(service_.stopActiveCapture());
  const WavFacts facts = wavFacts(output("stereo-out.wav"));
  EXPECT_EQ(facts.rate, 48000);
  EXPECT_EQ(facts.channels, 2);
  EXPECT_EQ(facts.subtype, SF_FORMAT_PCM_16);
  EXPECT_EQ(facts.frames, 48000);
}

TEST_F(FileCaptureRecordingTest, MicrophoneRecordsInRealTimeAndReplacesAnOldFile) {
  test::writeToneWav(input("mic.wav"), 4.0, 44100);
  capture_.setMicrophoneFile(input("mic.wav"));
  const QString target = output("mic-out.wav");
  // The target already exists and is not a WAV file. The frame count below can only be right if
  // the recording replaces it.
  home_.write("recordings/mic-out.wav", "old contents");
  service_.startRecording(target);
  clock_.advance(2s);
  const std::optional<QUrl> file = service_.stopRecording();
  ASSERT_TRUE(file);
  const WavFacts facts = wavFacts(target);
  EXPECT_EQ(facts.frames, 2 * 44100);  // only what was due when it stopped
  EXPECT_EQ(facts.rate, 44100);
  EXPECT_EQ(facts.channels, 1);
}

TEST_F(FileCaptureRecordingTest, UnreadableOrMismatchedInputFailsTheStartAndLeavesNothing) {
  home_.write("broken.wav", "not a wav");
  capture_.setMicrophoneFile(input("broken.wav"));
  try {
    service_.startRecording(output("a.wav"));
    FAIL() << "the start should fail";
  } catch (const RecordingError& error) {
    // An unusable microphone input gives code 4, while a missing system-audio input further down
    // gives code 8.
    EXPECT_EQ(error.code(), 4);
  }
  // A failed start must leave neither a running take nor an empty file at the target.
  EXPECT_FALSE(service_.isRecording());
  EXPECT_FALSE(QFile::exists(output("a.wav")));
  // A microphone records 44.1 kHz mono; a 24 kHz file is not such an input.
  test::writeToneWav(input("other-rate.wav"), 1.0, 24000);
  capture_.setMicrophoneFile(input("other-rate.wav"));
  EXPECT_THROW(service_.startRecording(output("b.wav")), RecordingError);
  capture_.setSystemAudioFile(input("missing.wav"));
  try {
    test::runTask(service_.startSystemAudioCapture(output("c.wav")));
    FAIL() << "the start should fail";
  } catch (const RecordingError& error) {
    EXPECT_EQ(error.code(), 8);
  }
  EXPECT_FALSE(service_.isRecording());
}

// A microphone whose input ends by itself (the file played out, as a device that went away)
// leaves the meter where it was: the level is then the recorder's power of what it wrote since
// the last reading, and 0 once nothing more arrives.
TEST_F(FileCaptureRecordingTest, AMicrophoneWhoseInputEndedAnswersTheRecordersPower) {
  test::writeWav(input("mic.wav"), 44100, 44100, 1, [](qint64, int) { return 0.5F; });
  capture_.setMicrophoneFile(input("mic.wav"));
  service_.startRecording(output("mic-out.wav"));
  clock_.advance(500ms);
  // The meter closes in on 0.925 by a factor of ten per buffer, so three buffers are enough for
  // this tolerance.
  EXPECT_NEAR(service_.currentLevel(), 0.925, 1e-3) << "the meter while the input runs";
  // The clock now stands at 1.5 s with only 1 s of input, so the rest of the input is recorded and
  // then it ends.
  clock_.advance(1s);
  // What was written, a constant 0.5: -6.02 dB.
  EXPECT_NEAR(service_.currentLevel(), recorderPowerLevel(20 * std::log10(0.5)), 1e-3);
  // Each reading covers only what was written since the one before. The reading above used that
  // up, so this one finds nothing; swapping or adding readings would change the results.
  EXPECT_EQ(service_.currentLevel(), 0);
  // The end of the input does not end the take, so it still has to be stopped.
  EXPECT_TRUE(service_.isRecording());
  ASSERT_TRUE(service_.stopRecording());
  EXPECT_EQ(wavFacts(output("mic-out.wav")).frames, 44100);
}

// A start while the same source runs replaces that take: the running one stops with its file
// complete, and only the new one records on.
TEST_F(FileCaptureRecordingTest, AStartWhileTheSourceRunsReplacesTheRunningTake) {
  // Both inputs last 4 s, longer than the two takes together (1 s + 2 s), so no frame count below
  // is cut short by the end of an input.
  test::writeToneWav(input("mic.wav"), 4.0, 44100);
  capture_.setMicrophoneFile(input("mic.wav"));
  test::writeWav(input("monitor.wav"), 4 * 24000, 24000, 1, [](qint64, int) { return 0.5F; });
  capture_.setSystemAudioFile(input("monitor.wav"));
  const struct {
    const char* name;
    bool microphone;
    int rate;
  } cases[] = {{"microphone", true, 44100}, {"system-audio", false, 24000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The microphone starts with a plain call, the system audio with a task that has to be run;
    // this wrapper lets both cases share the steps below.
    const auto start = [&](const QString& path) {
      if (c.microphone) {
        service_.startRecording(path);
      } else {
        test::runTask(service_.startSystemAudioCapture(path));
      }
    };
    const QString first = output(QString(c.name) + "-first.wav");
    const QString second = output(QString(c.name) + "-second.wav");
    start(first);
    clock_.advance(1s);
    start(second);
    EXPECT_TRUE(service_.isRecording());
    // The first file is read while the second take is running, so the replaced take must have been
    // closed by the start itself and not by a later stop.
    EXPECT_EQ(wavFacts(first).frames, c.rate) << "the replaced take's file is complete";
    clock_.advance(2s);
    const std::optional<QUrl> stopped = test::runTask(service_.stopActiveCapture());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->toLocalFile(), second);
    EXPECT_EQ(wavFacts(second).frames, 2 * c.rate);
    EXPECT_EQ(wavFacts(first).frames, c.rate) << "nothing more reached the replaced file";
    EXPECT_FALSE(service_.isRecording());
    // Had the replaced take only been set aside, this second stop would find it and return its
    // file.
    EXPECT_FALSE(test::runTask(service_.stopActiveCapture()));
  }
}

// The sources are separate takes: a system-audio start leaves a microphone recording running,
// and stopping the active capture ends the system audio first, then the microphone.
TEST_F(FileCaptureRecordingTest, TheTwoSourcesAreSeparateTakes) {
  test::writeToneWav(input("mic.wav"), 4.0, 44100);
  capture_.setMicrophoneFile(input("mic.wav"));
  test::writeWav(input("monitor.wav"), 4 * 24000, 24000, 1, [](qint64, int) { return 0.5F; });
  capture_.setSystemAudioFile(input("monitor.wav"));
  service_.startRecording(output("mic-out.wav"));
  test::runTask(service_.startSystemAudioCapture(output("system-out.wav")));
  clock_.advance(1s);
  std::optional<QUrl> stopped = test::runTask(service_.stopActiveCapture());
  ASSERT_TRUE(stopped);
  // The first stop returns only the system audio. The microphone records for one more second,
  // which is why its file holds 2 s and the other 1 s.
  EXPECT_EQ(stopped->toLocalFile(), output("system-out.wav"));
  EXPECT_TRUE(service_.isRecording());
  clock_.advance(1s);
  stopped = test::runTask(service_.stopActiveCapture());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->toLocalFile(), output("mic-out.wav"));
  EXPECT_EQ(wavFacts(output("mic-out.wav")).frames, 2 * 44100);
  EXPECT_EQ(wavFacts(output("system-out.wav")).frames, 24000);
  EXPECT_FALSE(service_.isRecording());
}

// A WAV file that cannot be created fails the start with libsndfile's own error, not a code of
// the recording layer; nothing runs, and a later start records.
TEST_F(FileCaptureRecordingTest, AFileThatCannotBeCreatedFailsWithTheLibrarysOwnError) {
  test::writeToneWav(input("mic.wav"), 1.0, 44100);
  capture_.setMicrophoneFile(input("mic.wav"));
  // The name has 304 characters, while common Linux file systems allow 255 bytes, so creating the
  // file fails with ENAMETOOLONG.
  const QString target = output(QString(300, QLatin1Char('a')) + ".wav");
  try {
    service_.startRecording(target);
    FAIL() << "the start should fail";
  } catch (const RecordingError& error) {
    // The narrower handler stands first, so an error of the recording layer cannot pass for the
    // library's error in the wider handler below.
    FAIL() << "a recording layer code " << error.code();
  } catch (const std::runtime_error& error) {
    // The system's own text, in whatever language the C library speaks.
    EXPECT_TRUE(std::string(error.what()).find(std::strerror(ENAMETOOLONG)) != std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(service_.isRecording());
  EXPECT_EQ(service_.currentLevel(), 0);

  // The same service is used again, which shows that the failed start left nothing behind that
  // blocks a new take.
  service_.startRecording(output("after.wav"));
  EXPECT_TRUE(service_.isRecording());
  clock_.advance(100ms);
  EXPECT_TRUE(service_.stopRecording());
}

TEST(QtAudioCaptureTest, WithoutAMonitorInputTheSystemAudioStartFailsWithCodeEight) {
  // PulseAudio names the monitor of an output after that output, with ".monitor" added. Where such
  // an input exists the start may succeed, so the test applies only to machines without one.
  const QByteArray monitor = QMediaDevices::defaultAudioOutput().id() + ".monitor";
  for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
    if (device.id() == monitor) GTEST_SKIP() << "this machine has a monitor input";
  }
  const std::unique_ptr<AudioCapture> capture = makeQtAudioCapture();
  // The query and the start must agree: no input is reported, and starting anyway throws instead
  // of recording nothing.
  EXPECT_FALSE(capture->hasInput(AudioCaptureSource::systemAudio));
  try {
    capture->start(AudioCaptureSource::systemAudio, std::nullopt, [](const AudioCaptureBuffer&) {});
    FAIL() << "the start should fail";
  } catch (const RecordingError& error) {
    EXPECT_EQ(error.code(), 8);
  }
}

}  // namespace
}  // namespace ondara::core
