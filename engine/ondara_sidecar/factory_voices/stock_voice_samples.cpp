/*
 * Turns preset voice records into preview material in two stages: a short text stored as a .txt
 * file per voice, then speech from that voice's adapter stored as an .mp3 beside it. The one-voice
 * audio call reads the stored text, so the text stage has to come first; the all-voices audio pass
 * speaks the fixed fallback sentences and needs no text file. Both stages build their file names
 * through preset_file_name, which ties a voice id to its files. No state is kept in memory: the
 * files present in the folder decide what a batch skips.
 */
#include "ondara_sidecar/factory_voices/stock_voice_samples.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::stock_voice_samples {

namespace fs = std::filesystem;

namespace {

// Lets the callers read loosely typed records without checks of their own: a missing or null
// member gives an empty string, a string its own value, and anything else its text form, so a
// numeric id 7 reads as "7".
std::string text_of(const Json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : json_text::py_str(*found);
}

// (runtime voice id, first compatible model id); none when either is absent or empty.
std::optional<std::pair<std::string, std::string>> runtime_of(const Json& record) {
  std::string runtime = text_of(record, "runtime_voice_id");
  const auto models = record.find("compatible_model_ids");
  // The tests run left to right, so models is dereferenced only after the end() test. An empty
  // list counts as no runtime voice, because the first model id is what selects the adapter later.
  if (runtime.empty() || models == record.end() || !models->is_array() || models->empty()) {
    return std::nullopt;
  }
  // Only the first entry matters: for ["kokoro", "other"] the pair holds "kokoro", and "other" is
  // not tried when that model has no adapter.
  const Json& first = (*models)[0];
  return std::pair{std::move(runtime),
                   first.is_string() ? first.get<std::string>() : json_text::py_str(first)};
}

// Null means the model is unavailable, whether the map has no entry or holds an empty pointer. The
// returned shared_ptr also keeps the adapter alive while it speaks.
std::shared_ptr<adapters::TTSAdapter> adapter_for(const adapters::TTSAdapters& adapters,
                                                  const std::string& model_id) {
  const auto found = adapters.find(model_id);
  return found == adapters.end() ? nullptr : found->second;
}

// Runs synthesis and encoding as one step and catches nothing, so the caller decides what a
// failure means: the all-voices pass lists it, the one-voice call passes it on. Both callers make
// the destination's folder beforehand.
void speak_to_mp3(adapters::TTSAdapter& adapter, const std::string& text,
                  const std::string& model_id, const std::string& runtime_voice_id,
                  const std::string& language, const fs::path& destination) {
  const adapters::TTSRequest request(
      text, model_id, runtime_voice_id, "wav", 1.0,
      {.language = kokoro_lang(model_id, runtime_voice_id, language)});
  const adapters::TTSResult result = adapter.generate(request);
  // The adapter may answer in another format than the requested wav; its extension tells the
  // encoder what the bytes are, and an empty one is taken as wav.
  const std::string extension = result.extension.empty() ? "wav" : result.extension;
  stock_voice_encoding::save_stock_voice_encoding(destination, result.audio, extension);
}

OndaraError preset_error(std::string code, std::string message, int status) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = status,
                      .retryable = false});
}

}  // namespace

// Each pair holds the sentence in the key's language first and a Chinese one second; the Chinese
// row repeats one sentence in both places. The "English" row must stay, because
// _fallback_preset_text dereferences that lookup without a further test.
const std::map<std::string, std::pair<std::string, std::string>> PRESET_FALLBACK_TEXTS{
    {"Chinese",
     {"欢迎使用语音合成功能，这是一个用于试听的参考语音样本。",
      "欢迎使用语音合成功能，这是一个用于试听的参考语音样本。"}},
    {"English",
     {"Welcome. This is a short preview to help you hear what this voice sounds like.",
      "欢迎收听这段简短的试听样本，感受这个声音的效果。"}},
    {"Japanese",
     {"この音声は、プレビュー用の短いサンプルです。", "这是一段用于试听的简短语音样本。"}},
    {"Korean", {"이 음성은 미리 듣기 위한 짧은 샘플입니다.", "这是一段用于预听的简短语音样本。"}},
    {"French",
     {"Bienvenue. Ce court extrait vous permet d'entendre cette voix.",
      "欢迎收听这段简短的试听样本，感受这个声音的效果。"}},
    {"German",
     {"Willkommen. Dies ist eine kurze Vorschau dieser Stimme.", "欢迎收听这段简短的声音预览。"}},
    {"Spanish",
     {"Bienvenido. Esta es una breve muestra de esta voz.", "欢迎收听这段简短的语音试听样本。"}},
    {"Italian",
     {"Benvenuto. Questa è una breve anteprima di questa voce.", "欢迎收听这段简短的声音预览。"}},
    {"Portuguese",
     {"Bem-vindo. Esta é uma breve amostra desta voz.", "欢迎收听这段简短的语音试听样本。"}},
    {"Russian",
     {"Добро пожаловать. Это короткий образец этого голоса.", "欢迎收听这段简短的声音样本。"}},
    {"Hindi", {"स्वागत है। यह इस आवाज़ का एक छोटा नमूना है।", "欢迎收听这段简短的声音试听。"}},
};

