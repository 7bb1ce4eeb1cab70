#include "app/transcribe/transcript_timeline_row.hpp"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

constexpr int kPadding = 8;
constexpr int kButton = 22;

QToolButton* makeButton(QWidget* parent, const QString& key) {
  auto* button = new QToolButton(parent);
  button->setText(localizedString(key));
  button->setToolTip(localizedString(key));
  button->setAutoRaise(true);
  button->setFixedSize(kButton, kButton);
  return button;
}

int textColumnWidth(int width) {
  return std::max(40, width - 2 * kPadding - TimelineColumns::index - TimelineColumns::range -
                          TimelineColumns::actions - 3 * TimelineColumns::spacing);
}

// The row's runs as plain text; removed runs struck through and dimmed.
void fillDocument(QTextDocument& document, const TimelineRowValue& value, const QFont& font) {
  document.clear();
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  QTextCursor cursor(&document);
  for (const auto& run : value.textRuns) {
    QTextCharFormat format;
    if (run.isRemoved || value.isRemoved) {
      format.setFontStrikeOut(true);
      format.setForeground(QColor(0, 0, 0, 110));
    }
    cursor.insertText(run.text, format);
  }
}

}  // namespace

QString timelineRangeText(double start, double end) {
  return fixedDecimals(start, 2) + QStringLiteral(" – ") + fixedDecimals(end, 2);
}

TranscriptTimelineRow::TranscriptTimelineRow(int number, QWidget* parent)
    : QWidget(parent), number_(number) {
  setObjectName(QStringLiteral("TranscriptTimelineRow"));
  toggleButton_ = makeButton(this, QStringLiteral("transcribe.timeline.action.toggle_removed"));
  modifyButton_ = makeButton(this, QStringLiteral("transcribe.timeline.action.modify"));
  clearButton_ = makeButton(this, QStringLiteral("transcribe.timeline.action.clear"));
  previewButton_ = makeButton(this, QStringLiteral("transcribe.timeline.action.preview"));
  connect(toggleButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onToggleRemoved) actions_.onToggleRemoved();
  });
  connect(modifyButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onModify) actions_.onModify();
  });
  connect(clearButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onClear) actions_.onClear();
  });
  connect(previewButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onPreviewModification) actions_.onPreviewModification();
  });
}

bool TranscriptTimelineRow::setValue(const TimelineRowValue& value, int number) {
  if (value == value_ && number == number_ && !document_.isEmpty()) return false;
  value_ = value;
  number_ = number;
  rebuildDocument();
  toggleButton_->setVisible(value_.showsMutationActions);
  modifyButton_->setVisible(value_.showsMutationActions);
  clearButton_->setVisible(value_.showsClearAction);
  previewButton_->setVisible(value_.preview != TimelineRowPreview::none);
  for (auto* button : {toggleButton_, modifyButton_, clearButton_}) {
    button->setEnabled(!value_.areMutationsDisabled);
  }
  setToolTip(value_.modificationStatusTitle ? localizedString(*value_.modificationStatusTitle)
                                            : QString());
  update();
  return true;
}

void TranscriptTimelineRow::rebuildDocument() {
  fillDocument(document_, value_, font());
  document_.setTextWidth(textColumnWidth(width()));
}

int TranscriptTimelineRow::heightFor(const TimelineRowValue& value, int width, const QFont& font) {
  QTextDocument document;
  fillDocument(document, value, font);
  document.setTextWidth(textColumnWidth(width));
  return std::max(kButton * 2, int(document.size().height())) + 2 * kPadding;
}

QRect TranscriptTimelineRow::textRect() const {
  const int left =
      kPadding + TimelineColumns::index + TimelineColumns::range + 2 * TimelineColumns::spacing;
  return QRect(left, kPadding, textColumnWidth(width()), height() - 2 * kPadding);
}

void TranscriptTimelineRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  document_.setTextWidth(textColumnWidth(width()));
  const int x = width() - kPadding - kButton;
  toggleButton_->move(x, kPadding);
  modifyButton_->move(x - kButton, kPadding);
  clearButton_->move(x, kPadding + kButton);
  previewButton_->move(x - kButton, kPadding + kButton);
}

void TranscriptTimelineRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  QColor fill = value_.isHighlighted ? palette().highlight().color() : QColor(0, 0, 0);
  fill.setAlphaF(value_.isHighlighted ? 0.12 : 0.025);
  painter.setPen(QColor(0, 0, 0, 20));
  painter.setBrush(fill);
  painter.drawRoundedRect(frame, 8, 8);
  painter.setPen(palette().text().color());
  painter.drawText(QRect(kPadding, kPadding, TimelineColumns::index, 20),
                   Qt::AlignLeft | Qt::AlignTop, QString::number(number_));
  painter.drawText(QRect(kPadding + TimelineColumns::index + TimelineColumns::spacing, kPadding,
                         TimelineColumns::range, 20),
                   Qt::AlignLeft | Qt::AlignTop,
                   timelineRangeText(value_.segment.start, value_.segment.end));
  painter.save();
  painter.translate(textRect().topLeft());
  document_.drawContents(&painter);
  painter.restore();
}

void TranscriptTimelineRow::mousePressEvent(QMouseEvent* event) {
  if (actions_.onSelect) actions_.onSelect();
  const QPoint inText = event->position().toPoint() - textRect().topLeft();
  if (event->button() == Qt::LeftButton && textRect().contains(event->position().toPoint()) &&
      actions_.tokenAt && actions_.onToggleToken && !value_.areMutationsDisabled) {
    const int position = document_.documentLayout()->hitTest(inText, Qt::ExactHit);
    if (position >= 0) {
      if (const auto token = actions_.tokenAt(position)) actions_.onToggleToken(*token);
    }
  }
  QWidget::mousePressEvent(event);
}

TranscriptTimelineSilenceRow::TranscriptTimelineSilenceRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TranscriptTimelineSilenceRow"));
  toggleButton_ = makeButton(this, QStringLiteral("transcribe.timeline.action.toggle_removed"));
  previewButton_ = makeButton(this, QStringLiteral("transcribe.timeline.action.preview"));
  connect(toggleButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onToggleMarked) actions_.onToggleMarked();
  });
  connect(previewButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onPreviewCut) actions_.onPreviewCut();
  });
}

bool TranscriptTimelineSilenceRow::setValue(const TimelineSilenceRowValue& value) {
  if (value == value_) return false;
  value_ = value;
  update();
  return true;
}

void TranscriptTimelineSilenceRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int x = width() - kPadding - kButton;
  toggleButton_->move(x, (height() - kButton) / 2);
  previewButton_->move(x - kButton, (height() - kButton) / 2);
  QColor fill = value_.isSelected ? palette().highlight().color() : QColor(0, 0, 0);
  fill.setAlphaF(value_.isSelected ? 0.14 : 0.04);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 8, 8);
  painter.setPen(palette().text().color());
  QFont font = painter.font();
  font.setStrikeOut(value_.displayState == TranscriptEditSuggestionDisplayState::marked);
  painter.setFont(font);
  const QString text = localizedString(QStringLiteral("transcribe.suggestion.kind.silence")) +
                       QStringLiteral("  ") +
                       timelineRangeText(value_.suggestion.start, value_.suggestion.end);
  painter.drawText(rect().adjusted(kPadding + TimelineColumns::index + TimelineColumns::spacing, 0,
                                   -2 * kButton - kPadding, 0),
                   Qt::AlignVCenter | Qt::AlignLeft, text);
}

void TranscriptTimelineSilenceRow::mousePressEvent(QMouseEvent* event) {
  if (actions_.onSelect) actions_.onSelect();
  QWidget::mousePressEvent(event);
}

}  // namespace ondara::app
