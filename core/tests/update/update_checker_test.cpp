/*
 * Exercises the update check from the bottom up: version parsing and ordering, build comparison,
 * date and manifest decoding, and then whole checks that end in an availability or an
 * AppUpdateCheckError. Most of these checks need no network, because AppUpdateChecker accepts a
 * session function and CannedSession supplies one that returns a fixed FeedResponse and counts its
 * calls. The last group constructs the checker without a session and points it at FeedServer, a
 * loopback HTTP server on a thread of its own. Most tests are tables of inputs with expected
 * results, and release() and version() build the values they share.
 */
#include "core/update/update_checker.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/support/internet_date.hpp"
#include "support/listening_server.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using Kind = AppUpdateCheckError::Kind;
using Availability = AppUpdateAvailability;

// A text that does not parse records a failure and still yields a default version, so the calling
// test goes on instead of dereferencing an empty optional. The text is streamed to tell which
// value of a table was at fault.
AppReleaseVersion version(const char* text) {
  const std::optional<AppReleaseVersion> parsed = AppReleaseVersion::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(AppReleaseVersion{});
}

// The release carries a feed URL, which lets checkNow run with no explicit feed. Hosts under the
// reserved .invalid domain never resolve, so a check that bypassed its canned session could not
// reach a real server.
AppReleaseInfo release(std::optional<QString> appVersion, std::optional<QString> build = {},
                       AppDistributionChannel channel = AppDistributionChannel::website) {
  return AppReleaseInfo(std::move(appVersion), std::move(build), QUrl("https://feed.invalid/m"),
                        QUrl("https://downloads.invalid/"), "stable", "local.ondara.dev", false,
                        channel);
}

// A session answering every request with the same response, counting requests.
struct CannedSession {
  FeedResponse response;
  // Shared, not held by value: session() copies the pointer into the function it returns, so the
  // test can read the count after the checker has run. Copies of a CannedSession share one counter
  // too.
  std::shared_ptr<int> requests = std::make_shared<int>(0);

  UpdateFeedSession session() const {
    // Captures copies, so the returned function stays valid after its CannedSession is gone; tests
    // call session() on a temporary.
    return [response = response, requests = requests](const QUrl&) {
      ++*requests;
      return response;
    };
  }
};

CannedSession manifestSession(const std::string& body) {
  // The leading true marks the answer as HTTP. The "not http" row further down shows that with
  // false even status 200 is refused.
  return {{true, 200, QByteArray::fromStdString(body)}};
}

// Runs the check and returns the error text it failed with, or the empty text.
QString errorText(const AppUpdateChecker& checker, const AppReleaseInfo& current,
                  const std::optional<QUrl>& feed = std::nullopt) {
  // Only AppUpdateCheckError is caught, so another exception type escapes and fails the test. A
  // check that unexpectedly succeeds gives the empty text, which differs from each text expected
  // by the callers.
  try {
    checker.checkNow(current, feed);
  } catch (const AppUpdateCheckError& error) {
    return error.description();
  }
  return {};
}

TEST(ReleaseVersionTest, ParsesTrimmedTextsAndRejectsMalformedOnes) {
  // Surrounding white space is trimmed, but inner white space, a leading "v", an underscore, an
  // empty component and a dangling hyphen make the whole text invalid.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{" 1.2.3\n", true}, {"1", true},     {"1.2.0-beta.2", true},
               {"1.2.3+5", true},  {"v1.2", false}, {"1.2.", false},
               {"", false},        {"1.2-", false}, {"1..2", false},
               {"1.2 b", false},   {"1.2_3", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppReleaseVersion::parse(c.text).has_value(), c.valid) << c.text;
  }
  EXPECT_EQ(version(" 1.2.3\n").rawValue, "1.2.3");
  // A component too large for qint64 is left out instead of failing the parse:
  // 99999999999999999999 exceeds the 64-bit range, so only 4 remains.
  EXPECT_EQ(version("99999999999999999999.4").numericComponents, (std::vector<qint64>{4}));
  EXPECT_EQ(version("1.2.0-Beta").prereleaseIdentifiers,
            version("1.2.0-beta").prereleaseIdentifiers);
  // Only the first hyphen separates the prerelease part. The second belongs to its identifier,
  // which then reads as the integer -1, while "rc" and "x" stay texts.
  EXPECT_EQ(version("1.0-rc.-1.x").prereleaseIdentifiers,
            (std::vector<AppReleaseVersion::PrereleaseIdentifier>{QString("rc"), qint64{-1},
                                                                  QString("x")}));
}

