#pragma once
// One "a" typed at the end of an editor, until the reactions it posts have run.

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

}  // namespace ondara::bench
