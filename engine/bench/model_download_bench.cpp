// Bytes per second of a 256 MiB model file fetched by the download child (listing, HEAD, CDN
// redirect, chunked writes, SHA-256 check, sync, link) from the fake hub on loopback, beside
// plain libcurl writing the same CDN answer to a file (the floor), and beside the same with the
// file synced at the end (the child syncs every blob before publishing it). Each run starts from an
// empty cache; ours and the floor alternate; medians are printed.

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_summary.hpp"
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "support/engine_home.hpp"
#include "support/fake_hub.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSize = 256u << 20;
constexpr int kRounds = 3;
constexpr double kTarget = 0.7;
constexpr const char* kRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

std::size_t write_file(char* data, std::size_t size, std::size_t count, void* target) {
  return std::fwrite(data, size, count, static_cast<FILE*>(target)) * size;
}

}  // namespace

int main() {
  using namespace ondara;
  test::TempEngineHome home;
  test::FakeHub hub;
  test::FakeHubRepo repo;
  repo.sha = test::commit_of("bench");
  std::string weights(kSize, '\0');
  for (std::size_t i = 0; i < weights.size(); i += 4096) weights[i] = static_cast<char>(i >> 12);
  repo.files["model.safetensors"] = {weights, true};
  hub.set_repo(kRepo, repo);
  const fs::path cache = home.root() / "cache";

  const auto ours = [&]() -> double {
    fs::remove_all(cache);
    const sidecar::sealed_spawn::WorkerCommand command = sidecar::sealed_spawn::worker_command(
        "ondara_sidecar.model_downloads._download_child",
        {"--job-id", "bench", "--model-id", "qwen3-tts", "--model-ref", kRepo});
    sidecar::child_process::ChildRequest request;
    request.argv = {ONDARA_SIDECAR_BIN, "--worker"};
    request.input = command.input;
    for (const auto& [name, value] : home.engine_environment(0)) {
      request.environment.emplace_back(name, value);
    }
    request.environment.emplace_back("ONDARA_MODEL_CACHE_ROOT", cache.string());
    request.environment.emplace_back("HF_ENDPOINT", hub.endpoint());
    request.environment.emplace_back("ONDARA_HF_OFFICIAL_ENDPOINT", hub.endpoint());
    const auto start = Clock::now();
    const auto result = sidecar::child_process::run(request);
    const double ms = bench::ms_since(start);
    if (result.exit_status != 0) {
      std::fprintf(stderr, "the download child failed:\n%s\n", result.standard_error.c_str());
      return 0;
    }
    return static_cast<double>(kSize) / (ms / 1000.0);
  };
  const auto plain = [&](bool synced) -> double {
    fs::remove_all(cache);
    fs::create_directories(cache);
    FILE* out = std::fopen((cache / "plain").c_str(), "wbe");
    CURL* curl = curl_easy_init();
    const std::string url = hub.endpoint() + "/cdn/" + kRepo + "/model.safetensors";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    const auto start = Clock::now();
    curl_easy_perform(curl);
    std::fflush(out);
    if (synced) ::fsync(::fileno(out));
    std::fclose(out);
    const double ms = bench::ms_since(start);
    curl_easy_cleanup(curl);
    return static_cast<double>(kSize) / (ms / 1000.0);
  };
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const bench::Alternated result = bench::alternate(kRounds, ours, [&] { return plain(false); });
  const bench::Alternated synced = bench::alternate(kRounds, ours, [&] { return plain(true); });
  const double mib = 1024.0 * 1024.0;
  std::printf("model download, %zu MiB, medians of %d alternating rounds\n", kSize >> 20, kRounds);
  std::printf("  download child from the fake hub  %8.0f MiB/s\n", result.ours / mib);
  std::printf("  plain libcurl to a file (floor)   %8.0f MiB/s\n", result.floor / mib);
  std::printf("  ratio                             %8.2f  (aim >= %.1f)%s\n", result.ratio, kTarget,
              result.ratio >= kTarget ? "" : "  NOT MET");
  // The child syncs each blob before it publishes it; beside a floor that syncs too.
  std::printf("  plain libcurl, file synced        %8.0f MiB/s (ratio %.2f)\n", synced.floor / mib,
              synced.ratio);
  bench::report_row({"model download 256 MiB (MiB/s)", result.ours / mib, result.floor / mib,
                     result.ratio, ">= 0.7", result.ratio >= kTarget});
  return 0;
}
