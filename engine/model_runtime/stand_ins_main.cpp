// ondara-stand-ins: gives every catalogue model that has no snapshot in the managed model cache a
// stand-in snapshot, made here (nothing is downloaded), so the stand-in runtime can speak with it.
// A repository folder that exists already is never touched; models named by a local path are
// left to their owner.

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "model_runtime/chatterbox_vc.hpp"
#include "ondara_sidecar/adapters/chatterbox_swap.hpp"
#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

constexpr char kCommit[] = "stand-in";
constexpr char kWeights[] = "model.safetensors";
// The voices a Kokoro stand-in carries.
constexpr const char* kKokoroVoices[] = {"af_heart", "am_adam", "bf_emma", "jf_alpha",
                                         "zf_xiaobei"};

// The runtime family that loads each catalogue model.
std::string family_of(const std::string& id) {
  if (id == "chatterbox-vc") return "chatterbox_vc";
  if (id.rfind("qwen3-tts", 0) == 0) return "qwen3_tts";
  if (id.rfind("chatterbox", 0) == 0) return "chatterbox";
  if (id == "qwen3-asr") return "qwen3_asr";
  if (id == "qwen3-forced-aligner") return "qwen3_aligner";
  return id;
}

bool is_plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// "models--<org>--<name>" for a hub reference; empty for anything else.
std::string repo_folder_name(const std::string& model_ref) {
  const auto slash = model_ref.find('/');
  if (slash == std::string::npos) return {};
  const std::string org = model_ref.substr(0, slash);
  const std::string name = model_ref.substr(slash + 1);
  if (!is_plain_name(org) || !is_plain_name(name)) return {};
  return "models--" + org + "--" + name;
}

// An empty safetensors file: its 8-byte header length, then the header.
std::string empty_safetensors() {
  const std::string header = R"({"__metadata__":{"stand_in":"espeak-ng"}})";
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < 8; ++i)
    bytes[i] = static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  return bytes + header;
}

// The dimensions a Whisper checkpoint declares (those of whisper-large-v3-turbo; a smaller
// vocabulary for the English-only and older multilingual checkpoints).
nlohmann::json whisper_dimensions(const std::string& model_ref) {
  const bool v3 = model_ref.find("large-v3") != std::string::npos;
  return {{"n_mels", v3 ? 128 : 80}, {"n_audio_ctx", 1500},  {"n_audio_state", 1280},
          {"n_audio_head", 20},      {"n_audio_layer", 32},  {"n_vocab", v3 ? 51866 : 51865},
          {"n_text_ctx", 448},       {"n_text_state", 1280}, {"n_text_head", 20},
          {"n_text_layer", 4}};
}

// A stand-in config with what its family's loader reads.
void add_family_members(nlohmann::json& config, const std::string& family,
                        const std::string& model_ref) {
  if (family == "qwen3_asr" || family == "qwen3_aligner") {
    config["note"] = family == "qwen3_asr"
                         ? "Stand-in snapshot: recognition comes from PocketSphinx, English only."
                         : "Stand-in snapshot: alignment comes from PocketSphinx, English only.";
    if (!config.contains("weights")) config["weights"] = kWeights;
    return;
  }
  if (family != "whisper") return;
  config["note"] = "Stand-in snapshot: recognition comes from PocketSphinx, English only.";
  const nlohmann::json dimensions = whisper_dimensions(model_ref);
  for (const auto& [name, value] : dimensions.items()) {
    if (!config.contains(name)) config[name] = value;
  }
}

// An earlier stand-in snapshot (config "stand_in" true) gains the members its family's loader
// now reads; a real snapshot is never touched. True when the config was rewritten.
bool complete_stand_in(const fs::path& repo, const std::string& id, const std::string& model_ref) {
  const fs::path config_path = repo / "snapshots" / kCommit / "config.json";
  std::error_code error;
  if (!fs::is_regular_file(config_path, error)) return false;
  std::ifstream in(config_path);
  nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
  if (!config.is_object() || config.value("stand_in", false) != true) return false;
  const nlohmann::json before = config;
  add_family_members(config, family_of(id), model_ref);
  if (config == before) return false;
  files::atomic_write(config_path, json_text::dumps(config) + "\n");
  return true;
}

// Writes the Kokoro voice files `snapshot` lacks; returns how many it wrote.
int add_kokoro_voices(const fs::path& snapshot) {
  int added = 0;
  for (const char* voice : kKokoroVoices) {
    const fs::path file = snapshot / "voices" / (std::string(voice) + ".safetensors");
    std::error_code error;
    if (fs::exists(file, error) || error) continue;
    fs::create_directories(file.parent_path());
    files::atomic_write(file, empty_safetensors());
    ++added;
  }
  return added;
}

// The snapshot refs/main of `repo` names, when it is a stand-in this tool made (config.json
// says "stand_in": true); empty otherwise.
fs::path earlier_stand_in(const fs::path& repo) {
  std::ifstream ref(repo / "refs" / "main");
  std::string commit;
  if (!std::getline(ref, commit) || commit.empty() || commit.find('/') != std::string::npos ||
      commit == "." || commit == "..") {
    return {};
  }
  const fs::path snapshot = repo / "snapshots" / commit;
  std::ifstream in(snapshot / "config.json", std::ios::binary);
  const nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
  const auto it = config.is_object() ? config.find("stand_in") : config.end();
  if (it == config.end() || !it->is_boolean() || !it->get<bool>()) return {};
  return snapshot;
}

