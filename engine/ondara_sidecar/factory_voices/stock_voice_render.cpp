/*
 * Generates the reference audio for one staging record and files it as MP3. The record is marked
 * as generating, its engine picks an adapter, a speech request is built from its fields, and the
 * resulting audio is encoded, linked to the record and marked ready. What the request says about
 * the voice depends on the model: a list of known tags, the raw design prompt, or instructions
 * composed from prompt and gender. A standard exception after the first status change marks the
 * record failed and is then passed on to the caller.
 */
#include "ondara_sidecar/factory_voices/stock_voice_render.hpp"

#include <algorithm>
#include <stdexcept>

#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/qwen3_speak.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_render {

using Json = nlohmann::ordered_json;
namespace base = stock_voice_base::detail;
namespace shelf = stock_voice_shelf;

namespace {

using base::member;

// The field's text form; a record without it cannot be spoken.
std::string required_field(const Json& record, const char* key) {
  // Only null is refused; an empty text gets past this check.
  const Json& value = member(record, key);
  if (value.is_null()) {
    throw OndaraError({.code = "invalid_factory_voice_record",
                       .message = std::string("Factory voice field is required: ") + key + ".",
                       .status_code = 400,
                       .retryable = false});
  }
  return json_text::py_str(value);
}

}  // namespace

