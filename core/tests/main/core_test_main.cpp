// The main of every core test: GoogleTest inside a QCoreApplication, so tasks can run the event
// loop (QCoro::waitFor).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/core_home.hpp"

int main(int argc, char** argv) {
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
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
