/*
 * Keeps one translator for Qt's own texts and reloads it when the language setting changes. The
 * language code is mapped to a file name, and an empty name leaves Qt's built-in English in place.
 */
#include "app/ui_kit/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

void installFor(QTranslator& translator, const QString& code) {
  // Taken out first, so that English or a failed load does not leave the previous language
  // installed.
  QCoreApplication::removeTranslator(&translator);
  const QString name = qtTranslationName(code);
  if (name.isEmpty()) return;
  if (translator.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&translator);
}

}  // namespace

QString qtTranslationName(const QString& code) {
  if (code.isEmpty() || code == QLatin1String("en")) return {};
  // Qt names its Chinese files by region, not by script.
  if (code == QLatin1String("zh-Hans")) return QStringLiteral("qtbase_zh_CN");
  if (code == QLatin1String("zh-Hant")) return QStringLiteral("qtbase_zh_TW");
  if (code == QLatin1String("pt")) return QStringLiteral("qtbase_pt_BR");
  return QStringLiteral("qtbase_") + code;
}

void followInterfaceLanguageInQt() {
  // Owned by the application object and also the context of the connection below, which therefore
  // ends with it.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // The first look-up connects the language's own follower first: it has forgotten the old
  // language when this one asks.
  installFor(*translator, languageCode(currentAppLanguage()));
  QObject::connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, translator,
                   [translator](const QString& key) {
                     // The signal reports other settings too; only the language key causes a
                     // reload.
                     if (key == QLatin1String(core::OndaraSettingKeys::appLanguage))
                       installFor(*translator, languageCode(currentAppLanguage()));
                   });
}

}  // namespace ondara::app
