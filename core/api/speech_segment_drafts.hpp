#pragma once
// The segment drafts of a long speech input, one per chunk of the long-text split.

#include <QList>
#include <QString>

#include "core/api/speech_requests.hpp"

namespace ondara::core {

// The drafts of the first 200 chunks, with ids "segment_001", "segment_002", ...
QList<SpeechSegmentDraftItem> speechSegmentDraftItems(const QString& text,
                                                      qint64 maxChunkCharacters);

}  // namespace ondara::core
