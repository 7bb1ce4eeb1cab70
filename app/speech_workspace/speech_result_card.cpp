#include "app/speech_workspace/speech_result_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/speech_workspace/segment_progress.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

SpeechResultCard::SpeechResultCard(Hooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
  auto* section = this;
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->addWidget(
      plainTextLabel(localizedString("speech.composer.recent_generations"), section, false));
  header->addStretch(1);
  auto* jobs =
      namedPill(PillStyle::secondary, QStringLiteral("speech.composer.open_jobs"),
                QStringLiteral("list.bullet"), QStringLiteral("speechOpenJobsButton"), section);
  connect(jobs, &QAbstractButton::clicked, this, [this] { hooks_.openJobs(); });
  header->addWidget(jobs);
  layout->addLayout(header);

  card_ = new QStackedWidget(section);
  card_->setObjectName(QStringLiteral("speechGenerationCard"));
  card_->setMinimumHeight(96);

  liveFace_ = new QFrame(card_);
  liveFace_->setObjectName(QStringLiteral("speechLiveFace"));
  auto* live = new QVBoxLayout(liveFace_);
  live->setSpacing(12);
  auto* liveHeader = new QHBoxLayout();
  liveHeader->setSpacing(14);
  auto* titleBlock = new QVBoxLayout();
  titleBlock->setSpacing(8);
  auto* liveTitle =
      plainTextLabel(localizedString("speech.generation.generating_speech"), liveFace_, false);
  liveTitle->setFont(systemFont(14, QFont::Bold));
  titleBlock->addWidget(liveTitle);
  auto* tags = new QHBoxLayout();
  liveCapsule_ = plainTextLabel(QString(), liveFace_, false);
  liveCapsule_->setObjectName(QStringLiteral("speechLiveCapsule"));
  liveMeta_ = plainTextLabel(QString(), liveFace_, false);
  liveMeta_->setObjectName(QStringLiteral("speechLiveMeta"));
  tags->addWidget(liveCapsule_);
  tags->addWidget(liveMeta_);
  tags->addStretch(1);
  titleBlock->addLayout(tags);
  liveHeader->addLayout(titleBlock, 1);
  auto* cancel =
      namedPill(PillStyle::secondary, QStringLiteral("speech.action.cancel"),
                QStringLiteral("xmark"), QStringLiteral("speechCancelGeneration"), liveFace_);
  connect(cancel, &QAbstractButton::clicked, this, [this] { hooks_.cancelGeneration(); });
  liveHeader->addWidget(cancel);
  live->addLayout(liveHeader);
  liveBar_ = new QProgressBar(liveFace_);
  liveBar_->setObjectName(QStringLiteral("speechLiveBar"));
  liveBar_->setTextVisible(false);
  live->addWidget(liveBar_);
  card_->addWidget(liveFace_);

  resultFace_ = new QFrame(card_);
  resultFace_->setObjectName(QStringLiteral("speechResultFace"));
  auto* result = new QVBoxLayout(resultFace_);
  auto* resultHeader = new QHBoxLayout();
  resultHeader->setSpacing(10);
  resultIcon_ = new QLabel(resultFace_);
  resultTitle_ = plainTextLabel(QString(), resultFace_, false);
  resultTitle_->setObjectName(QStringLiteral("speechResultTitle"));
  resultDuration_ = plainTextLabel(QString(), resultFace_, false);
  resultDuration_->setObjectName(QStringLiteral("speechResultDuration"));
  resultHeader->addWidget(resultIcon_);
  resultHeader->addWidget(resultTitle_, 1);
  resultHeader->addWidget(resultDuration_);
  result->addLayout(resultHeader);
  resultNotice_ = plainTextLabel(QString(), resultFace_, false);
  resultNotice_->setObjectName(QStringLiteral("speechResultNotice"));
  result->addWidget(resultNotice_);
  auto* actionsRow = new QHBoxLayout();
  actionsRow->setSpacing(10);
  playButton_ =
      namedPill(PillStyle::primary, QStringLiteral("speech.action.play"),
                QStringLiteral("play.fill"), QStringLiteral("speechPlayButton"), resultFace_);
  playButton_->setFillsWidth(true);
  connect(playButton_, &QAbstractButton::clicked, this, [this] { hooks_.togglePlayback(); });
  actionsRow->addWidget(playButton_, 1);
  auto* exportButton = namedPill(PillStyle::secondary, QStringLiteral("speech.action.export"),
                                 QStringLiteral("square.and.arrow.up"),
                                 QStringLiteral("speechExportButton"), resultFace_);
  exportButton->setFillsWidth(true);
  connect(exportButton, &QAbstractButton::clicked, this, [this] { hooks_.exportAudio(); });
  actionsRow->addWidget(exportButton, 1);
  viewSegmentsButton_ =
      namedPill(PillStyle::secondary, QStringLiteral("speech.generation.view_segments"),
                QStringLiteral("list.bullet.rectangle"), QStringLiteral("speechViewSegmentsButton"),
                resultFace_);
  viewSegmentsButton_->setFillsWidth(true);
  connect(viewSegmentsButton_, &QAbstractButton::clicked, this, [this] { hooks_.viewSegments(); });
  actionsRow->addWidget(viewSegmentsButton_, 1);
  auto* dismiss =
      namedPill(PillStyle::secondary, QStringLiteral("speech.action.dismiss"),
                QStringLiteral("xmark"), QStringLiteral("speechDismissButton"), resultFace_);
  dismiss->setFillsWidth(true);
  connect(dismiss, &QAbstractButton::clicked, this, [this] { hooks_.dismiss(); });
  actionsRow->addWidget(dismiss, 1);
  result->addLayout(actionsRow);
  card_->addWidget(resultFace_);

  idleHint_ = plainTextLabel(localizedString("speech.composer.click_generate_hint"), card_, false);
  idleHint_->setObjectName(QStringLiteral("speechIdleHint"));
  idleHint_->setAlignment(Qt::AlignCenter);
  idleHint_->setEnabled(false);
  card_->addWidget(idleHint_);
  layout->addWidget(card_);
}

