// The interface font's type sizes, its faces per interface language (a Latin face, the CJK face
// of the language, colour emoji), and the language code where a flag cannot draw.
#include "app/ui_kit/ui_fonts.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <memory>

#include "app/speech_inspector/language_controls.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/voice_common/voice_language.hpp"
#include "core/settings/settings.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// A design size is that many logical pixels, not points (at 96 dpi a point is 1.33 pixels):
// fractional sizes go to the nearest pixel, halves up, and every size draws at least 1 pixel.
TEST(UiFonts, KitTextsDrawAtTheirDesignSizeInLogicalPixels) {
  const struct {
    double design;
    int pixels;
  } cases[] = {{8, 8}, {10.5, 11}, {11.5, 12}, {12.4, 12}, {13, 13}, {24, 24}, {0.3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.design);
    const std::unique_ptr<QLabel> label(
        kitTextLabel(QStringLiteral("Speech"), c.design, QFont::DemiBold, Qt::white, nullptr));
    EXPECT_EQ(label->font().pixelSize(), c.pixels);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), c.pixels);
    EXPECT_EQ(designSize(label->font()), c.pixels);
  }
}

// Text that no screen gives a size is body text at the design's body size, in the faces of the
// interface language.
TEST(UiFonts, TheApplicationFontIsBodyTextSize) {
  EXPECT_EQ(QApplication::font().pixelSize(), kBodyTextSize);
  const QLabel label(QStringLiteral("Speech"));
  EXPECT_EQ(QFontInfo(label.font()).pixelSize(), 13);
  const AppLanguage language = currentAppLanguage();
  EXPECT_EQ(label.font().families(),
            uiFontFamilies(chooseUiFontFaces(language, QFontDatabase::families()), language));
}

const QStringList kInstalled = {"DejaVu Sans",      "Noto Sans Arabic", "Noto Sans",
                                "Roboto Condensed", "Roboto",           "Noto Sans CJK HK",
                                "Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans CJK SC",
                                "Noto Sans CJK TC", "Noto Sans Mono",   "Noto Color Emoji"};

// Latin-script languages draw Latin first, CJK languages their own CJK forms first; the
// families are real installed names, and a script or width face ("Noto Sans Arabic", "Roboto
// Condensed") never stands in for the Latin one.
TEST(UiFonts, EachInterfaceLanguageHasItsFamiliesInItsOrder) {
  const struct {
    const char* code;
    QStringList installed;
    QStringList families;
  } cases[] = {
      {"en", kInstalled, {"Roboto", "Noto Sans CJK SC", "Noto Color Emoji"}},
      {"de", kInstalled, {"Roboto", "Noto Sans CJK SC", "Noto Color Emoji"}},
      {"ru", kInstalled, {"Roboto", "Noto Sans CJK SC", "Noto Color Emoji"}},
      {"ja", kInstalled, {"Noto Sans CJK JP", "Roboto", "Noto Color Emoji"}},
      {"zh-Hant", kInstalled, {"Noto Sans CJK TC", "Roboto", "Noto Color Emoji"}},
      {"ko", kInstalled, {"Noto Sans CJK KR", "Roboto", "Noto Color Emoji"}},
      {"zh-Hans", kInstalled, {"Noto Sans CJK SC", "Roboto", "Noto Color Emoji"}},
      // Without the language's own CJK face any other CJK face serves; without Roboto another
      // Latin face; a foundry Qt adds to a name is left off.
      {"ja",
       {"DejaVu Sans", "WenQuanYi Zen Hei", "Twemoji Mozilla"},
       {"WenQuanYi Zen Hei", "DejaVu Sans", "Twemoji Mozilla"}},
      {"en",
       {"Roboto Condensed", "Noto Sans", "Noto Sans CJK TC"},
       {"Noto Sans", "Noto Sans CJK TC"}},
      {"en", {"DejaVu Sans [Foundry]", "Noto Sans CJK KR"}, {"DejaVu Sans", "Noto Sans CJK KR"}},
      {"en", {"Noto Sans Arabic", "Roboto Condensed", "Noto Serif"}, {}},
  };
  for (const auto& c : cases) {
    const AppLanguage language = appLanguageForPreferredLanguage(QString::fromLatin1(c.code));
    ASSERT_EQ(languageCode(language), QString::fromLatin1(c.code));
    EXPECT_EQ(uiFontFamilies(chooseUiFontFaces(language, c.installed), language), c.families)
        << c.code << " among " << c.installed.join(", ").toStdString();
  }
}

