// The autostart entry reader: any file content reads without failing, and every argument the
// reader finds, written back as an Exec argument, reads again as itself.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "core/settings/login_items.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::core;
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const DesktopEntrySummary entry = readDesktopEntry(text);
  for (const QString& argument : entry.exec) {
    const LoginItem item(QStringLiteral("fuzz"), QStringLiteral("/tmp"), argument, {});
    const DesktopEntrySummary again = readDesktopEntry(item.entryText());
    ondara::fuzz::check(again.exec.size() == 1 && again.exec.first() == argument,
                        "a written Exec argument reads again as itself");
    ondara::fuzz::check(!again.hidden && !again.autostartDisabled,
                        "a written entry is switched on");
  }
  return 0;
}
