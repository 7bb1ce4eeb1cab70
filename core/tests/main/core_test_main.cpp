// The main of every core test: GoogleTest inside a QCoreApplication, so tasks can run the event
// loop (QCoro::waitFor).
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
