/*
 * Lets a web address reach the system only through a rule: the free function calls the shell's
 * method, which asks isOpenableExternalURL before the virtual openURL.
 */
#include <QtGlobal>

#include "core/engine_client/local_key.hpp"
#include "core/export/save_panel_presenter.hpp"

namespace ondara::core {

bool isOpenableExternalURL(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  return OndaraLoopbackRedirectGuard::isLoopback(url);
}

bool DesktopShell::openExternalURL(const QUrl& url) {
  return isOpenableExternalURL(url) && openURL(url);
}

// A shell without its own openURL thus reports each address as not opened.
bool DesktopShell::openURL(const QUrl&) { return false; }

void openExternalURL(DesktopShell* shell, const std::optional<QUrl>& url) {
  if (!url) return;
  if (!shell || !shell->openExternalURL(*url)) {
    qWarning("The address was not opened: %s", qPrintable(url->toString()));
  }
}

}  // namespace ondara::core
