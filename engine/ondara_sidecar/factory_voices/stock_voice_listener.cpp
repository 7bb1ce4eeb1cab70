/*
 * Runs one speech recognition from a command line and prints its outcome as a single JSON object.
 * The arguments are parsed first, and a bad command line ends the run before the model adapter is
 * created. The audio file is then read, converted to WAV and transcribed for the given language. A
 * failure raised as an OndaraError is printed in the same JSON form, so the reader has to look at
 * the status field and not at the exit code.
 */
#include "ondara_sidecar/factory_voices/stock_voice_listener.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "ondara_sidecar/adapters/whisper_listen.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::stock_voice_listener {
namespace {

using nlohmann::ordered_json;

constexpr char kUsage[] =
    "usage: stock_voice_listener --audio AUDIO --language LANGUAGE [--model-ref MODEL_REF]\n\n"
    "Recognition worker of the factory voice check. It runs in a process of its own because a\n"
    "native failure of the model runtime can abort the process it runs in.\n";

struct Options {
  std::string audio;
  std::string language;
  std::optional<std::string> model_ref;
};

// Absent (after the usage on standard error) for a missing required option or an unknown one.
std::optional<Options> parse(const std::vector<std::string>& argv) {
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::string name = argv[i];
    std::optional<std::string> value;
    // Both --audio=x and --audio x are accepted. The split is at the first equals sign, so
    // --audio=a=b.wav gives the value a=b.wav.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    if (name != "--audio" && name != "--language" && name != "--model-ref") {
      std::fprintf(stderr, "%serror: unrecognized argument: %s\n", kUsage, argv[i].c_str());
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= argv.size()) {
        std::fprintf(stderr, "%serror: argument %s: expected one argument\n", kUsage, name.c_str());
        return std::nullopt;
      }
      // The next argument is taken whatever it looks like, even if it starts with dashes. When an
      // option is repeated, the last value wins.
      value = argv[++i];
    }
    values[name] = *value;
  }
  for (const char* required : {"--audio", "--language"}) {
    if (!values.contains(required)) {
      std::fprintf(stderr, "%serror: the following arguments are required: %s\n", kUsage, required);
      return std::nullopt;
    }
  }
  Options options{values["--audio"], values["--language"], std::nullopt};
  if (const auto it = values.find("--model-ref"); it != values.end())
    options.model_ref = it->second;
  return options;
}

void print_line(const ordered_json& object) {
  json_text::Options options;
  // Non-ASCII text is written as it is instead of as escapes. The flush below hands the line over
  // at once, before a later abort of the process could lose it.
  options.ensure_ascii = false;
  const std::string line = json_text::dumps(object, options) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(const std::vector<std::string>& argv) {
  const std::optional<Options> options = parse(argv);
  if (!options) return 2;
  try {
    auto adapter = std::make_shared<adapters::MLXWhisperAdapter>();
    const auto bytes = files::read_file(options->audio);
    const std::string wav = media_intake::normalize_audio_bytes_to_wav(
        bytes, {.filename = std::filesystem::path(options->audio).filename().string()});
    const adapters::STTRequest request(wav, adapters::WHISPER_MODEL_ID,
                                       {.model_ref = options->model_ref,
                                        .language = options->language,
                                        .timestamp_granularity = "segment"});
    const adapters::TranscriptResult transcript = adapter->transcribe(request);
    print_line({{"status", "ok"},
                {"language",
                 transcript.language ? ordered_json(*transcript.language) : ordered_json(nullptr)},
                {"text", transcript.text},
                {"duration", transcript.duration}});
  } catch (const OndaraError& error) {
    // The exit code stays 0 here, since the outcome is in the line itself. Other exceptions aren't
    // caught and leave this function.
    print_line({{"status", "error"}, {"reason", error.code()}, {"message", error.message()}});
  }
  return 0;
}

}  // namespace ondara::sidecar::stock_voice_listener
