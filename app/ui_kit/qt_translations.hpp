#pragma once
// Qt's own texts (standard dialog buttons, the file dialogs, the text fields' context menus, key
// names) in the interface language: Qt's base catalogue of the effective language, kept current
// while "settings.appLanguage" changes.

#include <QMetaObject>
#include <QString>
#include <memory>

class QTranslator;

namespace ondara::app {

// Installs the catalogue while it lives; main thread only, once the application object exists.
// English, and a language whose catalogue the folder lacks, install none: Qt's texts stay English.
class QtTranslations {
 public:
  // From the translations folder of the Qt the application runs on.
  QtTranslations();
  // From `folder` ("qtbase_de.qm", "qtbase_zh_CN.qm"…).
  explicit QtTranslations(QString folder);
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

 private:
  void apply();

  QString folder_;
  QString installedFile_;
  std::unique_ptr<QTranslator> translator_;
  QMetaObject::Connection languageChanges_;
};

}  // namespace ondara::app
