/*
 * Makes tempo-changed copies of audio files and keeps them in a cache folder, so a repeated
 * request gets the finished file. A request settles the effective tempo first and gets the source
 * itself back when that is 1. On a cache miss the whole source is rendered in memory through
 * Sonic, the length to keep is worked out, and the result goes to a scratch file that is renamed
 * into place. The cache name carries the source's size and modification time, so a change in
 * either leads to a new render.
 */
#include "core/playback/audio_post_processing.hpp"

#include <sndfile.h>
#include <sonic.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>
#include <optional>
#include <memory>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"
#include "core/support/sndfile_handle.hpp"

namespace ondara::core {
namespace {

constexpr int kMaximumFrameCount = 4096;
// An absolute sample value, with full scale at 1. The two limits after it are in seconds.
constexpr float kSilenceThreshold = 0.0008F;
constexpr double kMinimumSilence = 0.12;
constexpr double kPadding = 0.03;

struct SonicCloser {
  void operator()(sonicStreamStruct* stream) const { sonicDestroyStream(stream); }
};
using SonicStream = std::unique_ptr<sonicStreamStruct, SonicCloser>;

SndFileHandle openForReading(const QString& path, SF_INFO& info) {
  // libsndfile wants the format field cleared before it opens a file for reading; it then fills in
  // the rest itself.
  info = {};
  SndFileHandle file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
  if (!file) {
    throw std::runtime_error("Could not open " + path.toStdString() + ": " + sf_strerror(nullptr));
  }
  return file;
}

SndFileHandle openForWriting(const QString& path, SF_INFO& info) {
  SndFileHandle file(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
  if (!file) {
    throw std::runtime_error("Could not write " + path.toStdString() + ": " + sf_strerror(nullptr));
  }
  return file;
}

void writeFrames(SNDFILE* file, const float* frames, qint64 count) {
  // Counts frames, so the buffer must hold count times the channel count in floats. A smaller
  // return value means that part was not written.
  if (sf_writef_float(file, frames, count) != count) {
    throw std::runtime_error(std::string("Could not write audio: ") + sf_strerror(file));
  }
}

qint64 framesOf(double seconds, double sampleRate) {
  // Rounds to the nearest frame, since a product just below a whole number would lose a frame if
  // cut off. 0.03 s at 48000 Hz is 1440 frames.
  return static_cast<qint64>(std::llround(seconds * sampleRate));
}

// A file in `folder` that no other call names.
QString scratchPath(const QString& folder, const QString& suffix) {
  return folder + QLatin1Char('/') + QStringLiteral(".") +
         QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
}

struct Rendered {
  int sampleRate = 0;
  int channels = 1;
  // Interleaved frames.
  std::vector<float> frames;
  qint64 frameCount() const { return static_cast<qint64>(frames.size()) / channels; }
};

// Renders `source` at `tempo` in slices of at most 4096 frames. Past the frame limit the render
// ends: accepted when something was rendered, else a failure.
Rendered renderTempo(const QString& source, double tempo, const QString& cachePath) {
  SF_INFO info{};
  SndFileHandle input = openForReading(source, info);
  Rendered rendered{info.samplerate, info.channels, {}};
  SonicStream stream(sonicCreateStream(info.samplerate, info.channels));
  if (!stream) throw AudioPostProcessingError(AudioPostProcessingError::Kind::exportFailed);
  sonicSetSpeed(stream.get(), static_cast<float>(tempo));
  rendered.frames.reserve(static_cast<size_t>(info.frames / tempo + kMaximumFrameCount) *
                          info.channels);

  // Callers keep the tempo at 0.5 or more, so a normal render is about twice the input at most,
  // and this bound stops only a runaway one. For one second at 48000 Hz it is 192000 + 262144 =
  // 454144 frames.
  const qint64 limit = 4 * static_cast<qint64>(info.frames) + 64 * kMaximumFrameCount;
  std::vector<float> slice(static_cast<size_t>(kMaximumFrameCount * info.channels));
  bool limitReached = false;
  // Takes whatever Sonic has ready. The limit is tested after a slice is added, so the render can
  // pass it by less than one slice.
  auto drain = [&] {
    int got = 0;
    while (!limitReached &&
           (got = sonicReadFloatFromStream(stream.get(), slice.data(), kMaximumFrameCount)) > 0) {
      rendered.frames.insert(rendered.frames.end(), slice.begin(),
                             slice.begin() + static_cast<qsizetype>(got) * info.channels);
      limitReached = rendered.frameCount() >= limit;
    }
  };
  while (!limitReached) {
    const sf_count_t read = sf_readf_float(input.get(), slice.data(), kMaximumFrameCount);
    if (read < 0) {
      throw std::runtime_error(std::string("Could not read audio: ") + sf_strerror(input.get()));
    }
    if (read == 0) break;
    // Sonic copies the samples into its own buffer here, so drain() may reuse the same slice for
    // output.
    if (!sonicWriteFloatToStream(stream.get(), slice.data(), static_cast<int>(read))) {
      throw AudioPostProcessingError(AudioPostProcessingError::Kind::exportFailed);
    }
    drain();
  }
  if (!limitReached) {
    // Sonic holds back input until it has enough to work on; without the flush the end of the
    // audio would be missing.
    sonicFlushStream(stream.get());
    drain();
  }
  if (rendered.frames.empty()) {
    throw AudioPostProcessingError(AudioPostProcessingError::Kind::exportFailed);
  }
  if (limitReached) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("audio.postprocess.completed_with_fallback"),
        {{QStringLiteral("source"), source},
         {QStringLiteral("destination"), cachePath},
         {QStringLiteral("tempo"), AudioPostProcessingService::tempoText(tempo)}});
  }
  return rendered;
}

// The frames to keep of a render: the silence the stretch left at the end cut, a runaway tail
// capped; when either applies, `trimmed` gets the metadata of the event logged once the trimmed
// file is in place.
qint64 trimmedLength(const Rendered& rendered, double expectedDuration, const QString& shownPath,
                     std::optional<RuntimeDiagnosticsLogger::Metadata>& trimmed) {
  const qint64 total = rendered.frameCount();
  const int channels = rendered.channels;
  std::optional<qint64> lastLoud;
  // Walks back from the end and stops at the first frame with one channel above the threshold.
  // When no frame is that loud, lastLoud stays empty and planTrim() keeps the full length.
  for (qint64 frame = total - 1; frame >= 0 && !lastLoud; --frame) {
    for (int channel = 0; channel < channels; ++channel) {
      if (std::fabs(rendered.frames[static_cast<size_t>(frame * channels + channel)]) >
          kSilenceThreshold) {
        lastLoud = frame;
        break;
      }
    }
  }
  const AudioPostProcessingService::TrimPlan plan = AudioPostProcessingService::planTrim(
      total, lastLoud, rendered.sampleRate, expectedDuration, kMinimumSilence, kPadding);
  // Leaves trimmed empty, which tells the caller that there is no trim to log.
  if (plan.leaveAlone) return total;
  const auto yesNo = [](bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
  };
  trimmed = RuntimeDiagnosticsLogger::Metadata{
      {QStringLiteral("path"), shownPath},
       {QStringLiteral("original_frames"), QString::number(total)},
       {QStringLiteral("trimmed_frames"), QString::number(plan.newLength)},
       {QStringLiteral("removed_frames"), QString::number(total - plan.newLength)},
       {QStringLiteral("silence_trim_applied"), yesNo(plan.silenceTrimApplied)},
       {QStringLiteral("duration_cap_applied"), yesNo(plan.durationCapApplied)},
       {QStringLiteral("expected_frames"), QString::number(plan.expectedFrames)}};
  return plan.newLength;
}

// Writes the first `length` frames as a 32-bit float WAV.
void writeRendered(const QString& path, const Rendered& rendered, qint64 length) {
  SF_INFO info{};
  info.samplerate = rendered.sampleRate;
  info.channels = rendered.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SndFileHandle output = openForWriting(path, info);
  writeFrames(output.get(), rendered.frames.data(), length);
}

// The cache file of the source at the tempo; creates the cache folder.
QString cachePathFor(const QString& source, double tempo) {
  const QString folder = userCachesFolder() + QStringLiteral("/Ondara/postprocessed");
  // The readiness check comes through here too, so a mere look-up can create the folder. mkpath()
  // succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) {
    throw std::runtime_error("Could not create " + folder.toStdString());
  }
  const QFileInfo info(source);
  const QDateTime modified = info.lastModified();
  const double mtime = modified.isValid() ? modified.toMSecsSinceEpoch() / 1000.0 : -62135596800.0;
  return folder + QLatin1Char('/') +
         AudioPostProcessingService::cacheFileName(info.fileName(), tempo, info.size(), mtime);
}

}  // namespace