// Builds the repository folder beside its place and renames it in whole, so that a run that
// stops half-way leaves no half snapshot where the catalogue looks.
void write_repo(const fs::path& repo, const std::string& id, const std::string& model_ref) {
  const fs::path building =
      repo.parent_path() / ("." + repo.filename().string() + ".part-" + std::to_string(getpid()));
  fs::remove_all(building);
  const fs::path snapshot = building / "snapshots" / kCommit;
  fs::create_directories(snapshot);
  fs::create_directories(building / "refs");
  nlohmann::json config = {{"stand_in", true},
                           {"family", family_of(id)},
                           {"model_id", id},
                           {"model_ref", model_ref},
                           {"sample_rate", 24000},
                           {"weights", kWeights},
                           {"note", "Stand-in snapshot: speech comes from espeak-ng."}};
  if (id == "kokoro") {
    config["repo_id"] = model_ref;
    add_kokoro_voices(snapshot);
  }
  nlohmann::json full = config;
  add_family_members(full, family_of(id), model_ref);
  if (family_of(id) == "chatterbox_vc") {
    full["weights"] = "s3gen.safetensors";
    full["note"] =
        "Stand-in snapshot: the decoder renders the source's frames in the target's "
        "pitch and level.";
    files::atomic_write(snapshot / "s3gen.safetensors",
                        ondara::model_runtime::chatterbox_vc::encode_safetensors(
                            {{"s3gen.flow.weight", {4, 4}}}, {{"stand_in", "true"}}));
  } else {
    files::atomic_write(snapshot / kWeights, empty_safetensors());
  }
  files::atomic_write(snapshot / "config.json", json_text::dumps(full) + "\n");
  files::atomic_write(building / "refs" / "main", std::string(kCommit) + "\n");
  std::error_code error;
  fs::rename(building, repo, error);
  if (error) {
    fs::remove_all(building);
    throw fs::filesystem_error("cannot place the stand-in snapshot", repo, error);
  }
}

// The speech tokenizer the voice-conversion model reads from the cache: "model.safetensors" and
// "config.json" of its repository, made only when the repository folder does not exist.
void provide_s3_tokenizer(const fs::path& cache) {
  const std::string repo = adapters::CHATTERBOX_SWAP_TOKENIZER_REPO;
  const fs::path folder = cache / repo_folder_name(repo);
  std::error_code error;
  if (fs::exists(folder, error) || error) {
    std::printf("stand-in: %s: %s exists, left alone\n", repo.c_str(), folder.c_str());
    return;
  }
  const fs::path building =
      cache / ("." + folder.filename().string() + ".part-" + std::to_string(getpid()));
  fs::remove_all(building);
  const fs::path snapshot = building / "snapshots" / kCommit;
  fs::create_directories(snapshot);
  fs::create_directories(building / "refs");
  files::atomic_write(snapshot / "model.safetensors",
                      ondara::model_runtime::chatterbox_vc::encode_safetensors(
                          {{"encoder.weight", {4}}}, {{"stand_in", "true"}}));
  const nlohmann::json config = {{"stand_in", true}, {"model_ref", repo}, {"n_mels", 128}};
  files::atomic_write(snapshot / "config.json", json_text::dumps(config) + "\n");
  files::atomic_write(building / "refs" / "main", std::string(kCommit) + "\n");
  fs::rename(building, folder, error);
  if (error) {
    fs::remove_all(building);
    throw fs::filesystem_error("cannot place the stand-in snapshot", folder, error);
  }
  std::printf("stand-in: %s: snapshot made in %s\n", repo.c_str(), folder.c_str());
}

}  // namespace

int main() {
  try {
    const config::SidecarConfig config = config::load_config();
    const fs::path cache = catalog::model_cache_root();
    for (const auto& model : catalog::build_models(config)) {
      const std::string id = model["id"].get<std::string>();
      // Only the models the speech runtime loads carry a model_ref; their active variant only.
      if (!model.contains("model_ref")) continue;
      const std::string model_ref = model["active_variant"].get<std::string>();
      const std::string folder = repo_folder_name(model_ref);
      std::error_code error;
      if (!folder.empty() && fs::exists(cache / folder, error) &&
          complete_stand_in(cache / folder, id, model_ref)) {
        std::printf("stand-in: %s: stand-in snapshot completed in %s\n", id.c_str(),
                    (cache / folder).c_str());
        continue;
      }
      if (folder.empty()) {
        std::printf("stand-in: %s: %s is no hub reference, left alone\n", id.c_str(),
                    model_ref.c_str());
        continue;
      }
      if (fs::exists(cache / folder, error) || error) {
        const fs::path earlier = id == "kokoro" ? earlier_stand_in(cache / folder) : fs::path();
        if (!earlier.empty()) {
          const int added = add_kokoro_voices(earlier);
          std::printf("stand-in: %s: %d voices added to %s\n", id.c_str(), added, earlier.c_str());
          continue;
        }
        std::printf("stand-in: %s: %s exists, left alone\n", id.c_str(), (cache / folder).c_str());
        continue;
      }
      write_repo(cache / folder, id, model_ref);
      std::printf("stand-in: %s: snapshot made in %s\n", id.c_str(), (cache / folder).c_str());
    }
    provide_s3_tokenizer(cache);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "stand-in: %s\n", error.what());
    return 1;
  }
  return 0;
}
