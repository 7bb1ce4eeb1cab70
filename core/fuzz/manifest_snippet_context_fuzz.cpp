// The examples' context from a manifest text: any bytes give a context without failing, a text
// the JSON reader refuses gives the defaults, and every example built from it is one text
// without a final line break.

#include <cstddef>
#include <cstdint>

#include "core/agent/manifest_snippets.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::core;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const AgentManifestSnippetContext context = AgentManifestSnippetContext::parse(text);
  ondara::fuzz::check(context.speechSampleText == QStringLiteral("Hello from Ondara"),
                      "the sample text never comes from the manifest");
  for (auto client : {AgentManifestExampleClient::curl, AgentManifestExampleClient::python,
                      AgentManifestExampleClient::javascript}) {
    const QString code = AgentManifestExampleSnippets::code(
        client, QStringLiteral("http://127.0.0.1:19280"), AgentManifestExampleTarget::speech(),
        context, QStringLiteral("/tmp/state"));
    ondara::fuzz::check(!code.endsWith(QLatin1Char('\n')), "no example ends with a line break");
  }
  return 0;
}