TEST(ReleaseVersionTest, OrdersNumericallyAndPrereleasesFirst) {
  // Components compare as numbers, so 9 comes before 10, and a shorter prerelease comes before the
  // same one with more identifiers. Integer identifiers rank below texts, and digits inside a text
  // count as a number, which puts alpha2 before alpha10. A "+5" suffix is not ignored here: it
  // ranks 1.2.3+5 below 1.2.3.
  const std::pair<const char*, const char*> lowerHigher[] = {
      {"1.9", "1.10"},
      {"1.2.0-beta", "1.2.0"},
      {"1.2.0-beta.2", "1.2.0-beta.10"},
      {"1.2.0-beta", "1.2.0-beta.1"},
      {"1.2.0-1", "1.2.0-alpha"},
      {"1.2.3+5", "1.2.3"},
      {"1.2.0-alpha2", "1.2.0-alpha10"},
      {"0.9.9", "1"},
  };
  for (const auto& [lower, higher] : lowerHigher) {
    EXPECT_LT(version(lower), version(higher)) << lower << " < " << higher;
    EXPECT_GT(version(higher), version(lower)) << higher << " > " << lower;
    EXPECT_FALSE(version(lower).isEquivalent(version(higher)));
  }
  // Missing trailing components count as zero for ordering but not for equality. 1.2 and 1.2.0 are
  // equivalent and satisfy both <= and >=, yet != holds as well, so code asking whether two
  // versions rank the same needs isEquivalent and not ==.
  EXPECT_TRUE(version("1.2").isEquivalent(version("1.2.0")));
  EXPECT_NE(version("1.2"), version("1.2.0"));
  EXPECT_LE(version("1.2"), version("1.2.0"));
  EXPECT_GE(version("1.2"), version("1.2.0"));
  EXPECT_TRUE(version("1.2.0-Beta").isEquivalent(version("1.2.0-beta")));
}

TEST(ReleaseVersionTest, BuildNumbersCompareAsNumbersWhenBothAreIntegers) {
  // A missing or empty build on either side gives equivalent, so it never signals an update by
  // itself. Integers are compared after trimming and with their sign; other texts fall back to a
  // comparison that still puts b9 before b10.
  const struct {
    std::optional<QString> current;
    std::optional<QString> latest;
    std::weak_ordering order;
  } cases[] = {{"9", "10", std::weak_ordering::less},
               {" 42 ", "42", std::weak_ordering::equivalent},
               {"43", "42", std::weak_ordering::greater},
               {std::nullopt, "42", std::weak_ordering::equivalent},
               {"41", "", std::weak_ordering::equivalent},
               {"b9", "b10", std::weak_ordering::less},
               {"-1", "+1", std::weak_ordering::less}};
  // A failing row dereferences latest in its message, so each row has to set it; only current may
  // be nullopt.
  for (const auto& c : cases) {
    EXPECT_EQ(update_detail::compareBuildNumbers(c.current, c.latest), c.order)
        << c.current.value_or("none").toStdString() << " vs " << c.latest->toStdString();
  }
  // The locale is passed in, which keeps the result independent of the machine's settings. Case is
  // ignored and digit runs count as numbers, so File10 follows file9.
  EXPECT_EQ(update_detail::localizedStandardCompare("File10", "file9", "en_US"),
            std::weak_ordering::greater);
  EXPECT_EQ(update_detail::localizedStandardCompare("Beta", "beta", "en_US"),
            std::weak_ordering::equivalent);
}