// Follows the manifest path on each call and creates nothing, so writers make the folder first,
// and a reader simply finds no file when it is absent.
fs::path preset_sample_folder() {
  return voices::factory_voice_manifest_path().parent_path() / "audio" / "presets";
}

std::string preset_file_name(std::string_view voice_id, std::string_view suffix) {
  // These ids would point outside the preset folder or name a folder instead of a file. The
  // explicit length 3 is needed: built from the plain literal, the view would end at the NUL and
  // only the two slashes would be searched for.
  if (voice_id.empty() || voice_id == "." || voice_id == ".." ||
      voice_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    throw std::invalid_argument("Preset voice id cannot name a file: " + std::string(voice_id));
  }
  std::string name(voice_id);
  // With the suffix ".mp3" the id "kokoro:af_heart" becomes "kokoro_af_heart.mp3". Writers and
  // readers must both use this mapping, or a lookup would miss the stored file.
  for (char& c : name) {
    if (c == ':') c = '_';
  }
  return name + std::string(suffix);
}

Json _fallback_preset_text(const std::string& language) {
  auto found = PRESET_FALLBACK_TEXTS.find(language);
  // "Thai", an empty language and even the lower-case "french" end up with the English row.
  if (found == PRESET_FALLBACK_TEXTS.end()) found = PRESET_FALLBACK_TEXTS.find("English");
  return Json{{"sample_text", found->second.first}, {"sample_text_zh", found->second.second}};
}

namespace detail {

// The member names asked for in the JSON rule are the ones read_preset_text_answer looks up, so
// the two have to change together.
std::string preset_text_prompt(const PresetTextArgs& args) {
  std::string prompt =
      "You are a text author for a TTS voice preview system. Generate a short, natural sample "
      "text (8-15 seconds when spoken) that showcases this voice's character.\n\nVoice: " +
      args.display_name + "\n";
  if (!args.description.empty()) prompt += "Voice Description: " + args.description + "\n";
  prompt += "Language: " + args.language + "\nGender: " + args.gender +
            "\nModel: " + args.model_id +
            "\n\nRules:\n- The text must be in the voice's language.\n- Vary the style: "
            "narration, conversational, storytelling, product explainer, etc.\n- Do NOT mention "
            "Ondara, TTS, voice synthesis, or anything meta.\n- If the language is NOT Chinese, "
            "also provide a fluent Chinese translation.\n- Return JSON: {\"sample_text\": "
            "\"...\", \"sample_text_zh\": \"...\"}\n- For Chinese voices, sample_text_zh should "
            "be the same as sample_text.\n- Return ONLY the JSON, no markdown fences.";
  return prompt;
}

Json read_preset_text_answer(std::string_view reply, std::string_view language) {
  std::string text = unicode_text::strip(reply);
  // A reply fenced as json loses its three backticks, the four letters of the tag, the outer
  // whitespace and then the closing fence, which leaves the bare object. The closing fence is
  // looked for only after an opening one, and prose around the JSON is not removed, so it makes
  // the parse below fail.
  if (text.starts_with("```")) {
    text.erase(0, 3);
    if (text.starts_with("json")) text.erase(0, 4);
    text = unicode_text::strip(text);
    if (text.ends_with("```")) text = unicode_text::strip(text.substr(0, text.size() - 3));
  }
  // Throws on malformed JSON; when the call came through generate_preset_sample_text, that error
  // is caught there and becomes the fallback text.
  const Json value = Json::parse(text);
  if (!value.is_object() || !value.contains("sample_text")) {
    throw std::runtime_error("LLM did not return expected JSON");
  }
  // The text form of each member, so a null reads "None"; only an absent zh member is empty.
  const std::string sample = unicode_text::strip(json_text::py_str(value.at("sample_text")));
  const auto zh = value.find("sample_text_zh");
  std::string sample_zh =
      zh == value.end() ? std::string() : unicode_text::strip(json_text::py_str(*zh));
  // A Chinese voice's text serves as its own translation, so an absent or blank one is copied from
  // the sample. For other languages the empty string stays and shows that no translation came
  // back.
  if (unicode_text::lower(language) == "chinese" && sample_zh.empty()) sample_zh = sample;
  return Json{{"sample_text", sample}, {"sample_text_zh", sample_zh}};
}

}  // namespace detail

