#include "core/text/locale_search.hpp"

#include <gtest/gtest.h>

namespace ondara::core::text {
namespace {

TEST(LocaleTextSearch, MatchesWholeCharactersWithCaseIgnoredAndAccentsKept) {
  struct Case {
    const char* locale;
    QString pattern;
    QString text;
    bool found;
  };
  const std::vector<Case> cases = {
      {"en_US", "", "Ava", true},
      {"en_US", "BRU", "bruno", true},
      {"en_US", QStringLiteral("dó"), QStringLiteral("Dóra"), true},
      {"en_US", QStringLiteral("DÓR"), QStringLiteral("Dóra"), true},
      // A decomposed accent is the same character as the precomposed one.
      {"en_US", QStringLiteral("do\u0301"), QStringLiteral("Dóra"), true},
      // A base letter does not match that letter with a mark, at the end of the pattern either.
      {"en_US", "Do", QStringLiteral("Dóra"), false},
      {"en_US", "rene", QStringLiteral("René"), false},
      {"en_US", "dor", QStringLiteral("Dóra"), false},
      {"en_US", "ra", QStringLiteral("Dóra"), true},
      {"en_US", "x", "", false},
      // Turkish pairs dotted and dotless i by case; the root rules keep them apart.
      {"tr_TR", "istanbul", QStringLiteral("İstanbul"), true},
      {"tr_TR", "IL", QStringLiteral("ılık"), true},
      {"en_US", "IL", QStringLiteral("ılık"), false},
  };
  for (const Case& c : cases) {
    const LocaleTextSearch search(c.pattern, QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(search.foundIn(c.text), c.found) << c.locale << " " << c.pattern.toStdString()
                                                << " in " << c.text.toStdString();
  }
}

}  // namespace
}  // namespace ondara::core::text
