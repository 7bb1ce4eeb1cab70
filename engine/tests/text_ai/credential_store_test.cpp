#include "ondara_sidecar/text_ai/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ondara_sidecar/support/ids.hpp"
#include "support/fake_credential_store.hpp"

namespace ondara::sidecar::credential_store {
namespace {

// The same contract for the fake and, under a test keyring, for the Secret Service.
void expect_round_trip(CredentialStore& store) {
  const std::string config = "/tmp/ondara-test-" + ids::uuid4_hex() + "/llm-config.json";
  EXPECT_EQ(store.read(config, "openai").state, ReadState::absent);
  store.put(config, "openai", "sk-first");
  store.put(config, "openai", "sk-second");
  store.put(config, "anthropic", "sk-other");
  const ReadResult read = store.read(config, "openai");
  EXPECT_EQ(read.state, ReadState::present);
  EXPECT_EQ(read.secret, "sk-second");
  // Another configuration never sees these items.
  EXPECT_EQ(store.read(config + "x", "openai").state, ReadState::absent);
  store.remove(config, "openai");
  store.remove(config, "openai");
  EXPECT_EQ(store.read(config, "openai").state, ReadState::absent);
  EXPECT_EQ(store.read(config, "anthropic").secret, "sk-other");
  store.remove(config, "anthropic");
}

TEST(CredentialStoreTest, FakeKeepsItemsPerConfigurationAndProvider) {
  test::FakeCredentialStore store;
  expect_round_trip(store);
}

TEST(CredentialStoreTest, FakeLockedAndUnreadableStates) {
  test::FakeCredentialStore store;
  store.put("c", "openai", "sk");
  store.set_unreadable("openai");
  EXPECT_EQ(store.read("c", "openai").state, ReadState::unreadable);
  store.set_locked();
  EXPECT_THROW(store.put("c", "deepseek", "sk"), CredentialStoreError);
  EXPECT_THROW(store.remove("c", "openai"), CredentialStoreError);
}

// Only under the test keyring (a private D-Bus session with its own unlocked keyring), so a
// developer's own keyring is never written.
TEST(CredentialStoreTest, SecretServiceRoundTrip) {
  if (std::getenv("ONDARA_TEST_KEYRING") == nullptr) {
    GTEST_SKIP() << "needs a test keyring (ONDARA_TEST_KEYRING=1 under a private D-Bus session)";
  }
  const std::shared_ptr<CredentialStore> store = make_secret_service_store();
  expect_round_trip(*store);
}

}  // namespace
}  // namespace ondara::sidecar::credential_store
