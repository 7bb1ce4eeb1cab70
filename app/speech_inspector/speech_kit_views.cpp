#include "app/speech_inspector/speech_kit_views.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/wrap_layout.hpp"

namespace ondara::app {
namespace {

class EngineAvatar final : public QWidget {
 public:
  EngineAvatar(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(42, 42);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withOpacity(currentAccentColor(), 0.75));
    gradient.setColorAt(1, withOpacity(QColor(128, 0, 200), 0.7));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect(), 12, 12);
    const QPixmap glyph =
        symbolPixmap(symbol_, 20, withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.92));
    painter.drawPixmap((width() - 20) / 2, (height() - 20) / 2, glyph);
  }

 private:
  QString symbol_;
};

}  // namespace

InspectorCard::InspectorCard(QWidget* parent) : QFrame(parent) {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(13, 12, 13, 12);
  frame->setSpacing(0);
  content_ = new QVBoxLayout();
  content_->setSpacing(12);
  frame->addLayout(content_);
  // The content keeps to the top of a taller card. (Aligning the layout instead would cap its
  // height at the one-line size of wrapping rows and cut their further lines off.)
  frame->addStretch(1);
  setContentsMargins(1, 0, 1, 0);
}

void InspectorCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()).adjusted(1.5, 0.5, -1.5, -0.5), 14,
                      panelHighlightColor(currentColorScheme()),
                      panelShadeColor(currentColorScheme()));
}

SpeechSectionCard::SpeechSectionCard(const QString& icon, const QString& title, QWidget* parent)
    : InspectorCard(parent) {
  header_ = new QHBoxLayout();
  header_->setSpacing(8);
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(symbolPixmap(icon, 12, tones::mutedText(currentColorScheme())));
  header_->addWidget(iconLabel);
  QLabel* titleLabel = plainTextLabel(title, this, false);
  titleLabel->setFont(kitFont(titleLabel->font(), 15, QFont::Bold));
  header_->addWidget(titleLabel);
  header_->addStretch(1);
  content().addLayout(header_);
  body_ = new QVBoxLayout();
  body_->setSpacing(14);
  content().addLayout(body_);
}

void SpeechSectionCard::setHeaderAction(QWidget* action) {
  action->setParent(this);
  header_->addWidget(action);
}

SpeechCapsule::SpeechCapsule(const QString& title, Style style, QWidget* parent)
    : QLabel(title, parent), style_(style) {
  setTextFormat(Qt::PlainText);
  setFont(kitFont(font(), 11, QFont::Bold));
  const QColor a = currentAccentColor();
  QColor text = tones::mutedText(currentColorScheme());
  QColor fill = tones::restFill(currentColorScheme());
  QColor border = tones::hairline(currentColorScheme());
  switch (style) {
    case Style::accent:
      text = a;
      fill = withOpacity(a, 0.12);
      border = withOpacity(a, 0.34);
      break;
    case Style::variant:
      text = a;
      fill = withOpacity(a, 0.18);
      border = Qt::transparent;
      break;
    case Style::warning:
      text = QColor(255, 149, 0);
      fill = withOpacity(text, 0.12);
      border = Qt::transparent;
      break;
    case Style::plain:
      break;
  }
  setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                               "border-radius: 11px; padding: 5px 10px; }")
                    .arg(styleSheetColor(text), styleSheetColor(fill), styleSheetColor(border)));
}

SpeechAccentButton::SpeechAccentButton(const QString& title, std::function<void()> action,
                                       QWidget* parent)
    : QPushButton(title, parent) {
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(font(), 12, QFont::DemiBold));
  setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                               "border-radius: 16px; padding: 11px 20px; }"
                               "QPushButton:disabled { background: %2; }")
                    .arg(styleSheetColor(currentAccentColor()),
                         styleSheetColor(withOpacity(currentAccentColor(), 0.45))));
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

