#pragma once
// The "Content-Type" of a media upload, from the file name's extension.

#include <QString>
#include <QUrl>

namespace ondara::core {

// MIME type of the lower-cased path extension of `url`; "application/octet-stream" for a type
// this table does not know. Never fails.
QString mediaTypeForFile(const QUrl& url);

}  // namespace ondara::core
