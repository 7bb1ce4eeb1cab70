// Stored voice payloads and voice texts: the bytes as a voice record loaded as either managed
// type, then its JSON forms, list filters, normalisers and the audit text preview. A record may
// only be refused for a missing id or name; the slim view never grows and a preview is bounded.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/routes/transcription.hpp"
#include "ondara_sidecar/routes/voices.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace {

using namespace ondara::sidecar;
using nlohmann::ordered_json;

void load_as(const ordered_json& record, const char* source_type) {
  try {
    const voice_kinds::VoiceAsset asset = voice_vault::_asset_from_record(record, source_type);
    const ordered_json dict = asset.to_dict();
    ondara::fuzz::check(dict.at("object") == "voice", "a voice says it is one");
    ondara::fuzz::check(asset.style_tags.size() <= 8, "at most eight tags");
    ondara::fuzz::check(voice_kinds::slim_voice_dict(dict).size() <= dict.size(),
                        "the slim view never grows");
    const ordered_json list = ordered_json::array({dict, record});
    voice_kinds::filter_voice_assets(list, {.source_types = std::set<std::string>{"designed"},
                                            .primary_language = "English",
                                            .status = "ready"});
  } catch (const std::invalid_argument&) {
    // a record without id or display_name
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto preview = routes::transcription::_text_preview(text, 40);
  ondara::fuzz::check(preview && preview->size() <= text.size() + 3, "a preview is bounded");
  const ordered_json record = ordered_json::parse(text, nullptr, false);
  if (record.is_discarded()) return 0;
  load_as(record, "designed");
  load_as(record, "cloned");
  voice_kinds::normalize_style_tags(&record);
  voice_kinds::first_language(&record);
  return 0;
}
