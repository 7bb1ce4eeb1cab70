// The kit is the only way the screens draw a rounded surface or a symbol: outside app/ui_kit no
// source draws a rounded rectangle of its own (QPainterPath::addRoundedRect,
// QPainter::drawRoundedRect, a style sheet's border-radius: all give circular corners), and
// every symbol call of the kit names its weight. The sources are read from the checkout.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace ondara::app {
namespace {

// The text with comments blanked, and a skeleton that also blanks what string and character
// literals hold; both keep every line break where it was, so offsets give the same lines.
struct ScannedSource {
  // Comments are spaces here but literals keep their text, so a style sheet written in a string
  // can still be searched.
  QString code;
  // Literal text is spaces here too, so a bracket, comma or function name inside a string cannot
  // pass for code. The quotes themselves stay.
  QString skeleton;
};

// Walks the text once as a small state machine and overwrites characters in two copies of it. Each
// blanked character becomes exactly one space, so an offset in either copy is also valid in the
// original text. The callers rely on this when they match in a copy and count lines in the text.
ScannedSource scanned(const QString& text) {
  ScannedSource out{text, text};
  enum class State { code, lineComment, blockComment, string, character, rawString };
  State state = State::code;
  QString rawEnd;
  // With `inCode` false the character belongs to a comment and goes from both copies; with true it
  // belongs to a literal and goes from the skeleton only.
  const auto blank = [&out](qsizetype i, bool inCode) {
    if (out.code[i] == QLatin1Char('\n')) return;
    if (!inCode) out.code[i] = QLatin1Char(' ');
    out.skeleton[i] = QLatin1Char(' ');
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // At the last character this is a null QChar, which equals none of the characters it is
    // compared with.
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    switch (state) {
      case State::code:
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
          state = State::lineComment;
          blank(i, false);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
          state = State::blockComment;
          blank(i, false);
        } else if (c == QLatin1Char('R') && next == QLatin1Char('"') &&
                   (i == 0 || !text[i - 1].isLetterOrNumber())) {
          // The delimiter lies between the quote and the parenthesis: for R"x(a)x" the closing
          // text becomes )x" and scanning resumes after the opening parenthesis. Quotes and
          // backslashes inside the literal then have no effect.
          const qsizetype open = text.indexOf(QLatin1Char('('), i + 2);
          // Leaves the switch, not the loop: the state is still code, and the quote that comes
          // next opens an ordinary string.
          if (open < 0) break;
          rawEnd = QLatin1Char(')') + text.mid(i + 2, open - i - 2) + QLatin1Char('"');
          state = State::rawString;
          i = open;
        } else if (c == QLatin1Char('"')) {
          state = State::string;
        } else if (c == QLatin1Char('\'') && !(i > 0 && text[i - 1].isDigit())) {
          // An apostrophe right after a digit, as in 1'000, separates digits and does not get
          // here.
          state = State::character;
        }
        break;
      case State::lineComment:
        if (c == QLatin1Char('\n')) {
          state = State::code;
        } else {
          blank(i, false);
        }
        break;
      case State::blockComment:
        blank(i, false);
        if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
          // The closing slash is consumed together with its star. Left for the next round, it
          // could open a new comment with a slash or star that follows it.
          blank(i + 1, false);
          ++i;
          state = State::code;
        }
        break;
      case State::string:
      case State::character: {
        const QChar quote = state == State::string ? QLatin1Char('"') : QLatin1Char('\'');
        if (c == QLatin1Char('\\')) {
          blank(i, true);
          // The escaped character is skipped along with its backslash, so an escaped quote does
          // not end the literal.
          if (i + 1 < text.size()) blank(++i, true);
        } else if (c == quote || c == QLatin1Char('\n')) {
          // A line break ends the literal as well, so a stray quote can hide no more than the rest
          // of its line.
          state = State::code;
        } else {
          blank(i, true);
        }
        break;
      }
      case State::rawString:
        if (text.mid(i, rawEnd.size()) == rawEnd) {
          // Stops on the closing quote, and the loop's own increment steps past it. Both
          // parentheses of a raw literal stay in the skeleton, as a balanced pair.
          i += rawEnd.size() - 1;
          state = State::code;
        } else {
          blank(i, true);
        }
        break;
    }
  }
  return out;
}

// Counts the line breaks before the offset and adds one, so lines start at 1.
int lineAt(const QString& text, qsizetype offset) {
  return static_cast<int>(QStringView(text).left(offset).count(QLatin1Char('\n'))) + 1;
}

