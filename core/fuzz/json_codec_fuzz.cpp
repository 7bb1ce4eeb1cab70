// The strict JSON codec of the engine records: any bytes decode to a record or fail with a
// DecodeError, and a decoded record that encodes decodes again.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "core/api/artifacts.hpp"
#include "core/api/audio_analysis.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/errors.hpp"
#include "core/api/history_records.hpp"
#include "core/api/job_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/storage_records.hpp"
#include "core/api/transcription.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/display_records.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace ondara::core;

// Holds when toJson() can be called on a const record. The return type isn't constrained, so a
// mismatch shows up only where decode uses the result.
template <class T>
concept Encodable = requires(const T& record) {
  record.toJson();
};

template <class Record>
void decode(const QByteArray& bytes) {
  try {
    const Record record = codec::decodeDocument<Record>(bytes);
    // The branch is dropped at compile time for a record without toJson(), so types that can only
    // be decoded share this template and stop after the first decode.
    if constexpr (Encodable<Record>) {
      try {
        // An EncodeError is accepted, since the record then has no written form to compare. A
        // DecodeError must be caught by the inner handler: in the outer one it would pass as an
        // ordinary refusal of the input.
        static_cast<void>(codec::decodeDocument<Record>(codec::toBytes(record.toJson())));
      } catch (const codec::EncodeError&) {
      } catch (const codec::DecodeError& error) {
        // The codec's message is printed first because fail receives only a fixed text.
        std::fprintf(stderr, "%s\n", error.what());
        ondara::fuzz::fail("an encoded record decodes again");
      }
    }
  } catch (const codec::DecodeError&) {
  }
}

// Runs decode once for each type in list order, and a refusal by one type leaves the rest to run.
template <class... Records>
void decode_all(const QByteArray& bytes) {
  (decode<Records>(bytes), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  decode_all<HealthResponse, JobResponse, JobResultResponse, ModelsResponse, ModelDownloadResponse,
             OndaraErrorEnvelope, VoicesResponse, SpeechHistoryListResponse, SpeechHistoryResponse,
             StorageSummaryResponse, RequestAuditListResponse, TranscriptResponse,
             ArtifactDetailResponse, SpeechDefaultsResponse, AudioSpeechActivityAnalysisResponse,
             TranscriptEditDraftPayload, TranscriptionDraftResponse, VoiceDesignDraft>(bytes);
  return 0;
}
