#include "app/ui_kit/ui_fonts.hpp"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "core/lang/language_metadata.hpp"

namespace ondara::app {
namespace {

bool emojiDrawable = true;

// The first family, in the order of the preferences, whose name holds a preference.
QString firstFamily(const QStringList& families, const QStringList& preferences) {
  for (const QString& preference : preferences) {
    for (const QString& family : families) {
      if (family.contains(preference, Qt::CaseInsensitive)) return family;
    }
  }
  return {};
}

}  // namespace

int designPixelSize(double size) { return std::max(1, static_cast<int>(std::floor(size + 0.5))); }

void setDesignSize(QFont& font, double size) { font.setPixelSize(designPixelSize(size)); }

double designSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

void installUiFont() {
  QFont font = QApplication::font();
  setDesignSize(font, kBodyTextSize);
  QApplication::setFont(font);
  installUiFontFallbacks();
}

UiFontFallbacks chooseUiFontFallbacks(const QStringList& installedFamilies) {
  return {firstFamily(installedFamilies,
                      {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                       QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi"),
                       QStringLiteral("Sans CJK"), QStringLiteral("Droid Sans Fallback")}),
          firstFamily(installedFamilies,
                      {QStringLiteral("Noto Color Emoji"), QStringLiteral("Color Emoji"),
                       QStringLiteral("Twemoji"), QStringLiteral("Emoji")})};
}

void installUiFontFallbacks(const UiFontFallbacks& fallbacks) {
  QStringList substitutes;
  if (!fallbacks.cjkFamily.isEmpty()) substitutes.push_back(fallbacks.cjkFamily);
  if (!fallbacks.emojiFamily.isEmpty()) substitutes.push_back(fallbacks.emojiFamily);
  emojiDrawable = !fallbacks.emojiFamily.isEmpty();
  if (substitutes.isEmpty()) return;
  // A substitution follows the family whatever size or weight a widget picks; the family list
  // of the application font covers fonts made from it.
  QFont font = QApplication::font();
  const QStringList generic = {font.family(), QStringLiteral("Sans Serif"),
                               QStringLiteral("sans-serif"), QStringLiteral("monospace")};
  for (const QString& family : generic) QFont::insertSubstitutions(family, substitutes);
  font.setFamilies(QStringList{font.family()} + substitutes);
  QApplication::setFont(font);
}

void installUiFontFallbacks() {
  installUiFontFallbacks(chooseUiFontFallbacks(QFontDatabase::families()));
}

bool flagEmojiDrawable() { return emojiDrawable; }

QString shownLanguageFlag(const QString& flag, const QString& language) {
  if (emojiDrawable) return flag;
  QString code = core::LanguageMetadata::code(language);
  if (code.isEmpty() && isOmniVoiceCatalogLanguage(language)) {
    for (const auto& option : OmniVoiceLanguages::shared().catalog()) {
      if (option.displayName.compare(language, Qt::CaseInsensitive) == 0 ||
          option.id.compare(language, Qt::CaseInsensitive) == 0) {
        code = core::LanguageMetadata::code(option.iso6393);
        if (code.isEmpty()) code = option.id;
        break;
      }
    }
  }
  return code.toUpper();
}

}  // namespace ondara::app