TEST(UpdateManifestTest, DatesDecodeWithOrWithoutFractionsAndOffsets) {
  const QDateTime instant(QDate(2026, 3, 1), QTime(9, 15, 2), Qt::UTC);
  // Offsets are converted to UTC: 08:45:02.5 at -00:30 is 09:15:02.5. Digits past the millisecond
  // are cut, so .417123 gives 417 ms, while a missing zone, missing seconds or an impossible day
  // gives nullopt. The last text is split into two literals because a hex escape takes in every
  // hex digit that follows, and \x92 would run on into 026.
  const struct {
    const char* text;
    std::optional<QDateTime> date;
  } cases[] = {{"2026-03-01T09:15:02Z", instant},
               {"2026-03-01T09:15:02.417Z", instant.addMSecs(417)},
               {"2026-03-01T11:15:02+02:00", instant},
               {"2026-03-01T08:45:02.5-00:30", instant.addMSecs(500)},
               {"2026-03-01", std::nullopt},
               {"2026-03-01T09:15Z", std::nullopt},
               {"2026-02-30T09:15:02Z", std::nullopt},
               {"2026-03-01T09:15:02", std::nullopt},
               {"2026-03-01T09:15:02.417123Z", instant.addMSecs(417)},
               {"2026-03-01T09:15:02.Z", std::nullopt},
               {"2026-03-01T09:15:02Zz", std::nullopt},
               {"2026-03-01T09:15:02+24:00", std::nullopt},
               {"2026-03-01T09:15:02+02:00:00", std::nullopt},
               {"2026-03-01t09:15:02Z", std::nullopt},
               {"\xef\xbc\x92"
                "026-03-01T09:15:02Z",
                std::nullopt}};  // a full-width digit
  for (const auto& c : cases) {
    EXPECT_EQ(parseInternetDateTime(c.text), c.date) << c.text;
  }
}

TEST(UpdateManifestTest, AnyBadMemberMakesTheWholeManifestUnreadable) {
  // A null message means only the exception type is checked. The date row compares the text as
  // well, because it quotes the offending value.
  const struct {
    const char* name;
    const char* body;
    const char* message;
  } cases[] = {
      {"not json", "{latest", nullptr},
      {"not an object", "[\"1.0\"]", nullptr},
      {"latest missing", R"({"latest_build":"3"})", nullptr},
      {"latest null", R"({"latest_version":null})", nullptr},
      {"wrong kind", R"({"latest_version":"1.0","latest_build":42})", nullptr},
      {"bad url", R"({"latest_version":"1.0","download_url":"not a url"})", nullptr},
      {"date without time", R"({"latest_version":"1.0","published_at":"2026-03-01"})",
       "Unparseable ISO8601 date: 2026-03-01"},
  };
  for (const auto& c : cases) {
    try {
      AppUpdateManifest::decode(c.body);
      ADD_FAILURE() << c.name;
    } catch (const ManifestDecodeError& error) {
      if (c.message) {
        EXPECT_STREQ(error.what(), c.message) << c.name;
      }
    }
  }
  // The counterpart to the failures: a null optional member reads as absent, an unknown member is
  // skipped whatever its type, and a fractional date is accepted.
  const AppUpdateManifest manifest = AppUpdateManifest::decode(
      R"({"latest_version":"1.3.0","latest_build":null,"notes":"n","extra":[1],
          "published_at":"2026-03-01T09:15:02.417Z","download_url":"https://x.invalid/d"})");
  EXPECT_EQ(manifest.latestVersion, "1.3.0");
  EXPECT_EQ(manifest.latestBuild, std::nullopt);
  EXPECT_EQ(manifest.notes, "n");
  EXPECT_EQ(manifest.downloadURL, QUrl("https://x.invalid/d"));
  EXPECT_TRUE(manifest.publishedAt.has_value());
}

