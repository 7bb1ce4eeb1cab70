// The main of every application test: GoogleTest inside a QApplication (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/settings/settings.hpp"
#include "support/core_home.hpp"
#include "support/picture_switch.hpp"
#include "support/unknown_symbols.hpp"

namespace {

// Under a picture switch every test starts in the other look or in English.
class PictureSwitchListener final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { ondara::app::test::beginSwitchedTest(); }
  void OnTestEnd(const testing::TestInfo&) override { ondara::app::test::endSwitchedTest(); }
};

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the binary too, without the tests' environment: no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A cache folder of this process's own: tests run side by side, and a view model's start-up
  // clean-up of the temporary audio folder must not remove another test's files.
  const QTemporaryDir caches;
  if (caches.isValid()) qputenv("XDG_CACHE_HOME", caches.path().toLocal8Bit());
  // Engines the tests start never reach the real model hub: its address is a closed port.
  if (qEnvironmentVariableIsEmpty("ONDARA_HF_OFFICIAL_ENDPOINT")) {
    qputenv("ONDARA_HF_OFFICIAL_ENDPOINT", "http://127.0.0.1:9");
  }
  // The engine's pid file in a folder of this process's own, never the user's or another test's.
  const QTemporaryDir data;
  if (data.isValid()) ondara::core::test::pinPIDFile(data.path());
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // The standard defaults in a file of this process's own; the application follows the look
  // they name, as the real application does.
  const QTemporaryDir settings;
  if (settings.isValid()) {
    ondara::core::UserDefaults::useStandardFile(settings.filePath(QStringLiteral("settings.json")));
  }
  // ONDARA_TEST_APP_LANGUAGE="de" starts the tests with that interface language stored; without
  // it they run in English whatever the machine's own language is.
  QString languageCode = qEnvironmentVariable("ONDARA_TEST_APP_LANGUAGE");
  if (languageCode.isEmpty()) languageCode = QStringLiteral("en");
  ondara::core::UserDefaults::standard().setValue(
      ondara::core::OndaraSettingKeys::appLanguage,
      ondara::app::rawValue(ondara::app::appLanguageForPreferredLanguage(languageCode)));
  ondara::app::installUiFont();
  ondara::app::installApplicationLook();
  // Fades and moves end at once, so checks and pictures see the end state; the animation
  // tests turn them on where they follow one.
  ondara::app::setAnimationsEnabled(false);
  ondara::app::test::installUnknownSymbolCheck();
  if (ondara::app::test::pictureSwitch() != ondara::app::test::PictureSwitch::none) {
    testing::UnitTest::GetInstance()->listeners().Append(new PictureSwitchListener);
  }
  const int result = RUN_ALL_TESTS();
  // Written now, while the folder is there: a write left to the end of the process would make
  // the folder again after it has been removed.
  ondara::core::UserDefaults::standard().sync();
  return result;
}
