#pragma once
// Request models of the engine's HTTP API.

namespace ondara::sidecar::schemas {

// The text-cleanup options a speech request may carry (its member "text_cleanup").
struct SpeechTextCleanupRequest {
  bool normalize_spacing = true;
  bool fix_abbreviations = true;
  bool strip_reference_numbers = false;
};

}  // namespace ondara::sidecar::schemas
