#pragma once
// The pill buttons of the styled screens and the segmented mode control built from them: a
// symbol and a title on a rounded fill drawn from the palette and the theme's accent. The
// primary pill (the accent gradient, white title) can show the animated waveform glyph in
// place of its symbol while its work runs.

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/ui_kit/hover.hpp"

namespace ondara::app {

class OndaraAnimatedWaveformGlyph;

enum class PillStyle {
  primary,     // white on the accent gradient
  secondary,   // neutral fill and outline; accent title and outline while selected
  accentTint,  // accent title on the accent at 12 %
  segment,     // white on the accent while selected, neutral otherwise
  icon,        // a symbol alone in a 30-point square, in the secondary colour on a faint fill
  toggle,      // a segment's metrics with an outline; accent title and outline while selected
  plain,       // no fill or outline: a 12-point bold title and its symbol in the strong text tone
};

struct PillColors {
  QColor text;
  QColor fill;     // the leading colour of the gradient for the primary pill
  QColor fillEnd;  // the trailing colour; the same as `fill` but for the primary pill
  QColor outline;  // transparent for none
};
PillColors pillColors(PillStyle style, bool selected, ColorScheme scheme, const QColor& accent);

// One colour of a pill, read again at every paint: a colour for each appearance, or the accent
// at an opacity for each appearance.
struct PillTone {
  QColor light;
  QColor dark;
  bool accent = false;
  double lightOpacity = 1;
  double darkOpacity = 1;

  static PillTone of(const QColor& light, const QColor& dark) { return {light, dark}; }
  static PillTone of(const QColor& both) { return {both, both}; }
  // Black at `lightOpacity` in the light appearance, the dark appearance's ink at `darkOpacity`.
  static PillTone ink(double lightOpacity, double darkOpacity);
  static PillTone ofAccent(double lightOpacity = 1, double darkOpacity = 1) {
    return {QColor(), QColor(), true, lightOpacity, darkOpacity};
  }
  static PillTone none() { return of(Qt::transparent); }
  QColor resolve(ColorScheme scheme, const QColor& accentColor) const;
};

struct PillTones {
  PillTone text;
  PillTone fill;
  PillTone outline;
};

// A pill's sizes, font, colours and hover. A caller may give a pill its own in place of its
// style's.
struct PillLook {
  double radius;
  int horizontalPadding;
  int verticalPadding;
  int spacing;
  double textPoints;
  QFont::Weight weight;
  int symbolSize;
  HoverEffectStyle hover;
  // When set, a flat fill of the accent at this opacity in place of the style's fill.
  std::optional<double> accentFillOpacity;
  // The symbol's weight; unset, the weight of the title's font, as a symbol in a label takes.
  std::optional<QFont::Weight> symbolWeight;
  // When set, the colours at rest and while selected in place of the style's (a flat fill).
  std::optional<PillTones> tones;
  std::optional<PillTones> selectedTones;
};
PillLook pillLook(PillStyle style);
// The plain style's look padded `verticalPadding` above and below and 10 at the sides; compact,
// 7 at the sides around a symbol alone in an 18-point square (give it no title).
PillLook plainPillLook(int verticalPadding, bool compact = false);

class PillButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  // `titleKey` is looked up; an empty key gives a symbol-only pill, a square sized from its
  // symbol and padding.
  PillButton(PillStyle style, const QString& titleKey, const QString& systemImage,
             QWidget* parent = nullptr);
  PillButton(PillStyle style, const PillLook& look, const QString& titleKey,
             const QString& systemImage, QWidget* parent = nullptr);

  PillStyle style() const { return style_; }
  const PillLook& look() const { return metrics_; }
  void setTitleKey(const QString& titleKey);
  QString titleKey() const { return titleKey_; }
  void setSystemImage(const QString& systemImage);
  QString systemImage() const { return systemImage_; }
  // The selected look of the segment and secondary styles.
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // While loading, the animated waveform glyph stands in for the symbol.
  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  OndaraAnimatedWaveformGlyph* loadingGlyph() const { return glyph_; }
  // The least width, and whether the pill takes all the width offered.
  void setMinimumPillWidth(int width);
  void setFillsWidth(bool fills);
  PillColors colors() const;
  // The title as drawn at the present width, and whether that cuts it short.
  QString shownTitle() const;
  bool isTitleElided() const { return shownTitle() != text(); }
  // The pill's own tooltip if it has one, else the whole title while it is cut short.
  QString effectiveToolTip() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  // Only the rounded shape takes presses, not its corners.
  bool hitButton(const QPoint& pos) const override;

 private:
  QSize contentSize() const;
  QFont::Weight symbolWeight() const;
  // Where the title goes: after the symbol, up to the trailing padding.
  QRect titleRect() const;
  void placeGlyph();
  void followSymbol();

  PillStyle style_;
  PillLook metrics_;
  QString titleKey_;
  QString systemImage_;
  bool selected_ = false;
  bool loading_ = false;
  bool symbolDrawable_ = false;
  // The symbol as last painted, drawn again only when its tint changes.
  QPixmap shownSymbol_;
  QColor shownSymbolTint_;
  int minimumWidth_ = 0;
  OndaraAnimatedWaveformGlyph* glyph_ = nullptr;
};

// A row of segment pills, one of them selected; a click on any segment (the selected one too)
// reports its index.
class SegmentedModeControl final : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedModeControl(QWidget* parent = nullptr);

  // Adds a segment; `objectName` names its button. Unset, the symbol takes the title's weight.
  PillButton* addSegment(const QString& titleKey, const QString& systemImage,
                         const QString& objectName,
                         std::optional<QFont::Weight> symbolWeight = std::nullopt);
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  const QList<PillButton*>& segments() const { return segments_; }

 Q_SIGNALS:
  void segmentClicked(int index);

 private:
  QList<PillButton*> segments_;
  int selected_ = -1;
};

}  // namespace ondara::app
