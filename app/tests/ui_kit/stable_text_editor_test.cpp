#include "app/ui_kit/stable_text_editor.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "app/ui_kit/surfaces.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// The screen's model: text, an optional selection, and what the editor told it.
struct Screen {
  explicit Screen(QString initial) : text(std::move(initial)) {}

  QString text;
  std::optional<TextRange> selection;
  int textWrites = 0;
  std::vector<TextRange> published;
  std::vector<bool> editing;

  OndaraStableTextEditor::Bindings bindings(bool tracksSelection) {
    OndaraStableTextEditor::Bindings b;
    b.text = {[this] { return text; },
              [this](const QString& value) {
                text = value;
                ++textWrites;
              }};
    if (tracksSelection) {
      b.selection = OndaraStableTextEditor::SelectionBinding{
          [this] { return selection.value_or(TextRange{}); },
          [this](TextRange range) { selection = range; }};
    }
    b.onSelectionChanged = [this](TextRange range) { published.push_back(range); };
    b.onEditingChanged = [this](bool value) { editing.push_back(value); };
    return b;
  }
};

void placeCaret(OndaraStableTextEditor& editor, int position) {
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(position);
  editor.setTextCursor(cursor);
}

TEST(StableTextEditor, ClampsRangesIntoTheText) {
  const struct {
    TextRange in;
    qsizetype length;
    TextRange out;
  } cases[] = {
      {{-3, 10}, 4, {0, 4}}, {{9, 2}, 4, {4, 0}}, {{1, -2}, 4, {1, 0}}, {{2, 1}, 4, {2, 1}}};
  for (const auto& c : cases) EXPECT_EQ(clampTextRange(c.in, c.length), c.out);
}

TEST(StableTextEditor, ProgrammaticReplacementKeepsTheCaretOffsetClamped) {
  Screen screen(QStringLiteral("0123456789"));
  OndaraStableTextEditor editor(screen.bindings(false), QFont());
  placeCaret(editor, 5);
  screen.published.clear();

  screen.text = QString(20, QLatin1Char('x'));
  editor.updateView();
  EXPECT_EQ(editor.toPlainText(), screen.text);
  EXPECT_EQ(editor.selectedRange(), (TextRange{5, 0}));
  EXPECT_EQ(screen.textWrites, 0);  // the editor's own change is no user edit
  EXPECT_EQ(screen.published, (std::vector<TextRange>{{5, 0}}));

  screen.text = QStringLiteral("abc");
  editor.updateView();
  EXPECT_EQ(editor.selectedRange(), (TextRange{3, 0}));
  EXPECT_EQ(screen.textWrites, 0);
}

TEST(StableTextEditor, UndoAfterAReplacementFromCodeLeavesTheModelAlone) {
  Screen screen(QStringLiteral("first"));
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  editor.show();
  placeCaret(editor, 5);
  QTest::keyClicks(&editor, QStringLiteral("!"));
  ASSERT_EQ(screen.text, "first!");

  screen.text = QStringLiteral("second");
  editor.updateView();
  const int writes = screen.textWrites;
  editor.undo();
  EXPECT_EQ(editor.toPlainText(), "second");
  EXPECT_EQ(screen.text, "second");
  EXPECT_EQ(screen.textWrites, writes);
  EXPECT_FALSE(editor.document()->isUndoAvailable());
}

TEST(StableTextEditor, OutOfBoundsSelectionIsWrittenBackCorrectedOnce) {
  Screen screen(QStringLiteral("abcd"));
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  placeCaret(editor, 2);
  screen.published.clear();

  screen.selection = TextRange{-3, 10};
  editor.updateView();
  EXPECT_EQ(editor.selectedRange(), (TextRange{0, 4}));
  EXPECT_EQ(screen.selection, (TextRange{0, 4}));
  EXPECT_EQ(screen.published, (std::vector<TextRange>{{0, 4}}));

  // Nothing left to do: nothing published.
  editor.updateView();
  EXPECT_EQ(screen.published.size(), 1u);

  screen.selection = TextRange{40, 3};
  editor.updateView();
  EXPECT_EQ(screen.selection, (TextRange{4, 0}));
}

TEST(StableTextEditor, RangesCountUtf16Units) {
  Screen screen(QString::fromUtf8("a😀b"));  // the emoji is two UTF-16 units
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  screen.selection = TextRange{1, 2};
  editor.updateView();
  EXPECT_EQ(editor.textCursor().selectedText(), QString::fromUtf8("😀"));
  screen.selection = TextRange{0, 99};
  editor.updateView();
  EXPECT_EQ(screen.selection, (TextRange{0, 4}));
}