TEST(UpdateCheckTest, AvailabilityFollowsVersionsThenBuilds) {
  // Builds decide only between equal versions. 1.2 with build 1 is up to date against 1.2.0 with
  // build 99, because the two versions are equivalent but not equal. A minimum above the current
  // version wins even when the latest version is the installed one, and a minimum that does not
  // parse is ignored.
  const struct {
    const char* current;
    std::optional<QString> build;
    std::string manifest;
    Availability availability;
  } cases[] = {
      {"1.2.0", "41", R"({"latest_version":"1.2.0","latest_build":"42"})",
       Availability::updateAvailable},
      {"1.2.0", "42", R"({"latest_version":"1.2.0","latest_build":"42"})", Availability::upToDate},
      {"1.2.0", "43", R"({"latest_version":"1.2.0","latest_build":"42"})", Availability::upToDate},
      {"1.2.0", "9", R"({"latest_version":"1.2.0","latest_build":"10"})",
       Availability::updateAvailable},
      {"1.2.0", std::nullopt, R"({"latest_version":"1.2.0","latest_build":"42"})",
       Availability::upToDate},
      {"1.2.0", "41", R"({"latest_version":"1.2.0"})", Availability::upToDate},
      {"1.2", "1", R"({"latest_version":"1.2.0","latest_build":"99"})", Availability::upToDate},
      {"1.2.0", "1", R"({"latest_version":"1.2.0","minimum_supported_version":"1.3"})",
       Availability::currentVersionUnsupported},
      {"1.2.0", "1", R"({"latest_version":"1.2.1","minimum_supported_version":"junk"})",
       Availability::updateAvailable},
      {"1.3.0", "1", R"({"latest_version":"1.2.1"})", Availability::upToDate},
  };
  for (const auto& c : cases) {
    const AppUpdateChecker checker(manifestSession(c.manifest).session());
    EXPECT_EQ(checker.checkNow(release(c.current, c.build), std::nullopt).availability,
              c.availability)
        << c.current << " " << c.manifest;
  }
}

TEST(UpdateCheckTest, FailuresCarryTheirExactTexts) {
  const CannedSession good = manifestSession(R"({"latest_version":"1.0"})");
  // The requests column tells at which stage a check failed: 0 means it was refused before the
  // feed was asked. The rows sharing `good` also share its counter, which works because each of
  // them expects 0. In the "trailing dot" text the second dot is the sentence's own full stop
  // after "1.2.".
  const struct {
    const char* name;
    AppReleaseInfo current;
    CannedSession session;
    std::optional<QUrl> feed;
    QString text;
    int requests;
  } cases[] = {
      {"app store", release("1.0", {}, AppDistributionChannel::macAppStore), good,
       QUrl("https://feed.invalid/"), "App update feed is not configured.", 0},
      {"trailing dot", release("1.2."), good, {}, "Current app version is invalid: 1.2..", 0},
      {"no version",
       release(std::nullopt),
       good,
       {},
       "Current app version is invalid: unknown.",
       0},
      {"no feed",
       AppReleaseInfo("1.0", {}, {}, {}, "stable", {}, false, AppDistributionChannel::website),
       good,
       {},
       "App update feed is not configured.",
       0},
      {"latest invalid",
       release("1.0"),
       manifestSession(R"({"latest_version":"v2"})"),
       {},
       "Update feed returned an invalid latest version: v2.",
       1},
      {"not http",
       release("1.0"),
       CannedSession{{false, 200, "{}"}},
       {},
       "Update feed returned an invalid response.",
       1},
      {"status 199",
       release("1.0"),
       CannedSession{{true, 199, "{}"}},
       {},
       "Update feed returned an invalid response.",
       1},
      {"no latest",
       release("1.0"),
       manifestSession(R"({"channel":"stable"})"),
       {},
       "Update feed returned an unreadable manifest.",
       1},
  };
  for (const auto& c : cases) {
    const AppUpdateChecker checker(c.session.session());
    EXPECT_EQ(errorText(checker, c.current, c.feed), c.text) << c.name;
    EXPECT_EQ(*c.session.requests, c.requests) << c.name;
  }
  // The session throws a transport error, and errorText sees it as an AppUpdateCheckError with the
  // same words, so the checker converts the type and keeps the text.
  const AppUpdateChecker failing([](const QUrl&) -> FeedResponse {
    throw FeedTransportError("Could not resolve host: feed.invalid");
  });
  EXPECT_EQ(errorText(failing, release("1.0")), "Could not resolve host: feed.invalid");
}

