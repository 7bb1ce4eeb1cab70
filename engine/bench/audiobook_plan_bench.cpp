// Planning a 2,000-chapter book of 50,000 segments: cold (no takes) and again with every take
// intact (answered from the digest cache), beside the floor of inserting the same block and item
// rows by prepared statements in one transaction (aim for the repeat: within 3x). Prints both.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

std::string chapter_text(int chapter) {
  std::string text;
  for (int p = 0; p < kParagraphs; ++p) {
    text += "Chapter " + std::to_string(chapter) + " paragraph " + std::to_string(p) +
            " says a short sentence. And one more.\n\n";
  }
  return text;
}

const Record kSnapshot = {{"identity", {{"model", "qwen3-tts"}, {"voice", "default"}}}};

double plan_once(AudiobookRuns& runs, const std::string& id) {
  PlanRequest request;
  request.expected_revision = runs.get_project(id)["revision"];
  request.snapshot = kSnapshot;
  const auto start = std::chrono::steady_clock::now();
  const Record summary = runs.plan(id, request);
  const double ms = ondara::bench::ms_since(start);
  std::printf("  plan: %lld segments, %lld reusable, %.1f ms\n",
              static_cast<long long>(summary["segments"].get<std::int64_t>()),
              static_cast<long long>(summary["reusable_segments"].get<std::int64_t>()), ms);
  return ms;
}

// A take with an intact file for every item of the newest plan.
void record_takes(persistence::StateStore& store, const fs::path& folder) {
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
      c.execute("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 8, 1.0, 't', NULL)",
                {"art_" + n, file.string()});
      c.execute(
          "INSERT INTO audiobook_generations VALUES (?, ?, 'run', ?, ?, ?, ?, 1.0)",
          {"gen_" + n, item.text(3), item.text(0), item.text(1), "art_" + n, file_sha256(file)});
    }
  });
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
  record_takes(store, scratch.file().parent_path() / "takes");
  std::printf("takes intact, first read:\n");
  plan_once(runs, id);
  std::printf("takes intact, again:\n");
  const double again = plan_once(runs, id);
  const double floor = floor_once(store);
  std::printf("floor (same rows, prepared inserts, one transaction): %.1f ms\n", floor);
  ondara::bench::report_row(
      {"audiobook plan cold / insert floor", cold, floor, cold / floor, "(shown)", true});
  ondara::bench::report_row({"audiobook plan with intact takes / insert floor", again, floor,
                             again / floor, "<= 3", again / floor <= 3});
  return 0;
}
