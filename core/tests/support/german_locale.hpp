#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <clocale>
#include <memory>
#include <string>

namespace ondara::core::test {

// Switches the C library to de_DE.UTF-8 (decimal comma) for the scope, as QCoreApplication's
// setlocale(LC_ALL, "") does in a German session; the machine's locale when it has one, else one
// generated into a temporary folder through LOCPATH. `active()` is false when neither works.
class GermanLocale {
 public:
  GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
      active_ = true;
      return;
    }
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) return;
    QProcess localedef;
    localedef.start("localedef",
                    {"-i", "de_DE", "-f", "UTF-8", folder_->filePath("de_DE.UTF-8")});
    if (!localedef.waitForFinished(60000) || localedef.exitCode() > 1) return;
    previousPath_ = qgetenv("LOCPATH");
    qputenv("LOCPATH", folder_->path().toLocal8Bit());
    setPath_ = true;
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~GermanLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (!setPath_) return;
    if (previousPath_.isNull()) {
      qunsetenv("LOCPATH");
    } else {
      qputenv("LOCPATH", previousPath_);
    }
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::string previous_;
  std::unique_ptr<QTemporaryDir> folder_;
  QByteArray previousPath_;
  bool setPath_ = false;
  bool active_ = false;
};

}  // namespace ondara::core::test