AudioPostProcessingError::AudioPostProcessingError(Kind kind)
    : std::runtime_error(kind == Kind::sourceMissing ? "The source audio file is missing."
                                                     : "The tempo render produced no audio."),
      kind_(kind) {}

// NaN is caught first because std::clamp cannot order it. 3.0 becomes 2.0 and 0.1 becomes 0.5; the
// result is never zero, so the durations can be divided by it.
double AudioPostProcessingService::effectiveTempo(std::optional<double> tempo) {
  if (!tempo || std::isnan(*tempo)) return 1.0;
  return std::clamp(*tempo, 0.5, 2.0);
}

bool AudioPostProcessingService::needsNoRender(double effectiveTempo) {
  return std::fabs(effectiveTempo - 1.0) <= 1e-6;
}

QString AudioPostProcessingService::tempoText(double tempo) {
  return QString::number(tempo, 'f', 3);
}

QString AudioPostProcessingService::cacheFileName(const QString& sourceFileName,
                                                  double effectiveTempo, qint64 sizeBytes,
                                                  double modificationSeconds) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
  // Drops only the last suffix; each run of other characters then becomes one dash. "my voice.take
  // 2.mp3" at 1.25 with 1000 bytes and time 1700000000.6 gives
  // my-voice-take-2-timepitch-1_250-1000-1700000001.wav.
  QString base = QFileInfo(sourceFileName).completeBaseName();
  base.replace(unsafe, QStringLiteral("-"));
  QString tempo = tempoText(effectiveTempo);
  tempo.replace(QLatin1Char('.'), QLatin1Char('_'));
  return base + QStringLiteral("-timepitch-") + tempo + QLatin1Char('-') +
         QString::number(sizeBytes) + QLatin1Char('-') +
         QString::number(std::llround(modificationSeconds)) + QStringLiteral(".wav");
}