Json _llm_generate_preset_text(const TextaiDeps& textai, const PresetTextArgs& args) {
  // Two levels are tested, because the shared pointer may be null and the function it points to
  // may be empty.
  if (!textai.chat || !*textai.chat) throw std::runtime_error("Text AI is not available.");
  const Json messages =
      Json::array({Json{{"role", "user"}, {"content", detail::preset_text_prompt(args)}}});
  const std::string reply = (*textai.chat)(messages, Json{{"temperature", 0.8}});
  return detail::read_preset_text_answer(reply, args.language);
}

Json generate_preset_sample_text(const TextaiDeps& textai, const PresetTextArgs& args) {
  // Pointer, function and answer are tested in this order, as each step needs the one before. The
  // question is asked outside the try, so an exception from is_configured itself reaches the
  // caller.
  if (textai.is_configured && *textai.is_configured && (*textai.is_configured)()) {
    try {
      return _llm_generate_preset_text(textai, args);
    } catch (const std::exception& error) {
      // A failing text AI costs only the tailored text, as the call still returns a usable row. In
      // the batch that fallback is then stored, and later batches skip the voice because its file
      // exists.
      log::get()->warn("LLM preset text generation failed, using fallback: {}", error.what());
    }
  }
  return _fallback_preset_text(args.language);
}

void _write_preset_text(const fs::path& path, const Json& data) {
  json_text::Options options;
  options.ensure_ascii = false;
  options.indent = 2;
  // The folder must exist already: the callers make the preset sample folder, this write makes
  // no folder of its own.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::is_directory(status)) {
    // Makes sure the exception carries a reason: a missing folder reads as
    // no_such_file_or_directory, a plain file in its place as not_a_directory, and a failed status
    // call, such as denied access, keeps the system's code.
    if (status.type() == fs::file_type::not_found) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!error) {
      error = std::make_error_code(std::errc::not_a_directory);
    }
    throw fs::filesystem_error("Preset sample folder is missing", folder, error);
  }
  // Through a temporary file, not straight into the target: a write cut short would leave a
  // torn file that the batch then skips for good as a text that already exists.
  files::atomic_write(path, json_text::dumps(data, options));
}

std::optional<Json> read_preset_sample_text(std::string_view voice_id) {
  const fs::path path = preset_sample_folder() / preset_file_name(voice_id, ".txt");
  std::string bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::exception&) {
    // Having no text is the normal state of a voice before the batch has run, so a failed read is
    // an answer here and not an error.
    return std::nullopt;
  }
  if (!unicode_text::is_valid_utf8(bytes)) {
    throw std::invalid_argument("Preset sample text is not valid UTF-8 text.");
  }
  const Json value = Json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  // One member of another type rejects the whole map: {"sample_text": "Hi", "length": 3} reads as
  // none, not as a map without "length".
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) return std::nullopt;
  }
  return value;
}

