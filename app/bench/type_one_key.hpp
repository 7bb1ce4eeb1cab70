#pragma once
// One "a" typed at the end of an editor, until the reactions it posts have run; and the bare
// editor that does the same work beside it.

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <chrono>

#include "engine/bench/bench_summary.hpp"

namespace ondara::bench {

// Milliseconds from the key press to the event loop going idle.
inline double typeOneKey(QPlainTextEdit& editor) {
  QTextCursor cursor = editor.textCursor();
  cursor.movePosition(QTextCursor::End);
  editor.setTextCursor(cursor);
  const auto start = std::chrono::steady_clock::now();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(&editor, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(&editor, &release);
  QApplication::processEvents();
  return ms_since(start);
}

// Gives a default QPlainTextEdit the text, font, wrap mode, document margin and viewport size of
// `shown`, so that it lays out and paints the same lines: line breaking costs more the narrower
// the text is, and a text without word breaks wraps anywhere at a fraction of the cost.
inline void matchShownText(QPlainTextEdit& bare, const QPlainTextEdit& shown) {
  bare.setFont(shown.font());
  bare.setWordWrapMode(shown.wordWrapMode());
  bare.document()->setDocumentMargin(shown.document()->documentMargin());
  bare.setPlainText(shown.toPlainText());
  bare.show();
  QApplication::processEvents();
  const QSize missing = shown.viewport()->size() - bare.viewport()->size();
  bare.resize(bare.size() + missing);
  QApplication::processEvents();
}

}  // namespace ondara::bench
