#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"

#include <type_traits>

namespace ondara::app {
namespace {

// Copies between the store's ordered collections and whatever collections the payload uses.
template <typename To, typename From>
To converted(const From& from);

template <typename Map, typename F>
void forEachEntry(const Map& map, F&& f) {
  if constexpr (requires { map.cbegin().key(); }) {
    for (auto it = map.cbegin(); it != map.cend(); ++it) f(it.key(), it.value());
  } else {
    for (const auto& entry : map) f(entry.first, entry.second);
  }
}

template <typename T>
concept MapLike = requires {
  typename T::mapped_type;
};

template <typename To, typename From>
To converted(const From& from) {
  if constexpr (std::is_same_v<To, From>) {
    return from;
  } else if constexpr (MapLike<To>) {
    To to;
    forEachEntry(from, [&to](const auto& key, const auto& value) {
      to[key] = converted<typename To::mapped_type>(value);
    });
    return to;
  } else {
    To to;
    for (const auto& value : from) {
      if constexpr (requires { to.insert(value); }) {
        to.insert(value);
      } else {
        to.push_back(value);
      }
    }
    return to;
  }
}

template <typename Field, typename Value>
void copyInto(Field& field, const Value& value) {
  field = converted<Field>(value);
}

}  // namespace

void TranscribeWorkspaceDraftStore::reset() {
  setTimelineDrafts({});
  setTimelineRemovalSpans({});
  setMediaRemovalUnitIDs({});
  setTimedRemovalOperations({});
  setSelectedSilencePreviewRange(std::nullopt);
  setTextRemovalTokenIDs({});
  setTextRemovalTokenExclusionIDs({});
  setSuggestionMediaRemovalUnitIDs({});
  setSuggestionDeletionCandidateKeys({});
  setManuallyEditedSegmentIDs({});
  setManualTextRewriteSegmentIDs({});
  setRowRemovalSuggestionIDs({});
  setClipModificationDrafts({});
  transcriptKey.reset();
  timelineUnitTokensCache.clear();
}

namespace {

// The payload's eleven collections; a payload type without them (kept whole as JSON) is
// neither written nor read.
template <typename Payload>
void fillPayload(Payload& payload, const TranscribeWorkspaceDraftStore& store) {
  if constexpr (TypedDraftPayload<Payload>) {
    copyInto(payload.timelineDrafts, store.timelineDrafts());
    copyInto(payload.timelineRemovalSpans, store.timelineRemovalSpans());
    copyInto(payload.mediaRemovalUnitIDs, store.mediaRemovalUnitIDs());
    copyInto(payload.timedRemovalOperations, store.timedRemovalOperations());
    copyInto(payload.textRemovalTokenIDs, store.textRemovalTokenIDs());
    copyInto(payload.textRemovalTokenExclusionIDs, store.textRemovalTokenExclusionIDs());
    copyInto(payload.suggestionMediaRemovalUnitIDs, store.suggestionMediaRemovalUnitIDs());
    copyInto(payload.suggestionDeletionCandidateKeys, store.suggestionDeletionCandidateKeys());
    copyInto(payload.rowRemovalSuggestionIDs, store.rowRemovalSuggestionIDs());
    copyInto(payload.manuallyEditedSegmentIDs, store.manuallyEditedSegmentIDs());
    copyInto(payload.manualTextRewriteSegmentIDs, store.manualTextRewriteSegmentIDs());
  }
}

template <typename Payload>
void applyPayload(const Payload& payload, TranscribeWorkspaceDraftStore& store) {
  if constexpr (TypedDraftPayload<Payload>) {
    const auto payloadRows = converted<RowDraftMap>(payload.timelineDrafts);
    const auto rewritten = converted<IDSet>(payload.manualTextRewriteSegmentIDs);

    RowDraftMap rows = store.timelineDrafts();
    for (const auto& [segmentID, restored] : payloadRows) {
      const auto current = rows.find(segmentID);
      if (current == rows.end()) continue;
      current->second.isRemoved = restored.isRemoved;
      if (rewritten.contains(segmentID)) current->second.text = restored.text;
    }
    store.setTimelineDrafts(std::move(rows));

    RemovalSpanMap spans;
    for (const auto& [segmentID, list] : converted<RemovalSpanMap>(payload.timelineRemovalSpans)) {
      if (store.timelineDrafts().contains(segmentID)) spans.emplace(segmentID, list);
    }
    store.setTimelineRemovalSpans(std::move(spans));

    store.setMediaRemovalUnitIDs(converted<IDSet>(payload.mediaRemovalUnitIDs));
    store.setTimedRemovalOperations(converted<TimedOperationMap>(payload.timedRemovalOperations));
    store.setTextRemovalTokenIDs(converted<TokenIDSet>(payload.textRemovalTokenIDs));
    store.setTextRemovalTokenExclusionIDs(
        converted<TokenIDSet>(payload.textRemovalTokenExclusionIDs));
    store.setSuggestionMediaRemovalUnitIDs(
        converted<SuggestionUnitMap>(payload.suggestionMediaRemovalUnitIDs));
    store.setSuggestionDeletionCandidateKeys(
        converted<SuggestionKeyMap>(payload.suggestionDeletionCandidateKeys));
    store.setManuallyEditedSegmentIDs(converted<IDSet>(payload.manuallyEditedSegmentIDs));
    store.setManualTextRewriteSegmentIDs(rewritten);
    store.setRowRemovalSuggestionIDs(converted<RowSuggestionMap>(payload.rowRemovalSuggestionIDs));
  }
}

}  // namespace

core::TranscriptEditDraftPayload TranscribeWorkspaceDraftStore::persistedPayload() const {
  core::TranscriptEditDraftPayload payload;
  fillPayload(payload, *this);
  return payload;
}

void TranscribeWorkspaceDraftStore::applyPersistedPayload(
    const core::TranscriptEditDraftPayload& payload) {
  isApplyingPersistedDraft = true;
  applyPayload(payload, *this);
  isApplyingPersistedDraft = false;
}

TranscriptDraftExportBuilder::DraftSnapshot TranscribeWorkspaceDraftStore::draftSnapshot() const {
  return {timelineDrafts_,         timelineRemovalSpans_, mediaRemovalUnitIDs_,
          timedRemovalOperations_, textRemovalTokenIDs_,  textRemovalTokenExclusionIDs_,
          clipModificationDrafts_};
}

}  // namespace ondara::app