// The top-level arguments of the call whose opening parenthesis is at `open` in `skeleton`.
QStringList callArguments(const QString& skeleton, qsizetype open) {
  // Depth becomes 1 at the call's own parenthesis, and only commas at that depth split. In (a,
  // mix(b, c)) the second comma is at depth 2, which leaves two arguments: a and mix(b, c).
  QStringList arguments;
  int depth = 0;
  qsizetype start = open + 1;
  for (qsizetype i = open; i < skeleton.size(); ++i) {
    const QChar c = skeleton[i];
    if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
      ++depth;
    } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
      if (--depth == 0) {
        const QString last = skeleton.mid(start, i - start).trimmed();
        // Empty parentheses give an empty list rather than one empty argument.
        if (!last.isEmpty() || !arguments.isEmpty()) arguments << last;
        return arguments;
      }
    } else if (c == QLatin1Char(',') && depth == 1) {
      arguments << skeleton.mid(start, i - start).trimmed();
      start = i + 1;
    }
  }
  // Reached only when the call is never closed; the text after the last comma is then left out.
  return arguments;
}

// A rounded rectangle drawn another way than the kit's: the file's line and what was found.
QStringList circularCorners(const QString& text) {
  // Calls are searched in the skeleton, where a name quoted in a string does not count. Radii are
  // searched in the code copy, because style sheets live inside strings. The result lists all
  // calls before all radii, not in line order.
  const ScannedSource source = scanned(text);
  QStringList found;
  static const QRegularExpression calls(
      QStringLiteral(R"(\b(addRoundedRect|drawRoundedRect)\s*\()"));
  for (auto it = calls.globalMatch(source.skeleton); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    found
        << QStringLiteral("%1: %2").arg(lineAt(text, match.capturedStart())).arg(match.captured(1));
  }
  // The optional parts cover one-corner forms too, such as border-top-left-radius.
  static const QRegularExpression radius(
      QStringLiteral(R"(border-(top-|bottom-)?(left-|right-)?radius)"));
  for (auto it = radius.globalMatch(source.code); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    found
        << QStringLiteral("%1: %2").arg(lineAt(text, match.capturedStart())).arg(match.captured(0));
  }
  return found;
}

// The kit's symbol calls and the position from which their weight argument comes.
struct SymbolCall {
  // Has to end with the opening parenthesis, since the argument split starts at the last character
  // matched. The lookbehind rejects members and longer names but lets a namespace prefix such as
  // app:: through. The label pattern demands its overlay:: prefix, so a screen's own symbolLabel
  // does not match.
  const char* pattern;
  // Counted from zero: 3 means the fourth argument or a later one may carry the weight.
  qsizetype weightFrom;
};
constexpr SymbolCall kSymbolCalls[] = {
    {R"((?<![\w.>])symbolPixmap\s*\()", 3},
    {R"((?<![\w.>])symbolMark\s*\()", 3},
    {R"((?<![\w.>])symbolIcon\s*\()", 1},
    {R"(\boverlay::symbolLabel\s*\()", 4},
};

// A kit symbol call that names no weight: the file's line and the call.
QStringList symbolsWithoutWeight(const QString& text) {
  const ScannedSource source = scanned(text);
  // Judges by spelling: an argument counts as a weight if it contains QFont:: or the word weight,
  // as look_.symbolWeight does.
  static const QRegularExpression weight(QStringLiteral(R"(QFont::|[Ww]eight)"));
  QStringList found;
  for (const SymbolCall& call : kSymbolCalls) {
    const QRegularExpression pattern(QString::fromLatin1(call.pattern));
    for (auto it = pattern.globalMatch(source.skeleton); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      const QStringList arguments = callArguments(source.skeleton, match.capturedEnd() - 1);
      bool weighted = false;
      // Earlier arguments are ignored, so the QFont::Bold in symbolPixmap(name(QFont::Bold), 14,
      // mix(a, b)) does not help. That call has three arguments, the loop never runs, and the call
      // is reported.
      for (qsizetype i = call.weightFrom; i < arguments.size(); ++i) {
        if (arguments[i].contains(weight)) weighted = true;
      }
      if (weighted) continue;
      QString shown = match.captured(0);
      // Drops the parenthesis that the pattern had to include, leaving the bare name for the
      // message.
      shown.remove(QRegularExpression(QStringLiteral(R"(\s*\($)")));
      found << QStringLiteral("%1: %2 without a weight")
                   .arg(lineAt(text, match.capturedStart()))
                   .arg(shown);
    }
  }
  return found;
}

