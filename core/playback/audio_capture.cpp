/*
 * Turns raw captured bytes into a smoothed input level for the meters and into 16-bit samples for
 * a file. Both paths read samples through normalizedSample(), except that 16-bit input is copied
 * unchanged when converted. The meter keeps its level between buffers and guards it with a mutex,
 * while the conversion keeps nothing from one buffer to the next.
 */
#include "core/playback/audio_capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondara::core {
namespace {

// Uses memcpy because a byte array need not be aligned for Sample. The index counts samples, not
// bytes or frames.
template <typename Sample>
Sample sampleAt(const char* data, qint64 index) {
  Sample value;
  std::memcpy(&value, data + index * qint64(sizeof(Sample)), sizeof(Sample));
  return value;
}

// One sample of any input format as a float in about -1...1.
double normalizedSample(const char* data, qint64 index, AudioSampleFormat format) {
  switch (format) {
    case AudioSampleFormat::uint8:
      // Unsigned 8-bit silence sits at 128: 0 gives -1, 128 gives 0 and 255 gives about 0.992.
      return (double(sampleAt<std::uint8_t>(data, index)) - 128.0) / 128.0;
    case AudioSampleFormat::int16:
      // -32768 comes out slightly below -1, so code that needs the exact range has to clamp.
      return double(sampleAt<std::int16_t>(data, index)) / 32767.0;
    case AudioSampleFormat::int32:
      return double(sampleAt<std::int32_t>(data, index)) / 2147483647.0;
    case AudioSampleFormat::float32:
      return double(sampleAt<float>(data, index));
  }
  return 0;
}

}  // namespace

int AudioCaptureFormat::bytesPerSample() const {
  switch (sampleFormat) {
    case AudioSampleFormat::uint8:
      return 1;
    case AudioSampleFormat::int16:
      return 2;
    case AudioSampleFormat::int32:
    case AudioSampleFormat::float32:
      return 4;
  }
  // Reached only by a value outside the enumeration. It must not be zero, because update() divides
  // by the result.
  return 2;
}

qint64 AudioCaptureBuffer::frameCount() const {
  const int frameBytes = format.bytesPerFrame();
  // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames. A
  // format with no channels gives 0 instead of a division by zero.
  return frameBytes > 0 ? data.size() / frameBytes : 0;
}

RecordingError::RecordingError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code) {}

RecordingError RecordingError::recorderFailedToStart() {
  return {1, QStringLiteral("Recorder failed to start.")};
}
RecordingError RecordingError::noMicrophone() {
  return {3, QStringLiteral("No microphone input device is available.")};
}
RecordingError RecordingError::microphoneNotAttached() {
  return {4, QStringLiteral("Microphone input could not be attached.")};
}
RecordingError RecordingError::meteringNotAttached() {
  return {5, QStringLiteral("Microphone metering output could not be attached.")};
}
// Linux captures system audio from a monitor input, not a display, so the message names that;
// the screen shows its own fallback text for this code.
RecordingError RecordingError::noSystemAudioInput() {
  return {8, QStringLiteral("No system audio monitor input is available.")};
}
RecordingError RecordingError::outputFormatUnavailable() {
  return {9, QStringLiteral("Could not create PCM WAV output format.")};
}
RecordingError RecordingError::converterUnavailable() {
  return {10, QStringLiteral("System audio converter is unavailable.")};
}
RecordingError RecordingError::outputBufferUnavailable() {
  return {11, QStringLiteral("Could not allocate PCM WAV output buffer.")};
}

QCoro::Task<void> AudioCaptureStream::stopAsync() {
  stop();
  co_return;
}

double liveLevelTarget(double peak, double sumOfSquares, qint64 count) {
  const double raw = 0.1 * peak + 1.75 * std::sqrt(sumOfSquares / double(count));
  // Written as a negation so that NaN, for example from a NaN sample, also ends as 0 and cannot
  // stick in the meter's level.
  if (!(raw >= 0.016)) return 0;
  return std::min(raw, 1.0);
}

double VoiceCloneLiveLevelMeter::level() const {
  std::lock_guard lock(mutex_);
  return level_;
}

void VoiceCloneLiveLevelMeter::setLevel(double level) {
  std::lock_guard lock(mutex_);
  level_ = level;
}

void VoiceCloneLiveLevelMeter::update(const AudioCaptureBuffer& buffer) {
  const AudioSampleFormat format = buffer.format.sampleFormat;
  if (format != AudioSampleFormat::float32 && format != AudioSampleFormat::int16) return;
  const qint64 count = buffer.data.size() / buffer.format.bytesPerSample();
  if (count < 1) return;
  double sumOfSquares = 0;
  double peak = 0;
  for (qint64 index = 0; index < count; ++index) {
    const double sample = normalizedSample(buffer.data.constData(), index, format);
    sumOfSquares += sample * sample;
    peak = std::max(peak, std::abs(sample));
  }
  const double target = liveLevelTarget(peak, sumOfSquares, count);
  // Locked only after the loop, so readers do not wait for the sums. The comparison and the step
  // share one lock, so a setLevel() from another thread cannot fall between them.
  std::lock_guard lock(mutex_);
  // Rising from 0 towards 0.5 gives 0.45; falling from 0.5 towards 0 gives 0.1.
  const double factor = level_ < target ? 0.9 : 0.8;
  level_ += (target - level_) * factor;
}

double recorderPowerLevel(double averagePowerDecibels) {
  if (!std::isfinite(averagePowerDecibels)) return 0;
  // -60 dB and below give 0, -30 dB gives 0.5, and 0 dB and above give 1.
  return std::clamp((averagePowerDecibels + 60) / 60, 0.0, 1.0);
}

qint64 convertedFrameCapacity(double fileSampleRate, double inputSampleRate, qint64 inputFrames) {
  // 480 frames taken from 48000 to 24000 Hz make 240, so the capacity is 248.
  return qint64(std::floor(fileSampleRate / inputSampleRate * double(inputFrames))) + 8;
}

ConvertedAudio convertToInt16(const AudioCaptureBuffer& buffer,
                              const AudioCaptureFormat& fileFormat) {
  const AudioCaptureFormat& input = buffer.format;
  if (input.sampleRate != fileFormat.sampleRate || input.channelCount != fileFormat.channelCount ||
      fileFormat.sampleFormat != AudioSampleFormat::int16) {
    throw RecordingError::converterUnavailable();
  }
  ConvertedAudio converted;
  converted.frames = buffer.frameCount();
  converted.capacityFrames =
      convertedFrameCapacity(fileFormat.sampleRate, input.sampleRate, converted.frames);
  // Zero-filled to the full capacity, so what follows the converted frames is silence. The length
  // of the audio is in frames, not in the size of this vector.
  converted.samples.assign(std::size_t(converted.capacityFrames * fileFormat.channelCount), 0);
  const qint64 count = converted.frames * input.channelCount;
  if (input.sampleFormat == AudioSampleFormat::int16) {
    std::memcpy(converted.samples.data(), buffer.data.constData(),
                std::size_t(count) * sizeof(std::int16_t));
    return converted;
  }
  for (qint64 index = 0; index < count; ++index) {
    const double sample = normalizedSample(buffer.data.constData(), index, input.sampleFormat);
    // Clamped before scaling, since a float sample beyond full scale would not fit in 16 bits. A
    // sample of 0.5 becomes 16384, as 16383.5 is rounded away from zero.
    converted.samples[std::size_t(index)] =
        std::int16_t(std::lround(std::clamp(sample, -1.0, 1.0) * 32767.0));
  }
  return converted;
}

}  // namespace ondara::core
