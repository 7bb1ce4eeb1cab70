#pragma once
// Fixture model snapshots for the speech suites: folders laid out in the model cache as the hub
// client lays them, holding a config the model-runtime stand-in reads (family, sample rate and
// its fault knobs such as "fail_marker" or "generate_delay_ms").

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace ondara::test {

// The repository of the default Qwen3-TTS base model.
inline constexpr const char* kQwen3BaseRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

// A snapshot folder of `repo` ("owner/name") under `cache`, whose config.json is `config`.
void write_snapshot(const std::filesystem::path& cache, const std::string& repo,
                    const nlohmann::ordered_json& config);

}  // namespace ondara::test

// The suites inside ondara::sidecar reach the support code as test::...; a namespace of that
// name there would hide ondara::test, so it is only another name for it.
namespace ondara::sidecar {
namespace test = ::ondara::test;
}  // namespace ondara::sidecar
