// POST /v1/text/analyze/speech-script on the engine binary (settings read, prompt, provider call
// through the wire, JSON repair, normalisation, audit) against the fake provider on loopback,
// beside the same chat request sent straight to the fake with libcurl (the floor), in alternating
// rounds. Prints figures; asserts nothing.

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bench_summary.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "support/fake_text_provider.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 6;
constexpr int kRunsPerRound = 10;
// Allowance in milliseconds that the engine may add to the direct chat request.
constexpr double kFixedBudgetMs = 5.0;

// The adjacent raw literals join into one JSON object with two speakers and two blocks, matching
// the narration and the quoted line in the request text below. The backslashes reach the JSON as
// escapes for the inner quotes.
const std::string kAnswer =
    R"({"speakers": [{"name": "Narrator", "role": "narrator"}, {"name": "Alice"}], "blocks": )"
    R"([{"speaker": "Narrator", "text": "The door opened."}, {"speaker": "Alice", "text": )"
    R"("\"Hello there,\" she said."}]})";

// Reports the whole block as consumed; any other count would make libcurl abort the transfer.
// Without a callback libcurl would write the answer to stdout among the figures.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// One POST of `body` to `url` with a new libcurl handle, as the engine sends it; milliseconds.
double curl_post_ms(const std::string& url, const std::string& body) {
  // Started before the handle exists, so the figure includes its setup and a new connection, as no
  // handle is kept between calls.
  const auto start = Clock::now();
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  CURL* curl = handle.get();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps the pointer without copying, so the body has to outlive the transfer. Setting it
  // also makes the request a POST, and the explicit size below spares libcurl a strlen.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_perform(curl);
  const double ms = ondara::bench::ms_since(start);
  // The list is freed only after the transfer, since libcurl reads it in place, and after the time
  // is taken.
  curl_slist_free_all(headers);
  return ms;
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  // Declared before the engine, so it is destroyed after it and the engine's provider stays up for
  // as long as the engine runs.
  ondara::test::FakeTextProvider provider;
  const std::string base_url = provider.base_url("/v1");
  const fs::path config = home.root() / "cfg" / "llm-config.json";
  fs::create_directories(config.parent_path());
  // The consent scope stored below is computed from the resolved address, while the configuration
  // keeps the address as given.
  const std::string resolved =
      ondara::sidecar::textai_prefs::resolve_external_base_url("openai_compatible", base_url);
  ondara::test::write_text(
      config, ordered_json{{"llm_provider", "external"},
                           {"external_provider", "openai_compatible"},
                           {"external_provider_configs",
                            {{"openai_compatible",
                              {{"api_key", "sk-bench"},
                               {"base_url", base_url},
                               {"model_id", "llama-3"},
                               {"sharing_consent_scope",
                                ondara::sidecar::textai_prefs::detail::_sharing_consent_scope(
                                    "openai_compatible", resolved)}}}}}}
                  .dump());
  ondara::test::Environment environment = home.engine_environment();
  environment["ONDARA_TEXTAI_PREFS_PATH"] = config.string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start\n");
    return 1;
  }
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());
  // Queued ahead for both sides: one trial analysis plus 6 x 10 runs through the engine and 6 x 10
  // direct ones make 121 requests, well under 1000 at one answer each.
  for (int i = 0; i < 1000; ++i) provider.script({.content = kAnswer});
  const std::string request = ordered_json{
      {"text", "The door opened. \"Hello there,\" Alice said."},
      {"language", "en"}}.dump();
  const auto analyse = [&]() -> std::optional<double> {
    const auto start = Clock::now();
    const auto response = client.post("/v1/text/analyze/speech-script", request);
    if (ondara::test::status_of(response) != 200) return std::nullopt;
    return ondara::bench::ms_since(start);
  };
  // This first run proves the path works before anything is measured, and it leaves in the
  // provider the request that the floor replays; back() below needs at least one.
  if (!analyse()) {
    std::fprintf(stderr, "analysis failed:\n%s\n", engine.output().c_str());
    return 1;
  }
  // The floor sends the very body the engine sent.
  const std::string chat_body = provider.requests().back().body;
  const std::string chat_url = base_url + "/chat/completions";
  const auto medians = ondara::bench::alternating_medians(
      kRounds, kRunsPerRound, analyse, [&] { return curl_post_ms(chat_url, chat_body); });
  if (!medians) {
    std::fprintf(stderr, "analysis failed during the rounds\n");
    return 1;
  }
  std::printf(
      "speech-script analysis through the engine: %.2f ms; chat straight to the fake: %.2f "
      "ms\n",
      medians->ours, medians->floor);
  // The aim is a fixed addition, so the ratio field carries a difference in milliseconds: 9 ms
  // against a floor of 6 ms reports 3, and is met because 9 <= 6 + 5.
  ondara::bench::report_row({.figure = "textai speech-script (ms)",
                             .ours = medians->ours,
                             .floor = medians->floor,
                             .ratio = medians->ours - medians->floor,
                             .aim = "<= floor + 5 ms",
                             .met = medians->ours <= medians->floor + kFixedBudgetMs});
  engine.stop();
  return 0;
}
