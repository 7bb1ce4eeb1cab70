#pragma once
// The rules that turn the engine's model catalogue and voice list into valid choices: library
// keys, default models and variants, the transcription order, the speech model that suits a voice,
// the voice-conversion target check and the display-state update after a healthy engine answer.
// Main thread, like the view model that calls them.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/engine_status.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"

namespace ondara::core {

struct SidecarDisplayState;

// One change of the published display state.
using DisplayStateChange = std::function<void(SidecarDisplayState&)>;

// The task's raw value, a colon and the model id, nothing trimmed: "tts.speech:qwen3-tts".
QString librarySelectionID(const QString& modelID, ModelLibraryTask task);

// The default speech model: a ready "qwen3-tts" on the speech surface, any "qwen3-tts" on it, a
// ready model on it, a ready model anywhere, else the first; none for an empty list.
std::optional<QString> selectBestModelID(const QList<TTSModelOption>& models);
// The default transcription model: "qwen3-asr" (ready, then any), "whisper" (ready, then any),
// the first ready model, else the first; none for an empty list.
std::optional<QString> selectBestModelID(const QList<TranscriptionModelOption>& models);

// A ready model whose variants (if any) offer a ready one: the one named by `variantRef` when
// given, any otherwise.
bool isSpeechModelReady(const TTSModelOption& model, const std::optional<QString>& variantRef);
std::optional<ModelVariant> preferredVariant(const TTSModelOption& model);
// The variant's model reference; none without a variant.
std::optional<QString> variantModelRef(const std::optional<ModelVariant>& variant);
// Prefers the state's selected transcription variant, then the model's own reference, each only
// when ready; then the first ready variant, then the first.
std::optional<ModelVariant> preferredTranscriptionVariant(const TranscriptionModelOption& model,
                                                          const SidecarDisplayState& state);
// Strict order: "qwen3-asr", "whisper", then the rest, each group by display name
// (case-insensitive, in the user's locale).
bool transcriptionModelOrder(const TranscriptionModelOption& a, const TranscriptionModelOption& b);

// The first speech model of the state whose id is `selectedModelID`; null when none. Points into
// `state.models`.
const TTSModelOption* selectedSpeechModel(const SidecarDisplayState& state);
// The speech model to switch to for a voice asset, or the selected one when nothing fits better.
std::optional<QString> preferredSpeechModelID(const VoiceAsset& asset,
                                              const SidecarDisplayState& state);

// A voice-conversion target needs a reference recording that exists on disk and a non-blank
// reference text.
bool isUsableVoiceSwapTarget(const VoiceAsset& asset);
// Whether the state's voice-conversion target must be cleared: the voice list is not empty and
// the target is not one of its usable assets.
bool shouldClearVoiceSwapSelection(const SidecarDisplayState& state);
// Clears `selectedVoiceSwapVoiceAssetID` when it must be cleared (no other target is chosen);
// true when it changed.
bool syncSelectedVoiceSwapSelection(SidecarDisplayState& state);

// The changes a healthy engine answer makes, in publishing order, each its own change: phase,
// version, request id, then the four error fields cleared.
QList<DisplayStateChange> healthyStateChanges(const HealthSnapshot& health, SidecarPhase phase);

namespace detail {
// A strict order of texts: case-insensitive, accents significant, in the user's locale (the
// default QLocale). Build it once per sort.
std::function<bool(const QString&, const QString&)> localizedCaseInsensitiveOrder();
}  // namespace detail

}  // namespace ondara::core