TEST(UpdateCheckTest, TheDownloadPageFallsBackAndIsAlwaysAWebPage) {
  // The order of choice is the manifest's URL, the release's downloads page, then the feed URL. A
  // file: URL in the manifest is passed over like a missing one.
  const struct {
    const char* manifest;
    std::optional<QUrl> downloadsPage;
    std::optional<QUrl> expected;
  } cases[] = {
      {R"({"latest_version":"2.0","download_url":"https://x.invalid/get"})",
       QUrl("https://downloads.invalid/"), QUrl("https://x.invalid/get")},
      {R"({"latest_version":"2.0"})", QUrl("https://downloads.invalid/"),
       QUrl("https://downloads.invalid/")},
      {R"({"latest_version":"2.0"})", std::nullopt, QUrl("https://feed.invalid/m")},
      {R"({"latest_version":"2.0","download_url":"file:///tmp/Ondara.desktop"})",
       QUrl("https://downloads.invalid/"), QUrl("https://downloads.invalid/")},
  };
  for (const auto& c : cases) {
    // Built by hand because release() fixes the downloads page, which has to vary here.
    const AppReleaseInfo current("1.0", {}, QUrl("https://feed.invalid/m"), c.downloadsPage,
                                 "stable", {}, false, AppDistributionChannel::website);
    const AppUpdateCheckResult result =
        AppUpdateChecker(manifestSession(c.manifest).session()).checkNow(current, std::nullopt);
    EXPECT_EQ(result.effectiveDownloadURL(), c.expected) << c.manifest;
    EXPECT_EQ(result.latestVersion(), version("2.0"));
  }
}

TEST(ReleaseInfoTest, ReadsTheBundleAndDropsFeedsOfAppStoreBuilds) {
  // Texts are trimmed and a blank one counts as absent, hence no build number. The channel holds a
  // number instead of a text, so it falls back to "stable".
  AppBundle bundle{{{InfoKeys::version, QString(" 1.4.0\n")},
                    {InfoKeys::build, QString("  ")},
                    {InfoKeys::releaseFeedURL, QString(" https://feed.invalid/m.json ")},
                    {InfoKeys::updateChannel, 5},
                    {InfoKeys::bundleIdentifier, QString("local.ondara.dev")}},
                   true};
  const AppReleaseInfo website = AppReleaseInfo::current(bundle);
  EXPECT_EQ(website.appVersion, "1.4.0");
  EXPECT_EQ(website.buildNumber, std::nullopt);
  EXPECT_EQ(website.feedURL, QUrl("https://feed.invalid/m.json"));
  EXPECT_EQ(website.updateChannel, "stable");
  EXPECT_EQ(website.bundleIdentifier, "local.ondara.dev");
  EXPECT_TRUE(website.isPackagedApp);
  EXPECT_EQ(website.version(), version("1.4.0"));

  // The feed URL is still in the bundle when the channel becomes "mas"; the channel alone makes
  // the release drop it.
  bundle.info.insert(InfoKeys::distributionChannel, QString("mas"));
  const AppReleaseInfo store = AppReleaseInfo::current(bundle);
  EXPECT_EQ(store.distributionChannel, AppDistributionChannel::macAppStore);
  EXPECT_EQ(store.feedURL, std::nullopt);
  EXPECT_EQ(store.downloadsPageURL, std::nullopt);
}

