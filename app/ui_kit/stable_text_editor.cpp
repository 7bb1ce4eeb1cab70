#include "app/ui_kit/stable_text_editor.hpp"

#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "app/ui_kit/scroll_chrome.hpp"

namespace ondara::app {

TextRange clampTextRange(TextRange range, qsizetype textLength) {
  const qsizetype location = std::clamp<qsizetype>(range.location, 0, textLength);
  const qsizetype length =
      std::min(std::max<qsizetype>(range.length, 0), std::max<qsizetype>(textLength - location, 0));
  return {location, length};
}

bool hasWordWrapOpportunity(const QString& text) {
  const auto isSeparator = [](QChar c) {
    return c == QLatin1Char('\n') || c == QChar::ParagraphSeparator;
  };
  // Between ASCII letters and digits no line may break.
  bool lettersAndDigits = true;
  for (const QChar c : text) {
    if (c.isSpace() && !isSeparator(c)) return true;
    if (c == QChar::ObjectReplacementCharacter) return true;
    lettersAndDigits =
        lettersAndDigits && (isSeparator(c) || (c.unicode() < 0x80 && c.isLetterOrNumber()));
  }
  if (lettersAndDigits) return false;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end - start > 1) {
      QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text.constData() + start, end - start);
      const qsizetype next = lines.toNextBoundary();
      if (next > 0 && next < end - start) return true;
    }
    start = end + 1;
  }
  return false;
}

OndaraStableTextEditor::OndaraStableTextEditor(Bindings bindings, const QFont& font,
                                               QWidget* parent)
    : QPlainTextEdit(parent), bindings_(std::move(bindings)) {
  setObjectName(QStringLiteral("OndaraStableTextEditor"));
  setFont(font);
  setUndoRedoEnabled(true);
  setReadOnly(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document()->setDocumentMargin(0);
  configureTextEditorChrome(*this);
  if (bindings_.text.get) {
    const QString text = bindings_.text.get();
    chooseWrapMode(text);
    isProgrammaticUpdate_ = true;
    setPlainText(text);
    isProgrammaticUpdate_ = false;
  }
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = toPlainText();
    chooseWrapMode(text);
    textDidChange(text);
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { selectionDidChange(); });
  connect(this, &QPlainTextEdit::selectionChanged, this, [this] { selectionDidChange(); });
}

TextRange OndaraStableTextEditor::selectedRange() const {
  const QTextCursor cursor = textCursor();
  return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void OndaraStableTextEditor::setSelectedRange(TextRange range) {
  QTextCursor cursor(document());
  cursor.setPosition(range.location);
  cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void OndaraStableTextEditor::updateView(Bindings bindings) {
  bindings_ = std::move(bindings);
  updateView();
}

void OndaraStableTextEditor::updateView() {
  const QString model = bindings_.text.get ? bindings_.text.get() : QString();
  const TextRange wanted = bindings_.selection && bindings_.selection->get
                               ? bindings_.selection->get()
                               : selectedRange();
  const TextRange clamped = clampTextRange(wanted, model.size());
  if (toPlainText() != model && !hasMarkedText_) {
    chooseWrapMode(model);
    isProgrammaticUpdate_ = true;
    // Replacing the document's text keeps it in the undo history.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.insertText(model);
    setSelectedRange(clamped);
  } else if (hasMarkedText_ || selectedRange() == clamped) {
    return;
  } else {
    isProgrammaticUpdate_ = true;
    setSelectedRange(clamped);
  }
  publishSelection(clamped);
  isProgrammaticUpdate_ = false;
}

void OndaraStableTextEditor::publishSelection(TextRange range) {
  if (bindings_.selection && bindings_.selection->set) bindings_.selection->set(range);
  if (bindings_.onSelectionChanged) bindings_.onSelectionChanged(range);
}

void OndaraStableTextEditor::textDidChange(const QString& text) {
  if (isProgrammaticUpdate_) return;
  if (bindings_.text.set) bindings_.text.set(text);
  publishSelection(selectedRange());
}

// Word-boundary wrapping scans a word to its end for every line it breaks the word into, so a
// long paragraph without a break opportunity lays out in quadratic time. Wrapping anywhere gives
// that paragraph the same lines in linear time.
void OndaraStableTextEditor::chooseWrapMode(const QString& text) {
  const QTextOption::WrapMode mode = hasWordWrapOpportunity(text)
                                         ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                         : QTextOption::WrapAnywhere;
  if (wordWrapMode() != mode) setWordWrapMode(mode);
}

void OndaraStableTextEditor::selectionDidChange() {
  if (isProgrammaticUpdate_) return;
  publishSelection(selectedRange());
}

void OndaraStableTextEditor::inputMethodEvent(QInputMethodEvent* event) {
  hasMarkedText_ = !event->preeditString().isEmpty();
  QPlainTextEdit::inputMethodEvent(event);
}

void OndaraStableTextEditor::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText()) insertPlainText(source->text());
}

void OndaraStableTextEditor::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  publishSelection(selectedRange());
  if (bindings_.onEditingChanged) bindings_.onEditingChanged(true);
}

void OndaraStableTextEditor::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (bindings_.text.set && !hasMarkedText_ && toPlainText() != bindings_.text.get())
    bindings_.text.set(toPlainText());
  if (bindings_.onEditingChanged) bindings_.onEditingChanged(false);
}

}  // namespace ondara::app