TEST(StableTextEditor, TypingWritesTheTextOnceAndTheFollowingUpdateChangesNothing) {
  Screen screen(QStringLiteral("ab"));
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  editor.show();
  placeCaret(editor, 2);
  screen.published.clear();
  QTest::keyClicks(&editor, QStringLiteral("c"));
  EXPECT_EQ(screen.text, "abc");
  EXPECT_EQ(screen.textWrites, 1);
  EXPECT_EQ(screen.selection, (TextRange{3, 0}));
  const auto publishedAfterTyping = screen.published.size();
  editor.updateView();
  EXPECT_EQ(screen.published.size(), publishedAfterTyping);
  EXPECT_EQ(screen.textWrites, 1);
}

// The document holds no CR, CR LF or paragraph separator and its plain text turns no-break and
// line separators into spaces and newlines; a model text holding any of them still matches.
TEST(StableTextEditor, TextTheDocumentStoresDifferentlyMatchesTheModelAndSurvivesTyping) {
  const struct {
    const char16_t* model;
    const char16_t* typed;  // the model after typing "x" at the end
  } cases[] = {
      {u"a\u00a0b", u"a\u00a0bx"},
      {u"one\r\ntwo\r\n3", u"one\r\ntwo\r\n3x"},
      {u"a\rb\u2029c", u"a\rb\u2029cx"},
      {u"line\u2028next", u"line\u2028nextx"},
  };
  for (const auto& c : cases) {
    const QString model = QString::fromUtf16(c.model);
    Screen screen(model);
    OndaraStableTextEditor editor(screen.bindings(false), QFont());
    editor.show();
    editor.updateView();
    editor.updateView();
    EXPECT_EQ(screen.textWrites, 0);
    EXPECT_FALSE(editor.document()->isUndoAvailable()) << "the update replaced the document";
    EXPECT_EQ(screen.text, model);

    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_EQ(screen.text, QString::fromUtf16(c.typed));
    EXPECT_EQ(screen.textWrites, 1);
    const int undoSteps = editor.document()->availableUndoSteps();
    editor.updateView();
    EXPECT_EQ(editor.document()->availableUndoSteps(), undoSteps);
  }
}

TEST(StableTextEditor, AComposingInputMethodIsNeverOverwritten) {
  Screen screen(QStringLiteral("ni"));
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  editor.show();
  placeCaret(editor, 2);
  QInputMethodEvent compose(QString::fromUtf8("hao"), {});
  QCoreApplication::sendEvent(&editor, &compose);
  ASSERT_TRUE(editor.hasMarkedText());
  screen.published.clear();

  screen.text = QStringLiteral("replaced from code");
  screen.selection = TextRange{0, 3};
  editor.updateView();
  EXPECT_EQ(editor.toPlainText(), "ni");
  EXPECT_EQ(editor.selectedRange(), (TextRange{2, 0}));
  EXPECT_TRUE(screen.published.empty());

  // The composition ends with the user's text, which reaches the model.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("好"));
  QCoreApplication::sendEvent(&editor, &commit);
  EXPECT_FALSE(editor.hasMarkedText());
  EXPECT_EQ(screen.text, QString::fromUtf8("ni好"));
}

TEST(StableTextEditor, PastesPlainTextAndReportsEditingEnds) {
  Screen screen{QString()};
  {
    OndaraStableTextEditor editor(screen.bindings(false), QFont());
    auto styled = std::make_unique<QMimeData>();
    styled->setHtml(QStringLiteral("<b>bold</b> \"quoted\" -- dash"));
    styled->setText(QStringLiteral("bold \"quoted\" -- dash"));
    QApplication::clipboard()->setMimeData(styled.release());  // the clipboard owns it
    editor.paste();
    EXPECT_EQ(editor.toPlainText(), "bold \"quoted\" -- dash");
    EXPECT_FALSE(editor.document()->toHtml().contains("font-weight:700"));
    editor.undo();
    EXPECT_TRUE(editor.toPlainText().isEmpty());
    EXPECT_EQ(editor.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(editor.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(&editor, &in);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&editor, &out);
  }
  EXPECT_EQ(screen.editing, (std::vector<bool>{true, false}));
}

// Editing begins with the first change, not with the focus, and ends whenever the focus leaves
// the editor, changed or not, but not when another window takes the keyboard and gives it back.
TEST(StableTextEditor, EditingEndsWhenTheFocusLeavesNotWhenTheWindowIsLeft) {
  Screen screen{QStringLiteral("abc")};
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(&editor, &in);
  EXPECT_TRUE(screen.editing.empty());
  // A focus that leaves without a change still ends the editing, and writes nothing.
  QFocusEvent unchanged(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(&editor, &unchanged);
  EXPECT_EQ(screen.editing, (std::vector<bool>{false}));
  EXPECT_EQ(screen.text, "abc");
  screen.editing.clear();
  QCoreApplication::sendEvent(&editor, &in);
  placeCaret(editor, 3);
  QTest::keyClicks(&editor, QStringLiteral("d"));
  EXPECT_EQ(screen.editing, (std::vector<bool>{true}));
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&editor, &away);
  QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&editor, &back);
  placeCaret(editor, 4);
  QTest::keyClicks(&editor, QStringLiteral("e"));
  EXPECT_EQ(screen.text, "abcde");
  EXPECT_EQ(screen.editing, (std::vector<bool>{true}));
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(&editor, &out);
  EXPECT_EQ(screen.editing, (std::vector<bool>{true, false}));
}