// A feed on a free loopback port answering fixed routes.
class FeedServer {
 public:
  struct Route {
    std::string path;
    int status;
    std::string body;
  };

  explicit FeedServer(const std::vector<Route>& routes = {}) {
    for (const Route& route : routes) {
      // The route is copied into the handler, which runs long after the loop and the caller's
      // vector are gone.
      server_.Get(route.path, [route](const httplib::Request&, httplib::Response& response) {
        response.status = route.status;
        response.set_content(route.body, "application/json");
      });
    }
    // Binding comes before listening starts, so port_ is known, and url() usable, as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    test::listenOnThread(server_, thread_, "the feed server");
  }
  ~FeedServer() {
    // stop() makes the listening call return so that join() can finish. Destroying a thread that
    // is still joinable would terminate the process.
    server_.stop();
    thread_.join();
  }
  QUrl url(const char* path) const {
    return QUrl(QString("http://127.0.0.1:%1%2").arg(port_).arg(path));
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(UpdateCheckFeedTest, ChecksARealFeedOverHttp) {
  const FeedServer feed({
      {"/ok", 200,
       R"({"latest_version":"1.3.0","published_at":"2026-03-01T09:15:02+01:00",
           "download_url":"https://x.invalid/get"})"},
      {"/fraction", 200, R"({"latest_version":"1.2.0","published_at":"2026-03-01T09:15:02.250Z"})"},
      {"/not-modified", 304, ""},
      {"/missing", 404, R"({"latest_version":"9.0"})"},
      {"/garbled", 200, "<html>"},
  });
  // With no session passed in, the checker makes its own HTTP requests.
  const AppUpdateChecker checker;
  const AppReleaseInfo current = release("1.2.0", "7");

  const AppUpdateCheckResult result =
      test::runTask(checker.checkForUpdates(current, feed.url("/ok")));
  EXPECT_EQ(result.availability, Availability::updateAvailable);
  // 09:15:02 at +01:00 is 08:15:02 UTC.
  EXPECT_EQ(result.manifest.publishedAt, QDateTime(QDate(2026, 3, 1), QTime(8, 15, 2), Qt::UTC));
  EXPECT_EQ(checker.checkNow(current, feed.url("/fraction")).availability, Availability::upToDate);

  // The 404 body is a well-formed manifest offering 9.0, which shows that the status is judged
  // before the body. Only a 200 answer gets as far as the manifest error.
  const struct {
    const char* path;
    QString text;
  } failures[] = {{"/not-modified", "Update feed returned an invalid response."},
                  {"/missing", "Update feed returned an invalid response."},
                  {"/garbled", "Update feed returned an unreadable manifest."}};
  for (const auto& f : failures) {
    EXPECT_EQ(errorText(checker, current, feed.url(f.path)), f.text) << f.path;
  }
}

TEST(UpdateCheckFeedTest, AClosedPortFailsAsNetworkAndAFileIsNoFeed) {
  int port = 0;
  {
    // A server that lives only for this block yields a port number on which nothing listens
    // afterwards.
    FeedServer closed;
    port = closed.url("/").port();
  }
  const QUrl url(QString("http://127.0.0.1:%1/m.json").arg(port));
  try {
    test::runTask(AppUpdateChecker().checkForUpdates(release("1.0"), url));
    ADD_FAILURE() << "the check succeeded";
  } catch (const AppUpdateCheckError& error) {
    EXPECT_EQ(error.kind(), Kind::network);
    // The wording comes from the transport layer, so the test asks only that there is some.
    EXPECT_FALSE(error.description().isEmpty());
  }
  // A file URL gets past the feed check but gives no HTTP answer, so the file is not read as a
  // manifest.
  EXPECT_EQ(errorText(AppUpdateChecker(), release("1.0"), QUrl("file:///etc/hostname")),
            "Update feed returned an invalid response.");
}

}  // namespace
}  // namespace ondara::core
