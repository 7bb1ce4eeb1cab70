#pragma once
// The collection types of the transcript edit draft: ordered maps and sets, so that every walk
// over them is deterministic.

#include <QList>
#include <QString>
#include <algorithm>
#include <map>
#include <set>

#include "app/transcribe/logic/transcript_clip_modification_draft.hpp"
#include "app/transcribe/logic/transcript_draft_records.hpp"
#include "core/api/media_edits.hpp"

namespace ondara::app {

using RowDraftMap = std::map<qint64, TranscriptTimelineRowDraft>;
using RemovalSpanMap = std::map<qint64, QList<TranscriptTimelineRemovalSpan>>;
using TimedOperationMap = std::map<QString, core::MediaEditOperationBody>;
using IDSet = std::set<qint64>;
using TokenIDSet = std::set<QString>;
using SuggestionUnitMap = std::map<QString, std::set<qint64>>;
using SuggestionKeyMap = std::map<QString, QString>;
using RowSuggestionMap = std::map<qint64, std::set<QString>>;
using ClipDraftMap = std::map<qint64, TranscriptClipModificationDraft>;

// Whether `left` and `right` hold an element in common.
template <typename Set>
bool intersects(const Set& left, const Set& right) {
  return std::any_of(left.begin(), left.end(), [&](const auto& id) { return right.contains(id); });
}

}  // namespace ondara::app
