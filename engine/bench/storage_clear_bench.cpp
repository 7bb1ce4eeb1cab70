// Storage management over 10,000 artifacts: clearing all local data (rows and files) beside
// unlinking the same files in a loop (aim: within 3x), and the storage summary beside `du -sb`
// of the same folders (aim: within 2x). Prints both and the ratios.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_scratch.hpp"
#include "bench_summary.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/routes/storage.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

constexpr int kArtifacts = 10000;
constexpr int kRounds = 3;

// Left-pads the number with zeros to 32 digits, so 42 becomes "art_", thirty zeros and "42", 36
// characters in all. The same number gives the same id on each call, which lets rows, files and
// the unlink loop agree on names without a shared list.
std::string artifact_id(int n) {
  const std::string digits = std::to_string(n);
  return "art_" + std::string(32 - digits.size(), '0') + digits;
}

// Every folder of the engine inside one scratch folder, set before the store is first used.
void point_the_engine_at(const fs::path& root) {
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_CONFIG_HOME", "config"},
      {"ONDARA_STATE_DIR", "state"},
      {"ONDARA_ARTIFACT_DIR", "artifacts"},
      {"ONDARA_CACHE_DIR", "engine-cache"},
      {"ONDARA_RUNTIME_DIR", "runtime"},
      {"ONDARA_VOICE_LIBRARY_DIR", "voices"},
      {"ONDARA_FACTORY_VOICE_STAGING_DIR", "staging"}};
  for (const auto& [name, folder] : folders) {
    // The folders exist before anything measures them, so du, which exits non-zero for a path it
    // cannot find, has each of its arguments in place.
    fs::create_directories(root / folder);
    ::setenv(name, (root / folder).c_str(), 1);
  }
}

void write_file(const fs::path& path) {
  if (std::FILE* out = std::fopen(path.c_str(), "we")) {
    // Exactly 16 bytes, the size that seed() records in each row; change both together.
    std::fputs("RIFF0000WAVEdata", out);
    std::fclose(out);
  }
}

// 10,000 files in the artifact folder, each with its row.
void seed(const fs::path& artifacts) {
  fs::create_directories(artifacts);
  auto& store = persistence::get_default_state_store();
  const std::string now = timefmt::iso_utc_now();
  // One transaction holds all the inserts, so seeding does not pay for a commit per row. The ids
  // repeat from one seeding to the next, so the rows of the previous seeding have to be cleared
  // first.
  store.transaction([&](sqlite::Connection& connection) {
    for (int n = 0; n < kArtifacts; ++n) {
      const fs::path file = artifacts / (artifact_id(n) + ".wav");
      write_file(file);
      connection.execute(
          "INSERT INTO artifacts (id, path, media_type, size_bytes, created_at) VALUES (?, ?, "
          "'audio/wav', 16, ?)",
          {artifact_id(n), file.string(), now});
    }
  });
}

double unlink_floor(const fs::path& folder) {
  fs::create_directories(folder);
  for (int n = 0; n < kArtifacts; ++n) write_file(folder / (artifact_id(n) + ".wav"));
  // The clock starts after the files are written, so only the unlink calls and the building of
  // their paths are counted.
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kArtifacts; ++n) ::unlink((folder / (artifact_id(n) + ".wav")).c_str());
  return ondara::bench::ms_since(start);
}

double du_floor(const std::string& folders) {
  // The time includes starting the shell and du itself, not just the walk over the folders.
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "du -sb " + folders + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "du failed\n");
  return ondara::bench::ms_since(start);
}

}  // namespace

int main() {
  const ondara::bench::ScratchDatabase scratch("ondara-storage-bench-");
  const fs::path root = scratch.file().parent_path();
  // Has to precede seed(), which opens the default store and would otherwise do so with the
  // caller's environment.
  point_the_engine_at(root);
  const fs::path artifacts = root / "artifacts";

  seed(artifacts);
  std::string folders;
  for (const char* name : {"artifacts", "engine-cache", "runtime", "voices", "staging", "state"}) {
    // The quotes keep a path with spaces as one shell argument, and the leading space separates it
    // from the one before.
    folders += " '" + (root / name).string() + "'";
  }
  const auto summary = ondara::bench::alternate(
      kRounds,
      [&] {
        const auto start = std::chrono::steady_clock::now();
        (void)disk_census::build_storage_summary();
        return ondara::bench::ms_since(start);
      },
      [&] { return du_floor(folders); });
  std::printf("storage summary over %d files: %.1f ms, du -sb %.1f ms\n", kArtifacts, summary.ours,
              summary.floor);
  ondara::bench::report_row({"storage summary / du -sb", summary.ours, summary.floor, summary.ratio,
                             "<= 2", summary.ratio <= 2});

  // Each measured clear seeds its own 10,000 rows and files.
  {
    // Removes, untimed, what was seeded for the summary, so the first timed round can insert the
    // same ids again.
    http::Request request;
    (void)routes::clear_local_generated_data(request);
  }
  // Seeding sits inside the measured callback but ahead of its clock. The floor works in a folder
  // of its own, apart from those the engine is pointed at, so neither side deletes the other's
  // files.
  const auto clear = ondara::bench::alternate(
      kRounds,
      [&] {
        seed(artifacts);
        http::Request request;
        const auto start = std::chrono::steady_clock::now();
        (void)routes::clear_local_generated_data(request);
        return ondara::bench::ms_since(start);
      },
      [&] { return unlink_floor(root / "floor"); });
  std::printf("clear local data over %d artifacts: %.1f ms, unlink loop %.1f ms\n", kArtifacts,
              clear.ours, clear.floor);
  ondara::bench::report_row({"local-data clear / unlink", clear.ours, clear.floor, clear.ratio,
                             "<= 3", clear.ratio <= 3});
  return 0;
}