Json generate_preset_sample_texts_batch(const TextaiDeps& textai,
                                        const config::SidecarConfig& config) {
  const Json records = voices::preset_voice_assets(config);
  const fs::path folder = preset_sample_folder();
  // Made before the loop because _write_preset_text refuses a missing folder; one that already
  // exists is no error.
  fs::create_directories(folder);
  Json generated = Json::array();
  Json skipped = Json::array();
  for (const auto& record : records) {
    // Fresh for each record, so a voice without a model list keeps an empty model_id instead of
    // the previous voice's.
    PresetTextArgs args;
    args.voice_id = text_of(record, "id");
    args.display_name = text_of(record, "display_name");
    args.language = text_of(record, "primary_language");
    args.gender = text_of(record, "gender");
    if (args.gender.empty()) args.gender = "Neutral";
    const Json models = record.value("compatible_model_ids", Json());
    if (models.is_array() && !models.empty()) {
      args.model_id =
          models[0].is_string() ? models[0].get<std::string>() : json_text::py_str(models[0]);
    }
    args.description = text_of(record, "voice_description");
    const fs::path path = folder / preset_file_name(args.voice_id, ".txt");
    std::error_code error;
    // Presence alone counts and the content is not read, so a voice gets a new text only after its
    // file is removed. The check comes before the text AI is asked, so a skipped voice costs no
    // call.
    if (fs::exists(path, error)) {
      skipped.push_back(Json{{"id", record["id"]},
                             {"display_name", record["display_name"]},
                             {"reason", "text already exists"}});
      continue;
    }
    // Each text is stored before the next voice starts. If a write throws and ends the batch, the
    // finished files stay, and a repeat run skips them.
    _write_preset_text(path, generate_preset_sample_text(textai, args));
    generated.push_back(Json{{"id", record["id"]}, {"display_name", record["display_name"]}});
  }
  return Json{{"object", "preset_text_generation_result"},
              {"generated", std::move(generated)},
              {"skipped", std::move(skipped)}};
}

Json list_preset_voice_samples(const config::SidecarConfig& config) {
  Json rows = Json::array();
  for (const auto& record : voices::preset_voice_assets(config)) {
    const std::string id = text_of(record, "id");
    // A voice without a usable text file still gets its row, with both text members empty.
    const auto stored = read_preset_sample_text(id);
    const std::string audio = text_of(record, "reference_audio_path");
    std::error_code error;
    // Audio counts only when the record names a path and that path exists; otherwise the path is
    // listed as null. This looks at the record's reference_audio_path, not at the MP3 in the
    // preset folder, and the error_code form turns a failed check into false.
    const bool has_audio = !audio.empty() && fs::exists(audio, error);
    rows.push_back(Json{{"id", id},
                        {"display_name", text_of(record, "display_name")},
                        {"model_id", text_of(record, "origin_model_id")},
                        {"runtime_voice_id", text_of(record, "runtime_voice_id")},
                        {"language", text_of(record, "primary_language")},
                        {"gender", text_of(record, "gender")},
                        {"description", text_of(record, "voice_description")},
                        {"has_sample_audio", has_audio},
                        {"sample_audio_path", has_audio ? Json(audio) : Json(nullptr)},
                        {"sample_text", stored ? text_of(*stored, "sample_text") : ""},
                        {"sample_text_zh", stored ? text_of(*stored, "sample_text_zh") : ""}});
  }
  return rows;
}

