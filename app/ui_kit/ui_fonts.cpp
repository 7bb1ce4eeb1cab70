#include "app/ui_kit/ui_fonts.hpp"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>
#include <cmath>

#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

bool emojiDrawable = true;

// An installed family's name without the foundry Qt adds where two foundries share it.
QString bareFamily(const QString& family) {
  const qsizetype bracket = family.indexOf(QLatin1String(" ["));
  return bracket > 0 ? family.left(bracket) : family;
}

// The first installed family, in the order of the preferences, named exactly as a preference.
QString firstExactFamily(const QStringList& families, const QStringList& preferences) {
  for (const QString& preference : preferences) {
    for (const QString& family : families) {
      if (bareFamily(family).compare(preference, Qt::CaseInsensitive) == 0)
        return bareFamily(family);
    }
  }
  return {};
}

// The first installed family, in the order of the preferences, whose name holds a preference.
QString firstFamily(const QStringList& families, const QStringList& preferences) {
  for (const QString& preference : preferences) {
    for (const QString& family : families) {
      if (family.contains(preference, Qt::CaseInsensitive)) return bareFamily(family);
    }
  }
  return {};
}

bool isCjkLanguage(AppLanguage language) {
  return language == AppLanguage::japanese || language == AppLanguage::traditionalChinese ||
         language == AppLanguage::korean || language == AppLanguage::simplifiedChinese;
}

// The CJK faces in the forms of `language`, best first; Simplified Chinese for every other.
QStringList cjkPreferences(AppLanguage language) {
  switch (language) {
    case AppLanguage::japanese:
      return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
              QStringLiteral("Source Han Sans JP"), QStringLiteral("Source Han Sans")};
    case AppLanguage::traditionalChinese:
      return {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC"),
              QStringLiteral("Source Han Sans TC"), QStringLiteral("Noto Sans CJK HK"),
              QStringLiteral("Source Han Sans HK")};
    case AppLanguage::korean:
      return {QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR"),
              QStringLiteral("Source Han Sans KR"), QStringLiteral("Source Han Sans K")};
    default:
      return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
              QStringLiteral("Source Han Sans SC"), QStringLiteral("Source Han Sans CN")};
  }
}

// The generic names a widget may ask for by name; they stand for the interface font.
// "monospace" is not among them: fontconfig resolves it to a fixed-pitch face.
const QStringList& genericSansFamilies() {
  static const QStringList names = {QStringLiteral("Sans Serif"), QStringLiteral("sans-serif"),
                                    QStringLiteral("sans")};
  return names;
}

}  // namespace

int designPixelSize(double size) { return std::max(1, static_cast<int>(std::floor(size + 0.5))); }

void setDesignSize(QFont& font, double size) { font.setPixelSize(designPixelSize(size)); }

void setExactDesignSize(QFont& font, double size, const QPaintDevice& device) {
  const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 96;
  font.setPointSizeF(std::max(0.01, size) * 72.0 / dpi);
}

double designSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

void installUiFont() {
  QFont font = QApplication::font();
  setDesignSize(font, kBodyTextSize);
  QApplication::setFont(font);
  installUiFontFaces();
  static QMetaObject::Connection following;
  QObject::disconnect(following);
  following = QObject::connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, qApp,
                               [](const QString& key) {
                                 if (key == QLatin1String(core::OndaraSettingKeys::appLanguage))
                                   installUiFontFaces();
                               });
}

UiFontFaces chooseUiFontFaces(AppLanguage language, const QStringList& installedFamilies) {
  QString cjk = firstExactFamily(installedFamilies, cjkPreferences(language));
  if (cjk.isEmpty()) {
    cjk = firstFamily(
        installedFamilies,
        cjkPreferences(AppLanguage::simplifiedChinese) +
            QStringList{QStringLiteral("Noto Sans CJK"), QStringLiteral("WenQuanYi"),
                        QStringLiteral("Sans CJK"), QStringLiteral("Droid Sans Fallback")});
  }
  return {firstExactFamily(
              installedFamilies,
              {QStringLiteral("Roboto"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
               QStringLiteral("Liberation Sans"), QStringLiteral("Cantarell")}),
          cjk,
          firstFamily(installedFamilies,
                      {QStringLiteral("Noto Color Emoji"), QStringLiteral("Color Emoji"),
                       QStringLiteral("Twemoji"), QStringLiteral("Emoji")})};
}

QStringList uiFontFamilies(const UiFontFaces& faces, AppLanguage language) {
  QStringList families;
  const auto add = [&families](const QString& family) {
    if (!family.isEmpty() && !families.contains(family)) families.push_back(family);
  };
  if (isCjkLanguage(language)) add(faces.cjkFamily);
  add(faces.latinFamily);
  add(faces.cjkFamily);
  add(faces.emojiFamily);
  return families;
}

void installUiFontFaces(const UiFontFaces& faces, AppLanguage language) {
  emojiDrawable = !faces.emojiFamily.isEmpty();
  const QStringList families = uiFontFamilies(faces, language);
  // A generic name would not resolve inside a family list, so the list holds real families
  // only; a font a widget names generically takes the same list as substitutes.
  for (const QString& generic : genericSansFamilies()) {
    QFont::removeSubstitutions(generic);
    if (!families.isEmpty()) QFont::insertSubstitutions(generic, families);
  }
  if (families.isEmpty()) return;
  QFont font = QApplication::font();
  font.setFamilies(families);
  QApplication::setFont(font);
}

void installUiFontFaces() {
  const AppLanguage language = currentAppLanguage();
  installUiFontFaces(chooseUiFontFaces(language, QFontDatabase::families()), language);
}

bool flagEmojiDrawable() { return emojiDrawable; }

}  // namespace ondara::app
