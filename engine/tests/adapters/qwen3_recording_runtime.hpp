#pragma once
// A recording stand-in for the Qwen3-ASR adapter's model runtime: scripted models, a runtime
// that counts loads and decodings, and a fixture whose adapter uses it in a temporary home.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::adapters::qwen3_test {

namespace rt = model_runtime;

// A model that answers scripted results and records the options it was given.
class ScriptedModel final : public rt::stt::Qwen3Model {
 public:
  explicit ScriptedModel(std::function<LooseValue(const rt::stt::GenerateOptions&)> answer)
      : answer_(std::move(answer)) {}
  std::string family() const override { return "scripted"; }
  LooseValue generate(const rt::stt::Waveform&, const rt::stt::GenerateOptions& options) override {
    calls.push_back(options);
    return answer_(options);
  }
  std::vector<rt::stt::GenerateOptions> calls;

 private:
  std::function<LooseValue(const rt::stt::GenerateOptions&)> answer_;
};

struct RecordingRuntime {
  bool installed = true;
  std::map<std::string, std::function<std::shared_ptr<ScriptedModel>()>> models;
  std::vector<std::string> loads;
  std::mutex loads_mutex;  // loads may come from several threads
  std::atomic<int> decodes = 0;
  std::function<void()> decode_failure;  // runs at each decoding when set

  Qwen3Runtime runtime() {
    return {.installed = [this] { return installed; },
            .load_model = [this](const std::string& source) -> Qwen3ModelPtr {
              {
                const std::lock_guard guard(loads_mutex);
                loads.push_back(source);
              }
              const auto found = models.find(source);
              if (found == models.end()) throw rt::FileNotFoundError("no snapshot: " + source);
              return found->second();
            },
            .load_audio =
                [this](const std::string&) {
                  ++decodes;
                  if (decode_failure) decode_failure();
                  return std::make_shared<const rt::stt::Waveform>();
                }};
  }
};

inline std::string error_code_of(const std::function<void()>& call, int* status = nullptr,
                                 bool* retryable = nullptr, std::string* message = nullptr) {
  try {
    call();
  } catch (const OndaraError& error) {
    if (status) *status = error.status_code();
    if (retryable) *retryable = error.retryable();
    if (message) *message = error.message();
    return error.code();
  }
  return "";
}

// A mono 16-bit 16 kHz WAV of `seconds` of silence.
inline std::string silence(double seconds) {
  return speech_wav::encode_pcm16_wav(
      std::string(static_cast<std::size_t>(seconds * 16000) * 2, '\0'), 16000);
}

// A recogniser saying `text`, and an aligner timing each of its words 0.5 s apart.
inline void script_models(RecordingRuntime& runtime, const std::string& text,
                          bool out_of_memory = false) {
  runtime.models["/models/asr"] = [text, out_of_memory] {
    return std::make_shared<ScriptedModel>([text, out_of_memory](const auto&) -> LooseValue {
      if (out_of_memory) throw rt::OutOfMemoryError("out of memory");
      return LooseValue::record({{"text", text}, {"language", "en"}});
    });
  };
  runtime.models["/models/aligner"] = [] {
    return std::make_shared<ScriptedModel>([](const rt::stt::GenerateOptions& options) {
      LooseValue items = LooseValue::list();
      std::string word;
      double at = 0.0;
      const std::string transcript = options.text.value_or("") + " ";
      for (char c : transcript) {
        if (c != ' ') {
          if (c != '.') word.push_back(c);
          continue;
        }
        if (word.empty()) continue;
        items.push_back(
            LooseValue::mapping({{"text", word}, {"start_time", at}, {"end_time", at + 0.4}}));
        at += 0.5;
        word.clear();
      }
      return LooseValue::record({{"items", items}});
    });
  };
}

// The staging sessions left under the state folder's "model-inputs" (none once every staged
// input is released).
inline int staged_sessions(const test::TempEngineHome& home) {
  int count = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(home.state_dir() / "model-inputs", error)) {
    if (entry.path().filename().string().rfind("session-", 0) == 0) ++count;
  }
  return count;
}

class RecordingAdapterTest : public ::testing::Test {
 protected:
  test::TempEngineHome home_;
  test::ScopedEnvironment environment_{home_.environment()};
  RecordingRuntime runtime_;
  ScopedQwen3Runtime runtime_in_place_{runtime_.runtime()};

  std::shared_ptr<Qwen3ListenAdapter> adapter(std::optional<std::string> aligner = std::nullopt,
                                              double window = 100.0) {
    return std::make_shared<Qwen3ListenAdapter>("/models/asr", std::move(aligner), window);
  }
};

}  // namespace ondara::sidecar::adapters::qwen3_test
