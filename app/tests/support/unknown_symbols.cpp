/*
 * Turns a warning of the symbol logging category into a test failure, unless a guard is held, in
 * which case the warning goes into the guard's list. The handler is a plain function, so it finds
 * the guard through a file-level pointer that the guard sets and clears.
 */
#include "unknown_symbols.hpp"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstring>

namespace ondara::app::test {
namespace {

QtMessageHandler previousHandler = nullptr;
// The reports of the guard held now, if any.
QStringList* expectedReports = nullptr;

void checkMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && context.category != nullptr &&
      std::strcmp(context.category, "ondara.symbols") == 0) {
    if (expectedReports != nullptr) {
      expectedReports->push_back(message);
    } else {
      ADD_FAILURE() << "a symbol without a drawing: " << message.toStdString();
    }
  }
  // Passed on in both cases, so log output stays as it was before the check.
  if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

// Call this once: a second call would store checkMessage as its own predecessor, and a message
// would then recurse without end.
void installUnknownSymbolCheck() { previousHandler = qInstallMessageHandler(&checkMessage); }

ExpectedUnknownSymbols::ExpectedUnknownSymbols() { expectedReports = &reports_; }

// Clears the pointer instead of restoring an earlier guard, so hold one guard at a time.
ExpectedUnknownSymbols::~ExpectedUnknownSymbols() { expectedReports = nullptr; }

}  // namespace ondara::app::test