namespace detail {

// Entries are compared with lower-cased text, so a new tag must be added in lower case or it can
// never match. The whole trimmed text has to match, not a part of it.
const std::set<std::string> OMNIVOICE_VALID_INSTRUCT_TAGS = {"male",
                                                             "female",
                                                             "男",
                                                             "女",
                                                             "child",
                                                             "teenager",
                                                             "young adult",
                                                             "middle-aged",
                                                             "elderly",
                                                             "儿童",
                                                             "少年",
                                                             "青年",
                                                             "中年",
                                                             "老年",
                                                             "very low pitch",
                                                             "low pitch",
                                                             "moderate pitch",
                                                             "high pitch",
                                                             "very high pitch",
                                                             "极低音调",
                                                             "低音调",
                                                             "中音调",
                                                             "高音调",
                                                             "极高音调",
                                                             "american accent",
                                                             "british accent",
                                                             "australian accent",
                                                             "chinese accent",
                                                             "canadian accent",
                                                             "indian accent",
                                                             "korean accent",
                                                             "portuguese accent",
                                                             "russian accent",
                                                             "japanese accent",
                                                             "东北话",
                                                             "四川话",
                                                             "河南话",
                                                             "陕西话",
                                                             "云南话",
                                                             "宁夏话",
                                                             "桂林话",
                                                             "济南话",
                                                             "甘肃话",
                                                             "石家庄话",
                                                             "贵州话",
                                                             "青岛话",
                                                             "whisper",
                                                             "耳语"};

// Adds a tag in lower case if it is known and not yet in the list, so "Low Pitch" is added as "low
// pitch". Unknown and blank values are dropped without an error, which lets free prompt text be
// passed in piece by piece.
void _append_omnivoice_tag(std::vector<std::string>& tags, const Json& value) {
  const std::string text = base::trimmed_text(value);
  if (text.empty()) return;
  const std::string tag = unicode_text::lower(text);
  if (!OMNIVOICE_VALID_INSTRUCT_TAGS.contains(tag)) return;
  if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
}

// Collects tags in a fixed order: gender, age, pitch, accent, special, then any found in the
// prompt. The result is empty when nothing matches.
std::string _omnivoice_instruct_tags_for_record(const Json& record) {
  std::vector<std::string> tags;
  const std::string gender = unicode_text::lower(base::trimmed_text(member(record, "gender")));
  // Pushed directly because both words are in the tag set and the list is still empty. Any other
  // gender adds no tag.
  if (gender == "male" || gender == "female") tags.push_back(gender);
  for (const char* key : {"omnivoice_age_tag", "omnivoice_pitch_tag", "omnivoice_accent_tag",
                          "omnivoice_special_tag"}) {
    _append_omnivoice_tag(tags, member(record, key));
  }
  // The prompt is searched only when the dedicated fields gave at most one tag, for example just
  // the gender. With gender "female" and prompt "Warm, Elderly, low pitch" the result is "female,
  // elderly, low pitch", as "warm" is not a known tag.
  if (tags.size() <= 1) {
    const Json& prompt = member(record, "design_prompt");
    const std::string text = base::is_empty_like(prompt) ? "" : json_text::py_str(prompt);
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      // For the last piece comma is npos, and substr cuts the oversized length to what is left. An
      // empty prompt makes one pass with an empty piece, which is dropped.
      _append_omnivoice_tag(tags, Json(text.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::string joined;
  for (const auto& tag : tags) joined += (joined.empty() ? "" : ", ") + tag;
  return joined;
}

// Builds the instructions in the form the model takes. The text and language are required for
// every model, but the design prompt is not required on the tag path, where a record without one
// can still give tags from its other fields.
adapters::TTSRequest request_for_record(const Json& record, const std::string& model_id) {
  std::string instructions;
  if (model_id == adapters::OMNIVOICE_MODEL_ID) {
    instructions = _omnivoice_instruct_tags_for_record(record);
  } else if (model_id == adapters::VOXCPM_MODEL_ID) {
    // This model gets the prompt text unchanged; the gender field is not passed along.
    instructions = required_field(record, "design_prompt");
  } else {
    // Taken for every other model id, including the default one used when a record names no
    // engine.
    instructions = base::_qwen3_voice_design_generation_instructions(
        required_field(record, "design_prompt"), member(record, "gender"));
  }
  const std::string text = required_field(record, "reference_text");
  return adapters::TTSRequest(
      text, model_id, "default", "wav", 1.0,
      {.instructions = instructions, .language = required_field(record, "language")});
}

// Chooses the text stored on the failed record. Messages of the service's own errors and of
// invalid arguments are kept, while others become one general sentence; their detail goes to the
// log in the caller.
std::string failure_text(const std::exception& error) {
  // The pointer form of dynamic_cast gives null for another type instead of throwing, so the tests
  // can simply follow each other.
  if (const auto* known = dynamic_cast<const OndaraError*>(&error)) return known->message();
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) return error.what();
  return "Unexpected Ondara service error.";
}

}  // namespace detail

Json generate_stock_voice_encoding(const std::string& voice_id,
                                   const adapters::TTSAdapters& adapters) {
  // Stands outside the try block, so if this first status change throws, no attempt is made to
  // mark the record failed. The returned record is the snapshot from which the model, request and
  // target path are taken.
  const Json record = shelf::set_factory_voice_staging_status(voice_id, "generating");
  try {
    const Json& engine = member(record, "engine_model_id");
    const std::string model_id = base::is_empty_like(engine)
                                     ? std::string(adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID)
                                     : json_text::py_str(engine);
    const auto found = adapters.find(model_id);
    // A model listed with an empty adapter counts as unavailable, just like one that is not
    // listed. The error is thrown inside the try block, so the record ends up failed instead of
    // staying at generating.
    if (found == adapters.end() || !found->second) {
      throw OndaraError({.code = "factory_voice_model_unavailable",
                         .message = "Model '" + model_id + "' is not available.",
                         .status_code = 503,
                         .retryable = false,
                         .suggestion = "Install or enable the required model before generating."});
    }
    const adapters::TTSRequest request = detail::request_for_record(record, model_id);
    const adapters::TTSResult result = found->second->generate(request);
    const auto target = shelf::detail::_audio_path_for_record(record, "mp3");
    // The adapter's extension tells the encoder the source format. When it is empty, "wav" is
    // assumed, which is the format the request asked for.
    stock_voice_encoding::save_stock_voice_encoding(
        target, result.audio, result.extension.empty() ? "wav" : result.extension);
    shelf::UpdateFields update;
    update.reference_audio_path = Json(target.string());
    // The path is stored before the status changes, so the record is not marked ready until its
    // audio has been saved and linked.
    Json updated = shelf::update_factory_voice_staging_record(voice_id, update);
    const Json ready = shelf::set_factory_voice_staging_status(voice_id, "ready");
    // Lays the later record over the earlier one: shared keys take the newer value, such as the
    // status, and keys found only in the earlier record stay in the result.
    for (const auto& [key, value] : ready.items()) updated[key] = value;
    return updated;
  } catch (const std::exception& error) {
    log::get()->warn("factory_voice.generation.failed voice_id={} error={}", voice_id,
                     error.what());
    // If this update throws as well, its exception leaves the function in place of the first one,
    // which by then has been logged.
    shelf::set_factory_voice_staging_status(voice_id, "failed", detail::failure_text(error));
    // A bare throw passes on the original exception with its full type, so callers still see an
    // OndaraError with its code and status.
    throw;
  }
}

}  // namespace ondara::sidecar::stock_voice_render
