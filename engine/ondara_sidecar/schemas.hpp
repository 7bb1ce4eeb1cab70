#pragma once
// Request models of the engine's HTTP API.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ondara::sidecar::schemas {

// The text-cleanup options a speech request may carry (its member "text_cleanup").
struct SpeechTextCleanupRequest {
  bool normalize_spacing = true;
  bool fix_abbreviations = true;
  bool strip_reference_numbers = false;
};

// One speech generation.
struct SpeechRequest {
  std::string model = "qwen3-tts";
  std::string input;
  std::string voice = "default";
  std::optional<std::string> language;
  std::string response_format = "wav";
  bool skip_history = false;
  bool persist_artifact = true;

  // Every field under its name, in declaration order; absent values as null.
  nlohmann::ordered_json to_json() const {
    return {{"model", model},
            {"input", input},
            {"voice", voice},
            {"language", language ? nlohmann::ordered_json(*language) : nullptr},
            {"response_format", response_format},
            {"skip_history", skip_history},
            {"persist_artifact", persist_artifact}};
  }
};

// One item of a segmented generation.
struct SpeechSegmentItem {
  std::optional<std::string> id;
  std::optional<std::string> speaker_id;
  std::string text;
  std::optional<std::string> output_name;
  nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
};

// What a segmented generation produces besides the item audio.
struct SpeechSegmentExportOptions {
  bool create_merged_audio = false;
};

// A segmented generation: shared settings, the items and the export options.
struct SpeechSegmentRequest {
  std::string model = "qwen3-tts";
  std::string voice = "default";
  std::string response_format = "wav";
  bool skip_history = false;
  bool persist_artifact = true;
  bool persist_segment_artifacts = false;
  std::optional<std::string> reuse_job_id;
  std::vector<std::string> regenerate_item_ids;
  std::vector<SpeechSegmentItem> items;
  SpeechSegmentExportOptions export_options;  // the member "export"
};

}  // namespace ondara::sidecar::schemas
