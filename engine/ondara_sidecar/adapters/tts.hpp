#pragma once
// The speech-synthesis engine contract: the request and result records every speech engine
// takes and gives, and the engine interface with its two optional operations.
//
// Records are immutable values: every field is const, so a changed request is a new record built
// with fields replaced, and an engine receives them as const references. Required fields are
// constructor arguments; the optional ones come in an options aggregate that names them
// (`TTSRequest(text, model, voice, "wav", 1.0,
// {.language = "en"})`). An absent value is distinct from an empty text or zero.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/ordered_map.hpp"
#include "ondara_sidecar/support/stream.hpp"

namespace ondara::sidecar::adapters {

// A value private to one engine, of any type, compared by identity. Read it with
// std::any_cast<const T>(prompt.get()).
using OpaqueValue = std::shared_ptr<const std::any>;

// The optional fields of TTSRequest, in field order. The generation controls (temperature to
// exaggeration) are read only by the engines that have them; absent means the engine's own
// default.
struct TTSRequestOptions {
  const std::optional<std::string> instructions{};  // style instructions
  const std::optional<std::string> model_ref{};     // absent: the model's default variant
  const std::optional<std::string> language{};      // as the caller gave it
  const std::optional<std::string> voice_asset_id{};
  const std::optional<std::string> reference_audio_path{};  // recording whose voice is cloned
  const std::optional<std::string> reference_text{};        // transcript of that recording
  // A prepared cloning prompt; the speech service never sets it.
  const OpaqueValue voice_clone_prompt{};
  const std::optional<double> temperature{};
  const std::optional<double> top_p{};
  const std::optional<double> repetition_penalty{};
  const std::optional<std::int64_t> steps{};
  const std::optional<double> cfg_scale{};
  const std::optional<double> pace{};
  const std::optional<double> exaggeration{};

  bool operator==(const TTSRequestOptions&) const = default;
};

// One piece of speech to synthesise.
struct TTSRequest : TTSRequestOptions {
  const std::string text;
  const std::string model;            // the key of its adapter
  const std::string voice;            // as the speech request names it
  const std::string response_format;  // the speech service always passes "wav"
  const double speed;                 // 1.0 is the model's normal pace

  TTSRequest(std::string text, std::string model, std::string voice, std::string response_format,
             double speed, TTSRequestOptions options = {})
      : TTSRequestOptions(std::move(options)),
        text(std::move(text)),
        model(std::move(model)),
        voice(std::move(voice)),
        response_format(std::move(response_format)),
        speed(speed) {}

  bool operator==(const TTSRequest&) const = default;
};

// The complete audio of one request: every engine gives a WAVE file, "audio/wav", "wav".
struct TTSResult {
  const std::string audio;
  const std::string media_type;
  const std::string extension;  // without the dot

  TTSResult(std::string audio, std::string media_type, std::string extension)
      : audio(std::move(audio)),
        media_type(std::move(media_type)),
        extension(std::move(extension)) {}

  bool operator==(const TTSResult&) const = default;
};

// One piece of incrementally produced audio: raw samples, e.g. "audio/pcm;rate=24000".
struct TTSStreamChunk {
  const std::string audio;
  const std::string media_type;
  const std::int64_t sample_rate;  // hertz

  TTSStreamChunk(std::string audio, std::string media_type, std::int64_t sample_rate)
      : audio(std::move(audio)), media_type(std::move(media_type)), sample_rate(sample_rate) {}

  bool operator==(const TTSStreamChunk&) const = default;
};

// The outcome of several requests generated in one pass.
struct TTSSegmentResult {
  const std::vector<TTSResult> results;  // one per request, in request order
  const std::string execution;           // "native"

  TTSSegmentResult(std::vector<TTSResult> results, std::string execution)
      : results(std::move(results)), execution(std::move(execution)) {}

  bool operator==(const TTSSegmentResult&) const = default;
};

// An adapter's fixed refusal of a native segment batch (two languages in one batch, a reference
// clip, ...). Its text is the adapter's own sentence with no path or library detail in it, so
// the segment job may show it as the reason it fell back to one call per segment.
class NativeSegmentsRefusal : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One speech-synthesis engine. generate is required; generate_segments and generate_stream are
// optional, and a caller asks supports_segments() / supports_stream() before calling them.
class TTSAdapter {
 public:
  virtual ~TTSAdapter() = default;
  TTSAdapter(const TTSAdapter&) = delete;
  TTSAdapter& operator=(const TTSAdapter&) = delete;

  // The engine's identifier.
  const std::string& id() const { return id_; }

  // Synthesises the whole request; blocks until the audio is complete. Failures are
  // OndaraError.
  virtual TTSResult generate(const TTSRequest& request) = 0;

  virtual bool supports_segments() const { return false; }
  virtual bool supports_stream() const { return false; }

  // All requests in one model pass, one result per request in request order. Without the
  // operation: std::logic_error.
  virtual TTSSegmentResult generate_segments(const std::vector<TTSRequest>& requests);
  // The audio of one request as chunks produced while the caller pulls them. Without the
  // operation: std::logic_error.
  virtual support::Stream<TTSStreamChunk> generate_stream(const TTSRequest& request);

  // The text form of the engine's configuration record; "None" when it has none. Equal
  // configurations give equal text.
  virtual std::string config_text() const { return "None"; }

 protected:
  explicit TTSAdapter(std::string id) : id_(std::move(id)) {}

 private:
  std::string id_;
};

// Model id -> adapter, in the order the entries were stored.
using TTSAdapters = support::OrderedMap<std::string, std::shared_ptr<TTSAdapter>>;

}  // namespace ondara::sidecar::adapters
