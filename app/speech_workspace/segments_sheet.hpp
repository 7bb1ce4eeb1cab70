#pragma once
// The generated segments sheet (a window-modal dialog over the screen) with its rows; it holds the
// nested regeneration sheet of one segment. Both redraw from the segment regeneration state on
// showFor().

#include <QDialog>
#include <QPointer>
#include <optional>

#include "app/ui_kit/hover.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/voice_records.hpp"

class QLabel;
class QVBoxLayout;

namespace ondara::app {

class SegmentRegenerationController;
class RegenerationSheet;
class PillButton;
class SegmentSheetButton;
class LineLimitedLabel;
class SegmentDisclosureHeader;

// The play button of a segment row: its symbol alone, 13 points, in a 28-point circle on a
// neutral tint; the symbol in the theme's accent for a completed segment, in red for any other.
class SegmentRowPlaybackButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SegmentRowPlaybackButton(bool playing, const core::SpeechSegmentResultItem& item,
                           QWidget* parent);

  QString symbol() const { return symbol_; }
  QColor tint() const;
  QSize sizeHint() const override { return {28, 28}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  bool completed_;
};

class SegmentsSheet final : public QDialog {
  Q_OBJECT

 public:
  SegmentsSheet(SegmentRegenerationController& controller, QWidget* parent);

  // Shows (or redraws) the sheet for `result`; an absent result gives an empty sheet.
  void showFor(const std::optional<core::SpeechSegmentResult>& result, bool allowsRegeneration);
  void hideSheet();
  RegenerationSheet& regenerationSheet() const { return *regeneration_; }

 protected:
  void reject() override;

 private:
  void rebuildRows();
  // What the rows show besides the result: the regeneration action, the open rows, which plays.
  QString shownKey(const std::optional<core::SpeechSegmentResult>& result,
                   bool allowsRegeneration) const;
  QWidget* row(const core::SpeechSegmentResultItem& item, qsizetype position);

  SegmentRegenerationController& controller_;
  std::optional<core::SpeechSegmentResult> result_;
  bool allowsRegeneration_ = true;
  QString shownKey_;
  QLabel* summary_;
  LineLimitedLabel* manifest_;
  QWidget* list_;
  QVBoxLayout* rows_;
  RegenerationSheet* regeneration_;
};

}  // namespace ondara::app
