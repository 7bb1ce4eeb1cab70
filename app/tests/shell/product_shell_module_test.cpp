/*
 * Checks the fixed table of shell modules: the raw text each converts to and from, the lists it
 * belongs to, and its title, tip and icon. The raw text is what ties the functions together, since
 * parsing, writing and hashing must agree on it. Checks over the whole list also cover modules
 * added later.
 */
#include "app/shell/product_shell_module.hpp"

#include <gtest/gtest.h>

#include <QSet>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using M = ProductShellModule;

TEST(ProductShellModules, RawValuesConstructExactly) {
  EXPECT_EQ(productShellModule(QStringLiteral("factoryVoiceStudio")), M::factoryVoiceStudio);
  // Matching is exact: another spelling, a capital, the empty text and a leading space each give
  // no module.
  for (const char* raw : {"voice_swap", "Speech", "", " speech"}) {
    EXPECT_FALSE(productShellModule(QString::fromLatin1(raw)).has_value()) << raw;
  }
  for (const auto module : allProductShellModules()) {
    EXPECT_EQ(productShellModule(rawValue(module)), module);
  }
}

TEST(ProductShellModules, ListsSectionsAndKeys) {
  // Eight startup modules and the three hidden ones below make the eleven.
  EXPECT_EQ(allProductShellModules().size(), 11);
  const QList<M> startup{M::speech, M::transcribe, M::voiceSwap, M::voices,
                         M::models, M::history,    M::agentAPI,  M::settings};
  EXPECT_EQ(startupWorkspaceModules(), startup);
  for (const auto hidden : {M::voiceDesign, M::voiceClone, M::factoryVoiceStudio}) {
    EXPECT_TRUE(allProductShellModules().contains(hidden));
    EXPECT_FALSE(startupWorkspaceModules().contains(hidden));
    EXPECT_EQ(sidebarSection(hidden), SidebarSection::none);
  }
  EXPECT_EQ(titleKey(M::speech), QStringLiteral("shell.speech.title"));
  EXPECT_EQ(tipKey(M::agentAPI), QStringLiteral("shell.module.agent_connect.tip"));
  EXPECT_EQ(titleKey(M::factoryVoiceStudio), QStringLiteral("shell.module.factory_studio.title"));
  EXPECT_EQ(iconName(M::transcribe), QStringLiteral("text.badge.checkmark"));
  for (const auto module : allProductShellModules()) {
    EXPECT_FALSE(titleKey(module).isEmpty());
    EXPECT_FALSE(iconName(module).isEmpty());
    // Every title and tip has an English text.
    EXPECT_NE(localizedString(titleKey(module)), titleKey(module));
    // A lookup that gives back the key itself counts as a missing text.
    EXPECT_NE(localizedString(tipKey(module)), tipKey(module));
  }
}

TEST(ProductShellModules, HashLikeTheirRawValues) {
  // The same seed, 7, goes to both sides, as the seed changes the hash.
  EXPECT_EQ(qHash(M::voices, 7), qHash(QStringLiteral("voices"), 7));
  // The repeated module collapses, so three entries give a size of two.
  const QSet<M> modules{M::speech, M::speech, M::models};
  EXPECT_EQ(modules.size(), 2);
  EXPECT_TRUE(modules.contains(M::models));
}

}  // namespace
}  // namespace ondara::app
