#pragma once
// Small controls of the kit: the indeterminate bar, the inline capsule action button, the
// animated waveform glyph with the workspace visibility flag, the runtime-installing badge,
// the tag label, the icon tile and the tip text style. Animations follow the wall clock (seconds
// since 2001-01-01), so controls with the same timing move in step.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace ondara::app {

// Seconds since 1 January 2001, 00:00 UTC.
double referenceSeconds();

// --- Workspace visibility -------------------------------------------------------------------

// Marks `workspace` (and everything inside it) as shown or hidden; widgets outside any marked
// workspace count as visible.
void setWorkspaceIsVisible(QWidget& workspace, bool visible);
bool workspaceIsVisible(const QWidget& widget);
// Assistive technologies skip `widget`: it has no role and no text.
void hideFromAccessibility(QWidget& widget);

// --- Indeterminate bar -----------------------------------------------------------------------

struct IndeterminateSegment {
  double width;
  double offset;  // of the centred segment, from the bar's centre position
  double leadingEdge;
};
IndeterminateSegment indeterminateSegment(double barWidth, double height, double segmentWidthRatio,
                                          double cycleDuration, double seconds);

class IndeterminateLinearBar final : public QWidget {
  Q_OBJECT

 public:
  IndeterminateLinearBar(QColor tint, QColor trackTint, double height, double segmentWidthRatio,
                         double cycleDuration, QWidget* parent = nullptr);

  void setColors(const QColor& tint, const QColor& trackTint);
  bool isAnimating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor tint_;
  QColor trackTint_;
  double height_;
  double ratio_;
  double cycle_;
  QTimer timer_;
};

// --- Waveform glyph --------------------------------------------------------------------------

// The height of bar `index` at `seconds` (0 while the workspace is hidden).
double waveformBarHeight(int index, double seconds, double height, double speed);

class OndaraAnimatedWaveformGlyph final : public QWidget {
  Q_OBJECT

 public:
  // Every field comes from the caller.
  struct Style {
    QColor tint;
    double width;
    double height;
    int barCount;
    double barWidth;
    double spacing;
    double speed;
  };
  explicit OndaraAnimatedWaveformGlyph(Style style, QWidget* parent = nullptr);

  void setTint(const QColor& tint);
  bool isAnimating() const { return timer_.isActive(); }
  // Starts or stops the ticks after the workspace flag changed.
  void followVisibility();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Style style_;
  QTimer timer_;
};

// --- Inline capsule action button ------------------------------------------------------------

// The whole button's opacity: 1 when emphasized or loading, 0.34 when merely enabled, 0.26
// when neither enabled nor loading.
double inlineCapsuleOpacity(bool isEnabled, bool isEmphasized, bool isLoading);

struct CapsulePopover {
  QString title;
  QString body;
};
// The popover of the information icon; none without a tooltip text.
std::optional<CapsulePopover> inlineCapsulePopover(
    const QString& titleKey, const std::optional<QString>& tooltipTitle,
    const std::optional<QString>& tooltipText, const std::optional<QString>& disabledTooltipText,
    bool isEnabled);

class InlineCapsuleActionButton final : public QAbstractButton {
  Q_OBJECT

 public:
  struct Options {
    QString title;  // a text key
    QString systemImage;
    bool isEnabled = true;
    bool isEmphasized = false;
    bool isLoading = false;
    std::optional<QString> tooltipTitle;
    std::optional<QString> tooltipText;
    std::optional<QString> disabledTooltipText;
  };
  InlineCapsuleActionButton(Options options, std::function<void()> action,
                            QWidget* parent = nullptr);
  ~InlineCapsuleActionButton() override;

  void setOptions(Options options);
  const Options& options() const { return options_; }
  double drawnOpacity() const;
  bool showsTooltipIcon() const;
  // The popover shown while the information icon is hovered (tests open it directly).
  void showPopover();
  QWidget* popover() const { return popover_; }
  // Where the information icon takes the pointer: the symbol with 1 point on its leading side
  // and 2 above and below.
  QRect tooltipIconHoverRect() const;
  // The hover highlight, 0 at rest to 1, eased in and out over 0.12 s.
  double hoverProgress() const { return hoverProgress_; }
  QSize sizeHint() const override;

 protected:
  // Hover events reach the button also while it (or a container) is disabled, so the
  // information icon keeps opening its popover.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Only the rounded capsule takes clicks.
  bool hitButton(const QPoint& pos) const override;

 private:
  void follow();
  void animateHighlight();
  void restylePopover();
  void setIconHovered(bool hovered);
  void followIconCursor();
  QRect tooltipIconRect() const;

  Options options_;
  OndaraAnimatedWaveformGlyph* waveform_;
  QWidget* popover_ = nullptr;
  QVariantAnimation* highlight_;
  bool hovered_ = false;
  bool iconHovered_ = false;
  bool iconCursorPushed_ = false;
  double hoverProgress_ = 0;
};

// --- Badges, tags, tiles, tips ---------------------------------------------------------------

// Shown while a model runtime is installed: a symbol, the title (not looked up) and an
// indeterminate bar `barWidth` wide, in `tint` or the theme's accent.
class RuntimeInstallingStatusBadge final : public QFrame {
  Q_OBJECT

 public:
  RuntimeInstallingStatusBadge(const QString& title, std::optional<QColor> tint, int barWidth,
                               QWidget* parent = nullptr);
  QColor effectiveTint() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  std::optional<QColor> tint_;
  QLabel* symbol_;
  QLabel* title_;
  IndeterminateLinearBar* bar_;
  int barWidth_;
};

// The looked-up text of `key` as a small tag in `tint`.
QLabel* capsuleTagLabel(const QString& key, const QColor& tint, QWidget* parent = nullptr);
// A 30 × 30 tile with the symbol.
QLabel* iconTile(const QString& systemName, QWidget* parent = nullptr);
// The explanatory tip style: 14 points semibold, strong text tone, wrapping, never truncated.
void applyTipTextStyle(QLabel& label);

}  // namespace ondara::app
