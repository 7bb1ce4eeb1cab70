// ondara-whisper-tokenizers OUT_DIR: writes the engine's two Whisper tokenizer definitions,
// "multilingual-99.json.gz" (51865 tokens, no-speech token "<|nocaptions|>") and
// "multilingual-100.json.gz" (51866 tokens, "<|nospeech|>"), gzip-compressed JSON with the
// vocabulary under "model"/"vocab" and the special tokens under "added_tokens". The real
// vocabularies cannot be fetched here: the byte-level entries are placeholders of the right count.
// The output is the same on every run (no time stamp in the gzip header).

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr int kBaseVocabulary = 50257;

bool write_definition(const std::filesystem::path& file, int languages, int total,
                      const char* no_speech) {
  nlohmann::ordered_json vocab = nlohmann::ordered_json::object();
  for (int id = 0; id < kBaseVocabulary - 1; ++id) vocab["t" + std::to_string(id)] = id;
  nlohmann::ordered_json added = nlohmann::ordered_json::array();
  int next = kBaseVocabulary - 1;
  const auto add = [&](const std::string& content) {
    added.push_back({{"id", next++}, {"content", content}, {"special", true}});
  };
  add("<|endoftext|>");
  add("<|startoftranscript|>");
  for (int i = 0; i < languages; ++i) add("<|lang" + std::to_string(i) + "|>");
  for (const char* name : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>"}) {
    add(name);
  }
  add(no_speech);
  add("<|notimestamps|>");
  // Time stamps fill the ids up to `total`, one per 0.02 s.
  const int stamps = total - next;
  for (int step = 0; step < stamps; ++step) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "<|%d.%02d|>", step / 50, (step % 50) * 2);
    add(stamp);
  }
  const nlohmann::ordered_json definition = {
      {"version", "1.0"},
      {"added_tokens", added},
      {"model", {{"type", "BPE"}, {"unk_token", nullptr}, {"vocab", vocab}}}};
  const std::string text = definition.dump();
  const std::string temporary = file.string() + ".part";
  gzFile out = gzopen(temporary.c_str(), "wb9");
  if (out == nullptr) return false;
  const bool written = gzwrite(out, text.data(), static_cast<unsigned>(text.size())) ==
                       static_cast<int>(text.size());
  if (gzclose(out) != Z_OK || !written) return false;
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ondara-whisper-tokenizers OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (!write_definition(out / "multilingual-99.json.gz", 99, 51865, "<|nocaptions|>") ||
      !write_definition(out / "multilingual-100.json.gz", 100, 51866, "<|nospeech|>")) {
    std::fprintf(stderr, "ondara-whisper-tokenizers: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
