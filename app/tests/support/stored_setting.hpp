#pragma once
// A setting stored for one test, the value stored before it put back however the test ends. While
// pictures are switched, the look and language are stored as the switch builds the screens in.

#include <QString>
#include <QVariant>

#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "support/picture_switch.hpp"

namespace ondara::app::test {

class StoredSetting {
 public:
  StoredSetting(const char* key, const QString& value)
      : key_(QString::fromLatin1(key)),
        before_(core::UserDefaults::standard().value(key_)),
        wantedBefore_(wantedUnderSwitch(key_)) {
    core::UserDefaults::standard().setValue(key_, storedUnderSwitch(key_, value));
  }
  ~StoredSetting() {
    restoreWanted(key_, wantedBefore_);
    if (before_.isValid()) {
      core::UserDefaults::standard().setValue(key_, before_);
    } else {
      core::UserDefaults::standard().remove(key_);
    }
  }
  StoredSetting(const StoredSetting&) = delete;
  StoredSetting& operator=(const StoredSetting&) = delete;

 private:
  QString key_;
  QVariant before_;
  QVariant wantedBefore_;
};

// The stored interface language for one test.
class StoredLanguage : public StoredSetting {
 public:
  explicit StoredLanguage(AppLanguage language)
      : StoredSetting(core::OndaraSettingKeys::appLanguage, rawValue(language)) {}
};

// The stored appearance for one test.
class StoredAppearance : public StoredSetting {
 public:
  explicit StoredAppearance(AppAppearanceMode mode)
      : StoredSetting(core::OndaraSettingKeys::appAppearanceMode, rawValue(mode)) {}
};

}  // namespace ondara::app::test
