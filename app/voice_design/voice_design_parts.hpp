#pragma once
// The building blocks of the voice design screen: its cards, the editor box with its counter, the
// seed menu, the advanced toggle, the template cards and the information icons.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <functional>

#include "app/voice_design/logic/voice_design_rules.hpp"

class QPlainTextEdit;
class QVariantAnimation;

namespace ondara::app::voice_design_parts {

// The form column's card: radius 20, inset 20, spacing 20.
QFrame* formCard(QWidget* parent);
// A side column card: radius 20, the kit's card fill and outline, inset 20.
QFrame* sideCard(QWidget* parent, const QString& name);
// The same, semibold in the ink, and a kit text label in `ink`, both taken again on an
// appearance change.
QLabel* inkSymbolLabel(const QString& symbol, int points, QWidget* parent);
QLabel* followingTextLabel(const QString& text, double points, QFont::Weight weight,
                           std::function<QColor()> ink, QWidget* parent, bool wraps = false);

// The 134-point editor box: the editor without its own background and the counter at the bottom
// trailing corner; a press anywhere in the box focuses the editor.
QFrame* editorBox(VoiceDesignField field, QPlainTextEdit*& editor, QLabel*& counter,
                  std::function<void(VoiceDesignField)> focused, QWidget* parent);

QWidget* seedMenu(std::function<VoiceDesignSeedMode()> current,
                  std::function<void(VoiceDesignSeedMode)> choose, QWidget* parent);

// The advanced section's toggle: its title, a spacer and the chevron of the current state.
// Lays `widget` out inside the advanced toggle, after its text (the tip's icon).
void addToAdvancedToggle(QAbstractButton& toggle, QWidget* widget);
QAbstractButton* advancedToggle(std::function<bool()> expanded, std::function<void()> toggle,
                                QWidget* parent);

// A template card of the row or the library: the title on one line and the summary on at most two,
// cut with an ellipsis where the card is too narrow, coloured by selection and hover. Hovering a
// card that cuts a text short shows the whole texts as a tooltip.
class TemplateCard final : public QAbstractButton {
  Q_OBJECT

 public:
  TemplateCard(QString id, QString title, QString summary, bool selected, bool library,
               std::function<bool()> hovered, std::function<void(bool)> hover,
               std::function<void()> action, QWidget* parent);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The title wraps onto as many lines as it needs: the card is as tall as its texts at a width.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The texts as drawn at the present width, and the tooltip they call for (none when whole).
  QString shownTitle() const;
  QString shownSummary() const;
  QString cutTextsToolTip() const;

 protected:
  bool event(QEvent* event) override;
  // Presses land on the card's rounded shape only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString title_;
  QString summary_;
  bool selected_;
  bool library_;
  std::function<bool()> hovered_;
  std::function<void(bool)> hover_;
  // How far the hover colours are in (0 at rest, 1 hovered), eased over 0.14 s.
  double hoverAmount_ = 0;
  QVariantAnimation* hoverEase_ = nullptr;

  void easeHover(bool in);
  QFont titleFont() const;
  QFont summaryFont() const;
  int summaryHeight() const;
  int titleHeight(int textWidth) const;
  QRect textArea() const;
};

// An information icon, "info.circle" at 13 points and `weight` in the colour `ink` gives for the
// look shown: hovering reports its tip.
class TipIcon final : public QLabel {
  Q_OBJECT

 public:
  TipIcon(std::function<void(bool entered)> hover, QFont::Weight weight, QColor (*ink)(),
          QWidget* parent);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void(bool)> hover_;
};

// The tip popover: a clear window that paints its rounded bubble (radius 14) in the fill of the
// appearance shown when it paints, then its text.
class TipBubble final : public QLabel {
  Q_OBJECT

 public:
  explicit TipBubble(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ondara::app::voice_design_parts
