// Playback's heavy work beside its floor: the waveform bars of a 60 s and a 10-minute WAV beside a
// bare libsndfile loop over the same windows (aim <= 1.2x), and a 10 s tempo render beside one
// libsonic pass over the same samples in memory (aim <= 1.3x).
#include <sndfile.h>
#include <sonic.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "core/playback/audio_post_processing.hpp"
#include "core/playback/waveform_sample_cache.hpp"
#include "engine/bench/bench_summary.hpp"

namespace {

using namespace ondara;
using core::WaveformSampleCache;

// Compares two audio operations with minimal loops over the libraries beneath them. The program
// writes its own test tones into a temporary folder, then lets alternating_medians call a pair of
// functions, each of which times itself and returns milliseconds. report() turns the two medians
// into a ratio and a verdict. This rate is shared by the written files and the tempo stream, so
// the two must change together.
constexpr int kRate = 24000;

void writeTone(const QString& path, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  std::vector<float> block(kRate);
  const auto frames = static_cast<qint64>(seconds * kRate);
  // Writes one-second blocks, and the last write is cut to the frames that remain. A 60 s tone has
  // 1,440,000 frames and takes 60 full blocks.
  for (qint64 done = 0; done < frames; done += kRate) {
    for (int i = 0; i < kRate; ++i) {
      // The phase counts from the start of the file, not of the block, so the 220 Hz wave runs on
      // without a jump between blocks.
      block[i] = static_cast<float>(0.4 * std::sin((done + i) * 2 * M_PI * 220 / kRate));
    }
    sf_writef_float(file, block.data(), std::min<qint64>(kRate, frames - done));
  }
  sf_close(file);
}

// The cache's reads alone: the same windows, no bar arithmetic.
double floorWaveform(const QString& path) {
  const auto start = std::chrono::steady_clock::now();
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  const auto window =
      WaveformSampleCache::windowFor(static_cast<double>(info.frames) / info.samplerate, 144);
  // The file is split into equal bars of at least one frame, even when there are more bars than
  // frames. With 144 bars, 1,440,000 frames give a width of 10,000.
  const qint64 width = std::max<qint64>(info.frames / window.barCount, 1);
  std::vector<float> buffer(static_cast<size_t>(window.frames * info.channels));
  for (qint64 bar = 0; bar < window.barCount; ++bar) {
    const qint64 count = std::min(window.frames, width);
    // Centres the window in its bar: a width of 10,000 and a count of 4,000 start 3,000 frames
    // into the bar.
    sf_seek(file, bar * width + (width - count) / 2, SEEK_SET);
    sf_readf_float(file, buffer.data(), count);
  }
  sf_close(file);
  return bench::ms_since(start);
}

double oursWaveform(const QString& path) {
  const auto start = std::chrono::steady_clock::now();
  WaveformSampleCache::computeSamples(path, 144, {});
  return bench::ms_since(start);
}

double floorTempo(const std::vector<float>& samples) {
  const auto start = std::chrono::steady_clock::now();
  sonicStream stream = sonicCreateStream(kRate, 1);
  sonicSetSpeed(stream, 1.25F);
  std::vector<float> input(samples);
  std::vector<float> out(4096);
  // Feeds the stream in blocks of 4096: the 240,000 samples make 58 full blocks and a last one of
  // 2,432.
  for (size_t at = 0; at < input.size(); at += 4096) {
    const int count = static_cast<int>(std::min<size_t>(4096, input.size() - at));
    sonicWriteFloatToStream(stream, input.data() + at, count);
    // Reads until nothing is ready, so output doesn't build up in the stream; the samples
    // themselves are discarded.
    while (sonicReadFloatFromStream(stream, out.data(), 4096) > 0) {
    }
  }
  // Input still held in the stream comes out only after a flush, hence the second round of
  // reading.
  sonicFlushStream(stream);
  while (sonicReadFloatFromStream(stream, out.data(), 4096) > 0) {
  }
  sonicDestroyStream(stream);
  return bench::ms_since(start);
}

double oursTempo(const QString& source) {
  // Clears earlier results so that each run has to render again. This happens before the clock
  // starts, so the deletion is not timed.
  QDir(qEnvironmentVariable("XDG_CACHE_HOME") + "/Ondara/postprocessed").removeRecursively();
  const auto start = std::chrono::steady_clock::now();
  core::AudioPostProcessingService().postProcessedAudioURL(source, 1.25);
  return bench::ms_since(start);
}

void report(const std::string& figure, const bench::AlternatingMedians& medians, double aim) {
  const double ratio = medians.floor > 0 ? medians.ours / medians.floor : 0;
  bench::report_row(
      {figure, medians.ours, medians.floor, ratio, "<= " + bench::number_text(aim), ratio <= aim});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir root;
  // Points the cache at the temporary folder before any audio work, which also makes the folder
  // cleared by oursTempo the one inside it.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));

  for (const auto& [name, seconds] :
       {std::pair{"waveform 60 s WAV (ms)", 60.0}, std::pair{"waveform 10 min WAV (ms)", 600.0}}) {
    // The length becomes the file name, 60.wav and 600.wav, so the two tones don't overwrite each
    // other.
    const QString path = root.filePath(QString::number(seconds) + ".wav");
    writeTone(path, seconds);
    const auto medians = bench::alternating_medians(
        5, 3, [&]() -> std::optional<double> { return oursWaveform(path); },
        [&] { return floorWaveform(path); });
    report(name, *medians, 1.2);
  }

  const QString tone = root.filePath("tone10.wav");
  writeTone(tone, 10.0);
  // Ten seconds of mono at 24,000 per second, 240,000 floats, which is the frame count of the tone
  // just written. They are loaded once here, so the tempo floor does no file access.
  std::vector<float> samples(static_cast<size_t>(10 * kRate));
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(tone).constData(), SFM_READ, &info);
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  const auto medians = bench::alternating_medians(
      3, 3, [&]() -> std::optional<double> { return oursTempo(tone); },
      [&] { return floorTempo(samples); });
  report("tempo render 10 s at 1.25 (ms)", *medians, 1.3);
  return 0;
}