// Qt signals a selection that moves its end twice (the caret and the selection); each change
// reaches the screen once, also a change back to a range the screen was told before the
// editor's own update moved it.
TEST(StableTextEditor, EachChangeOfTheSelectionIsPublishedOnce) {
  Screen screen(QStringLiteral("abcdef"));
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  editor.show();
  placeCaret(editor, 1);
  screen.published.clear();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    TextRange range;
  } steps[] = {
      {Qt::Key_Right, Qt::ShiftModifier, {1, 1}},  // caret and selection
      {Qt::Key_Right, Qt::ShiftModifier, {1, 2}},
      {Qt::Key_Left, Qt::NoModifier, {1, 0}},    // the selection collapses to its start
      {Qt::Key_End, Qt::NoModifier, {6, 0}},     // the caret alone
      {Qt::Key_A, Qt::ControlModifier, {0, 6}},  // the selection alone: the caret stays at 6
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.range.location * 10 + step.range.length);
    screen.published.clear();
    QTest::keyClick(&editor, step.key, step.modifiers);
    EXPECT_EQ(screen.published, (std::vector<TextRange>{step.range}));
    EXPECT_EQ(screen.selection, step.range);
  }

  placeCaret(editor, 5);
  screen.selection = TextRange{3, 0};
  editor.updateView();
  screen.published.clear();
  placeCaret(editor, 5);
  EXPECT_EQ(screen.published, (std::vector<TextRange>{{5, 0}}));
  EXPECT_EQ(screen.selection, (TextRange{5, 0}));
}

// The text is drawn in the label colour of the scheme shown, and each update sets that colour
// and the editor's font again, also over a palette or font set on the editor since; a later
// render may give another font.
TEST(StableTextEditor, EachUpdateSetsTheFontAndTheLabelColourAgain) {
  test::StoredAppearance light(AppAppearanceMode::light);
  Screen screen(QStringLiteral("abc"));
  QFont given;
  given.setPixelSize(15);
  OndaraStableTextEditor editor(screen.bindings(false), given);
  const auto textColour = [&editor] { return editor.palette().color(QPalette::Text); };
  EXPECT_EQ(textColour(), tones::labelText(ColorScheme::light));
  EXPECT_EQ(editor.font().pixelSize(), 15);
  {
    test::StoredAppearance dark(AppAppearanceMode::dark);
    EXPECT_EQ(textColour(), tones::labelText(ColorScheme::dark));
  }
  EXPECT_EQ(textColour(), tones::labelText(ColorScheme::light));

  QPalette red = editor.palette();
  red.setColor(QPalette::Text, Qt::red);
  editor.setPalette(red);
  QFont other;
  other.setPixelSize(30);
  editor.setFont(other);
  editor.updateView();
  EXPECT_EQ(textColour(), tones::labelText(ColorScheme::light));
  EXPECT_EQ(editor.font().pixelSize(), 15);

  auto bindings = screen.bindings(false);
  QFont larger;
  larger.setPixelSize(20);
  bindings.font = larger;
  editor.updateView(std::move(bindings));
  EXPECT_EQ(editor.font().pixelSize(), 20);
  editor.updateView(screen.bindings(false));
  EXPECT_EQ(editor.font().pixelSize(), 20) << "a render without a font keeps the last one";
  EXPECT_EQ(screen.textWrites, 0);
}

