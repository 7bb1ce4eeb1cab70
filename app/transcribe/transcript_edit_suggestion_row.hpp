#pragma once
// One suggestion of the review panel as a card: time range and chips, the suggested edit or the
// original context with the deleted stretches struck through, the possible matches, the reason
// and the actions. Every action is a callback; the card's own state is only the hover.

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QTextDocument>
#include <functional>
#include <optional>

#include "app/transcribe/logic/review_model.hpp"

class QVariantAnimation;
class QVBoxLayout;

namespace ondara::app {

class DocumentBlock;
class PaintedButton;

class TranscriptEditSuggestionRow final : public QFrame {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onSelect;
    std::function<void()> onPlayPreview;
    // None: no play-context button (text suggestions).
    std::function<void()> onPlayContextPreview;
    std::function<void()> onMarkRemove;
    std::function<void(const core::TranscriptEditCandidateSpan&)> onApplyCandidate;
    std::function<void(const core::TranscriptEditDeletionCandidate&)> onApplyDeletionCandidate;
    std::function<void()> onClear;
  };

  explicit TranscriptEditSuggestionRow(QWidget* parent = nullptr);

  // False when `value` equals the shown one (nothing is rebuilt).
  bool setValue(const SuggestionRowValue& value);
  const SuggestionRowValue& value() const { return value_; }
  void setActions(Actions actions) { actions_ = std::move(actions); }

  bool isHovered() const { return hovered_; }
  void setHovered(bool hovered);
  // The card's drawing: background, outline and the state tint (none when idle).
  QColor cardBackground() const;
  QColor cardStroke() const;
  std::optional<QColor> stateTint() const;
  // What is painted now: during a change of the display state the colours ease from the old
  // state's to the new one's.
  QColor drawnBackground() const;
  double drawnOpacity() const { return value_.opacity; }
  // The struck context text of the card (suggested edit or original context); none when the
  // card shows neither.
  const QTextDocument* contextDocument() const;
  // The action buttons in order, by object name ("suggestion.play", "suggestion.playContext",
  // "suggestion.clear", "suggestion.adopt", "suggestion.mark").
  QList<PaintedButton*> actionButtons() const { return buttons_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void rebuild();
  void addSection(const QString& headerKey, QWidget* content);
  QWidget* headerRow();
  QWidget* actionRow();
  PaintedButton* actionButton(const QString& name, const QString& systemImage,
                              const QString& titleKey, std::optional<QColor> tint, bool isEnabled,
                              std::function<void()> action);
  void restyleButtons();
  bool isSilence() const;
  struct CardColors {
    QColor background;
    QColor stroke;
    QColor bar;
  };
  CardColors targetColors() const;
  CardColors drawnColors() const;
  // The content as drawn, without the card under it.
  QPixmap contentPicture() const;
  // Fades the old content out over the new one, which fades in.
  void crossFadeFrom(const QPixmap& previous, int milliseconds);

  SuggestionRowValue value_;
  bool hasValue_ = false;
  Actions actions_;
  bool hovered_ = false;
  QVBoxLayout* layout_;
  DocumentBlock* context_ = nullptr;
  QList<PaintedButton*> buttons_;
  // Runs from 0 to 1 over 0.16 s (ease in and out) after the display state changed.
  QVariantAnimation* stateTransition_;
  CardColors transitionFrom_;
  // Per button: its tint and whether it reacts.
  QList<std::pair<std::optional<QColor>, bool>> buttonStates_;
};

}  // namespace ondara::app
