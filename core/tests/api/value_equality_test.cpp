// Value equality of maps: by content, keys and values by canonical equivalence, in any order.
#include "core/api/value_equality.hpp"

#include <gtest/gtest.h>

namespace ondara::core {
namespace {

TEST(MapValueEquality, ComparesByContentWhateverTheKeyOrder) {
  const QString composed = QString::fromUtf8("caf\u00e9");
  const QString decomposed = QString::fromUtf8("cafe\u0301");
  using Map = QMap<QString, QString>;
  const struct {
    const char* name;
    Map left;
    Map right;
    bool same;
  } cases[] = {
      {"equal", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}, true},
      // "cafe\u0301" sorts before "caff", "caf\u00e9" after it.
      {"keys in two normalisations",
       {{composed, "x"}, {"caff", "y"}},
       {{decomposed, "x"}, {"caff", "y"}},
       true},
      {"values in two normalisations", {{"k", composed}}, {{"k", decomposed}}, true},
      {"another value",
       {{composed, "x"}, {"caff", "y"}},
       {{decomposed, "y"}, {"caff", "x"}},
       false},
      {"another key", {{"a", "1"}}, {{"b", "1"}}, false},
      {"another size", {{"a", "1"}}, {{"a", "1"}, {"b", "2"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sameValue(c.left, c.right), c.same);
    EXPECT_EQ(sameValue(c.right, c.left), c.same);
  }
}

}  // namespace
}  // namespace ondara::core
