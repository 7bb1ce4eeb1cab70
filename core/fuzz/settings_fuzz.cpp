// The settings file decoder: any file content opens (a file that is no JSON object reads as
// empty), every stored value reads through the typed readers, and the settings write back and
// read again with the same keys.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/settings/settings.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace ondara::core;

QTemporaryDir& folder() {
  static QTemporaryDir instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh name each time: the settings of a path are cached.
  static int run = 0;
  const QString path = folder().filePath(QStringLiteral("settings-%1.json").arg(++run));
  {
    QFile file(path);
    ondara::fuzz::check(file.open(QIODevice::WriteOnly), "the settings file can be written");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  QStringList keys;
  {
    UserDefaults defaults(path);
    const QVariantMap stored = defaults.persistentDomain();
    keys = stored.keys();
    for (const QString& key : keys) {
      static_cast<void>(defaults.value(key));
      static_cast<void>(defaults.boolValue(key));
      static_cast<void>(defaults.integerValue(key));
    }
    static_cast<void>(OndaraSettings::defaultPort(defaults));
    static_cast<void>(OndaraSettings::baseURL(defaults));
    static_cast<void>(OndaraSettings::speechLongTextMaxChunkCharacters(defaults));
    static_cast<void>(OndaraSettings::speechLongTextCrossfadeMilliseconds(defaults));
    static_cast<void>(OndaraSettings::shouldStopSidecarOnQuit(defaults));
    static_cast<void>(OndaraSettings::shouldRunOffline(defaults));
    defaults.setValue(QStringLiteral("fuzz.marker"), true);
    defaults.sync();
  }
  {
    UserDefaults again(path);
    QStringList reread = again.persistentDomain().keys();
    reread.removeOne(QStringLiteral("fuzz.marker"));
    keys.removeOne(QStringLiteral("fuzz.marker"));
    ondara::fuzz::check(reread == keys, "written settings read again with the same keys");
  }
  QFile::remove(path);
  return 0;
}