// Picks the shorter of two cuts: the end of the sound plus padding, or a cap at the expected
// length plus 0.75 s. With 100000 frames at 48000 Hz, the last loud frame at 80000 and the limits
// used here, kept is 80000 + 1440 + 1 = 81441, and the 18559 frames removed exceed the minimum of
// 5760. An expected 1.5 s puts the cap at 108000, so 81441 stays; an expected 0.5 s puts it at
// 60000, which wins and sets both flags.
AudioPostProcessingService::TrimPlan AudioPostProcessingService::planTrim(
    qint64 totalFrames, std::optional<qint64> lastLoudFrame, double sampleRate,
    double expectedDuration, double minimumSilence, double padding) {
  TrimPlan plan;
  plan.newLength = totalFrames;
  plan.expectedFrames = framesOf(expectedDuration, sampleRate);
  if (!lastLoudFrame) return plan;
  // The 1 turns a frame index into a count. The minimum keeps the padding from reaching past the
  // end of the render.
  const qint64 kept = std::min(*lastLoudFrame + framesOf(padding, sampleRate) + 1, totalFrames);
  const qint64 removed = totalFrames - kept;
  const qint64 cap =
      std::max(framesOf(0.5, sampleRate), plan.expectedFrames + framesOf(0.75, sampleRate));
  if (removed <= framesOf(minimumSilence, sampleRate)) {
    // The quiet tail is too short to cut, so only the cap can apply. With less than one expected
    // frame there is no length to cap against.
    if (plan.expectedFrames < 1 || cap >= totalFrames) return plan;
    plan.newLength = cap;
    plan.durationCapApplied = true;
  } else {
    plan.silenceTrimApplied = true;
    plan.newLength = kept;
    if (plan.expectedFrames >= 1 && cap < kept) {
      plan.newLength = cap;
      plan.durationCapApplied = true;
    }
  }
  // Reached only when newLength is below totalFrames; the early returns skip it.
  plan.leaveAlone = false;
  return plan;
}

bool AudioPostProcessingService::isPostProcessedAudioReady(const QString& source,
                                                           std::optional<double> tempo) const {
  const double effective = effectiveTempo(tempo);
  if (needsNoRender(effective)) return true;
  // Building the path can throw when the cache folder cannot be created; that counts as not ready,
  // so this query does not fail.
  try {
    return QFileInfo::exists(cachePathFor(source, effective));
  } catch (...) {
    return false;
  }
}

QString AudioPostProcessingService::postProcessedAudioURL(const QString& source,
                                                          std::optional<double> tempo) const {
  // Tested before the tempo, so a missing source is reported even when no render would be needed.
  if (!QFileInfo(source).isFile()) {
    throw AudioPostProcessingError(AudioPostProcessingError::Kind::sourceMissing);
  }
  const double effective = effectiveTempo(tempo);
  if (needsNoRender(effective)) return source;
  const QString cache = cachePathFor(source, effective);
  if (QFileInfo::exists(cache)) return cache;
  // Rendered and trimmed under a scratch name, published by rename: a failed render never
  // leaves a file that a later look-up would take as finished.
  const QString scratch = scratchPath(QFileInfo(cache).absolutePath(), QStringLiteral(".wav"));
  try {
    SF_INFO info{};
    { openForReading(source, info); }
    // The source's length divided by the tempo: 96000 frames at 48000 Hz and tempo 2 should give 1
    // s. planTrim() measures the cap from this.
    const double expected = info.frames / static_cast<double>(info.samplerate) / effective;
    const Rendered rendered = renderTempo(source, effective, cache);
    std::optional<RuntimeDiagnosticsLogger::Metadata> trimmed;
    writeRendered(scratch, rendered, trimmedLength(rendered, expected, cache, trimmed));
    // Both names are in one folder, so the rename replaces the target in a single step. Two calls
    // that render the same source at once write separate scratch files, and the later rename puts
    // one complete file over another.
    if (::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(cache).constData()) !=
        0) {
      throw std::runtime_error("Could not publish " + cache.toStdString());
    }
    if (trimmed) {
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("audio.postprocess.trimmed_trailing_silence"), *trimmed);
    }
  } catch (const std::exception& error) {
    // When the failure came before the scratch file existed, remove() just returns false.
    QFile::remove(scratch);
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("audio.postprocess.failed"),
        {{QStringLiteral("source"), source},
         {QStringLiteral("destination"), cache},
         {QStringLiteral("tempo"), AudioPostProcessingService::tempoText(effective)},
         {QStringLiteral("error"), QString::fromUtf8(error.what())}});
    // Rethrows the same object, so a caller can still catch AudioPostProcessingError by its own
    // type.
    throw;
  }
  return cache;
}

}  // namespace ondara::core
