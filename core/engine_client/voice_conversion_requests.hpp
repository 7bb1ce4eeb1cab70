#pragma once
// How the voice conversion operation builds its upload; shared with its tests.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/engine_client/client_exchange.hpp"

namespace ondara::core::client::detail {

// The arguments of one voice conversion upload.
struct VoiceSwapUpload {
  QUrl audioURL;
  QString sourceDisplayName;
  QString modelID;
  std::optional<QString> modelRef;
  std::optional<QString> conversionModelID;
  std::optional<QString> conversionModelRef;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  QString transcriptionModelID;
  std::optional<QString> transcriptionLanguage;
  std::optional<QString> speechLanguage;
  double speed = 1;
};

// The shortest text that reads back to `speed`, whole numbers with ".0" (1 gives "1.0").
QString speedText(double speed);
QueryItems voiceSwapQuery(const VoiceSwapUpload& upload);
// The upload without its body; "invalid_url" when no URL can be built.
HTTPRequest voiceSwapUploadRequest(const QUrl& baseURL, const VoiceSwapUpload& upload);
// Gives the upload the recording as its body: a local file is streamed from disk, other media
// are fetched first; every failure, a fetch aborted by `cancel` included, is "file_read_failed".
QCoro::Task<void> attachVoiceSwapSource(HTTPRequest& upload, QUrl audioURL,
                                        CancelToken cancel = CancelToken::none());

}  // namespace ondara::core::client::detail
