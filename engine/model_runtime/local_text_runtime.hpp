#pragma once
// The local text-model runtime: loads a model folder into a model and its tokenizer, builds the
// prompt with the tokenizer's chat template, makes samplers and repetition-penalty processors,
// and generates whole or streamed answers. The runtime is optional: each operation may be
// missing, and this build ships none (local_text_runtime() is null).

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ondara::model_runtime {

// A loaded model; what it holds is the runtime's own.
class TextModel {
 public:
  virtual ~TextModel() = default;
};

struct ChatTemplateOptions {
  bool add_generation_prompt = true;
  bool tokenize = false;
  std::optional<bool> enable_thinking;  // absent: not passed to the template
};

// A loaded tokenizer with the model's chat template.
class TextTokenizer {
 public:
  virtual ~TextTokenizer() = default;
  // The prompt (a text, or another value when the template misbehaves). A template that does
  // not take one of the options throws std::invalid_argument naming it.
  virtual nlohmann::json apply_chat_template(const nlohmann::ordered_json& messages,
                                             const ChatTemplateOptions& options) const = 0;
};

// One element of what `load` answers.
using LoadedPart = std::variant<std::shared_ptr<TextModel>, std::shared_ptr<TextTokenizer>>;
// Samplers and logits processors are the runtime's own objects.
using RuntimeObject = std::shared_ptr<const void>;

struct GenerateOptions {
  long long max_tokens = 1024;
  RuntimeObject sampler;
  std::vector<RuntimeObject> logits_processors;
  bool verbose = false;
};

struct StreamResponse {
  std::string text;           // the new piece, possibly empty
  std::string finish_reason;  // empty until the last response
};

// The responses of one streamed generation; absent at the end.
using StreamResponses = std::function<std::optional<StreamResponse>()>;

// Every member may be empty: that operation is not available.
struct LocalTextRuntime {
  // The parts of a model folder (model, then tokenizer). A missing file throws
  // std::filesystem::filesystem_error (no_such_file_or_directory).
  std::function<std::vector<LoadedPart>(const std::string& folder)> load;
  std::function<RuntimeObject(double temp, double top_p)> make_sampler;
  // A list of processors; absent when the runtime answered something else.
  std::function<std::optional<std::vector<RuntimeObject>>(double repetition_penalty)>
      make_logits_processors;
  std::function<std::string(const TextModel&, const TextTokenizer&, const std::string& prompt,
                            const GenerateOptions&)>
      generate;
  std::function<StreamResponses(const std::shared_ptr<TextModel>&,
                                const std::shared_ptr<TextTokenizer>&, const std::string& prompt,
                                const GenerateOptions&)>
      stream_generate;
};

// The runtime of this process; null: no local text runtime is installed.
std::shared_ptr<const LocalTextRuntime> local_text_runtime();

}  // namespace ondara::model_runtime
