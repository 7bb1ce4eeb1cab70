// Server-sent events from the engine's writer read back by the application's speech-stream
// reader. The first byte chooses: a stream the engine writes around the input (its audio as a
// chunk, its text as job id), cut into pieces at input-chosen places, must arrive whole; or the
// raw input as a stream, which the reader takes or refuses with a decode or engine error.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/api/errors.hpp"
#include "core/api/json_codec.hpp"
#include "core/engine_client/speech_wire.hpp"
#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/sse.hpp"

namespace {

using namespace ondara;

void read_raw(const QByteArray& bytes) {
  core::SpeechStreamCallbacks callbacks;
  callbacks.onAudioChunk = [](QByteArray, qint64) {};
  try {
    static_cast<void>(core::client::detail::readSpeechEvents({bytes}, callbacks));
  } catch (const core::codec::DecodeError&) {
  } catch (const core::SidecarUserError&) {
  }
}

void round_trip(const QByteArray& input, std::uint8_t cut) {
  // Valid UTF-8 for the texts the engine writes.
  const std::string job_id = QString::fromUtf8(input.left(40)).toStdString();
  const std::string stream =
      sidecar::sse::sse_event("job_started", {{"job_id", job_id}}, std::int64_t{1}) +
      sidecar::sse::sse_heartbeat() +
      sidecar::sse::sse_event("audio_chunk",
                              {{"data", input.toBase64().toStdString()}, {"sample_rate", 22050}},
                              std::string("2")) +
      sidecar::sse::sse_event("finalizing") +
      sidecar::sse::sse_event("completed", {{"job_id", job_id}});
  QList<QByteArray> pieces;
  const std::size_t step = 1 + cut;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    pieces.append(QByteArray::fromStdString(stream.substr(at, step)));
  }
  std::optional<QString> started;
  QByteArray audio;
  qint64 rate = 0;
  int finalizing = 0;
  core::SpeechStreamCallbacks callbacks;
  callbacks.onJobStarted = [&](std::optional<QString> id, std::optional<QString>) { started = id; };
  callbacks.onAudioChunk = [&](QByteArray bytes, qint64 sample_rate) {
    audio += bytes;
    rate = sample_rate;
  };
  callbacks.onFinalizing = [&] { ++finalizing; };
  ondara::fuzz::check(core::client::detail::readSpeechEvents(pieces, callbacks),
                      "the stream completes");
  ondara::fuzz::check(started && started->toStdString() == job_id, "the job id arrives");
  ondara::fuzz::check(input.isEmpty() || audio == input, "the audio arrives unchanged");
  ondara::fuzz::check(input.isEmpty() || rate == 22050, "the sample rate arrives");
  ondara::fuzz::check(finalizing == 1, "finalizing arrives once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  if (data[0] & 1) {
    read_raw(input);
  } else {
    round_trip(input, data[0] >> 1);
  }
  return 0;
}
