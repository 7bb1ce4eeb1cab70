/*
 * Checks localizedString's lookup and its filling of placeholders; the placeholder cases pass a
 * format as an unknown key, so they depend on no stored text.
 */
#include "app/ui_kit/localization.hpp"

#include <gtest/gtest.h>

namespace ondara::app {
namespace {

TEST(Localization, KnownKeyGivesItsTextAndUnknownKeyShowsItself) {
  EXPECT_EQ(localizedString(QStringLiteral("app.name")), QStringLiteral("Ondara"));
  EXPECT_EQ(localizedString(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
}

TEST(Localization, PlaceholdersTakeArgumentsInOrderOrByPosition) {
  // An unknown key is its own format.
  EXPECT_EQ(localizedString(QStringLiteral("%@ on %d, 100%%"), {"a", "7"}),
            QStringLiteral("a on 7, 100%"));
  // Positions count from one: %2$@ takes "y".
  EXPECT_EQ(localizedString(QStringLiteral("%2$@ before %1$@"), {"x", "y"}),
            QStringLiteral("y before x"));
}

}  // namespace
}  // namespace ondara::app
