// The copy-ready examples: the context parsed from manifests, the local URL rule, quoting,
// golden texts for every client and target, and the examples run for real against the engine.

#include "core/agent/manifest_snippets.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include "support/agent_home.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/engine_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/file_bytes.hpp"

namespace ondara::core {
namespace {

using Client = AgentManifestExampleClient;
using Target = AgentManifestExampleTarget;
using Context = AgentManifestSnippetContext;

// A fixed path, passed to the golden cases so that their texts don't depend on the user or machine
// running the tests.
const QString kState = QStringLiteral("/home/user/.local/share/Ondara/state");

QString goldenPath(const QString& name) {
  return QStringLiteral(ONDARA_SOURCE_ROOT "/core/tests/golden/manifest_snippets/") + name;
}

// Compares with the golden file; ONDARA_UPDATE_GOLDEN=1 rewrites it instead.
void expectGolden(const QString& name, const QString& text) {
  // In this mode nothing is compared and the test passes with whatever text it was given, so the
  // rewritten files have to be read before they are kept.
  if (qEnvironmentVariable("ONDARA_UPDATE_GOLDEN") == "1") {
    QFile file(goldenPath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return;
  }
  EXPECT_EQ(text, QString::fromUtf8(test::readFileBytes(goldenPath(name)))) << name.toStdString();
}

// The names here and in the next table form the golden file names, such as curl_speech.txt.
// Changing a name means renaming its files.
const struct {
  Client client;
  const char* name;
} kClients[] = {{Client::curl, "curl"},
                {Client::python, "python"},
                {Client::javascript, "javascript"},
                {Client::openAISDK, "openai"}};
const struct {
  Target target;
  const char* name;
} kTargets[] = {{Target::discover(), "discover"},
                {Target::speech(), "speech"},
                {Target::transcribe(), "transcribe"},
                {Target::voiceSwap(), "voice_swap"}};

// `rest` is put in as it stands and has to bring its own leading comma: "other" with
// `,"endpoint":"/o"` gives {"id":"other","endpoint":"/o"}.
QString capability(const QString& id, const QString& rest) {
  return QStringLiteral(R"({"id":"%1"%2})").arg(id, rest);
}
// The entries are joined unchecked, so a case can also include something that is not an object.
QString manifest(const QStringList& capabilities) {
  return QStringLiteral(R"({"capabilities":[%1]})").arg(capabilities.join(","));
}

TEST(ManifestSnippetContext, UnusableManifestsGiveTheDefaults) {
  const Context& defaults = Context::productDefaults();
  // In the last text one entry is a plain string. That spoils the whole manifest: the usable
  // speech entry beside it is not taken either, and /x does not appear.
  for (const QString& text :
       {QString(), QString("not json"), QString("[1]"), QString(R"({"service":{}})"),
        QString(R"({"capabilities":[]})"), QString(R"({"capabilities":{}})"),
        manifest({capability("tts.speech", R"(,"endpoint":"/x")"), "\"text\""})}) {
    EXPECT_EQ(Context::parse(text), defaults) << text.toStdString();
  }
}

TEST(ManifestSnippetContext, FieldsFollowTheCapabilities) {
  const auto speech = [](const QString& parameters, const QString& endpoint = "/s") {
    return capability(
        "tts.speech",
        QStringLiteral(R"(,"endpoint":"%1","input":{"parameters":%2})").arg(endpoint, parameters));
  };
  const struct {
    const char* name;
    QString text;
    Context expected;
  } cases[] = {
      {"voice from supported",
       manifest({speech(R"({"voice":{"default":"default","supported":["default","voice_a"]}})")}),
       [] {
         // Each expected context starts from the defaults, so a field not set here must be left
         // alone by the parser. A voice called "default" is passed over when the supported list
         // offers another, here voice_a.
         Context c = Context::productDefaults();
         c.speechPath = "/s";
         c.speechVoice = "voice_a";
         return c;
       }()},
      {"only default supported",
       manifest({speech(R"({"voice":{"default":"default","supported":["default"]}})")}),
       [] {
         // With nothing else on offer, "default" itself is taken as the voice.
         Context c = Context::productDefaults();
         c.speechPath = "/s";
         c.speechVoice = "default";
         return c;
       }()},
      {"no voice keeps it", manifest({speech(R"({"voice":{"default":""}})")}),
       [] {
         // An empty voice with no supported list does not replace the product's default voice.
         Context c = Context::productDefaults();
         c.speechPath = "/s";
         return c;
       }()},
      {"numbers and empty values",
       manifest({speech(R"({"model":{"default":2},"response_format":{"default":null}})", "")}),
       [] {
         // The number 2 becomes the text "2" and null leaves the format alone. An empty endpoint
         // is taken over as empty, unlike an empty voice.
         Context c = Context::productDefaults();
         c.speechPath = "";
         c.speechModel = "2";
         return c;
       }()},
      {"booleans and decimals",
       manifest({capability(
           "stt.transcribe",
           R"(,"endpoint":"/t","input":{"parameters":{"model":{"default":true},"response_format":{"default":1.5}}})")}),
       [] {
         // true turns into "1", not "true", and 1.5 keeps its decimals.
         Context c = Context::productDefaults();
         c.transcribePath = "/t";
         c.transcribeModel = "1";
         c.transcribeResponseFormat = "1.5";
         return c;
       }()},
      {"later overrides field by field",
       manifest(
           {speech(R"({"model":{"default":"m1"},"voice":{"default":"v1"}})"),
            capability("tts.speech", R"(,"input":{"parameters":{"model":{"default":"m2"}}})"),
            capability(
                "audio.voice_swap",
                R"(,"endpoint":"/vc","input":{"parameters":{"conversion_model":{"default":24000}}})"),
            R"({"id":7,"endpoint":"/ignored"})", capability("other", R"(,"endpoint":"/o")")}),
       [] {
         // The second speech entry names only a model, so m2 replaces m1 while /s and v1 stay from
         // the first. The entry with a number as its id is skipped without spoiling the manifest,
         // and the unknown id "other" changes nothing.
         Context c = Context::productDefaults();
         c.speechPath = "/s";
         c.speechModel = "m2";
         c.speechVoice = "v1";
         c.voiceSwapPath = "/vc";
         c.voiceSwapModel = "24000";
         return c;
       }()},
  };
  for (const auto& c : cases) {
    const Context parsed = Context::parse(c.text);
    EXPECT_EQ(parsed, c.expected) << c.name;
    // The sample text does not come from the manifest, so it is the same for every case.
    EXPECT_EQ(parsed.speechSampleText, "Hello from Ondara") << c.name;
  }
}

TEST(ManifestSnippets, LocalBaseURLRule) {
  // The port may be missing or go up to 65535, and a single closing slash is allowed.
  for (const char* local : {"http://127.0.0.1:19280", "http://localhost/", "http://[::1]:8080",
                            "http://127.0.0.1", "http://localhost:65535"}) {
    EXPECT_TRUE(AgentLocalAPIExamples::isLocalBaseURL(QString::fromLatin1(local))) << local;
  }
  for (const char* other :
       {"https://127.0.0.1:19280", "HTTP://127.0.0.1:19280", "http://127.0.0.1:19280/v1",
        "http://127.0.0.1:19280?", "http://127.0.0.1:19280?a=1", "http://127.0.0.1:19280#x",
        "http://127.0.0.1:0", "http://user@127.0.0.1:19280", "http://192.168.1.2:19280",
        "http://LOCALHOST:19280", "http://127.0.0.1.evil:1", "http://127.0.0.1:99999", "",
        "127.0.0.1:19280", "http://"}) {
    EXPECT_FALSE(AgentLocalAPIExamples::isLocalBaseURL(QString::fromLatin1(other))) << other;
    for (const auto& client : kClients) {
      // Every client gets the same single line in place of an example, and the refused address is
      // not repeated in it.
      EXPECT_EQ(
          AgentManifestExampleSnippets::code(client.client, QString::fromLatin1(other),
                                             Target::speech(), Context::productDefaults(), kState),
          "# Ondara requires a local HTTP engine URL.");
    }
  }
  // The curl builder applies the rule itself, so calling it directly does not get past it.
  EXPECT_EQ(AgentLocalAPIExamples::curl("http://10.0.0.1", "ondara_curl x", kState),
            "# Ondara requires a local HTTP engine URL.");
}

TEST(ManifestSnippets, QuotingAndEndpoints) {
  // A single-quoted shell string cannot contain a single quote. The quoting closes the string,
  // adds the quote inside double quotes and opens it again.
  EXPECT_EQ(AgentLocalAPIExamples::shellQuote("it's"), R"('it'"'"'s')");
  // An empty value must still be written as a pair of quotes, or the argument would vanish from
  // the command line.
  EXPECT_EQ(AgentLocalAPIExamples::shellQuote(""), "''");
  // The real newline in the input becomes a backslash and an n. The slash and the é stay as they
  // are.
  EXPECT_EQ(AgentLocalAPIExamples::jsonStringLiteral(QString::fromUtf8("a\"b\\c/d\né")),
            QString::fromUtf8(R"("a\"b\\c/d\né")"));
  // All closing slashes of the base go and exactly one is put between base and path. With an empty
  // path that one slash remains.
  EXPECT_EQ(AgentLocalAPIExamples::endpointURL("http://127.0.0.1:1//", "v1/x", QString("a=1")),
            "http://127.0.0.1:1/v1/x?a=1");
  EXPECT_EQ(AgentLocalAPIExamples::endpointURL("http://127.0.0.1:1", ""), "http://127.0.0.1:1/");

  Context quoted = Context::productDefaults();
  quoted.speechSampleText = "It's \"here\"/now";
  const QString shell = AgentManifestExampleSnippets::code(
      Client::curl, test::kAgentBaseURL, Target::speech(), quoted, "/tmp/o'brien");
  EXPECT_TRUE(shell.contains(R"(ondara_state='/tmp/o'"'"'brien')")) << shell.toStdString();
  // The text is quoted twice, first as JSON and then for the shell: the backslashes before the
  // double quotes come from the first step, the broken-up apostrophe from the second.
  EXPECT_TRUE(shell.contains(R"('{"input":"It'"'"'s \"here\"/now",)")) << shell.toStdString();
  const QString python = AgentManifestExampleSnippets::code(Client::python, test::kAgentBaseURL,
                                                            Target::speech(), quoted, kState);
  // In Python the JSON literal stands in the code directly, so the apostrophe needs no treatment.
  EXPECT_TRUE(python.contains(R"("input": "It's \"here\"/now",)")) << python.toStdString();
}

TEST(ManifestSnippets, GoldenTextsForEveryClientAndTarget) {
  const Context& defaults = Context::productDefaults();
  for (const auto& client : kClients) {
    for (const auto& target : kTargets) {
      const QString text = AgentManifestExampleSnippets::code(client.client, test::kAgentBaseURL,
                                                              target.target, defaults, kState);
      EXPECT_FALSE(text.endsWith('\n'));
      // The OpenAI SDK has an example of its own only for speech. The other three targets fall
      // back to the Python text and have no golden file, which leaves 4 + 4 + 4 + 1 = 13 files.
      if (client.client == Client::openAISDK && target.target.kind != Target::Kind::speech) {
        EXPECT_EQ(text, AgentManifestExampleSnippets::code(Client::python, test::kAgentBaseURL,
                                                           target.target, defaults, kState));
        continue;
      }
      expectGolden(QStringLiteral("%1_%2.txt").arg(client.name, target.name), text);
    }
    // A custom target gives the discover text whatever its name, and the closing slash on the
    // address must leave no trace in it.
    EXPECT_EQ(AgentManifestExampleSnippets::code(client.client, test::kAgentBaseURL + "/",
                                                 Target::custom("anything"), defaults, kState),
              AgentManifestExampleSnippets::code(client.client, test::kAgentBaseURL,
                                                 Target::discover(), defaults, kState));
  }
  const QString speech = AgentManifestExampleSnippets::code(Client::curl, test::kAgentBaseURL,
                                                            Target::speech(), defaults, kState);
  // The keys of the request body are in alphabetical order, and the whole body is one
  // single-quoted shell argument.
  EXPECT_TRUE(speech.contains(
      R"(  -d '{"input":"Hello from Ondara","model":"kokoro","response_format":"wav","voice":"af_heart"}' \)"));
  EXPECT_TRUE(speech.endsWith("  -o 'ondara.wav'\n)"));
}

// The real engine: its slim manifest parsed, and the examples run with bash, python3 and node.
class ManifestSnippetsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache folder is set for the test process and again in the engine's extra variables, both
    // before the engine starts, so the two agree on it.
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    ASSERT_TRUE(test::provisionStandIns());
    QProcessEnvironment extra;
    extra.insert("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    engine_ = std::make_unique<test::EngineRunner>(home_, extra);
    // The address is kept without closing slashes because get() simply puts a path that starts
    // with one behind it.
    base_ = engine_->baseURL().toString();
    while (base_.endsWith('/')) base_.chop(1);
    ASSERT_TRUE(work_.isValid());
  }

  QByteArray get(const QString& path) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base_ + path));
    request.setRawHeader("X-Ondara-Token", token().toLatin1());
    QNetworkReply* reply = network.get(request);
    EXPECT_TRUE(test::spinUntil([reply] { return reply->isFinished(); })) << path.toStdString();
    // The reply belongs to the local network manager and goes with it at the latest, so the body
    // is copied out first.
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
  }

  QString token() const {
    // The token is read from the engine's state folder at each call. Trimming takes off a line
    // end, which must not get into a header.
    return QString::fromLatin1(test::readFileBytes(engine_->stateDirectory() + "/.api-token"))
        .trimmed();
  }

  // Runs `program` with the example as its script file; its exit code and output.
  std::pair<int, QByteArray> run(const QString& program, const QString& fileName,
                                 const QString& text, const QStringList& extra = {}) {
    const QString script = work_.filePath(fileName);
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    QProcess process;
    // The examples write their audio under a relative name, so this folder is where the test finds
    // it.
    process.setWorkingDirectory(work_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value from the developer's own shell could otherwise take the place of the state folder
    // written in the example. A proxy setting could likewise draw the local requests away from the
    // engine.
    environment.remove("ONDARA_STATE_DIR");
    environment.remove("http_proxy");
    process.setProcessEnvironment(environment);
    process.start(program, QStringList(extra) << script);
    EXPECT_TRUE(process.waitForFinished(240'000)) << program.toStdString();
    // The two streams are put one after the other, not in the order in which they were written.
    return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
  }

  // Members are destroyed in reverse order, so the engine goes before the home it works in. Keep
  // home_ declared first.
  test::CoreHome home_;
  std::unique_ptr<test::EngineRunner> engine_;
  QString base_;
  QTemporaryDir work_;
};

TEST_F(ManifestSnippetsEngineTest, ExamplesFromTheLiveManifestRunForReal) {
  const QByteArray slim = get("/agent/manifest?view=slim");
  ASSERT_TRUE(QJsonDocument::fromJson(slim).isObject()) << slim.toStdString();
  const Context context = Context::parse(QString::fromUtf8(slim));
  EXPECT_FALSE(context.speechPath.isEmpty());
  EXPECT_FALSE(context.speechModel.isEmpty());
  EXPECT_EQ(context.speechSampleText, "Hello from Ondara");
  const QString state = engine_->stateDirectory();
  const auto code = [&](Client client, Target target) {
    const QString text = AgentManifestExampleSnippets::code(client, base_, target, context, state);
    // An example may say where the token is kept but must not contain it, since these texts are
    // meant to be copied. This is checked for every example the test runs.
    EXPECT_FALSE(text.contains(token())) << "the token is in an example";
    return text;
  };

  auto [status, output] = run("/bin/bash", "discover.sh", code(Client::curl, Target::discover()));
  EXPECT_EQ(status, 0) << output.toStdString();
  EXPECT_TRUE(output.contains("\"manifest_view\"")) << output.toStdString();
  EXPECT_TRUE(output.contains("\"status\"")) << output.toStdString();

  std::tie(status, output) = run("/bin/bash", "speech.sh", code(Client::curl, Target::speech()));
  EXPECT_EQ(status, 0) << output.toStdString();
  // The file name follows the response format from the manifest. RIFF is how a WAV file begins, so
  // an error message saved as audio would fail the check.
  const QString audio = work_.filePath("ondara." + context.speechResponseFormat);
  EXPECT_TRUE(test::readFileBytes(audio).startsWith("RIFF"))
      << test::readFileBytes(audio).left(200).toStdString();
  // The Python example writes to the same name, and without this step the file left by curl could
  // pass for its result.
  QFile::remove(audio);

  std::tie(status, output) = run("python3", "speech.py", code(Client::python, Target::speech()));
  EXPECT_EQ(status, 0) << output.toStdString();
  EXPECT_TRUE(test::readFileBytes(audio).startsWith("RIFF"));

  std::tie(status, output) =
      run("python3", "discover.py", code(Client::python, Target::discover()));
  EXPECT_EQ(status, 0) << output.toStdString();
  EXPECT_TRUE(output.contains("manifest_view")) << output.toStdString();

  // The .mjs ending makes Node load the file as an ES module.
  std::tie(status, output) = run("node", "speech.mjs", code(Client::javascript, Target::speech()));
  EXPECT_EQ(status, 0) << output.toStdString();
  std::tie(status, output) =
      run("node", "discover.mjs", code(Client::javascript, Target::discover()));
  EXPECT_EQ(status, 0) << output.toStdString();
  EXPECT_TRUE(output.contains("manifest_view")) << output.toStdString();
}

TEST(ManifestSnippetsStub, RedirectsAreNotFollowedAndABadTokenStops) {
  // No answer is set up here: this engine only records whether a request reaches it.
  test::FakeEngine target;
  test::FakeEngine redirecting;
  redirecting.answer("GET", "/health",
                     {302,
                      "",
                      "text/plain",
                      {{"Location", target.baseURL().toString().toStdString() + "health"}}});
  QTemporaryDir state;
  QString base = redirecting.baseURL().toString();
  while (base.endsWith('/')) base.chop(1);
  // Writes the token file anew and runs the discover example with this folder as its state, so the
  // two calls differ only in the token.
  const auto runCurl = [&](const QByteArray& token) {
    QFile file(state.filePath(".api-token"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(token);
    file.close();
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("ONDARA_STATE_DIR");
    bash.setProcessEnvironment(environment);
    bash.start("/bin/bash", {"-c", AgentManifestExampleSnippets::code(
                                       Client::curl, base, Target::discover(),
                                       Context::productDefaults(), state.path())});
    EXPECT_TRUE(bash.waitForFinished(60'000));
    return std::pair{bash.exitCode(), bash.readAllStandardError()};
  };
  auto [status, error] = runCurl(QByteArray(64, 'a') + "\n");
  EXPECT_EQ(redirecting.requestsTo("/health").size(), 1u);
  // The header holds the 64 characters without the newline that ends the file.
  EXPECT_EQ(redirecting.requestsTo("/health").at(0).header("X-Ondara-Token"), std::string(64, 'a'));
  // The token went to the first engine only. Following the redirect would have brought a request
  // here, and the example has to end with a failure instead.
  EXPECT_EQ(target.requests().size(), 0u);
  EXPECT_NE(status, 0);

  std::tie(status, error) = runCurl("not-a-token\n");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(error.contains("Open Ondara under this user account first.")) << error.toStdString();
  // The count is still 1 from the first run, so the malformed token stopped the example before it
  // sent anything.
  EXPECT_EQ(redirecting.requestsTo("/health").size(), 1u);
}

}  // namespace
}  // namespace ondara::core
