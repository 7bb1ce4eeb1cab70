#pragma once
// Transcription requests, transcripts and transcript edit drafts (filled by the
// transcription operations).

namespace ondara::core {

struct TranscriptionRequest {
  bool operator==(const TranscriptionRequest&) const = default;
};
struct TranscriptResult {
  bool operator==(const TranscriptResult&) const = default;
};
struct TranscriptExport {
  bool operator==(const TranscriptExport&) const = default;
};
struct TranscriptionDraftFetchRequest {
  bool operator==(const TranscriptionDraftFetchRequest&) const = default;
};
struct TranscriptionDraftDeleteRequest {
  bool operator==(const TranscriptionDraftDeleteRequest&) const = default;
};
struct TranscriptionDraftSaveRequest {
  bool operator==(const TranscriptionDraftSaveRequest&) const = default;
};
struct TranscriptionDraftResponse {
  bool operator==(const TranscriptionDraftResponse&) const = default;
};
struct TranscriptionDraftSaveResponse {
  bool operator==(const TranscriptionDraftSaveResponse&) const = default;
};
struct TranscriptionDraftDeleteResponse {
  bool operator==(const TranscriptionDraftDeleteResponse&) const = default;
};

}  // namespace ondara::core
