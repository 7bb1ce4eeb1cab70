// Planning a 2,000-chapter book of 50,000 segments: cold (no takes) and again with every take
// intact, beside the floor of inserting the same block and item rows by prepared statements in
// one transaction (aim for the repeat: within 3x). The repeat and the floor alternate in rounds;
// their medians are compared. The digest cache holds at most 4096 files and is emptied when
// full, so a repeat over 50,000 takes reads every take file again (one stat, open, read and
// close each). Prints both.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_scratch.hpp"
#include "bench_summary.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;
using namespace ondara::sidecar::audiobooks;

constexpr int kChapters = 2000;
constexpr int kParagraphs = 25;
constexpr int kRounds = 5;

std::string chapter_text(int chapter) {
  std::string text;
  for (int p = 0; p < kParagraphs; ++p) {
    text += "Chapter " + std::to_string(chapter) + " paragraph " + std::to_string(p) +
            " says a short sentence. And one more.\n\n";
  }
  return text;
}

const Record kSnapshot = {{"identity", {{"model", "qwen3-tts"}, {"voice", "default"}}}};

double plan_once(AudiobookRuns& runs, const std::string& id, bool quiet = false) {
  PlanRequest request;
  request.expected_revision = runs.get_project(id)["revision"];
  request.snapshot = kSnapshot;
  const auto start = std::chrono::steady_clock::now();
  const Record summary = runs.plan(id, request);
  const double ms = ondara::bench::ms_since(start);
  if (quiet) return ms;
  std::printf("  plan: %lld segments, %lld reusable, %.1f ms\n",
              static_cast<long long>(summary["segments"].get<std::int64_t>()),
              static_cast<long long>(summary["reusable_segments"].get<std::int64_t>()), ms);
  return ms;
}

// A take with an intact file for every item of the newest plan; answers the files' paths.
std::vector<fs::path> record_takes(persistence::StateStore& store, const fs::path& folder) {
  std::vector<fs::path> files;
  fs::create_directories(folder);
  store.transaction([&](sqlite::Connection& c) {
    const auto items =
        c.execute(
             "SELECT segment_id, fingerprint, ordinal, p.project_id FROM audiobook_plan_items "
             "i JOIN audiobook_plans p ON p.id=i.plan_id WHERE p.id=(SELECT id FROM "
             "audiobook_plans ORDER BY created_at DESC LIMIT 1)")
            .fetchall();
    for (const auto& item : items) {
      const std::string n = std::to_string(item.integer(2));
      const fs::path file = folder / ("take" + n + ".wav");
      std::ofstream(file) << "RIFF" << n;
      files.push_back(file);
      c.execute("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 8, 1.0, 't', NULL)",
                {"art_" + n, file.string()});
      c.execute(
          "INSERT INTO audiobook_generations VALUES (?, ?, 'run', ?, ?, ?, ?, 1.0)",
          {"gen_" + n, item.text(3), item.text(0), item.text(1), "art_" + n, file_sha256(file)});
    }
  });
  return files;
}

// One pass of the digest check over every take file, as a repeat plan makes it.
double digest_checks_ms(const std::vector<fs::path>& files) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t intact = 0;
  for (const fs::path& file : files) intact += _cached_sha256(file) ? 1 : 0;
  if (intact != files.size()) std::printf("a take file was not read\n");
  return ondara::bench::ms_since(start);
}

// The same rows as one plan, inserted directly.
double floor_once(persistence::StateStore& store) {
  const auto start = std::chrono::steady_clock::now();
  store.transaction([&](sqlite::Connection& c) {
    int ordinal = 0;
    for (int chapter = 0; chapter < kChapters; ++chapter) {
      for (int p = 0; p < kParagraphs; ++p, ++ordinal) {
        const std::string id = "floor_" + std::to_string(ordinal);
        c.execute("INSERT INTO audiobook_blocks VALUES (?, ?, ?, ?, ?)",
                  {"floor_chapter_" + std::to_string(chapter), 1, p, id, "text"});
        c.execute("INSERT INTO audiobook_plan_items VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {"plan_floor", ordinal, "floor_chapter", 1, id + ":0", 0, 60,
                   "A sentence of about sixty characters, as the plan stores it.",
                   std::string(64, 'f'), 0});
      }
    }
  });
  const double ms = ondara::bench::ms_since(start);
  store.transaction([](sqlite::Connection& c) {
    c.execute("DELETE FROM audiobook_plan_items WHERE plan_id='plan_floor'");
    c.execute("DELETE FROM audiobook_blocks WHERE chapter_id LIKE 'floor_chapter_%'");
  });
  return ms;
}

}  // namespace

int main() {
  const ondara::bench::ScratchDatabase scratch("ondara-plan-bench-");
  persistence::StateStore store(scratch.file());
  AudiobookRuns runs(store);
  const std::string id = runs.create_project("Bench")["id"];
  std::vector<ImportedChapter> chapters;
  for (int chapter = 0; chapter < kChapters; ++chapter) {
    chapters.push_back({"Chapter", chapter_text(chapter), true});
  }
  runs.import_chapters(id, 1, chapters);

  std::printf("cold:\n");
  const double cold = plan_once(runs, id);
  const std::vector<fs::path> takes = record_takes(store, scratch.file().parent_path() / "takes");
  std::printf("takes intact, first read:\n");
  plan_once(runs, id);
  const std::size_t reads_before = _hash_reads();
  const auto timed = ondara::bench::alternate(
      kRounds, [&] { return plan_once(runs, id, true); }, [&] { return floor_once(store); });
  const std::size_t reads = (_hash_reads() - reads_before) / kRounds;
  std::vector<double> checks;
  for (int round = 0; round < kRounds; ++round) checks.push_back(digest_checks_ms(takes));
  const double checks_ms = ondara::bench::median(checks);
  std::printf(
      "a repeat reads %zu of %zu take files (the digest cache keeps 4096); the digest checks "
      "alone take %.1f ms, the rest of the plan %.1f ms = %.2f x floor\n",
      reads, takes.size(), checks_ms, timed.ours - checks_ms,
      (timed.ours - checks_ms) / timed.floor);
  std::printf(
      "takes intact, again: %.1f ms; floor (same rows, prepared inserts, one transaction): %.1f "
      "ms; ratio %.2f (medians of %d alternating rounds)\n",
      timed.ours, timed.floor, timed.ratio, kRounds);
  ondara::bench::report_row({"audiobook plan cold / insert floor", cold, timed.floor,
                             cold / timed.floor, "(shown)", true});
  ondara::bench::report_row({"audiobook plan with intact takes / insert floor", timed.ours,
                             timed.floor, timed.ratio, "<= 3", timed.ratio <= 3});
  return 0;
}
