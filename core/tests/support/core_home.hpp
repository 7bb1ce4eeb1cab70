#pragma once
// A temporary home for one test: HOME and the XDG folders point into a fresh folder that is
// removed afterwards; the previous values come back. The program's pid file is removed as the
// home comes and goes.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <string>

namespace ondara::core::test {

class CoreHome {
 public:
  CoreHome();
  ~CoreHome();
  CoreHome(const CoreHome&) = delete;
  CoreHome& operator=(const CoreHome&) = delete;

  QString path() const { return dir_.path(); }
  QString file(const QString& relative) const { return dir_.filePath(relative); }
  // Sets a variable for the test's duration.
  void setEnv(const char* name, const QString& value);
  // Writes `bytes` to `relative`, creating its folders.
  void write(const QString& relative, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Fixes this test program's pid file inside `folder`: its place is computed once per program,
// so every test shares it (CoreHome removes it before and after each test).
void pinPIDFile(const QString& folder);

}  // namespace ondara::core::test
