#pragma once
// The single mode's recent-generation section: its header with the jobs button and the card
// with three faces, the live face of a running generation, the result face of the last speech
// and the idle hint. The screen picks the face and feeds it.

#include <QAbstractButton>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/progress_smoothing.hpp"

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace ondara::app {

class IndeterminateLinearBar;
class PillButton;

class SpeechResultCard final : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void()> openJobs;
    std::function<void()> cancelGeneration;
    std::function<void()> togglePlayback;
    std::function<void()> exportAudio;
    std::function<void()> viewSegments;
    std::function<void()> dismiss;
  };
  enum class Face { live, result, idle };

  SpeechResultCard(Hooks hooks, QWidget* parent);

  // Turns to `face` at once.
  void showFace(Face face);
  void renderLiveFace(const GenerationCardFacts& facts, const std::optional<QDateTime>& startedAt,
                      const ProgressSmoothingState& smoothing);
  // Draws the live capsule's dot at its scale for `referenceSecond` (seconds since the platform's
  // reference date): a date of the capsule's own 0.9-s schedule.
  void renderLiveDot(double referenceSecond);
  void renderResultFace(const core::SpeechResult& speech,
                        const std::optional<core::SpeechSegmentResult>& segments, bool playing);

 private:
  Hooks hooks_;
  QStackedWidget* card_ = nullptr;
  QWidget* liveFace_ = nullptr;
  // Repaints the live face's accent and neutral capsules when the theme or appearance changed.
  void styleLiveFace();
  // Only the face on show takes part in the card's height.
  void sizeToShownFace();

  QWidget* liveTile_ = nullptr;
  QWidget* liveCapsuleFrame_ = nullptr;
  QLabel* liveDot_ = nullptr;
  QLabel* liveCapsule_ = nullptr;
  // The meta tags: the elapsed time, then the segment count and percentage or the percentage.
  QList<QLabel*> liveTags_;
  QString liveStyleKey_;
  QProgressBar* liveBar_ = nullptr;
  IndeterminateLinearBar* liveBusyBar_ = nullptr;
  QWidget* resultFace_ = nullptr;
  QLabel* resultIcon_ = nullptr;
  QLabel* resultTitle_ = nullptr;
  QLabel* resultDuration_ = nullptr;
  QWidget* resultNoticeRow_ = nullptr;
  QLabel* resultNotice_ = nullptr;
  PillButton* playButton_ = nullptr;
  QAbstractButton* viewSegmentsButton_ = nullptr;
  QLabel* idleHint_ = nullptr;
};

}  // namespace ondara::app
