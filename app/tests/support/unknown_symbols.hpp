#pragma once
// Every application test fails when the interface draws a symbol name the symbol table does not
// know (the warning of the logging category "ondara.symbols"). A test that draws one on purpose
// holds an ExpectedUnknownSymbols meanwhile and reads what was reported.

#include <QStringList>

namespace ondara::app::test {

// Installs the check as the Qt message handler (the test main does this once).
void installUnknownSymbolCheck();

class ExpectedUnknownSymbols {
 public:
  ExpectedUnknownSymbols();
  ~ExpectedUnknownSymbols();
  ExpectedUnknownSymbols(const ExpectedUnknownSymbols&) = delete;
  ExpectedUnknownSymbols& operator=(const ExpectedUnknownSymbols&) = delete;

  // The reports received while this guard was held.
  const QStringList& reports() const { return reports_; }

 private:
  QStringList reports_;
};

}  // namespace ondara::app::test
