/*
 * Checks tilde expansion against the system's user database: a bare tilde follows homeFolder(),
 * while a tilde with a user name gives that user's recorded home.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

TEST(ExpandTilde, TheHomeFolderOfTheUserOrOfANamedUser) {
  const passwd* self = getpwuid(getuid());
  ASSERT_NE(self, nullptr);
  const QString name = QString::fromLocal8Bit(self->pw_name);
  const QString home = QString::fromLocal8Bit(self->pw_dir);
  EXPECT_EQ(expandTilde("~"), homeFolder());
  EXPECT_EQ(expandTilde("~/state"), homeFolder() + "/state");
  EXPECT_EQ(expandTilde("~" + name), home);
  EXPECT_EQ(expandTilde("~" + name + "/state"), home + "/state");
  // An unknown user, or a tilde that does not lead the path, leaves the text unchanged.
  EXPECT_EQ(expandTilde("~no-such-user-here/state"), "~no-such-user-here/state");
  EXPECT_EQ(expandTilde("/abs/~x"), "/abs/~x");
}

}  // namespace
}  // namespace ondara::core