using test::StoredLanguage;

// The families that draw the characters of `text` in `font`, in text order, each run of one
// family once; spaces left out.
QStringList drawingFamilies(const QString& text, const QFont& font = QApplication::font()) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList families;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i).isSpace() || text.at(i).isLowSurrogate()) continue;
    for (const QGlyphRun& run : layout.glyphRuns(i, 1)) {
      const QString family = run.rawFont().familyName();
      if (families.isEmpty() || families.last() != family) families << family;
    }
  }
  return families;
}

// With the packages of the dependency list, the stored interface language picks the drawn
// faces as it changes: Latin text, its quotation marks too, in the Latin face; CJK text in the
// language's own face.
TEST(UiFonts, TheInterfaceLanguagePicksTheFacesThatDraw) {
  const struct {
    AppLanguage language;
    const char* sample;
    const char* face;
  } cases[] = {
      {AppLanguage::english, "Generate \u201C%@\u201D", "Roboto"},
      {AppLanguage::english, "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", "Roboto"},
      {AppLanguage::german, "\u201EGenerieren\u201C Gr\u00F6\u00DFe", "Roboto"},
      {AppLanguage::russian, "\u041D\u0430\u0441\u0442\u0440\u043E\u0439\u043A\u0438", "Roboto"},
      {AppLanguage::japanese, "\u8A2D\u5B9A \u97F3\u58F0", "Noto Sans CJK JP"},
      {AppLanguage::traditionalChinese, "\u8A2D\u5B9A \u8A9E\u97F3", "Noto Sans CJK TC"},
      {AppLanguage::korean, "\uC124\uC815 \uC74C\uC131", "Noto Sans CJK KR"},
      {AppLanguage::simplifiedChinese, "\u8BBE\u7F6E \u8BED\u97F3", "Noto Sans CJK SC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rawValue(c.language).toStdString());
    const StoredLanguage stored(c.language);
    ASSERT_EQ(currentAppLanguage(), c.language);
    const QFont font = QApplication::font();
    EXPECT_EQ(font.families().value(0), QLatin1String(c.face));
    EXPECT_EQ(QFontInfo(font).family(), QLatin1String(c.face));
    const QString sample = QString::fromUtf8(c.sample);
    EXPECT_EQ(drawingFamilies(sample), QStringList{QLatin1String(c.face)}) << sample.toStdString();
    // A label made now draws in the same faces.
    const QLabel label(sample);
    EXPECT_EQ(QFontInfo(label.font()).family(), QLatin1String(c.face));
  }
  // In English a Latin word and a Chinese one each draw in their own face.
  EXPECT_EQ(drawingFamilies(QStringLiteral("Speech \u8BED\u97F3")),
            (QStringList{"Roboto", "Noto Sans CJK SC"}));
}

// Text set in the generic fixed-pitch family draws in a fixed-pitch face, not in a CJK face
// that a substitution put first.
TEST(UiFonts, MonospaceTextKeepsAFixedPitchFace) {
  QFont mono = QApplication::font();
  mono.setFamily(QStringLiteral("monospace"));
  const QFontInfo info(mono);
  EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
  EXPECT_FALSE(info.family().contains(QLatin1String("CJK"))) << info.family().toStdString();
  const QFontMetricsF metrics(mono);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
            metrics.horizontalAdvance(QStringLiteral("MMMM")));
}

