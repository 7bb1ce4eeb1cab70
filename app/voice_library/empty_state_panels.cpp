#include "app/voice_library/empty_state_panels.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {
namespace {

class IconDisc final : public QWidget {
 public:
  IconDisc(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(54, 54);
    repaintOnLookChange(*this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& look = AppearanceContext::shared();
    const QColor accent = look.themePalette().accent;
    const QPainterPath circle = circlePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(circle, withOpacity(accent, look.isLight() ? 0.10 : 0.18));
    painter.strokePath(circle, QPen(accent, 1));
    const QPixmap pixmap = symbolPixmap(symbol_, 24, accent, QFont::Normal);
    painter.drawPixmap((width() - 24) / 2, (height() - 24) / 2, pixmap);
  }

 private:
  QString symbol_;
};

}  // namespace

VoiceLibraryEmptyStatePanel::VoiceLibraryEmptyStatePanel(EmptyStatePanelContent content,
                                                         Actions actions, QWidget* parent)
    : QFrame(parent), content_(std::move(content)) {
  setObjectName(QStringLiteral("VoiceLibraryEmptyStatePanel"));
  setMinimumHeight(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 38, 0, 0);
  column->setSpacing(14);
  column->addStretch(1);
  column->addWidget(new IconDisc(content_.symbol, this), 0, Qt::AlignHCenter);
  auto* title = plainTextLabel(content_.title, this);
  title->setObjectName(QStringLiteral("emptyStateTitle"));
  // The platform has no rounded design of the system font: the title keeps the system design.
  title->setFont(kitFont(title->font(), 17, QFont::Bold));
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  // At most three lines, the last ending with "…" when the text needs more.
  auto* message = new ElidingLabel(content_.message, this);
  message->setMaximumLineCount(3);
  message->setObjectName(QStringLiteral("emptyStateMessage"));
  message->setAlignment(Qt::AlignHCenter);
  message->setMaximumWidth(440);
  // As wide as its text up to that, so a longer text takes fewer lines.
  message->setMinimumWidth(
      std::min(440, QFontMetrics(message->font()).horizontalAdvance(content_.message) + 2));
  // Centred in its column, the label is sized by its hint, not by its height for a width: give
  // it the lines its text takes at that width.
  message->setMinimumHeight(message->heightForWidth(message->minimumWidth()));
  column->addWidget(message, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addStretch(1);
  // A button's look in the appearance shown now.
  const auto buttonLook = [](const EmptyStateButtonSpec& spec) {
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    SymbolButtonLook look;
    look.symbol = emptyStateButtonSymbol(spec.button);
    look.text = localizedString(emptyStateButtonTitleKey(spec.button));
    look.foreground = spec.tinted ? accent : QColor(Qt::white);
    look.fill = spec.tinted ? withOpacity(accent, 0.12) : accent;
    look.outline = Qt::transparent;
    look.shape = OndaraHoverShape::rounded(10);
    look.fontPoints = 12;
    // Text and symbol in small bold type.
    look.symbolWeight = QFont::Bold;
    return look;
  };
  QList<QPair<SymbolButton*, EmptyStateButtonSpec>> buttons;
  for (const EmptyStateButtonSpec& spec : content_.buttons) {
    const EmptyStateButton kind = spec.button;
    auto* button = new SymbolButton(
        buttonLook(spec),
        [actions, kind] {
          if (actions) actions(kind);
        },
        this, HoverEffectStyle{OndaraHoverShape::rounded(10), 0.04, 0.12, 1.0, 0.12});
    button->setObjectName(emptyStateButtonTitleKey(spec.button));
    row->addWidget(button);
    buttons.append({button, spec});
  }
  row->addStretch(1);
  column->addSpacing(2);
  column->addLayout(row);
  column->addStretch(1);
  // The inks follow the appearance.
  const auto paint = [title, message, buttons, buttonLook] {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    setTextColor(*title, tones::strongText(scheme));
    setTextColor(*message, tones::secondaryText(scheme));
    for (const auto& [button, spec] : buttons) button->setLook(buttonLook(spec));
  };
  paint();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paint);
}

}  // namespace ondara::app
