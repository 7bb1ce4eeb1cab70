#pragma once
// Reference audio for a staged factory voice: the record's engine speaks its reference text in
// the described voice, and the MP3 lands in the record's staging audio folder.

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::stock_voice_render {

// Marks the record "generating", speaks it with adapters[engine_model_id] (default
// "qwen3-tts-voice-design"), stores the MP3 and returns the record as stored once "ready".
// After the first marking every failure marks the record "failed" with a readable text and is
// passed on: OndaraError "factory_voice_model_unavailable" (503) without an adapter, the
// adapter's and the encoder's errors as they are.
nlohmann::ordered_json generate_stock_voice_encoding(const std::string& voice_id,
                                                     const adapters::TTSAdapters& adapters);

namespace detail {

// The 48 tags OmniVoice instructions may hold.
extern const std::set<std::string> OMNIVOICE_VALID_INSTRUCT_TAGS;

// Gender, the four OmniVoice tag fields, and with fewer than two the design prompt's
// comma-separated pieces: valid tags, lower-cased, once each, joined by ", ".
std::string _omnivoice_instruct_tags_for_record(const nlohmann::ordered_json& record);
void _append_omnivoice_tag(std::vector<std::string>& tags, const nlohmann::ordered_json& value);
// The speech request for the record and model.
adapters::TTSRequest request_for_record(const nlohmann::ordered_json& record,
                                        const std::string& model_id);
// The text stored in a failed record's "error": an engine error's or a value error's message,
// else a fixed text.
std::string failure_text(const std::exception& error);

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_render