// At the end of editing the editor's string goes into the model, also while an input method
// composes (a text the screen set meanwhile was not applied); an equal string is not written
// again.
TEST(StableTextEditor, EndOfEditingWritesTheEditorsStringIntoTheModel) {
  Screen screen(QStringLiteral("abc"));
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  editor.show();
  placeCaret(editor, 3);
  QTest::keyClicks(&editor, QStringLiteral("d"));
  ASSERT_EQ(screen.text, "abcd");
  QInputMethodEvent compose(QString::fromUtf8("hao"), {});
  QCoreApplication::sendEvent(&editor, &compose);
  ASSERT_TRUE(editor.hasMarkedText());
  screen.text = QStringLiteral("from code");
  editor.updateView();
  const int writes = screen.textWrites;
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(&editor, &out);
  EXPECT_EQ(screen.text, "abcd");
  EXPECT_EQ(screen.textWrites, writes + 1);
  EXPECT_EQ(screen.editing, (std::vector<bool>{true, false}));

  QInputMethodEvent done;
  QCoreApplication::sendEvent(&editor, &done);
  QTest::keyClicks(&editor, QStringLiteral("e"));
  const int typed = screen.textWrites;
  QCoreApplication::sendEvent(&editor, &out);
  EXPECT_EQ(screen.text, "abcde");
  EXPECT_EQ(screen.textWrites, typed);
  EXPECT_EQ(screen.editing, (std::vector<bool>{true, false, true, false}));
}

TEST(StableTextEditor, FindsWhereALineMayWrapBetweenWords) {
  const struct {
    QString text;
    bool opportunity;
  } cases[] = {
      {QString(), false},
      {QString(500, QLatin1Char('w')), false},
      {QString(500, QLatin1Char('w')) + QStringLiteral("\n") + QString(500, QLatin1Char('x')),
       false},
      {QStringLiteral("one two"), true},
      {QStringLiteral("tab\there"), true},
      {QStringLiteral("no\u00a0break"), true},
      {QStringLiteral("soft\u00adhyphen"), true},
      {QStringLiteral("well-known"), true},
      {QString::fromUtf8("日本語"), true},
      {QString::fromUtf8("e\u0301e\u0301e\u0301"), false},
      {QStringLiteral("abc123XYZ\n0a"), false},
      {QStringLiteral("abc-def"), true},
      {QStringLiteral("abc/def"), true},
      {QStringLiteral("123,456.78"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasWordWrapOpportunity(c.text), c.opportunity) << c.text.left(20).toStdString();
}

// Where each line of the editor's first paragraph starts, and where a word-boundary wrap of that
// paragraph at the same width starts them.
std::pair<QList<int>, QList<int>> lineStarts(OndaraStableTextEditor& editor) {
  const QTextBlock block = editor.document()->firstBlock();
  const QTextLayout* shown = block.layout();
  QList<int> lines;
  for (int i = 0; i < shown->lineCount(); ++i) lines << shown->lineAt(i).textStart();
  QTextLayout wrapped(block.text(), editor.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  wrapped.setTextOption(option);
  QList<int> expected;
  wrapped.beginLayout();
  for (QTextLine line = wrapped.createLine(); line.isValid(); line = wrapped.createLine()) {
    line.setLineWidth(shown->lineAt(0).width());
    expected << line.textStart();
  }
  wrapped.endLayout();
  return {lines, expected};
}

TEST(StableTextEditor, WrapsALongUnbrokenParagraphAsWordWrapWouldAsItIsTyped) {
  const QString run(3000, QLatin1Char('w'));
  Screen screen(run + run);
  OndaraStableTextEditor editor(screen.bindings(true), QFont());
  editor.resize(300, 200);
  editor.show();
  core::test::drainEvents();
  auto [lines, expected] = lineStarts(editor);
  EXPECT_GT(lines.size(), 10);
  EXPECT_EQ(lines, expected);

  // A space in the middle moves the second half to a line of its own.
  placeCaret(editor, 3000);
  QTest::keyClicks(&editor, QStringLiteral(" "));
  std::tie(lines, expected) = lineStarts(editor);
  EXPECT_TRUE(lines.contains(3001));
  EXPECT_EQ(lines, expected);

  QTest::keyClick(&editor, Qt::Key_Backspace);
  std::tie(lines, expected) = lineStarts(editor);
  EXPECT_EQ(lines, expected);

  // The same from the model.
  screen.text = run + QStringLiteral(" ") + run;
  editor.updateView();
  std::tie(lines, expected) = lineStarts(editor);
  EXPECT_TRUE(lines.contains(3001));
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(screen.text, editor.toPlainText());
}

}  // namespace
}  // namespace ondara::app
