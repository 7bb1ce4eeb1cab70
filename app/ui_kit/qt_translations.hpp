#pragma once
// Qt's own texts (the buttons of standard dialogs, the file dialog) in the interface language,
// from the translations installed with Qt.

#include <QString>

namespace ondara::app {

// The name of Qt's translation for a localization code ("zh-Hant" → "qtbase_zh_TW"); "" for
// English, which Qt writes itself.
QString qtTranslationName(const QString& code);

// Installs Qt's translation for the effective interface language now and again whenever the
// language setting changes. Main thread, once, after the application object exists.
void followInterfaceLanguageInQt();

}  // namespace ondara::app