// The bitmap of `text` drawn in `font`.
QImage drawnIn(const QString& text, const QFont& font) {
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

// A character whose regional forms differ ("骨") draws in Japanese, Traditional and Simplified
// shapes, one per interface language.
TEST(UiFonts, CjkTextTakesTheShapesOfTheInterfaceLanguage) {
  QList<QImage> shapes;
  for (AppLanguage language :
       {AppLanguage::japanese, AppLanguage::traditionalChinese, AppLanguage::simplifiedChinese}) {
    const StoredLanguage stored(language);
    QFont font = QApplication::font();
    font.setPixelSize(40);
    shapes.push_back(drawnIn(QStringLiteral("\u9AA8"), font));
  }
  EXPECT_NE(shapes[0], shapes[1]);
  EXPECT_NE(shapes[0], shapes[2]);
  EXPECT_NE(shapes[1], shapes[2]);
}

QImage drawn(const QString& text) {
  QImage image(64, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setFont(QApplication::font());
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

bool hasColour(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
        return true;
    }
  }
  return false;
}

// The fonts of the dependency list: Chinese characters draw as glyphs (two different ones look
// different, where missing glyphs would be the same box) and flags draw in colour.
TEST(UiFonts, ChineseTextAndFlagsDrawWithTheInstalledFonts) {
  ASSERT_TRUE(flagEmojiDrawable());
  EXPECT_NE(drawn(QStringLiteral("中文")), drawn(QStringLiteral("语音")));
  const QImage flag = drawn(voiceLanguageFlag(QStringLiteral("English")));
  EXPECT_TRUE(hasColour(flag));
  EXPECT_NE(flag, drawn(voiceLanguageFlag(QStringLiteral("Chinese"))));
}

// The characters of `text` the application font's fallback chain leaves to the missing-glyph
// box: no font in the chain has them.
QString charactersWithoutGlyph(const QString& text) {
  QTextLayout layout(text, QApplication::font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QString missing;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const quint32 glyph : run.glyphIndexes()) {
      if (glyph == 0) missing += QStringLiteral("(box in %1)").arg(run.rawFont().familyName());
    }
  }
  for (const char32_t scalar : text.toUcs4()) {
    if (QChar::isSpace(scalar)) continue;
    bool drawn = false;
    for (const QGlyphRun& run : layout.glyphRuns())
      drawn = drawn || run.rawFont().supportsCharacter(scalar);
    if (!drawn) missing += QString::fromUcs4(&scalar, 1);
  }
  return missing;
}

// Every language of the language picker draws its interface texts with real glyphs: the CJK
// face covers Hangul and the traditional forms as well as Simplified Chinese and Japanese.
TEST(UiFonts, EveryInterfaceLanguageDrawsWithRealGlyphs) {
  const std::pair<const char*, const char*> samples[] = {
      {"ko", "설정 음성 모델 라이브러리 한국어"},
      {"zh-Hant", "設定 語音模型庫 轉錄 繁體中文"},
      {"zh-Hans", "设置 语音模型库 转录 简体中文"},
      {"ja", "設定 音声モデル ライブラリ 日本語"},
      {"ru", "Настройки Русский"},
      {"de", "Größe Übersicht Deutsch"},
      {"fr", "Paramètres Français"},
      {"pt", "Configurações Português"},
  };
  for (const auto& [code, sample] : samples) {
    EXPECT_EQ(charactersWithoutGlyph(QString::fromUtf8(sample)), QString()) << code;
  }
  // An unassigned code point has no glyph anywhere.
  EXPECT_FALSE(charactersWithoutGlyph(QStringLiteral("a\u0378")).isEmpty());
}

bool holdsRegionalIndicator(const QString& text) {
  for (const char32_t scalar : text.toUcs4()) {
    if (scalar >= 0x1F1E6 && scalar <= 0x1F1FF) return true;
  }
  return false;
}

// Fonts without an emoji font, for one test.
class WithoutEmojiFont : public ::testing::Test {
 protected:
  void SetUp() override {
    const AppLanguage language = currentAppLanguage();
    UiFontFaces faces = chooseUiFontFaces(language, QFontDatabase::families());
    faces.emojiFamily.clear();
    installUiFontFaces(faces, language);
  }
  void TearDown() override { installUiFontFaces(); }
};

TEST_F(WithoutEmojiFont, LanguagesShowTheirCodeInsteadOfAFlag) {
  EXPECT_FALSE(flagEmojiDrawable());
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("English")), "EN");
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("zh-cn")), "ZH");
  EXPECT_EQ(omniVoiceLanguageFlag(QStringLiteral("Japanese")), "JA");
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("auto")), "");

  const QList<OmniVoiceLanguageOption> catalog = OmniVoiceLanguages::shared().catalog();
  ASSERT_GT(catalog.size(), 3);
  LanguagePickerOverlayInputs inputs;
  inputs.title = QStringLiteral("Language");
  inputs.selectedLanguage = QStringLiteral("English");
  inputs.onSelect = [](const QString&) {};
  inputs.close = [] {};
  inputs.options = catalog.mid(0, 12);
  LanguagePickerOverlay picker(std::move(inputs));
  const QList<QAbstractButton*> cells = picker.cells();
  ASSERT_FALSE(cells.isEmpty());
  for (QAbstractButton* cell : cells) {
    EXPECT_FALSE(holdsRegionalIndicator(cell->text())) << cell->text().toStdString();
    const QString language = cell->property("language").toString();
    if (language == QLatin1String("English")) {
      EXPECT_TRUE(cell->text().contains("EN"));
    }
  }
}

}  // namespace
}  // namespace ondara::app
