// The hand-connection panels over the real engine on a free loopback port: the speech example
// copied from its card, run by bash, writes audio; the slim-manifest copy is the route's body
// byte for byte; the health check reports ok, then a failure once the engine has gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "app/agent_api_status_view/capability_panels.hpp"
#include "app/agent_api_status_view/service_panels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/engine_client/local_key.hpp"
#include "core/settings/settings.hpp"
#include "support/engine_view_model_test.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

using core::test::spinUntil;
using namespace std::chrono_literals;

// Tries one TCP connection to the loopback address and returns true when it does not succeed,
// which is the sign that nothing listens on the port any more. The descriptor is closed on both
// outcomes, so the function can be polled in a tight loop.
bool portRefuses(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  ::close(fd);
  return refused;
}

class AgentAPIPanelsEngineTest : public test::EngineViewModelTest {
 protected:
  // Set in the constructor, so the variable is in place before a test body calls start().
  AgentAPIPanelsEngineTest() { home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache")); }

  AgentAPIPanelContext context() {
    AgentAPIPanelContext c;
    c.viewModel = vm_.get();
    c.copyToPasteboard = [this](const QString& text) { copies_.append(text); };
    c.showNotice = [this](const QString& message, OndaraAppNotice::Style style,
                          std::optional<double>) {
      notices_.append({message, style});
    };
    return c;
  }

  // Hides the base start(), which is called by its qualified name to avoid recursion. It returns
  // void because the ASSERT macros need that.
  void start() {
    ASSERT_TRUE(core::test::provisionStandIns());
    ASSERT_TRUE(EngineViewModelTest::start());
  }

  struct Notice {
    QString message;
    OndaraAppNotice::Style style;
  };

  QStringList copies_;
  QList<Notice> notices_;
};

TEST_F(AgentAPIPanelsEngineTest, TheCopiedSpeechExampleRunsAndTheSlimManifestIsTheRoutesBody) {
  start();
  // The manifest is fetched to its end before the panel is built.
  core::test::runTask(vm_->refreshAgentCapabilityManifest(true));
  AgentAPICapabilitiesPanel panel(context());
  panel.show();
  ASSERT_TRUE(panel.slimManifestButton()->isEnabled());

  // The break limits this to the first copy button found; a second click would break the count of
  // one copy below.
  for (auto* button :
       panel.findChildren<QAbstractButton*>(QStringLiteral("agent_api.action.copy_example"))) {
    button->click();
    break;
  }
  ASSERT_EQ(copies_.size(), 1);
  QTemporaryDir work;
  QProcess bash;
  bash.setWorkingDirectory(work.path());
  // The copied text goes to bash as one argument, unedited, so its quoting is tested as a user
  // would paste it. Relative output lands in the temporary directory.
  bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), copies_[0]});
  ASSERT_TRUE(bash.waitForFinished(120'000));
  ASSERT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString() << "\n"
                                << copies_[0].toStdString();
  QFile audio(work.filePath(QStringLiteral("ondara.wav")));
  ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
  const QByteArray bytes = audio.readAll();
  // A plain WAV header takes 44 bytes, so a longer file holds more than the header. RIFF fills
  // bytes 0 to 3, a size bytes 4 to 7, and WAVE bytes 8 to 11.
  ASSERT_GT(bytes.size(), 44);
  EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
  EXPECT_EQ(bytes.mid(8, 4), QByteArray("WAVE"));

  panel.slimManifestButton()->click();
  // The copy finishes asynchronously, so the notice is awaited before the copied text is read.
  ASSERT_TRUE(spinUntil([&] { return !notices_.isEmpty(); }, 30s));
  ASSERT_EQ(copies_.size(), 2);
  // A second client, independent of the view model, asks for the same route with the local key,
  // giving the bytes to compare with.
  httplib::Client client("127.0.0.1", vm_->state().baseURL.port());
  const auto token = core::OndaraLocalKey::current(QProcessEnvironment::systemEnvironment());
  ASSERT_TRUE(token.has_value());
  const auto answer = client.Get("/agent/manifest?view=slim",
                                 {{core::OndaraLocalKey::headerName, token->toStdString()}});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  EXPECT_EQ(copies_[1].toUtf8().toStdString(), answer->body);
  EXPECT_EQ(notices_.last().message,
            localizedString(QStringLiteral("agent_api.notice.slim_manifest.copied")));
}

TEST_F(AgentAPIPanelsEngineTest, TheHealthCheckIsOkThenFailsOnceTheEngineHasGone) {
  start();
  AgentAPILocalServicePanel panel(context());
  panel.show();
  ASSERT_TRUE(panel.healthCheckButton()->isEnabled());
  EXPECT_NE(panel.versionText()->text(), QStringLiteral("Unknown"));
  panel.healthCheckButton()->click();
  ASSERT_TRUE(spinUntil([&] { return notices_.size() == 1; }, 30s));
  EXPECT_EQ(notices_[0].message,
            localizedString(QStringLiteral("agent_api.notice.health_check.ok")));
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::success);

  const auto pid = controller_->ownedProcessID();
  ASSERT_TRUE(pid.has_value());
  // Read before the kill, while the state still describes the live engine.
  const int port = vm_->state().baseURL.port();
  // SIGKILL cannot be caught, so the engine gets no orderly shutdown. A zero result only means the
  // signal was sent, hence the polling below.
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  // The kernel closes the engine's socket as it ends; the event loop does not run meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + core::test::kWaitLimit;
  while (!portRefuses(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Asked again because the loop also ends when the deadline passes.
  ASSERT_TRUE(portRefuses(port));
  // Called directly, so the check itself has to find the engine gone and turn the phase to one
  // that disables the button.
  panel.runHealthCheck();
  ASSERT_TRUE(spinUntil([&] { return notices_.size() == 2; }, 30s));
  EXPECT_EQ(notices_[1].message,
            localizedString(QStringLiteral("agent_api.notice.health_check.failed")));
  EXPECT_EQ(notices_[1].style, OndaraAppNotice::Style::error);
  EXPECT_FALSE(panel.healthCheckButton()->isEnabled());
}

}  // namespace
}  // namespace ondara::app
