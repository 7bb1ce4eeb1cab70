#pragma once
// The voice conversion screen's rules: the progress stages and smoothing, when a conversion may
// start and which hint explains why not, the model row's status, the result caption, the recent
// list's order and chips, the source card's lines and the target voice's facts. Widget-free.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app/ui_kit/progress_smoothing.hpp"
#include "core/api/history_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"

namespace ondara::app {

// --- Progress ---------------------------------------------------------------------------------

// Percent, with absent and non-finite values read as 0 and the rest clamped to 0...100.
double clampedConversionProgress(std::optional<double> progress);
// 90 divided by one stage per started 30 s of source (90 s when the duration is unknown).
double conversionProgressStageSpan(std::optional<double> sourceDurationSeconds);
// max(0.25, span × 0.82 / 18) percent per second.
double conversionProgressRate(double span);
// 82 % of the way through the stage that x lies in (x itself below 8 and from 98 on).
double conversionProgressStageFloor(double x, double span);
void resetConversionProgressSmoothing(ProgressSmoothingState& state, std::optional<double> progress,
                                      const QDateTime& now);
void updateConversionProgressSmoothing(ProgressSmoothingState& state,
                                       std::optional<double> reported, const QDateTime& now,
                                       double span);
double displayedConversionProgress(const ProgressSmoothingState& state,
                                   std::optional<double> realProgress, const QDateTime& at,
                                   double span);

// --- Readiness ---------------------------------------------------------------------------------

struct VoiceSwapReadiness {
  bool hasSource = false;
  bool hasTarget = false;
  bool targetHasReferenceFile = false;
  bool isReady = false;
  bool isConverting = false;
  std::optional<core::TTSModelOption> model;
  std::optional<core::ModelVariant> selectedVariant;
  bool runtimeInstallActive = false;
  bool operator==(const VoiceSwapReadiness&) const = default;
};

bool canStartConversion(const VoiceSwapReadiness& readiness);
// Disabled only when it could neither start nor cancel.
bool convertButtonEnabled(const VoiceSwapReadiness& readiness);
enum class VoiceSwapActionLine { installingBadge, hint, none };
VoiceSwapActionLine voiceSwapActionLine(const VoiceSwapReadiness& readiness);
// The localized hint.
QString conversionHintText(const VoiceSwapReadiness& readiness, const QString& localeIdentifier);
bool showsModelLibraryShortcut(const VoiceSwapReadiness& readiness);
// The shortcut's title key.
QString modelLibraryShortcutTitleKey(const VoiceSwapReadiness& readiness);

// The status the model row shows: the selected variant's, else the model's, else none.
std::optional<core::ModelStatus> voiceSwapModelRowStatus(
    const std::optional<core::TTSModelOption>& model,
    const std::optional<core::ModelVariant>& selectedVariant);
QString modelStatusKey(std::optional<core::ModelStatus> status);
// The variant the remembered reference names, else the preferred one; none when the reference
// names none.
std::optional<core::ModelVariant> selectedConversionVariant(
    const std::optional<core::TTSModelOption>& model, const std::optional<QString>& rememberedRef);

// --- Result, recent list, cards ------------------------------------------------------------------

// The generated-duration caption, else the name of the result's own target voice; none when the
// voice is unknown.
std::optional<QString> voiceSwapResultCaption(const core::VoiceSwapResult& result,
                                              const QList<core::VoiceAsset>& voices);
// Newest first by createdAt; unreadable or absent times last, in their order.
QList<core::VoiceSwapHistoryEntry> recentVoiceSwapsInOrder(
    QList<core::VoiceSwapHistoryEntry> entries);
// The model chip, the optional duration chip and the optional language chip.
QList<QString> recentVoiceSwapChips(const core::VoiceSwapHistoryEntry& entry,
                                    const QList<core::TTSModelOption>& conversionModels);
// The file path a history entry plays under.
QString voiceSwapHistoryPlaybackKey(const core::VoiceSwapHistoryEntry& entry);

// The source card's title and detail line (duration, else size, else folder).
QString voiceSwapSourceTitle(const QString& displayName, const std::optional<QUrl>& url);
QString voiceSwapSourceDetailLine(const QUrl& url, std::optional<double> durationSeconds);

struct TargetVoiceDetailRow {
  QString labelKey;
  QString value;

  bool operator==(const TargetVoiceDetailRow&) const = default;
};
QList<TargetVoiceDetailRow> targetVoiceDetailRows(const core::VoiceAsset& voice);
// The upper-cased tag chip texts.
QList<QString> targetVoiceTagChips(const core::VoiceAsset& voice);

}  // namespace ondara::app
