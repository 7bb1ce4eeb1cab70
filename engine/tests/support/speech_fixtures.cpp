/*
 * Lays out model folders on disk and runs the programs that read them. The specialised writers
 * build a config, let write_snapshot create the folders, and then replace or remove its filler
 * weight file where a real safetensors header is needed. Snapshots have to exist before the engine
 * starts; start_engine then waits for health and for a log line of its own run, and TearDown
 * checks the exit status.
 */
#include "support/speech_fixtures.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "model_runtime/chatterbox_vc.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"

namespace ondara::test {

namespace fs = std::filesystem;

fs::path write_snapshot(const fs::path& cache, const std::string& repo,
                        const nlohmann::ordered_json& config) {
  // "owner/name" becomes the folder "models--owner--name". The argument needs its slash: the split
  // takes what stands before and after the first one.
  const std::size_t slash = repo.find('/');
  const fs::path repo_dir =
      cache / ("models--" + repo.substr(0, slash) + "--" + repo.substr(slash + 1));
  const fs::path snapshot = repo_dir / "snapshots" / "fixture0001";
  fs::create_directories(snapshot);
  fs::create_directories(repo_dir / "refs");
  // refs/main names the snapshot folder, so this text and the folder name above have to stay the
  // same.
  write_text(repo_dir / "refs" / "main", "fixture0001");
  write_text(snapshot / "config.json", config.dump());
  write_text(snapshot / "model.safetensors", std::string(4096, '\x01'));
  return snapshot;
}

fs::path write_voice_design_snapshot(const fs::path& cache, const nlohmann::ordered_json& extra) {
  nlohmann::ordered_json config = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};
  // Assigning by key replaces a default in place or adds a new member, so a test can override
  // sample_rate as well as add knobs. The default argument is null, not an object, and changes
  // nothing.
  if (extra.is_object()) {
    for (const auto& [name, value] : extra.items()) config[name] = value;
  }
  return write_snapshot(cache, kQwen3VoiceDesignRepo, config);
}

fs::path write_whisper_snapshot(const fs::path& cache, const std::string& repo,
                                const nlohmann::ordered_json& extra) {
  nlohmann::ordered_json config = {
      {"family", "whisper"},  {"n_mels", 128},       {"n_audio_ctx", 1500}, {"n_audio_state", 1280},
      {"n_audio_head", 20},   {"n_audio_layer", 32}, {"n_vocab", 51866},    {"n_text_ctx", 448},
      {"n_text_state", 1280}, {"n_text_head", 20},   {"n_text_layer", 4}};
  if (extra.is_object()) {
    for (const auto& [name, value] : extra.items()) config[name] = value;
  }
  fs::path snapshot;
  if (cache.empty()) {
    snapshot = repo;
    fs::create_directories(snapshot);
    write_text(snapshot / "config.json", config.dump());
  } else {
    snapshot = write_snapshot(cache, repo, config);
  }
  // A safetensors file opens with the length of its JSON header as eight little-endian bytes. This
  // header has 33 characters, so the first byte is 0x21, the other seven are zero, and the file is
  // 41 bytes long without tensor data.
  const std::string header = R"({"__metadata__":{"format":"mlx"}})";
  std::string weights(8, '\0');
  for (std::size_t i = 0; i < 8; ++i)
    weights[i] = static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  write_text(snapshot / "model.safetensors", weights + header);
  return snapshot;
}

fs::path write_voice_swap_snapshots(const fs::path& cache,
                                    const std::map<std::string, std::string>& knobs,
                                    const std::string& repo) {
  namespace vc = model_runtime::chatterbox_vc;
  const fs::path snapshot = write_snapshot(cache, repo, {{"note", "voice conversion fixture"}});
  // Drops the filler that write_snapshot put there, which leaves s3gen.safetensors as the weight
  // file of this snapshot.
  fs::remove(snapshot / "model.safetensors");
  write_text(snapshot / "s3gen.safetensors",
             vc::encode_safetensors({{"s3gen.flow.weight", {4, 4}}}, knobs));
  const fs::path tokenizer = write_snapshot(cache, kS3TokenizerRepo, {{"n_mels", 128}});
  write_text(tokenizer / "model.safetensors", vc::encode_safetensors({{"encoder.weight", {4}}}));
  return snapshot;
}

int run_stand_ins(const TempEngineHome& home, Environment extra) {
  Environment environment = home.environment();
  // merge adds only names that are not there yet: for a name in both, the home's value stays.
  environment.merge(extra);
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers reach into the strings of entries, so that vector has to be complete before
  // this loop and outlive the spawn.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = (fs::path(ONDARA_SIDECAR_BIN).parent_path() / "ondara-stand-ins").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SpeechEngineTest::start_engine(const Environment& extra) {
  Environment environment = home_.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = model_cache().string();
  // Applied last, so a test can replace any variable set above, the cache root included.
  for (const auto& [name, value] : extra) environment[name] = value;
  // A restart appends to the same log: only a line written after this start counts.
  std::error_code no_log;
  // With an error code, file_size reports a log that does not exist through no_log and returns the
  // largest uintmax_t, so the size counts only when no error is set.
  const std::uintmax_t size = fs::file_size(home_.engine_log(), no_log);
  const std::size_t log_before = no_log ? 0 : static_cast<std::size_t>(size);
  engine_ = std::make_unique<EngineProcess>(environment, home_.output_file("engine"));
  ASSERT_TRUE(engine_->wait_healthy());
  port_ = engine_->port();
  // The start-up clean-up prunes old temporary files and finished downloads' jobs: tests act once
  // it is done.
  ASSERT_TRUE(eventually([this, log_before] {
    const std::string log = engine_log();
    // A log shorter than it was before the start is no longer the same text, so the old offset is
    // dropped and the whole log is searched.
    const std::size_t from = log.size() >= log_before ? log_before : 0;
    return log.find("storage.maintenance_completed", from) != std::string::npos;
  })) << engine_->output();
}

void SpeechEngineTest::TearDown() {
  // An engine that was never started or has already ended is left alone, so tests may stop it
  // themselves.
  if (engine_ && engine_->running()) {
    EXPECT_EQ(engine_->stop(), 0) << engine_->output();
  }
}

std::string SpeechEngineTest::engine_log() const { return read_text(home_.engine_log()); }

}  // namespace ondara::test
