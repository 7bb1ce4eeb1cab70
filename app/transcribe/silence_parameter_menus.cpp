#include "app/transcribe/silence_parameter_menus.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include "app/transcribe/logic/review_model.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

const QString kThresholdKey = QStringLiteral("transcribe.silence.param.threshold");

// The text of one option, a localized key of its own: decibels in the threshold menu,
// milliseconds in the others.
QString optionText(const QString& titleKey, qint64 value) {
  return localizedFormat(
      titleKey == kThresholdKey ? QStringLiteral("%lld dB") : QStringLiteral("%lld ms"), value);
}

// A closed menu: the small bold muted title over the value in bold strong ink (shrinking to
// 92 % before it is cut), a chevron at the end, on a faint rounded fill with a faint outline.
// The button's text holds the title and the value on two lines.
class SilenceParameterButton final : public QToolButton {
 public:
  explicit SilenceParameterButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, modalControlHover(8));
  }

  QSize sizeHint() const override {
    const QFontMetrics title(titleFont());
    const QFontMetrics value(valueFont(1));
    return {120, 6 + title.height() + 1 + value.height() + 6};
  }
  QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

 protected:
  bool hitButton(const QPoint& pos) const override { return pressInsideRounded(*this, 8, pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    paintRoundedSurface(painter, QRectF(rect()), 8, currentInk(0.04), currentInk(0.06));
    const QStringList lines = text().split(QLatin1Char('\n'));
    constexpr int chevron = 10;
    // Padding 12 each side; 10 + a spacer of at least 6 + 10 before the chevron.
    const int room = std::max(0, width() - 12 - (10 + 6 + 10) - chevron - 12);
    const QFont title = titleFont();
    const QFontMetrics titleMetrics(title);
    const int top =
        (height() - titleMetrics.height() - 1 - QFontMetrics(valueFont(1)).height()) / 2;
    painter.setFont(title);
    painter.setPen(tones::secondaryText(scheme));
    painter.drawText(QRect(12, top, room, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(lines.value(0), Qt::ElideRight, room));
    const QString value = lines.value(1);
    QFont shown = valueFont(1);
    // In whole steps of 2 %, so the last one tried is 92 % exactly.
    for (int percent = 100; percent >= 92; percent -= 2) {
      shown = valueFont(percent / 100.0);
      if (QFontMetricsF(shown).horizontalAdvance(value) <= room) break;
    }
    const QFontMetrics valueMetrics(shown);
    painter.setFont(shown);
    painter.setPen(currentInk(0.92));
    painter.drawText(QRect(12, top + titleMetrics.height() + 1, room, valueMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     valueMetrics.elidedText(value, Qt::ElideRight, room));
    painter.drawPixmap(width() - 12 - chevron, (height() - chevron) / 2,
                       symbolPixmap(QStringLiteral("chevron.down"), chevron,
                                    tones::secondaryText(scheme), QFont::Bold));
  }

 private:
  QFont titleFont() const { return kitFont(font(), 10, QFont::Bold); }
  // No rounded face ships with the application: the system font stands for the rounded design.
  QFont valueFont(double scale) const { return kitFont(font(), 12 * scale, QFont::Bold); }
};

}  // namespace

SilenceParameterMenus::SilenceParameterMenus(core::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  namespace sp = silence_parameters;
  minimum_ =
      addMenu(QStringLiteral("transcribe.silence.param.minimum"), sp::minimumSilenceOptions(),
              [this](qint64 value) { sp::setMinimumDuration(defaults_, value); });
  threshold_ = addMenu(kThresholdKey, sp::silenceThresholdOptions(),
                       [this](qint64 value) { sp::setThresholdSelection(defaults_, value); });
  keepContext_ = addMenu(QStringLiteral("transcribe.silence.param.keep_context"),
                         sp::silenceKeepContextOptions(),
                         [this](qint64 value) { sp::setPadding(defaults_, value); });
  connect(&defaults_, &core::UserDefaults::changed, this, [this] { refresh(); });
  refresh();
}

QToolButton* SilenceParameterMenus::addMenu(const QString& titleKey, const QList<qint64>& options,
                                            const std::function<void(qint64)>& pick) {
  auto* button = new SilenceParameterButton(this);
  button->setProperty("titleKey", titleKey);
  auto* menu = new QMenu(button);
  for (qint64 value : options) {
    menu->addAction(optionText(titleKey, value), this, [pick, value] { pick(value); });
  }
  button->setMenu(menu);
  layout()->addWidget(button);
  return button;
}

void SilenceParameterMenus::refresh() {
  namespace sp = silence_parameters;
  const auto parameters = sp::stored(defaults_);
  const auto label = [](QToolButton* button, const QString& value) {
    button->setText(localizedString(button->property("titleKey").toString()) + QLatin1Char('\n') +
                    value);
  };
  label(minimum_, sp::minimumDurationText(parameters));
  label(threshold_, sp::thresholdText(parameters));
  label(keepContext_, sp::paddingText(parameters));
}

}  // namespace ondara::app
