// The local speech history the speech road keeps: every finished generation enters the head of
// the recent list at once; the engine's own list replaces it when it is reloaded.
#include <QDateTime>
#include <QPointer>

#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {
namespace {

// The entries standing for the same generation: the same id, or the same artifact path.
void putFirst(QList<SpeechHistoryEntry>& history, const SpeechHistoryEntry& entry) {
  history.removeIf([&](const SpeechHistoryEntry& other) {
    return other.id == entry.id ||
           (entry.artifact.path && other.artifact.path == entry.artifact.path);
  });
  history.prepend(entry);
}

QString historyEntryID(const SpeechResult& result) {
  if (result.speechJobID) return *result.speechJobID;
  if (result.artifact.id) return *result.artifact.id;
  if (result.requestID) return *result.requestID;
  return result.audioURL.toLocalFile();
}

}  // namespace

void AppViewModel::makeSpeechHistoryEntry(const SpeechResult& result,
                                          const SpeechGenerationContext& context,
                                          const std::optional<QString>& instructions) {
  SpeechHistoryEntry entry;
  entry.id = historyEntryID(result);
  entry.historyTaskName = QStringLiteral("speech_generation");
  entry.requestID = result.requestID;
  entry.inputText = context.inputText;
  entry.processedInputText = context.processedInputText;
  entry.modelID = context.modelID;
  entry.modelRef = state_.selectedModelVariantRef;
  entry.voiceID = context.voiceID;
  entry.voiceAssetID = context.voiceAssetID;
  const std::optional<VoiceAsset> asset = selectedVoiceAsset();
  entry.voiceDisplayName = asset ? asset->displayName : context.voiceID;
  entry.language = context.speechLanguage;
  entry.instructions = instructions;
  entry.speed = result.generationSpeed.value_or(state_.speed);
  entry.artifact = result.artifact;
  entry.createdAt = environment_.clock->wallNow().toUTC().toString(Qt::ISODate);
  entry.updatedAt = entry.createdAt;
  changeState([&](SidecarDisplayState& state) { putFirst(state.recentSpeechHistory, entry); });
}

void AppViewModel::recordSpeechHistoryEntry(const SpeechResult& result,
                                            const SpeechSegmentResult& segments,
                                            const QString& inputText,
                                            const QString& processedInputText,
                                            const std::optional<QString>& instructions) {
  SpeechGenerationContext context;
  context.inputText = inputText;
  context.processedInputText = processedInputText;
  context.modelID = result.modelID;
  context.voiceID = result.voiceID;
  makeSpeechHistoryEntry(result, context, instructions);
  changeState([&](SidecarDisplayState& state) {
    state.recentSpeechHistory.front().speechSegments = segments;
  });
}

QCoro::Task<void> AppViewModel::refreshSpeechHistory(bool reset, bool silenceErrors,
                                                     std::optional<qint64> limit,
                                                     std::optional<QString> sourceMode,
                                                     bool clearExistingOnReset) {
  if (!reset) co_return;
  const QPointer<AppViewModel> self(this);
  if (clearExistingOnReset) {
    changeState([](SidecarDisplayState& state) { state.recentSpeechHistory.clear(); });
  }
  std::optional<SpeechHistoryPage> page;
  std::exception_ptr failure;
  try {
    QCoro::Task<SpeechHistoryPage> fetch =
        sidecar_->fetchSpeechHistory(limit.value_or(50), qint64{0}, sourceMode);
    page = co_await fetch;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    const HandledFailure handled = classifyFailure(failure, [] {
      return SidecarUserError(QStringLiteral("speech_history_failed"),
                              QStringLiteral("Ondara could not load the speech history."));
    });
    if (!silenceErrors && handled.publish) applyError(handled.error, state_.phase);
    co_return;
  }
  changeState([&](SidecarDisplayState& state) {
    state.recentSpeechHistory = page->entries;
    state.hasMoreSpeechHistory = page->hasMore;
    state.speechHistoryNextCursor = page->nextCursor;
    state.speechHistoryTotalCount = page->total;
  });
}

QCoro::Task<void> AppViewModel::retrySpeechScriptJob(
    SpeechSegmentsRequest /*request*/, SpeechGenerationRequestSnapshot /*queueRequest*/,
    QString /*queueItemID*/, std::optional<QString> /*jobID*/) {
  co_return;
}

}  // namespace ondara::core
