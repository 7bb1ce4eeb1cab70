// The local merge of 20 ten-second 24 kHz mono segments with a 50 ms crossfade and peak
// normalisation, beside reading the same files and writing the same number of frames with
// libsndfile alone (the floor). Aim: the merge within 1.5 times the floor.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/audio/segment_merge.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

constexpr int kRate = 24000;
constexpr int kSegments = 20;
constexpr int kSegmentSeconds = 10;
// Must match the function name below, because BENCHMARK registers a run under that name and main
// looks its time up by this string.
constexpr const char* kMerge = "BM_LocalSegmentMerge";
constexpr const char* kFloor = "BM_LibsndfileReadWrite";

// Writes the input files once and keeps their folder alive: QTemporaryDir deletes it when the
// fixture is destroyed. The order of the paths is the order in which the segments are joined.
struct Fixture {
  QTemporaryDir folder;
  QStringList paths;

  Fixture() {
    const sf_count_t frames = static_cast<sf_count_t>(kRate) * kSegmentSeconds;
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int index = 0; index < kSegments; ++index) {
      for (sf_count_t frame = 0; frame < frames; ++frame) {
        // Adding the index shifts each segment by one frame, so no two files are identical. The
        // peak of about 0.3 is below the merge's target of 0.95 and needs a gain of about 3.2,
        // under the eightfold limit, so normalisation has real work to do.
        samples[static_cast<size_t>(frame)] =
            0.3F * static_cast<float>(std::sin(0.05 * static_cast<double>(frame + index)));
      }
      const QString path = folder.filePath(QStringLiteral("segment-%1.wav").arg(index));
      SF_INFO info{};
      info.samplerate = kRate;
      info.channels = 1;
      info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
      SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
      sf_writef_float(file, samples.data(), frames);
      sf_close(file);
      paths.append(path);
    }
  }
  QString output(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
};

// Built on the first call. Both benchmarks ask for their output path before their timed loop,
// which keeps writing the segments out of the measured time.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_LocalSegmentMerge(benchmark::State& state) {
  const QString output = fixture().output("merged.wav");
  for (auto _ : state) {
    // At 24 kHz the 50 ms crossfade overlaps neighbours by up to 1,200 frames. The output path is
    // the same on each pass, so later passes replace an existing file.
    const double seconds =
        ondara::core::audio::mergeSpeechSegmentAudioFiles(fixture().paths, output, 50, true);
    benchmark::DoNotOptimize(seconds);
  }
}
BENCHMARK(BM_LocalSegmentMerge)->Unit(benchmark::kMillisecond);

// Every file read whole as float frames, then all frames written as one float WAV file.
void BM_LibsndfileReadWrite(benchmark::State& state) {
  const QByteArray output = QFile::encodeName(fixture().output("floor.wav"));
  for (auto _ : state) {
    // Created inside the loop, so the cost of growing the buffer counts towards the floor.
    std::vector<float> all;
    for (const QString& path : fixture().paths) {
      SF_INFO info{};
      SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
      // Kept as an offset, not a pointer, because the resize may move the buffer.
      const size_t start = all.size();
      all.resize(start + static_cast<size_t>(info.frames * info.channels));
      sf_readf_float(file, all.data() + start, info.frames);
      sf_close(file);
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(output.constData(), SFM_WRITE, &info);
    // The sample count equals the frame count only because the segments are mono; with more
    // channels it would have to be divided by their number.
    sf_writef_float(file, all.data(), static_cast<sf_count_t>(all.size()));
    sf_close(file);
    benchmark::DoNotOptimize(all.data());
  }
}
BENCHMARK(BM_LibsndfileReadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto merge = runs.seconds_per_iteration(kMerge);
    const auto floor = runs.seconds_per_iteration(kFloor);
    // Either time can be absent, for example when a benchmark filter leaves one of the two out.
    if (!merge || !floor) {
      std::printf("no merge or floor time: no ratio\n");
      return;
    }
    const double ratio = *merge / *floor;
    ondara::bench::report_row({"local merge of 20 x 10 s segments (ms)", *merge * 1000,
                               *floor * 1000, ratio, "<= 1.5", ratio <= 1.5});
  });
}