Json generate_preset_voice_samples(const adapters::TTSAdapters& adapters,
                                   const config::SidecarConfig& config) {
  const Json records = voices::preset_voice_assets(config);
  Json generated = Json::array();
  Json skipped = Json::array();
  Json failed = Json::array();
  const fs::path folder = preset_sample_folder();
  for (const auto& record : records) {
    const std::string voice_id = text_of(record, "id");
    const std::string display_name = text_of(record, "display_name");
    const std::string language = text_of(record, "primary_language");
    const auto skip = [&](std::string reason) {
      skipped.push_back(
          Json{{"id", voice_id}, {"display_name", display_name}, {"reason", std::move(reason)}});
    };
    // The checks run in the order runtime voice, adapter, existing file. A voice whose model has
    // no adapter is therefore reported as unavailable even when its MP3 is already there.
    const auto runtime = runtime_of(record);
    if (!runtime) {
      skip("no runtime_voice_id");
      continue;
    }
    const auto& [runtime_voice_id, model_id] = *runtime;
    const auto adapter = adapter_for(adapters, model_id);
    if (!adapter) {
      skip("model " + model_id + " unavailable");
      continue;
    }
    // Keep: the all-voices pass speaks the language's fallback sentence, not the stored text;
    // only the one-voice operation speaks the stored text.
    const std::string text = _fallback_preset_text(language)["sample_text"].get<std::string>();
    // Reached only by a voice that can be spoken, so a pass that finds no runtime voice or adapter
    // for its records leaves no new folder behind.
    fs::create_directories(folder);
    const fs::path path = folder / preset_file_name(voice_id, ".mp3");
    if (fs::exists(path)) {
      skip("already exists");
      continue;
    }
    try {
      speak_to_mp3(*adapter, text, model_id, runtime_voice_id, language, path);
      generated.push_back(
          Json{{"id", voice_id}, {"display_name", display_name}, {"path", path.string()}});
    } catch (const std::exception& error) {
      // An engine error's or a value error's message is shown (fixed texts, no path); other
      // texts go to the log only.
      const auto* known = dynamic_cast<const OndaraError*>(&error);
      const bool value_error = dynamic_cast<const std::invalid_argument*>(&error) != nullptr;
      log::get()->warn("factory_voice.preset_audio.failed voice_id={} error={}", voice_id,
                       error.what());
      failed.push_back(
          Json{{"id", voice_id},
               {"display_name", display_name},
               {"error", known         ? known->message()
                         : value_error ? std::string(error.what())
                                       : std::string("Preset audio generation failed.")}});
    }
  }
  return Json{{"object", "preset_sample_generation_result"},
              {"generated", std::move(generated)},
              {"skipped", std::move(skipped)},
              {"failed", std::move(failed)}};
}

Json generate_preset_voice_audio_single(std::string_view voice_id,
                                        const adapters::TTSAdapters& adapters,
                                        const config::SidecarConfig& config) {
  const std::string id(voice_id);
  const Json records = voices::preset_voice_assets(config);
  // Ids are compared in the form text_of gives them, the same form the listing shows, so an id
  // taken from a listing row finds its record. The first match wins.
  const auto record = std::find_if(records.begin(), records.end(), [&](const Json& candidate) {
    return text_of(candidate, "id") == id;
  });
  if (record == records.end()) {
    throw preset_error("preset_voice_not_found", "Preset voice '" + id + "' not found.", 404);
  }
  const auto runtime = runtime_of(*record);
  if (!runtime) {
    throw preset_error("preset_voice_no_runtime",
                       "Preset voice '" + id + "' has no runtime_voice_id.", 400);
  }
  // A missing file, a malformed one, an absent sample_text and an empty one lead to the same
  // "preset_voice_no_text" answer.
  const auto stored = read_preset_sample_text(id);
  const std::string text = stored ? text_of(*stored, "sample_text") : std::string();
  if (text.empty()) {
    throw preset_error("preset_voice_no_text",
                       "Preset voice '" + id + "' has no sample text. Generate text first.", 400);
  }
  const auto& [runtime_voice_id, model_id] = *runtime;
  const auto adapter = adapter_for(adapters, model_id);
  if (!adapter) {
    throw preset_error("preset_voice_model_unavailable",
                       "Model '" + model_id + "' is not available.", 503);
  }
  // The four refusals come before this point, so a call that ends in one of them makes no folder
  // and no file.
  const fs::path folder = preset_sample_folder();
  fs::create_directories(folder);
  const fs::path path = folder / preset_file_name(id, ".mp3");
  // Unlike the all-voices pass there is no check for an existing MP3, which is how a changed text
  // gets new audio.
  speak_to_mp3(*adapter, text, model_id, runtime_voice_id, text_of(*record, "primary_language"),
               path);
  return Json{{"object", "preset_audio_generation_result"},
              {"voice_id", id},
              {"display_name", text_of(*record, "display_name")},
              {"path", path.string()}};
}

std::string kokoro_lang(std::string_view model_id, std::string_view runtime_voice_id,
                        std::string_view language) {
  if (model_id != "kokoro") return std::string(language);
  // For "af_heart" the part before the underscore is "af" and the result "a". Without an
  // underscore find gives npos and the whole id is taken; an id that is empty or starts with an
  // underscore gives an empty language.
  const std::u32string head =
      unicode_text::to_u32(runtime_voice_id.substr(0, runtime_voice_id.find('_')));
  // The first character, not its first byte.
  return unicode_text::lower(unicode_text::to_utf8(std::u32string_view(head).substr(0, 1)));
}

}  // namespace ondara::sidecar::stock_voice_samples