void SpeechResultCard::showFace(Face face, bool animated) {
  QWidget* shown = face == Face::live     ? liveFace_
                   : face == Face::result ? resultFace_
                                          : static_cast<QWidget*>(idleHint_);
  if (card_->currentWidget() == shown) return;
  card_->setCurrentWidget(shown);
  // A new face fades in where the old one was.
  if (animated) fadeInAgain(*shown, animationDuration(motion::stateChange));
}

void SpeechResultCard::renderLiveFace(const GenerationCardFacts& facts,
                                      const std::optional<QDateTime>& startedAt,
                                      const ProgressSmoothingState& smoothing) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const bool streaming =
      facts.activeItem &&
      facts.activeItem->status == core::SpeechGenerationQueueStatus::streamingPreview;
  liveCapsule_->setText(streaming ? localizedString("speech.generation.live")
                                  : localizedString("speech.action.generating"));
  const auto& started = startedAt;
  QStringList meta = {started ? formatDuration(std::max<qint64>(0, started->secsTo(now)))
                              : QStringLiteral("00:00")};
  const auto* segments = facts.progressSegments ? &*facts.progressSegments : nullptr;
  if (facts.showsSegmentProgress) {
    const double shown = displayedSegmentProgress(smoothing, facts.expectedSegmentCount, segments,
                                                  facts.currentJobProgress, now);
    meta.append(localizedCountFormat(QStringLiteral("speech.generation.num_segments"),
                                     facts.expectedSegmentCount));
    meta.append(percentText(shown));
    liveBar_->setRange(0, 1000);
    liveBar_->setValue(static_cast<int>(std::round(shown * 10)));
  } else if (facts.singleGenerationProgress) {
    meta.append(percentText(*facts.singleGenerationProgress));
    liveBar_->setRange(0, 1000);
    liveBar_->setValue(static_cast<int>(std::round(*facts.singleGenerationProgress * 10)));
  } else {
    liveBar_->setRange(0, 0);
  }
  liveMeta_->setText(meta.join(QStringLiteral("  ")));
}

void SpeechResultCard::renderResultFace(const core::SpeechResult& speech,
                                        const std::optional<core::SpeechSegmentResult>& segments,
                                        bool playing) {
  const auto title = resultCardTitle(segments);
  resultTitle_->setText(title.title);
  resultIcon_->setPixmap(title.warns ? symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    18, system_colors::orange())
                                     : symbolPixmap(QStringLiteral("checkmark.circle.fill"), 18,
                                                    system_colors::green()));
  resultNotice_->setVisible(title.warns);
  resultNotice_->setText(localizedCountFormat("speech.generation.num_failed", title.failedCount));
  resultDuration_->setText(speech.artifact.durationSeconds
                               ? formatOptionalDuration(speech.artifact.durationSeconds)
                               : QStringLiteral("00:00"));
  playButton_->setTitleKey(playing ? QStringLiteral("speech.action.pause")
                                   : QStringLiteral("speech.action.play"));
  playButton_->setSystemImage(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
  viewSegmentsButton_->setVisible(segments.has_value());
}

}  // namespace ondara::app
