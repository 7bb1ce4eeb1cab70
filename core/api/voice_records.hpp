#pragma once
// Voice library, voice design and built-in voice staging records (filled by the voice
// operations).

namespace ondara::core {

struct VoiceAsset {
  bool operator==(const VoiceAsset&) const = default;
};
struct VoiceDesignPreviewRequest {
  bool operator==(const VoiceDesignPreviewRequest&) const = default;
};
struct VoiceDesignSaveRequest {
  bool operator==(const VoiceDesignSaveRequest&) const = default;
};
struct VoiceCloneSaveRequest {
  bool operator==(const VoiceCloneSaveRequest&) const = default;
};
struct VoiceAssetUpdateRequest {
  bool operator==(const VoiceAssetUpdateRequest&) const = default;
};
struct FactoryVoiceStagingRecord {
  bool operator==(const FactoryVoiceStagingRecord&) const = default;
};
struct FactoryVoiceCreateRequest {
  bool operator==(const FactoryVoiceCreateRequest&) const = default;
};
struct FactoryVoiceUpdateRequest {
  bool operator==(const FactoryVoiceUpdateRequest&) const = default;
};
struct PresetVoiceInfo {
  bool operator==(const PresetVoiceInfo&) const = default;
};
struct PresetSampleGenerationResult {
  bool operator==(const PresetSampleGenerationResult&) const = default;
};
struct PresetSampleTextResult {
  bool operator==(const PresetSampleTextResult&) const = default;
};
struct PresetTextBatchResult {
  bool operator==(const PresetTextBatchResult&) const = default;
};
struct PresetSampleEntry {
  bool operator==(const PresetSampleEntry&) const = default;
};
struct StockVoiceReleaseResult {
  bool operator==(const StockVoiceReleaseResult&) const = default;
};

}  // namespace ondara::core
