#pragma once
// The factory voice studio over the real engine: developer routes on, the staging folder and
// the built-in voice manifest in the test's home, and the studio's controls found as shown.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include "core/support/clock.hpp"
#include "support/core_home.hpp"
#include "support/process_control_support.hpp"
#include "support/speech_engine_window.hpp"

namespace ondara::app::test {

// Call before the engine starts: it reads these from the application's environment.
inline void enableFactoryStudio(core::test::CoreHome& home) {
  home.setEnv("ONDARA_DEV_TOOLS", QStringLiteral("1"));
  home.setEnv("ONDARA_FACTORY_VOICE_STAGING_DIR", home.file("staging"));
  home.setEnv("ONDARA_FACTORY_VOICE_MANIFEST", home.file("manifest/manifest.json"));
}

// The window over stand-in snapshots of every catalogue model with the studio enabled, its view
// model on real time (job waits compare the engine's times); call before start().
inline ::testing::AssertionResult prepareStudioWindow(SpeechEngineWindow& window) {
  window.addSnapshot(kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
  window.setModelClock(&core::systemClock());
  const QString standIns =
      QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
  if (QProcess::execute(standIns, {}) != 0) {
    return ::testing::AssertionFailure() << "ondara-stand-ins failed";
  }
  enableFactoryStudio(window.runtime().home());
  return ::testing::AssertionSuccess();
}

// The shown button of that name (replaced controls wait hidden for their deletion).
inline QAbstractButton* shownButton(QWidget& root, const QString& name) {
  for (QAbstractButton* button : root.findChildren<QAbstractButton*>(name)) {
    if (button->isVisible()) return button;
  }
  return nullptr;
}

// Presses the shown button of that name once it is there and enabled.
inline ::testing::AssertionResult pressShown(QWidget& root, const QString& name) {
  QAbstractButton* button = nullptr;
  if (!core::test::spinUntil([&] {
        button = shownButton(root, name);
        return button && button->isEnabled();
      })) {
    return ::testing::AssertionFailure() << name.toStdString() << " not pressable";
  }
  button->click();
  return ::testing::AssertionSuccess();
}

}  // namespace ondara::app::test
