// Plan normalisation of a Text AI reply for a 4000-segment transcript (40,000 characters) with
// one plan per sentence window, beside its floor: reading the same reply with nlohmann plus one
// ICU case fold of the transcript. Also a reply whose plans each name every segment, which the
// per-plan source limit turns away before any comparison. Prints figures; asserts nothing.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans.hpp"

namespace {

using namespace ondara::sidecar;
using textai_trim_plans::Json;
using textai_trim_plans::TrimSegment;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 4000;
constexpr int kRounds = 7;

// Ten characters each; every fourth segment closes a sentence.
std::string segment_text(int index) {
  static const char* const kTexts[] = {"so um we g", "went um to", "the um sho", "p and ate."};
  return kTexts[index % 4];
}

std::string without_fillers(std::string text) {
  for (std::size_t at = text.find(" um"); at != std::string::npos; at = text.find(" um")) {
    text.erase(at, 3);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // "windows" alone runs the first figure only (for a profiler).
  const bool windows_only = argc > 1 && std::string(argv[1]) == "windows";
  log::get()->set_level(spdlog::level::err);
  std::vector<TrimSegment> segments;
  std::string transcript;
  for (int i = 0; i < kSegments; ++i) {
    const std::string text = segment_text(i);
    segments.push_back({i + 1, i * 1.0, i * 1.0 + 0.9, textai_trim_plans::decode(text)});
    transcript += (transcript.empty() ? "" : " ") + text;
  }
  Json plans = Json::array();
  for (const auto& window :
       textai_trim_plans::detail::_transcript_edit_analysis_windows(segments)) {
    Json ids = Json::array();
    for (const TrimSegment& segment : window) ids.push_back(segment.id);
    plans.push_back(
        {{"s", ids},
         {"r", without_fillers(textai_trim_plans::encode(
                   textai_trim_plans::detail::_transcript_edit_source_surface_text(window)))},
         {"why", "filler"}});
  }
  const std::string reply = Json{{"plans", plans}}.dump();
  Json every = Json::array();
  for (int i = 1; i <= kSegments; ++i) every.push_back(i);
  Json wide = Json::array();
  for (std::size_t i = 0; i < plans.size(); ++i) wide.push_back({{"s", every}, {"r", "so"}});
  const std::string wide_reply = Json{{"plans", wide}}.dump();

  std::size_t suggestions = 0;
  const auto normalise = [&](const std::string& text) {
    const auto start = Clock::now();
    const Json result = textai_trim_plans::detail::_normalize_transcript_edit_plans(
        Json::parse(text), segments, segments, "segment");
    suggestions = result["suggestions"].size();
    return ondara::bench::ms_since(start);
  };
  const auto floor = [&](const std::string& text) {
    const auto start = Clock::now();
    {
      // Destroyed within the time, like the reply that the normalisation reads.
      const Json parsed = Json::parse(text);
      const std::string folded = unicode_text::casefold(transcript);
      if (parsed.empty() || folded.empty()) std::printf("unexpected\n");
    }
    return ondara::bench::ms_since(start);
  };

  const auto measure = [&](const std::string& text, const char* label, const char* figure) {
    const auto run = ondara::bench::alternate(
        kRounds, [&] { return normalise(text); }, [&] { return floor(text); });
    std::printf("%s: %zu suggestions, %.2f ms; floor %.2f ms\n", label, suggestions, run.ours,
                run.floor);
    ondara::bench::report_row({.figure = figure,
                               .ours = run.ours,
                               .floor = run.floor,
                               .ratio = run.ratio,
                               .aim = "<= 20x floor",
                               .met = run.ratio <= 20.0});
  };
  measure(reply, "one plan per window (1000 plans)", "transcript-edit plans, 4000 segments (ms)");
  if (windows_only) return 0;
  measure(wide_reply, "1000 plans naming every segment",
          "transcript-edit plans naming every segment (ms)");
  return 0;
}
