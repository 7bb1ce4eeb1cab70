// The symbol table against the bundled drawings and the names the sources draw.
#include "app/ui_kit/symbols.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <algorithm>
#include <memory>

#include "support/unknown_symbols.hpp"

namespace ondara::app {
namespace {

struct LiteralUse {
  QString name;
  QString where;
};

// Where the argument that starts at `from` ends: the first "," or ")" outside brackets and
// string literals.
qsizetype argumentEnd(const QString& text, qsizetype from) {
  int depth = 0;
  for (qsizetype i = from; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('"')) {
      for (++i; i < text.size() && text[i] != QLatin1Char('"'); ++i) {
        if (text[i] == QLatin1Char('\\')) ++i;
      }
    } else if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
      ++depth;
    } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
      if (depth == 0) return i;
      --depth;
    } else if (c == QLatin1Char(',') && depth == 0) {
      return i;
    }
  }
  return text.size();
}

// Whether a literal after `before` (its argument up to it) is the name itself: bare, a branch
// of a condition or wrapped as a string; not the argument of another call (a property's name).
bool isNameLiteral(const QString& before) {
  const QString trimmed = before.trimmed();
  if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('?')) || trimmed.endsWith(QLatin1Char(':')))
    return true;
  static const QRegularExpression wrapper(
      QStringLiteral(R"(\b(?:QStringLiteral|QLatin1String|fromLatin1|fromUtf8|QString)\s*\($)"));
  return wrapper.match(trimmed).hasMatch();
}

// The string literals in the first argument of every call of symbolIcon or symbolPixmap in the
// application's sources (its tests and benchmarks left out).
QList<LiteralUse> literalSymbolUses(const QString& appDir) {
  static const QRegularExpression call(QStringLiteral(R"(\bsymbol(?:Icon|Pixmap)\s*\()"));
  static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
  QList<LiteralUse> uses;
  QDirIterator files(appDir, {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    const QString relative = QDir(appDir).relativeFilePath(path);
    if (relative.startsWith(QLatin1String("tests/")) ||
        relative.startsWith(QLatin1String("bench/")))
      continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (const auto& match : call.globalMatch(text)) {
      const qsizetype start = match.capturedEnd();
      const QString argument = text.mid(start, argumentEnd(text, start) - start);
      const QString where = relative + QLatin1Char(':') +
                            QString::number(text.left(start).count(QLatin1Char('\n')) + 1);
      for (const auto& name : literal.globalMatch(argument)) {
        if (isNameLiteral(argument.left(name.capturedStart()))) {
          uses.push_back({name.captured(1), where});
        }
      }
    }
  }
  return uses;
}

// Whether the drawing put ink down, and all of it in the tint (a monochrome drawing: marks
// inside filled shapes are cut out, not drawn in another colour).
struct Ink {
  bool drawn = false;
  bool onlyTint = true;
};

Ink inkOf(const QPixmap& pixmap, const QColor& tint) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) == 0) continue;
      ink.drawn = true;
      if (qAlpha(pixel) < 128) continue;
      const int off = std::abs(qRed(pixel) - tint.red()) + std::abs(qGreen(pixel) - tint.green()) +
                      std::abs(qBlue(pixel) - tint.blue());
      if (off > 12) ink.onlyTint = false;
    }
  }
  return ink;
}

TEST(SymbolTable, EveryNameHasADrawingThatDraws) {
  const QStringList names = symbolNames();
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(hasBundledSymbol(name));
    EXPECT_TRUE(QSvgRenderer(QStringLiteral(":/Symbols/%1.svg").arg(name)).isValid());
    const QColor tint(200, 40, 30);
    const Ink ink = inkOf(symbolPixmap(name, 32, tint, QFont::Normal), tint);
    EXPECT_TRUE(ink.drawn);
    EXPECT_TRUE(ink.onlyTint);
  }
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

TEST(SymbolTable, EveryBundledDrawingIsANameOfTheTable) {
  const QStringList names = symbolNames();
  const QStringList drawings = QDir(QStringLiteral(":/Symbols")).entryList({"*.svg"}, QDir::Files);
  ASSERT_FALSE(drawings.isEmpty());
  for (const QString& drawing : drawings) {
    EXPECT_TRUE(names.contains(drawing.chopped(4))) << drawing.toStdString();
  }
}

TEST(SymbolTable, EveryNameTheSourcesPassToTheSymbolFunctionsIsInTheTable) {
  const QList<LiteralUse> uses = literalSymbolUses(QStringLiteral(ONDARA_SOURCE_DIR "/app"));
  // The scan reads the sources: the clip sheet's edit mark is one of the calls.
  const bool sawClipMark = std::any_of(uses.begin(), uses.end(), [](const LiteralUse& use) {
    return use.name == QLatin1String("pencil.and.outline");
  });
  ASSERT_TRUE(sawClipMark);
  const QStringList names = symbolNames();
  for (const LiteralUse& use : uses) {
    EXPECT_TRUE(names.contains(use.name))
        << use.name.toStdString() << " at " << use.where.toStdString();
  }
}

TEST(SymbolTable, AnUnknownNameDrawsNothingAndIsReportedOnce) {
  const test::ExpectedUnknownSymbols unknown;
  // A name of each run's own: a name is reported once in the process.
  static int run = 0;
  const QString name = QStringLiteral("no.such.symbol.in.this.test.%1").arg(++run);
  EXPECT_TRUE(symbolIcon(name, QFont::Normal).isNull());
  EXPECT_TRUE(symbolPixmap(name, 14, Qt::white, QFont::Normal).isNull());
  EXPECT_TRUE(symbolPixmap(QString(), 14, Qt::white, QFont::Normal).isNull());
  ASSERT_EQ(unknown.reports().size(), 1);
  EXPECT_TRUE(unknown.reports().front().contains(name));
}

TEST(SymbolTable, ADrawingIsRenderedOncePerNameSizeAndTint) {
  const QString name = QStringLiteral("waveform");
  const QColor red(200, 40, 30);
  const QPixmap first = symbolPixmap(name, 20, red, QFont::Normal);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(symbolPixmap(name, 20, red, QFont::Normal).cacheKey(), first.cacheKey());
  const std::unique_ptr<QLabel> mark(symbolMark(name, 20, red, QFont::Normal));
  EXPECT_EQ(mark->pixmap().cacheKey(), first.cacheKey());

  // Any other name, size, colour or opacity is a drawing of its own, in its own ink.
  struct Case {
    const char* name;
    int size;
    QColor tint;
  };
  const Case others[] = {
      {"xmark", 20, red},
      {"waveform", 28, red},
      {"waveform", 20, QColor(30, 40, 200)},
      {"waveform", 20, QColor(200, 40, 30, 100)},
  };
  for (const Case& other : others) {
    SCOPED_TRACE(other.tint.name(QColor::HexArgb).toStdString() + " " + other.name);
    const QPixmap pixmap =
        symbolPixmap(QString::fromLatin1(other.name), other.size, other.tint, QFont::Normal);
    EXPECT_NE(pixmap.cacheKey(), first.cacheKey());
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(other.size, other.size));
    QColor opaque = other.tint;
    opaque.setAlpha(255);
    EXPECT_TRUE(inkOf(pixmap, opaque).onlyTint);
    const QImage image = pixmap.toImage();
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
    EXPECT_LE(strongest, other.tint.alpha() + 1);
  }
}

}  // namespace
}  // namespace ondara::app
