// Request bodies: the bytes as a JSON body, decoded by every request model in turn. Malformed
// input may only be refused with a 422; a model that decodes renders to a body that decodes to
// the same record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/audiobooks/audiobook_models.hpp"
#include "ondara_sidecar/dialogues/models.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/text_ai/textai_forms.hpp"
#include "ondara_sidecar/voice_library/voice_intake.hpp"

namespace {

using namespace ondara::sidecar;

// Decodes the body once, then compares the record with what schemas::validated makes of it, so a
// Model here needs from_json, operator== and acceptance by validated. OndaraError is the one
// exception handled. Anything else a model throws leaves the fuzz entry point and ends the run as
// a crash.
template <class Model>
void decode(const nlohmann::ordered_json& body) {
  try {
    const Model record = Model::from_json(body);
    ondara::fuzz::check(schemas::validated(record) == record, "a rendered record decodes again");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.status_code() == 422, "a refused body answers 422");
  }
}

// A record that is never written back out (it holds a secret): only the refusal is checked.
template <class Model>
void decode_only(const nlohmann::ordered_json& body) {
  // The decoded record is dropped at once, so Model needs neither operator== nor a rendered form
  // here.
  try {
    Model::from_json(body);
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.status_code() == 422, "a refused body answers 422");
  }
}

// The fold runs decode once per listed type, left to right: for <A, B> it becomes decode<A>(body),
// decode<B>(body). A refusal is caught inside its own decode, so the models after it still see the
// same unchanged body.
template <class... Models>
void decode_all(const nlohmann::ordered_json& body) {
  (decode<Models>(body), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::Request request;
  request.method = "POST";
  // The explicit size keeps zero bytes in the body, where a C string would end at the first one.
  request.preread_body.assign(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json body;
  // Only the parse is inside this try, so a ValidationError thrown later by a model is not
  // mistaken for bytes that are no JSON.
  try {
    body = request.json_body();
  } catch (const http::ValidationError&) {
    return 0;
  }
  // The list is written by hand: a new request model is exercised only once it is added to one of
  // these packs. The order does not matter, because no decode leaves state for the next.
  decode_all<schemas::SpeechTextCleanupRequest, schemas::SpeechRequest,
             schemas::SpeechStreamRequest, schemas::SpeechSegmentItem,
             schemas::SpeechSegmentExportOptions, schemas::SpeechSegmentRequest,
             schemas::SpeechSegmentStreamRequest, schemas::VoiceDesignSaveRequest,
             schemas::VoiceDesignPreviewRequest, schemas::VoiceDesignJobRequest,
             schemas::VoiceDesignCandidateSaveRequest, schemas::VoiceCloneSaveRequest,
             schemas::VoiceAssetUpdateRequest, schemas::MediaEditSourceRequest,
             schemas::MediaEditOperationRequest, schemas::MediaEditTranscriptSegmentRequest,
             schemas::MediaEditTranscriptRequest, schemas::MediaEditOutputOptionsRequest,
             schemas::MediaApplyEditsRequest, schemas::AudioSilenceAnalysisRequest,
             schemas::AudioSpeechActivityAnalysisRequest, schemas::MediaRepairSynthesisRequest,
             voice_intake::VoiceImportRequest, textai_forms::SpeechScriptAnalysisRequest,
             textai_forms::LLMTestRequest, textai_forms::TranscriptEditAnalysisSegmentRequest,
             textai_forms::TranscriptEditAnalysisRequest, textai_forms::VoiceNameSuggestionRequest,
             dialogues::DialogueSettings, dialogues::DialogueRole, dialogues::DialogueCue,
             dialogues::CreateDialogue, dialogues::UpdateDialogue, dialogues::EditCue,
             dialogues::Mutation, dialogues::GenerateDialogue, dialogues::SelectDialogueTake,
             dialogues::ExportDialogue, dialogues::DialogueContent>(body);
  namespace audiobook = ::ondara::sidecar::audiobooks::audiobook_models;
  decode_all<audiobook::CreateBook, audiobook::UpdateBook, audiobook::AddChapter,
             audiobook::UpdateChapter, audiobook::UpdateSettings, audiobook::CreatePlan,
             audiobook::StartRun, audiobook::CreateExport, audiobook::CreateExportJob,
             audiobook::SelectTake, audiobook::ImportedChapter, audiobook::ApplyImport,
             audiobook::CreateImportedBook, audiobook::ReorderChapters, audiobook::IncludeChapter,
             audiobook::SplitChapter, audiobook::MergeChapter>(body);
  // Kept out of the packs above because they would run the record through schemas::validated.
  decode_only<textai_forms::TextaiPrefsRequest>(body);
  return 0;
}
