#include "support/speech_fixtures.hpp"

#include "support/engine_home.hpp"

namespace ondara::test {

namespace fs = std::filesystem;

void write_snapshot(const fs::path& cache, const std::string& repo,
                    const nlohmann::ordered_json& config) {
  const std::size_t slash = repo.find('/');
  const fs::path repo_dir =
      cache / ("models--" + repo.substr(0, slash) + "--" + repo.substr(slash + 1));
  const fs::path snapshot = repo_dir / "snapshots" / "fixture0001";
  fs::create_directories(snapshot);
  fs::create_directories(repo_dir / "refs");
  write_text(repo_dir / "refs" / "main", "fixture0001");
  write_text(snapshot / "config.json", config.dump());
  write_text(snapshot / "model.safetensors", std::string(4096, '\x01'));
}

}  // namespace ondara::test
