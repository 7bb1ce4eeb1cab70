// The storage page's local scan of a generated tree (thousands of small files in a few hundred
// folders) beside the floor of a bare nftw walk that sums lstat st_blocks. Prints both and the
// ratio (aim: within 1.3).

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "app/settings/storage/disk_census.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;

// Times two walks over one generated tree and compares them in a summary callback. The tree is
// built before the first timed run, so neither benchmark pays for creating files. Both walks start
// at its models folder, and main looks up each time by the names below, which must equal the
// registered function names.
constexpr char kScanRun[] = "BM_LocalScan";
constexpr char kFloorRun[] = "BM_NftwFloor";
constexpr int kFolders = 300;
constexpr int kFilesPerFolder = 12;

QTemporaryDir& tree() {
  static QTemporaryDir* dir = [] {
    auto* created = new QTemporaryDir();
    const QByteArray content(1500, 'x');
    for (int folder = 0; folder < kFolders; ++folder) {
      // Folder 61 becomes models/repo_2/snapshots/61, since 61 / 30 is 2; ten repositories hold
      // thirty folders each.
      const QString path = created->filePath(
          QStringLiteral("models/repo_%1/snapshots/%2").arg(folder / 30).arg(folder));
      QDir().mkpath(path);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        QFile out(QStringLiteral("%1/file_%2.bin").arg(path).arg(file));
        if (out.open(QIODevice::WriteOnly)) out.write(content);
      }
    }
    return created;
  }();
  return *dir;
}

// nftw hands its callback no user pointer, so the sum lives at namespace scope and is reset before
// each walk.
long long floorTotal = 0;

int addBlocks(const char*, const struct stat* status, int type, struct FTW*) {
  // st_blocks counts 512-byte units, so 8 blocks add 4096 bytes whatever the file's length.
  // Folders and links add nothing.
  if (type == FTW_F && S_ISREG(status->st_mode)) floorTotal += status->st_blocks * 512LL;
  return 0;
}

void BM_LocalScan(benchmark::State& state) {
  const QString root = tree().filePath(QStringLiteral("models"));
  for (auto _ : state) benchmark::DoNotOptimize(app::allocatedDirectorySize(root));
}
BENCHMARK(BM_LocalScan)->Unit(benchmark::kMillisecond);

void BM_NftwFloor(benchmark::State& state) {
  const QByteArray root = QFile::encodeName(tree().filePath(QStringLiteral("models")));
  for (auto _ : state) {
    floorTotal = 0;
    // FTW_PHYS reports symbolic links instead of following them; 32 caps the directories nftw
    // holds open at once.
    nftw(root.constData(), addBlocks, 32, FTW_PHYS);
    benchmark::DoNotOptimize(floorTotal);
  }
}
BENCHMARK(BM_NftwFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  tree();
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto scan = runs.seconds_per_iteration(kScanRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    // Without both times there is no ratio, so nothing is printed or recorded.
    if (!scan || !floor) return;
    const double ratio = *scan / *floor;
    std::printf("local scan of %d files: %.2f ms, nftw %.2f ms, ratio %.2f (aim: within 1.3)\n",
                kFolders * kFilesPerFolder, *scan * 1e3, *floor * 1e3, ratio);
    bench::report_row(
        {"disk census local scan (ms)", *scan * 1e3, *floor * 1e3, ratio, "<= 1.3", ratio <= 1.3});
  });
}
