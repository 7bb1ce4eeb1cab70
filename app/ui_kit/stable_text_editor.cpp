#include "app/ui_kit/stable_text_editor.hpp"

#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

namespace {

// The document's text with each block break as '\n'; no-break and line separators stay.
QString documentText(const QTextDocument& document) {
  QString text = document.toRawText();
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator) c = QLatin1Char('\n');
  }
  return text;
}

// `before` with the part that the user's edit changed replaced: `edited` is the document's text
// after the edit, in which every CR LF, CR and paragraph separator of `before` is one '\n'.
QString mergeDocumentEdit(const QString& before, const QString& edited) {
  QString shown;
  std::vector<qsizetype> starts;  // where each unit of `shown` starts in `before`
  shown.reserve(before.size());
  starts.reserve(static_cast<size_t>(before.size()) + 1);
  for (qsizetype i = 0; i < before.size(); ++i) {
    starts.push_back(i);
    const QChar c = before[i];
    if (c == QLatin1Char('\r')) {
      if (i + 1 < before.size() && before[i + 1] == QLatin1Char('\n')) ++i;
      shown.append(QLatin1Char('\n'));
    } else if (c == QChar::ParagraphSeparator) {
      shown.append(QLatin1Char('\n'));
    } else {
      shown.append(c);
    }
  }
  starts.push_back(before.size());
  qsizetype prefix = 0;
  while (prefix < shown.size() && prefix < edited.size() && shown[prefix] == edited[prefix])
    ++prefix;
  qsizetype suffix = 0;
  while (suffix < shown.size() - prefix && suffix < edited.size() - prefix &&
         shown[shown.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
    ++suffix;
  const qsizetype keptTail = starts[static_cast<size_t>(shown.size() - suffix)];
  return before.left(starts[static_cast<size_t>(prefix)]) +
         edited.mid(prefix, edited.size() - prefix - suffix) + before.mid(keptTail);
}

}  // namespace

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
    : QPlainTextEdit(parent), bindings_(std::move(bindings)), font_(font) {
  setObjectName(QStringLiteral("OndaraStableTextEditor"));
  setUndoRedoEnabled(true);
  setReadOnly(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document()->setDocumentMargin(0);
  configureTextEditorChrome(*this);
  applyFontAndColour();
  if (bindings_.text.get) {
    text_ = bindings_.text.get();
    chooseWrapMode(text_);
    isProgrammaticUpdate_ = true;
    setPlainText(text_);
    isProgrammaticUpdate_ = false;
  }
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (isProgrammaticUpdate_) return;
    beginEditing();
    const QString shown = documentText(*document());
    text_ = mergeDocumentEdit(text_, shown);
    chooseWrapMode(text_);
    textDidChange(text_);
  });
  lastSelection_ = selectedRange();
  // A caret that moves sends the first, a selection that changes the second, a selection that
  // moves its end both; selectionDidChange() tells each change once.
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { selectionDidChange(); });
  connect(this, &QPlainTextEdit::selectionChanged, this, [this] { selectionDidChange(); });
}

void OndaraStableTextEditor::applyFontAndColour() {
  setFont(font_);
  // The platform's label colour, in the scheme shown now and after each change of it. Set again,
  // it replaces a palette set on the editor since.
  setLookTextColor(*this, [] { return tones::labelText(currentColorScheme()); });
}

TextRange OndaraStableTextEditor::selectedRange() const {
  const QTextCursor cursor = textCursor();
  return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void OndaraStableTextEditor::setSelectedRange(TextRange range) {
  // A CR LF of the model is one block break in the document, which may be that much shorter.
  const TextRange shown = clampTextRange(range, document()->characterCount() - 1);
  QTextCursor cursor(document());
  cursor.setPosition(shown.location);
  cursor.setPosition(shown.location + shown.length, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void OndaraStableTextEditor::updateView(Bindings bindings) {
  if (bindings.font) font_ = *bindings.font;
  bindings_ = std::move(bindings);
  updateView();
}

void OndaraStableTextEditor::updateView() {
  applyFontAndColour();
  const QString model = bindings_.text.get ? bindings_.text.get() : QString();
  const TextRange wanted = bindings_.selection && bindings_.selection->get
                               ? bindings_.selection->get()
                               : selectedRange();
  const TextRange clamped = clampTextRange(wanted, model.size());
  if (text_ != model && !hasMarkedText_) {
    chooseWrapMode(model);
    isProgrammaticUpdate_ = true;
    text_ = model;
    // A replacement from code is no undo step, and earlier steps do not apply to the new text.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.insertText(model);
    document()->clearUndoRedoStacks();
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
  lastSelection_ = selectedRange();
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
  const TextRange range = selectedRange();
  // The other signal of the same change, or a signal without a change.
  if (range == lastSelection_) return;
  lastSelection_ = range;
  if (isProgrammaticUpdate_) return;
  publishSelection(range);
}

void OndaraStableTextEditor::beginEditing() {
  if (editingBegun_) return;
  editingBegun_ = true;
  publishSelection(selectedRange());
  if (bindings_.onEditingChanged) bindings_.onEditingChanged(true);
}

void OndaraStableTextEditor::inputMethodEvent(QInputMethodEvent* event) {
  hasMarkedText_ = !event->preeditString().isEmpty();
  QPlainTextEdit::inputMethodEvent(event);
}

void OndaraStableTextEditor::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText()) insertPlainText(source->text());
}

// Editing begins with the user's first change (textChanged above), not with the focus; it ends
// whenever the focus leaves, whether or not anything changed.
void OndaraStableTextEditor::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // Another window or a popup taking the keyboard leaves the editor the window's focus.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
    return;
  }
  editingBegun_ = false;
  // The editor's string goes into the model, also while an input method composes. The screens
  // take every write as an edit (an autosave, a cleared plan), so an equal string, which would
  // change nothing in the model, is not written again.
  if (bindings_.text.set && (!bindings_.text.get || text_ != bindings_.text.get()))
    bindings_.text.set(text_);
  if (bindings_.onEditingChanged) bindings_.onEditingChanged(false);
}

}  // namespace ondara::app
