#include "core/api/engine_status.hpp"

#include <QStringDecoder>

namespace ondara::core {

HealthResponse HealthResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("status"), value.required<QString>("version")};
}

CapabilityResponse CapabilityResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("id"),          value.optional<QString>("title"),
          value.optional<QString>("description"), value.optional<QString>("endpoint"),
          value.optional<bool>("sync"),           value.optional<QList<QString>>("methods")};
}

CapabilitiesResponse CapabilitiesResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("service"),
          value.optional<QList<CapabilityResponse>>("capabilities")};
}

namespace {

const QString kPostMethod = QStringLiteral("POST");

// The endpoint of the first capability named `id`, absent when that one has none.
std::optional<QString> firstEndpoint(const QList<CapabilityResponse>& capabilities,
                                     const QString& id) {
  for (const CapabilityResponse& capability : capabilities) {
    if (capability.id != id) continue;
    return capability.endpoint;
  }
  return std::nullopt;
}

}  // namespace

AgentCapabilitiesSnapshot AgentCapabilitiesSnapshot::from(const CapabilitiesResponse& manifest,
                                                          std::optional<QString> requestID,
                                                          const QByteArray& body) {
  const QList<CapabilityResponse> listed =
      manifest.capabilities.value_or(QList<CapabilityResponse>{});
  AgentCapabilitiesSnapshot snapshot;
  snapshot.service = manifest.service;
  snapshot.requestID = std::move(requestID);
  for (const CapabilityResponse& capability : listed) {
    if (!capability.endpoint || capability.endpoint->isEmpty()) continue;
    snapshot.capabilities.append({capability.id, capability.title.value_or(capability.id),
                                  capability.description.value_or(QString()), *capability.endpoint,
                                  capability.sync.value_or(false),
                                  // Two rules for this member differ: the client's mapping
                                  // leaves an entry without "methods" an empty list, this
                                  // record's own rule gives it POST. The record's rule is
                                  // kept; a "methods" list the engine sends, empty or not,
                                  // is taken as it is.
                                  capability.methods.value_or(QList<QString>{kPostMethod})});
  }
  snapshot.ttsEndpoint = firstEndpoint(listed, QStringLiteral("tts.speech"));
  snapshot.sttEndpoint = firstEndpoint(listed, QStringLiteral("stt.transcribe"));
  // Stateless: a body cut inside a multi-byte sequence is an error, not pending input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(body);
  if (!decoder.hasError()) snapshot.rawJSON = std::move(text);
  return snapshot;
}

const QList<AgentCapabilityManifestItem>& AgentCapabilityManifestItem::productCapabilities() {
  static const QList<AgentCapabilityManifestItem> items{
      {QStringLiteral("tts.speech"),
       QStringLiteral("Text to speech"),
       QStringLiteral("Generate speech audio from text through the local Ondara service."),
       QStringLiteral("/v1/audio/speech"),
       true,
       {kPostMethod}},
      {QStringLiteral("stt.transcribe"),
       QStringLiteral("Speech to text"),
       QStringLiteral("Transcribe local audio into structured transcript data or subtitle text."),
       QStringLiteral("/v1/audio/transcriptions"),
       true,
       {kPostMethod}},
      {QStringLiteral("audio.voice_swap"),
       QStringLiteral("Voice conversion"),
       QStringLiteral("Convert local audio into a managed target voice using an async job."),
       QStringLiteral("/v1/jobs/audio/voice-conversion"),
       false,
       {kPostMethod}},
  };
  return items;
}

}  // namespace ondara::core
