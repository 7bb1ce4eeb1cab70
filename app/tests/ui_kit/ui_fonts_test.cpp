// The interface font's type sizes, its CJK and emoji fallbacks, and the language code where a
// flag cannot draw.
#include "app/ui_kit/ui_fonts.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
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

// Text that no screen gives a size is body text at the design's body size, the fallbacks
// behind it.
TEST(UiFonts, TheApplicationFontIsBodyTextSize) {
  EXPECT_EQ(QApplication::font().pixelSize(), kBodyTextSize);
  const QLabel label(QStringLiteral("Speech"));
  EXPECT_EQ(QFontInfo(label.font()).pixelSize(), 13);
  const UiFontFallbacks fallbacks = chooseUiFontFallbacks(QFontDatabase::families());
  EXPECT_TRUE(label.font().families().contains(fallbacks.cjkFamily));
  EXPECT_TRUE(label.font().families().contains(fallbacks.emojiFamily));
}

struct ChoiceCase {
  QStringList installed;
  QString cjk;
  QString emoji;
};

TEST(UiFonts, FallbacksPreferSimplifiedChineseAndAColourEmojiFont) {
  const ChoiceCase cases[] = {
      {{"DejaVu Sans", "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Color Emoji"},
       "Noto Sans CJK SC",
       "Noto Color Emoji"},
      {{"DejaVu Sans", "WenQuanYi Zen Hei", "Twemoji Mozilla"},
       "WenQuanYi Zen Hei",
       "Twemoji Mozilla"},
      {{"DejaVu Sans", "Noto Sans CJK KR"}, "Noto Sans CJK KR", ""},
      {{"DejaVu Sans", "DejaVu Serif"}, "", ""},
  };
  for (const ChoiceCase& example : cases) {
    const UiFontFallbacks chosen = chooseUiFontFallbacks(example.installed);
    EXPECT_EQ(chosen.cjkFamily, example.cjk) << example.installed.join(", ").toStdString();
    EXPECT_EQ(chosen.emojiFamily, example.emoji) << example.installed.join(", ").toStdString();
  }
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
    for (const QGlyphRun& run : layout.glyphRuns()) drawn = drawn || run.rawFont().supportsCharacter(scalar);
    if (!drawn) missing += QString::fromUcs4(&scalar, 1);
  }
  return missing;
}

// Every language of the language picker draws its interface texts with real glyphs: the CJK
// fallback covers Hangul and the traditional forms as well as Simplified Chinese and Japanese.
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
    UiFontFallbacks fallbacks = chooseUiFontFallbacks(QFontDatabase::families());
    fallbacks.emojiFamily.clear();
    installUiFontFallbacks(fallbacks);
  }
  void TearDown() override { installUiFontFallbacks(); }
};

TEST_F(WithoutEmojiFont, LanguagesShowTheirCodeInsteadOfAFlag) {
  EXPECT_FALSE(flagEmojiDrawable());
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("English")), "EN");
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("zh-cn")), "ZH");
  EXPECT_EQ(omniVoiceLanguageFlag(QStringLiteral("Japanese")), "JA");
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("auto")), "");

  const QList<OmniVoiceLanguageOption> catalog = OmniVoiceLanguages::shared().catalog();
  ASSERT_GT(catalog.size(), 3);
  LanguagePickerOverlay picker({.title = QStringLiteral("Language"),
                                .selectedLanguage = QStringLiteral("English"),
                                .onSelect = [](const QString&) {},
                                .close = [] {},
                                .options = catalog.mid(0, 12)});
  const QList<QAbstractButton*> cells = picker.cells();
  ASSERT_FALSE(cells.isEmpty());
  for (QAbstractButton* cell : cells) {
    EXPECT_FALSE(holdsRegionalIndicator(cell->text())) << cell->text().toStdString();
    const QString language = cell->property("language").toString();
    if (language == QLatin1String("English")) EXPECT_TRUE(cell->text().contains("EN"));
  }
}

}  // namespace
}  // namespace ondara::app
