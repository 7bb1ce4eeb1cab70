// Reading the package installer's output: names, activity keys and the progress estimate.
#include "core/engine_control/pip_progress.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>
#include <vector>

#include "support/qt_print.hpp"

namespace ondara::core {
namespace {

// Start of every activity key. A key about one package goes on with "::" and the package name.
const QString kKey = "startup.bootstrap.activity.";

// One input text with its result, where nullopt means that the text yields nothing. The activity
// test uses the same pair for a whole output line and its key.
struct NameCase {
  const char* input;
  std::optional<QString> expected;
};

TEST(PipPackageNames, NormalizeCutsAtSeparatorsAndFoldsPunctuation) {
  // The first row is trimmed, cut at the blank before the bracket, lowercased, and its underscore
  // and dot become hyphens. A run of such characters gives a single hyphen. "<" and "[" end a name
  // but "=" does not, so "alpha==1.26.4" keeps its version as "alpha==1-26-4".
  const NameCase cases[] = {
      {"  Foo_Bar.baz (from x)", "foo-bar-baz"},
      {"alpha<2,>=1.22", "alpha"},
      {"alpha==1.26.4", "alpha==1-26-4"},
      {"zope.interface[extra]", "zope-interface"},
      {"My__Pkg--x", "my-pkg-x"},
      {"   ", std::nullopt},
      {"(", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedPackageName(c.input), c.expected) << c.input;
}

TEST(PipPackageNames, DistributionFilesAndReferencesGiveTheirPackage) {
  // The name ends where the version begins, and what is left is normalised: "pkg_x-2.0.tar.gz"
  // gives "pkg-x". A file without a version loses just its ending.
  const NameCase files[] = {
      {"alpha-1.26.4-cp311-cp311-macosx_11_0_arm64.whl", "alpha"},
      {"alpha-1.26.4-cp311-cp311-macosx_11_0_arm64.whl.metadata", "alpha"},
      {"pkg_x-2.0.tar.gz", "pkg-x"},
      {"charset_normalizer-3.3.2-py3-none-any.whl", "charset-normalizer"},
      {"noversion.zip", "noversion"},
      {"", std::nullopt},
  };
  for (const auto& c : files)
    EXPECT_EQ(packageNameFromArtifactFile(c.input), c.expected) << c.input;

  // The size in brackets is ignored and the last part of the address or path is read as a file
  // name. A size alone names no package.
  const NameCase references[] = {
      {"https://files.example.org/packages/ab/cd/pkg_x-2.0.tar.gz (12 kB)", "pkg-x"},
      {"/tmp/wheels/beta-0.1-py3-none-any.whl", "beta"},
      {"(14 MB)", std::nullopt},
  };
  for (const auto& c : references) {
    EXPECT_EQ(packageNameFromArtifactReference(c.input), c.expected) << c.input;
  }
}

TEST(PipPackageNames, LineFormsYieldTheirNames) {
  // The empty item between the commas is skipped. A list made up of empty items, as in the next
  // check, gives no value instead of an empty list.
  EXPECT_EQ(installingPackageNames("Installing collected packages: a_b, , C.d"),
            (QStringList{"a-b", "c-d"}));
  EXPECT_EQ(installingPackageNames("Installing collected packages: ,"), std::nullopt);
  EXPECT_EQ(installingPackageNames("Collecting a"), std::nullopt);
  // Hyphens may belong to the name, so the cut has to be made at the version:
  // "charset-normalizer-3.3.2" keeps its first hyphen.
  EXPECT_EQ(
      installedPackageNames("Successfully installed charset-normalizer-3.3.2 Foo_Bar-1.0.post1"),
      (QStringList{"charset-normalizer", "foo-bar"}));
  EXPECT_EQ(installedPackageNames("Successfully built x"), std::nullopt);
  EXPECT_EQ(artifactPackageName("Created wheel for my_pkg: filename=my_pkg-1.0-py3-none-any.whl"),
            "my-pkg");
  // The doubled blank is skipped and only the first word after the phrase is taken.
  EXPECT_EQ(artifactPackageName("Successfully built  Foo bar"), "foo");
  EXPECT_EQ(artifactPackageName("Collecting alpha"), std::nullopt);
}

TEST(PipActivityKeys, LineFormsMapToTheirKeys) {
  // The two file forms differ. After "Downloading" the whole file name is normalised as if it were
  // a package name, while after "Using cached" it is reduced to the package. "Collecting (" has no
  // usable name and falls back to the plural key without a suffix.
  const NameCase cases[] = {
      {"   ", std::nullopt},
      {"Collecting alpha<2,>=1.0", kKey + "downloading_dependency::alpha"},
      {"Collecting alpha>=1.0", kKey + "downloading_dependency::alpha>=1-0"},
      {"Downloading alpha-1.26.4-cp311-cp311-macosx_11_0_arm64.whl (14.0 MB)",
       kKey + "downloading_dependency::alpha-1-26-4-cp311-cp311-macosx-11-0-arm64-whl"},
      {"Using cached alpha-1.26.4-cp311-cp311-macosx_11_0_arm64.whl (14 MB)",
       kKey + "downloading_dependency::alpha"},
      {"Collecting (", kKey + "downloading_dependencies"},
      {"Installing collected packages: a, b", kKey + "installing_dependencies"},
      {"Getting requirements to build wheel: started", kKey + "preparing_build_requirements"},
      {"Preparing metadata (pyproject.toml): finished with status 'done'",
       kKey + "preparing_metadata"},
      {"Building wheels for collected packages: foo", kKey + "building_wheels"},
      {"Successfully installed a-1.0", kKey + "install_complete"},
      {"Created wheel for my_pkg: filename=my_pkg-1.0-py3-none-any.whl", std::nullopt},
      {"  Requirement already satisfied: pip in ./venv", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(activityKey(c.input), c.expected) << c.input;
}

TEST(PipInstallProgressEstimator, ExpectedPackagesBoundTheEstimate) {
  // With two expected packages, each one seen is worth 0.5.
  PipInstallProgressEstimator estimator({"alpha", "beta"});
  EXPECT_EQ(estimator.update("   "), std::nullopt);
  // The total is known from the start, so a line that names no expected package still gives an
  // estimate of 0.0; a blank line gives none.
  EXPECT_EQ(estimator.update("Requirement already satisfied: pip"), 0.0);
  EXPECT_EQ(estimator.update("Collecting alpha"), 0.5);
  // gamma is not expected, so it neither raises the estimate nor enters the set of seen packages.
  EXPECT_EQ(estimator.update("Collecting gamma"), 0.5);
  EXPECT_EQ(estimator.update("Collecting beta"), 1.0);
  EXPECT_EQ(estimator.seenPackages(), (std::set<QString>{"alpha", "beta"}));
}

TEST(PipInstallProgressEstimator, WithoutExpectedPackagesTheInstallListSetsTheTotal) {
  PipInstallProgressEstimator estimator;
  // Nothing has been seen and no total is known yet, so there is no estimate.
  EXPECT_EQ(estimator.update("Some unrelated line"), std::nullopt);
  // Without a known total the packages seen so far serve as one: 1 of 1, then 2 of 2.
  EXPECT_EQ(estimator.update("Collecting a"), 1.0);
  EXPECT_EQ(estimator.update("Collecting b"), 1.0);
  // The list sets the total to 4 and its names count as seen at once, which gives 4 of 4. The
  // shorter list that follows does not lower the total.
  EXPECT_EQ(estimator.update("Installing collected packages: a, b, c, d"), 1.0);
  EXPECT_EQ(estimator.expectedTotal(), 4);
  EXPECT_EQ(estimator.update("Installing collected packages: a"), 1.0);
  EXPECT_EQ(estimator.expectedTotal(), 4);
  EXPECT_EQ(estimator.seenPackages().size(), 4u);
}

TEST(PipInstallProgressEstimator, ArtifactLinesCountTheirNames) {
  PipInstallProgressEstimator estimator;
  // This line adds two names, the whole reference normalised as an announced package and the
  // package read from its file name.
  estimator.update("Downloading https://files.example.org/p/pkg_x-2.0.tar.gz");
  EXPECT_EQ(estimator.seenPackages(),
            (std::set<QString>{"https://files-example-org/p/pkg-x-2-0-tar-gz", "pkg-x"}));
  estimator.update("Created wheel for my_pkg: filename=my_pkg-1.0-py3-none-any.whl");
  estimator.update("Building wheels for collected packages: foo");
  // A finished wheel counts for its package, whereas the announcement that wheels will be built
  // does not.
  EXPECT_EQ(estimator.seenPackages().count("my-pkg"), 1u);
  EXPECT_EQ(estimator.seenPackages().count("foo"), 0u);
}

// A recorded run of the package installer with two expected packages among five: the estimate
// rises as they appear, never falls, and ends at 1.0.
TEST(PipInstallProgressEstimator, RecordedInstallerRunReachesOneOnceBothExpectedPackagesAppear) {
  // The 13 entries match the 13 estimates below one to one. The engine counts from the second
  // entry, its wheel file, and numpy from the fifth, also its file, which gives 0.5 and then 1.0.
  const char* transcript[] = {
      "Collecting ondara-engine==0.4.2",
      "  Downloading ondara_engine-0.4.2-py3-none-any.whl (1.2 MB)",
      "     ━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━ 1.2/1.2 MB 8.1 MB/s eta 0:00:00",
      "Collecting numpy>=1.24 (from ondara-engine==0.4.2)",
      "  Using cached numpy-1.26.4-cp311-cp311-manylinux_2_17_x86_64.manylinux2014_x86_64.whl "
      "(18.3 MB)",
      "Collecting charset_normalizer<4,>=2 (from requests>=2.31->ondara-engine==0.4.2)",
      "  Using cached charset_normalizer-3.3.2-cp311-cp311-manylinux_2_17_x86_64.whl (140 kB)",
      "Building wheels for collected packages: tiny-tokenizer",
      "  Building wheel for tiny-tokenizer (pyproject.toml): started",
      "  Created wheel for tiny-tokenizer: filename=tiny_tokenizer-0.1-py3-none-any.whl size=4521",
      "Successfully built tiny-tokenizer",
      "Installing collected packages: tiny-tokenizer, numpy, charset-normalizer, ondara-engine",
      "Successfully installed charset-normalizer-3.3.2 numpy-1.26.4 ondara-engine-0.4.2 "
      "tiny-tokenizer-0.1",
  };
  // Comparison texts stay in an announced name ("ondara-engine==0-4-2"), so the expected names
  // are first counted from the artifact lines.
  const std::vector<double> expected = {0.0, 0.5, 0.5, 0.5, 1.0, 1.0, 1.0,
                                        1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  PipInstallProgressEstimator estimator({"ondara-engine", "numpy"});
  std::vector<double> fractions;
  // A line without an estimate would become -1.0, a value outside the range from 0 to 1, and so
  // could not pass for real progress.
  for (const char* line : transcript) fractions.push_back(estimator.update(line).value_or(-1.0));
  EXPECT_EQ(fractions, expected);
  // The last line reports four installed packages, but the set keeps just the two that were
  // expected.
  EXPECT_EQ(estimator.installedPackages(), (std::set<QString>{"ondara-engine", "numpy"}));
}

}  // namespace
}  // namespace ondara::core