InspectorSectionHeader::InspectorSectionHeader(const QString& icon, const QString& titleKey,
                                               bool collapsed, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      title_(localizedString(titleKey)),
      collapsed_(collapsed) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title_);
  connect(this, &QAbstractButton::clicked, this, [this] { setCollapsed(!collapsed_); });
}

void InspectorSectionHeader::setCollapsed(bool collapsed) {
  if (collapsed_ == collapsed) return;
  collapsed_ = collapsed;
  update();
  Q_EMIT collapsedChanged(collapsed_);
}

QSize InspectorSectionHeader::sizeHint() const { return {200, 28}; }

void InspectorSectionHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor muted = tones::mutedText(currentColorScheme());
  const int middle = height() / 2;
  painter.drawPixmap(0, middle - 7, symbolPixmap(icon_, 14, muted));
  painter.setPen(tones::strongText(currentColorScheme()));
  painter.setFont(kitFont(font(), 13, QFont::Bold));
  painter.drawText(QRect(22, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
  QPixmap chevron = symbolPixmap(QStringLiteral("chevron.down"), 12, muted);
  painter.translate(width() - 8, middle);
  if (collapsed_) painter.rotate(-90);
  painter.drawPixmap(-6, -6, chevron);
}

SpeechEngineInfoCard::SpeechEngineInfoCard(SpeechEngineInfoCardContent content,
                                           std::function<void()> buttonAction, QWidget* avatar,
                                           QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  setObjectName(QStringLiteral("SpeechEngineInfoCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* headline = new QHBoxLayout();
  headline->setSpacing(10);
  // Wraps, so that a long model name never widens the card past its column.
  QLabel* name = plainTextLabel(content_.primaryValue, this);
  name->setObjectName(QStringLiteral("engineName"));
  name->setFont(kitFont(name->font(), 17, QFont::Bold));
  headline->addWidget(name, 1);
  button_ = new SpeechAccentButton(content_.buttonTitle, std::move(buttonAction), this);
  button_->setEnabled(content_.buttonEnabled);
  headline->addWidget(button_);
  column->addLayout(headline);

  auto* detail = new QHBoxLayout();
  detail->setSpacing(12);
  if (avatar) {
    avatar->setParent(this);
    detail->addWidget(avatar, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  auto* capsuleArea = new QWidget(this);
  capsuleArea->setObjectName(QStringLiteral("engineCapsules"));
  auto* capsules = new SpeechWrapLayout(6, capsuleArea);
  if (content_.variantLabel) {
    capsules->addWidget(
        new SpeechCapsule(*content_.variantLabel, SpeechCapsule::Style::variant, this));
  }
  if (content_.statusTitle && content_.statusTone) {
    capsules->addWidget(new SpeechCapsule(*content_.statusTitle,
                                          *content_.statusTone == SpeechEngineStatusTone::warning
                                              ? SpeechCapsule::Style::warning
                                              : SpeechCapsule::Style::plain,
                                          capsuleArea));
  }
  for (const QString& tag : content_.summaryTags) {
    capsules->addWidget(new SpeechCapsule(tag, SpeechCapsule::Style::plain, capsuleArea));
  }
  texts->addWidget(capsuleArea);
  if (content_.statusMessage && !content_.statusMessage->isEmpty()) {
    QLabel* message = plainTextLabel(*content_.statusMessage, this, true);
    message->setObjectName(QStringLiteral("engineStatusMessage"));
    message->setFont(kitFont(message->font(), 11, QFont::Medium));
    setTextColor(*message, content_.statusTone == SpeechEngineStatusTone::warning
                               ? QColor(255, 149, 0)
                               : tones::mutedText(currentColorScheme()));
    texts->addWidget(message);
  }
  detail->addLayout(texts, 1);
  column->addLayout(detail);
}

void clearLayout(QLayout& layout) {
  while (QLayoutItem* item = layout.takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    if (QLayout* child = item->layout()) clearLayout(*child);
    delete item;
  }
}

QWidget* makeEngineAvatar(const QString& symbolName, QWidget* parent) {
  return new EngineAvatar(symbolName, parent);
}

}  // namespace ondara::app
