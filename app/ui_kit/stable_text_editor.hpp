#pragma once
// The application's multi-line plain-text editor. The edited text (and optionally the
// selection) live in the screen's model, reached through bindings; updateView() brings the
// editor to the model without moving the caret, never reports its own changes back as user
// edits, and leaves an input-method composition (preedit, the marked text) untouched.

#include <QPlainTextEdit>
#include <functional>
#include <optional>

namespace ondara::app {

// A range in UTF-16 code units, as QString counts them.
struct TextRange {
  qsizetype location = 0;
  qsizetype length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// `range` clamped into a text of `textLength` units.
TextRange clampTextRange(TextRange range, qsizetype textLength);

// Whether a line of `text` may wrap anywhere but inside a word: a space, or a line break
// opportunity before the end of a paragraph.
bool hasWordWrapOpportunity(const QString& text);

class OndaraStableTextEditor final : public QPlainTextEdit {
  Q_OBJECT

 public:
  struct TextBinding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
  };
  struct SelectionBinding {
    std::function<TextRange()> get;
    std::function<void(TextRange)> set;
  };
  struct Bindings {
    TextBinding text;
    std::optional<SelectionBinding> selection;
    std::function<void(bool)> onEditingChanged;
    std::function<void(TextRange)> onSelectionChanged;
    // The font of the whole text from this render on; absent keeps the one given before.
    std::optional<QFont> font;
  };

  OndaraStableTextEditor(Bindings bindings, const QFont& font, QWidget* parent = nullptr);

  // Takes the newest bindings (the screen re-rendered), sets the font and the label colour again,
  // then brings the editor to the model.
  void updateView(Bindings bindings);
  void updateView();

  TextRange selectedRange() const;
  // Room kept free under the text, for what lies over the editor's bottom edge.
  void setBottomInset(int inset) { setViewportMargins(0, 0, 0, inset); }
  int bottomInset() const { return viewportMargins().bottom(); }
  bool hasMarkedText() const { return hasMarkedText_; }

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void setSelectedRange(TextRange range);
  void publishSelection(TextRange range);
  void textDidChange(const QString& text);
  void chooseWrapMode(const QString& text);
  void selectionDidChange();
  // Editing begins with the user's first change after it ended, not with the focus.
  void beginEditing();
  void applyFontAndColour();

  Bindings bindings_;
  // The edited string as the model holds it. The document keeps no CR, CR LF or paragraph
  // separator and its plain text turns no-break and line separators into other characters, so
  // comparing with the model goes through this copy, which user edits update.
  QString text_;
  QFont font_;
  // The range the document showed at its last selection signal or publish: one change of the
  // selection sends both of Qt's signals.
  TextRange lastSelection_;
  bool isProgrammaticUpdate_ = false;
  bool hasMarkedText_ = false;
  bool editingBegun_ = false;
};

}  // namespace ondara::app
