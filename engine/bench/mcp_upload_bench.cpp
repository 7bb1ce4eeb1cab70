// transcribe_media of a 200 MiB file through the MCP engine client to a server that discards the
// body, beside a bare cpp-httplib client posting the same file in the same 64 KiB chunks (the
// floor). Reports MB/s and the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ondara_sidecar/mcp/mcp_engine_link.hpp"
#include "support/recording_server.hpp"

namespace {

namespace fs = std::filesystem;
// 209,715,200 bytes, a whole number of the 1 MiB blocks that media_file writes: 200 of them.
constexpr std::int64_t kFileBytes = 200ll << 20;

// The static local writes the file on the first call and later calls return the same path. The
// process id in the name keeps simultaneous runs apart.
const fs::path& media_file() {
  static const fs::path path = [] {
    fs::path file = fs::temp_directory_path() /
                    ("ondara-mcp-upload-bench-" + std::to_string(::getpid()) + ".wav");
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'u');
    for (std::int64_t i = 0; i < kFileBytes / (1 << 20); ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return file;
  }();
  return path;
}

ondara::test::CannedAnswer discarding() {
  ondara::test::CannedAnswer answer;
  answer.body = R"({"id": "job_bench", "status": "queued"})";
  // Kept bodies would add 200 MiB per upload to the memory being measured.
  answer.keep_body = false;
  return answer;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process and never falls,
  // so a later benchmark's figure includes the peaks of earlier ones; the MCP client is registered
  // first for a figure of its own.
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_McpTranscribeUpload(benchmark::State& state) {
  ondara::test::RecordingServer server(discarding());
  ondara::sidecar::mcp::SidecarClient client(ondara::sidecar::mcp::Environment{
      {"ONDARA_BASE_URL", "http://127.0.0.1:" + std::to_string(server.port())},
      {"HOME", "/nonexistent"}});
  // Built before the loop, so that writing the media file here falls outside the timing.
  const auto arguments = nlohmann::ordered_json{{"file_path", media_file().string()}};
  for (auto _ : state) benchmark::DoNotOptimize(client.call("transcribe_media", arguments));
  report(state);
}

void BM_BareHttplibUpload(benchmark::State& state) {
  ondara::test::RecordingServer server(discarding());
  for (auto _ : state) {
    // A fresh descriptor each round starts reading at offset 0 again.
    int fd = ::open(media_file().c_str(), O_RDONLY | O_CLOEXEC);
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(false);
    std::string chunk(65536, '\0');
    auto result = client.Post(
        "/v1/jobs/audio/transcriptions", static_cast<std::size_t>(kFileBytes),
        [&](std::size_t, std::size_t, httplib::DataSink& sink) {
          // The offset arguments are ignored because the descriptor keeps its own position. A full
          // upload takes 3,200 reads of 64 KiB; end of file or a read error returns false, which
          // makes httplib abandon the request.
          ssize_t n = ::read(fd, chunk.data(), chunk.size());
          return n > 0 && sink.write(chunk.data(), static_cast<std::size_t>(n));
        },
        "application/octet-stream");
    benchmark::DoNotOptimize(result);
    ::close(fd);
  }
  report(state);
}

// The fixed count gives both benchmarks the same load, 5 uploads or 1,000 MiB.
BENCHMARK(BM_McpTranscribeUpload)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareHttplibUpload)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing after the figures are out.
  fs::remove(media_file(), ignored);
  return 0;
}
