#pragma once
// Model catalogue records: the speech, transcription and aligner model options, the raw
// descriptors and the download cache results (filled by the model operations).

#include <QList>

namespace ondara::core {

struct TTSModelOption {
  bool operator==(const TTSModelOption&) const = default;
};
struct TranscriptionModelOption {
  bool operator==(const TranscriptionModelOption&) const = default;
};
struct AlignerModelOption {
  bool operator==(const AlignerModelOption&) const = default;
};
struct ModelResponse {
  bool operator==(const ModelResponse&) const = default;
};
struct ModelDownloadCacheClearResponse {
  bool operator==(const ModelDownloadCacheClearResponse&) const = default;
};
struct ModelDownloadCompletedClearResponse {
  bool operator==(const ModelDownloadCompletedClearResponse&) const = default;
};

// The three lists of one catalogue answer, in this order.
struct ModelCatalog {
  QList<TTSModelOption> speechModels;
  QList<TranscriptionModelOption> transcriptionModels;
  QList<AlignerModelOption> alignerModels;

  bool operator==(const ModelCatalog&) const = default;
};

}  // namespace ondara::core