// Every source under app/ outside the kit and the tests, with what `check` finds in it, one
// "file:line: finding" each.
QStringList findingsInTheScreens(QStringList (*check)(const QString&)) {
  // The macro must expand to a string literal, as QStringLiteral takes nothing else.
  const QDir root(QStringLiteral(ONDARA_SOURCE_DIR));
  QStringList findings;
  QDirIterator files(root.filePath(QStringLiteral("app")),
                     {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = root.relativeFilePath(files.next());
    if (path.startsWith(QLatin1String("app/ui_kit/")) ||
        path.startsWith(QLatin1String("app/tests/")))
      continue;
    QFile file(root.filePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
      // A file that cannot be opened counts as a finding, so the test fails instead of passing
      // over it.
      findings << path + QStringLiteral(": unreadable");
      continue;
    }
    for (const QString& finding : check(QString::fromUtf8(file.readAll())))
      findings << path + QStringLiteral(":") + finding;
  }
  // By file, then by line.
  const auto place = [](const QString& finding) {
    // The line is compared as a number, so 9 comes before 10. For an unreadable file the second
    // part is no number and gives 0.
    const QStringList parts = finding.split(QLatin1Char(':'));
    return std::pair(parts.value(0), parts.value(1).toInt());
  };
  // The directory iterator promises no order, and the checks do not report by line either.
  std::sort(findings.begin(), findings.end(),
            [&place](const QString& a, const QString& b) { return place(a) < place(b); });
  return findings;
}

// Runs both checks on every snippet, so an empty list is an expectation too: that check must stay
// silent there.
TEST(KitDrawingRules, TheChecksFindCircularCornersAndUnweightedSymbols) {
  struct Case {
    const char* name;
    const char* source;
    // Expected findings in the order the check returns them, without a path, which is added only
    // when files are walked.
    QStringList corners;
    QStringList symbols;
  };
  const Case cases[] = {
      {"a painter's rounded rectangle",
       "void f(QPainter& p) {\n  p.drawRoundedRect(r, 8, 8);\n}",
       {"2: drawRoundedRect"},
       {}},
      {"a path's rounded rectangle",
       "path.addRoundedRect(\n    r, 4, 4);",
       {"1: addRoundedRect"},
       {}},
      {"a style sheet's radius",
       "w->setStyleSheet(QStringLiteral(\"QLabel {\"\n \"border-radius: 8px; }\"));",
       {"2: border-radius"},
       {}},
      {"one corner's radius",
       "s = \"border-top-left-radius: 4px;\";",
       {"1: border-top-left-radius"},
       {}},
      {"a radius in a raw string",
       "s = QStringLiteral(R\"(QFrame { border-radius: 2px; })\");",
       {"1: border-radius"},
       {}},
      {"comments are not code",
       "// a style sheet's border-radius draws circular corners\n/* drawRoundedRect(x) */\nint a;",
       {},
       {}},
      {"the kit's drawing", "painter.fillPath(continuousRoundedRect(r, 8), fill);", {}, {}},
      {"three arguments",
       "label->setPixmap(symbolPixmap(name, 14, tint));",
       {},
       {"1: symbolPixmap without a weight"}},
      {"a weight on the next line",
       "symbolPixmap(QStringLiteral(\"xmark\"), 10,\n             tint(a, b),\n             "
       "QFont::DemiBold)",
       {},
       {}},
      {"a weight of a variable", "symbolPixmap(s, 12, c, look_.symbolWeight);", {}, {}},
      {"a nested call is not an argument",
       "symbolPixmap(name(QFont::Bold), 14, mix(a, b));\n",
       {},
       {"1: symbolPixmap without a weight"}},
      {"a parenthesis in a string",
       "symbolPixmap(QStringLiteral(\"(\"), 14, tint);",
       {},
       {"1: symbolPixmap without a weight"}},
      {"a mark with a parent and no weight",
       "auto* m = symbolMark(n, 11, orange, line);",
       {},
       {"1: symbolMark without a weight"}},
      {"a mark with a weight", "auto* m = symbolMark(n, 11, orange, QFont::Bold, line);", {}, {}},
      {"an icon",
       "a->setIcon(symbolIcon(QStringLiteral(\"checkmark\")));",
       {},
       {"1: symbolIcon without a weight"}},
      {"an icon with a weight", "a->setIcon(symbolIcon(n, QFont::Normal));", {}, {}},
      {"a label",
       "overlay::symbolLabel(n, 12, overlay::accent, this);",
       {},
       {"1: overlay::symbolLabel without a weight"}},
      {"a label with a weight",
       "overlay::symbolLabel(n, 12, overlay::accent, this, QFont::Bold);",
       {},
       {}},
      {"a screen's own helper of that name",
       "QLabel* symbolLabel(const QString& s, int p);",
       {},
       {}},
      {"another object's member", "button->symbolPixmap(a, b, c);", {}, {}},
      {"the namespace's function",
       "app::symbolPixmap(name, 16, tint)",
       {},
       {"1: symbolPixmap without a weight"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(circularCorners(QString::fromUtf8(c.source)), c.corners);
    EXPECT_EQ(symbolsWithoutWeight(QString::fromUtf8(c.source)), c.symbols);
  }
}

// Reads the sources as text, so a violation shows up even in code that no test runs.
TEST(KitDrawingRules, NoScreenDrawsARoundedRectangleOfItsOwn) {
  const QStringList findings = findingsInTheScreens(circularCorners);
  EXPECT_TRUE(findings.isEmpty()) << "draw these through the kit's continuous corners:\n"
                                  << findings.join(QLatin1Char('\n')).toStdString();
}

TEST(KitDrawingRules, EverySymbolOfAScreenIsDrawnAtAWeight) {
  // Within a file the check reports one kind of call after another; the sorting puts them back in
  // line order.
  const QStringList findings = findingsInTheScreens(symbolsWithoutWeight);
  EXPECT_TRUE(findings.isEmpty()) << "give these the weight their screen names:\n"
                                  << findings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace ondara::app
