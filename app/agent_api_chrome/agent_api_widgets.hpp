#pragma once
// The Agent API screen's own controls: the translucent card, the collapsible section (and a card
// holding one), the full-width and compact buttons, the label chip, the round status badge, the
// agent choice card and the filled frame.
// Titles are text keys looked up at every paint, and sized anew at a change of interface
// language; a title that is no key shows as it is.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/theme.hpp"

class QVBoxLayout;

namespace ondara::app {

// Fills a body: adds widgets to `layout` (their parent is layout.parentWidget()).
using AgentAPIContentBuilder = std::function<void(QVBoxLayout& layout)>;

// White in the dark scheme, black in the light one, at `opacity`.
QColor agentAPIContrast(ColorScheme scheme, double opacity);

// A card: the content inset by 16, a diagonal gradient fill, a 1-point outline, radius 18. The
// content is built once, at construction.
class AgentAPIPanel : public QFrame {
  Q_OBJECT

 public:
  explicit AgentAPIPanel(const AgentAPIContentBuilder& content, QWidget* parent = nullptr);

  QVBoxLayout* contentLayout() const { return layout_; }

  struct Colors {
    QColor gradientStart;
    QColor gradientEnd;
    QColor outline;
  };
  static Colors colors(ColorScheme scheme);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Holds the contents, clipped to the card's shape.
  QWidget* clip_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

class AgentAPISectionHeading;

// A heading that opens and closes a body. It starts collapsed; the body is built by `content`
// each time the user opens it and destroyed when the user closes it. Nothing outside can set or
// observe the expansion but the user's clicks.
class AgentAPIExpandableSection final : public QWidget {
  Q_OBJECT

 public:
  AgentAPIExpandableSection(const QString& title, bool isGroup, AgentAPIContentBuilder content,
                            QWidget* parent = nullptr);

  bool isExpanded() const { return body_ != nullptr; }
  bool isGroup() const { return isGroup_; }
  QAbstractButton* heading() const;
  // The body while expanded, else null.
  QWidget* body() const { return body_; }
  // The chevron symbol the heading shows now.
  QString chevronSymbol() const;

 private:
  void toggle();

  QString title_;
  bool isGroup_;
  AgentAPIContentBuilder content_;
  QVBoxLayout* layout_;
  AgentAPISectionHeading* heading_;
  QPointer<QWidget> body_;
};

// A card holding one group-style section.
class AgentAPIExpandablePanel final : public AgentAPIPanel {
  Q_OBJECT

 public:
  AgentAPIExpandablePanel(const QString& title, AgentAPIContentBuilder content,
                          QWidget* parent = nullptr);

  AgentAPIExpandableSection* section() const { return section_; }

 private:
  AgentAPIExpandableSection* section_ = nullptr;
};

// The fill and outline opacities of both buttons (of the contrast colour).
struct AgentAPIButtonTints {
  double fill;
  double outline;
};
AgentAPIButtonTints agentAPIButtonTints(bool hovered);

// The two buttons' common drawing: a rounded label (radius 10) that brightens under the pointer,
// with no disabled look of its own: a caller that disables one lowers its opacity.
class AgentAPIButtonBase : public HoverTrackingButton {
  Q_OBJECT

 public:
  QString titleKey() const { return title_; }
  const std::optional<QString>& icon() const { return icon_; }
  // Draws the button at `opacity` in every state; 1 (the default) leaves it to the state.
  void setDrawnOpacity(double opacity);
  // The opacity the button is painted at now.
  double drawnOpacity() const;
  // The title as painted at the present width: whole, or elided when the button is narrower
  // than its label.
  QString shownTitle() const;

 protected:
  struct Metrics {
    double points;
    double textOpacity;
    int horizontalMargin;
    int verticalMargin;
    int spacing;
    bool iconFirst;
  };
  AgentAPIButtonBase(QString title, std::optional<QString> icon, Metrics metrics,
                     std::function<void()> action, QWidget* parent);
  QSize labelSize() const;
  int titleWidth() const;
  // The width the title may take at the present size.
  int titleRoom() const;
  // Presses land on the rounded shape only, not in its corners.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

  Metrics metrics_;

 private:
  QString title_;
  std::optional<QString> icon_;
  double opacity_ = 1.0;
};

// Full width; the symbol, when given, after the title.
class AgentAPIButton final : public AgentAPIButtonBase {
  Q_OBJECT

 public:
  AgentAPIButton(const QString& title, std::optional<QString> icon, std::function<void()> action,
                 QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Its insets, its symbol and an ellipsis: in a narrower column the title is elided.
  QSize minimumSizeHint() const override;
};

// 34 high, as wide as its label plus 22; the symbol before the title.
class AgentAPICompactButton final : public AgentAPIButtonBase {
  Q_OBJECT

 public:
  AgentAPICompactButton(const QString& title, const QString& icon, std::function<void()> action,
                        QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// A label chip: the title in secondary text on a faint rounded fill (radius 8).
class AgentAPIPill final : public QWidget {
  Q_OBJECT

 public:
  explicit AgentAPIPill(const QString& title, QWidget* parent = nullptr);

  QString titleKey() const { return title_; }
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

// A round badge: a faint disc, an optional ring and a symbol, all in `tint`.
class AgentAPIOrb final : public QWidget {
  Q_OBJECT

 public:
  AgentAPIOrb(const QString& systemName, const QColor& tint, double size, bool showsRing,
              QWidget* parent = nullptr);

  struct Geometry {
    double ringLineWidth;
    double ringInset;
    double symbolPoints;
  };
  static Geometry geometry(double size);

  const QString& systemName() const { return systemName_; }
  const QColor& tint() const { return tint_; }
  bool showsRing() const { return showsRing_; }
  void setTint(const QColor& tint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString systemName_;
  QColor tint_;
  double size_;
  bool showsRing_;
};

// An agent card of the choose step: a plain button drawn as a rounded rectangle of radius 10,
// in the accent (12 % fill, 40 % outline) while selected, else in the contrast colour (2.5 %,
// 8 %). The other-agent card has no outline. Assistive technology reads the checked card as a
// selected button.
class AgentAPIChoiceCard final : public QPushButton {
 public:
  AgentAPIChoiceCard(bool outlined, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Presses land on the card's rounded shape only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool outlined_;
};

// A frame filled with one colour on a rounded rectangle of `radius`, or a capsule when none; the
// colour is read at each paint.
class AgentAPIFilledFrame final : public QFrame {
 public:
  AgentAPIFilledFrame(std::function<QColor()> fill, std::optional<double> radius, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QColor()> fill_;
  std::optional<double> radius_;
};

}  // namespace ondara::app
