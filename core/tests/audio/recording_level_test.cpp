// The live level of a system-audio take follows only the buffers that reached its file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/playback/audio_capture.hpp"
#include "core/viewmodel/workspace_services.hpp"
#include "support/core_home.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// Hands the test's buffers to the take, on the test's thread.
class ScriptedCapture final : public AudioCapture {
 public:
  bool hasInput(AudioCaptureSource) const override { return true; }
  std::unique_ptr<AudioCaptureStream> start(AudioCaptureSource, std::optional<AudioCaptureFormat>,
                                            BufferHandler onBuffer) override {
    deliver = std::move(onBuffer);
    struct Stream final : AudioCaptureStream {
      void stop() override {}
    };
    return std::make_unique<Stream>();
  }

  BufferHandler deliver;
};

// A tenth of a second of a constant 16-bit mono signal at `rate`.
AudioCaptureBuffer loudBuffer(int rate) {
  AudioCaptureBuffer buffer;
  buffer.format = {rate, 1, AudioSampleFormat::int16};
  std::vector<std::int16_t> samples(static_cast<size_t>(rate / 10), 12000);
  buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()),
                           static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
  return buffer;
}

TEST(RecordingLevel, ASystemAudioBufferDroppedByTheFileLeavesTheLevel) {
  test::CoreHome home;
  ScriptedCapture capture;
  VoiceCloneRecordingService service(&capture);
  test::runTask(service.startSystemAudioCapture(home.file("recordings/system.wav")));
  ASSERT_TRUE(capture.deliver);
  capture.deliver(loudBuffer(24000));
  const double first = service.currentLevel();
  ASSERT_GT(first, 0);
  // The rate changed: the buffer cannot be converted to the file's format and is dropped.
  capture.deliver(loudBuffer(48000));
  EXPECT_DOUBLE_EQ(service.currentLevel(), first);
  capture.deliver(loudBuffer(24000));
  EXPECT_GT(service.currentLevel(), first) << "a written buffer moves the level on";
  EXPECT_TRUE(test::runTask(service.stopActiveCapture()));
}

}  // namespace
}  // namespace ondara::core
