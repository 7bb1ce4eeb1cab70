#include "app/ui_kit/qt_translations.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

// Qt's names for the catalogues of an interface language, best first; none for English.
QStringList catalogueLocales(AppLanguage language) {
  const QString& code = languageCode(language);
  if (code.isEmpty() || code == QLatin1String("en")) return {};
  if (code == QLatin1String("zh-Hans")) return {QStringLiteral("zh_CN")};
  if (code == QLatin1String("zh-Hant")) return {QStringLiteral("zh_TW")};
  if (code == QLatin1String("pt")) return {code, QStringLiteral("pt_BR")};
  return {code};
}

// The path of the first base catalogue of `language` that `folder` holds; empty when none.
QString catalogueFile(const QString& folder, AppLanguage language) {
  for (const QString& locale : catalogueLocales(language)) {
    const QString file = QDir(folder).filePath(QStringLiteral("qtbase_%1.qm").arg(locale));
    if (QFileInfo::exists(file)) return file;
  }
  return {};
}

}  // namespace

QtTranslations::QtTranslations()
    : QtTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) {}

QtTranslations::QtTranslations(QString folder) : folder_(std::move(folder)) {
  // The language is read before connecting: the lookup's cache, cleared on the same signal,
  // is then cleared before apply() reads it again.
  apply();
  auto& defaults = core::UserDefaults::standard();
  languageChanges_ =
      QObject::connect(&defaults, &core::UserDefaults::changed, QCoreApplication::instance(),
                       [this](const QString& key) {
                         if (key == QLatin1String(core::OndaraSettingKeys::appLanguage)) apply();
                       });
}

QtTranslations::~QtTranslations() { QObject::disconnect(languageChanges_); }

void QtTranslations::apply() {
  const QString file = catalogueFile(folder_, currentAppLanguage());
  if (file == installedFile_) return;
  auto next = std::make_unique<QTranslator>();
  // An unreadable catalogue counts as none.
  if (file.isEmpty() || !next->load(file) || !QCoreApplication::installTranslator(next.get()))
    next.reset();
  // The replaced translator leaves the application as it is destroyed.
  translator_ = std::move(next);
  installedFile_ = translator_ ? file : QString();
}

}  // namespace ondara::app
