#pragma once
// The workspace selections the application remembers across launches: one text per key under
// "ondara.selection.", copied between the user defaults and the display state.

#include <QString>
#include <QStringList>
#include <functional>

#include "core/settings/settings.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {

class AppSelectionPreferences {
 public:
  // The user's preferred interface languages as the system reports them, most preferred first.
  using PreferredLanguages = std::function<QStringList()>;

  explicit AppSelectionPreferences(
      UserDefaults& userDefaults = UserDefaults::standard(),
      PreferredLanguages preferredLanguages = systemPreferredLanguages);

  // The shared instance over the standard user defaults.
  static AppSelectionPreferences& standard();
  static QStringList systemPreferredLanguages();

  // Copies every remembered selection into `state`; keys without a value follow the table rule
  // (keep, clear, or the interface-language default).
  void restore(SidecarDisplayState& state) const;
  // Writes every remembered selection of `state` back; empty or absent values remove their key,
  // and the obsolete voice-conversion voice key is removed every time.
  void store(const SidecarDisplayState& state) const;
  // Gives every workspace language without a remembered value the interface-language default.
  void applyLanguageDefaults(SidecarDisplayState& state) const;

  // The interface language code ("en", "zh-Hans", ...) from "settings.appLanguage".
  QString appLanguageCode() const;
  // The English name of the interface language ("Chinese", "Japanese", ..., else "English").
  QString defaultLanguageName() const;

  UserDefaults& userDefaults() const { return *userDefaults_; }

 private:
  UserDefaults* userDefaults_;
  PreferredLanguages preferredLanguages_;
};

// The code for a stored "settings.appLanguage" value; "system" and unknown values take the first
// of `preferredLanguages`.
QString appLanguageCode(const QString& storedLanguage, const QStringList& preferredLanguages);
// The English language name for a language code.
QString languageNameForCode(const QString& code);
// "zh" when the code begins with "zh", else "en".
QString transcriptionLanguageForCode(const QString& code);

}  // namespace ondara::core
