/*
 * Builds ready-to-paste client code for the local engine's HTTP API.
 * AgentManifestSnippetContext::parse() starts from the product defaults and overwrites the paths,
 * models, voice and formats that a manifest supplies. AgentManifestExampleSnippets::code() checks
 * the base URL, then picks a generator by client, which puts a fixed preamble that reads the token
 * before a body for the wanted capability. Inserted values are quoted for the language they land
 * in: shellQuote() for the shell, jsonStringLiteral() for Python and JavaScript. The functions
 * return text and share no changing state.
 */
#include "core/agent/manifest_snippets.hpp"

#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace ondara::core {

namespace {

using Json = nlohmann::json;

QString fromJson(const std::string& text) { return QString::fromStdString(text); }

// The scalar rule: non-empty strings as they are, numbers and Booleans as locale-free number
// text (true "1"), nothing for anything else.
std::optional<QString> scalarText(const Json& value) {
  if (value.is_string()) {
    const QString text = fromJson(value.get<std::string>());
    // An empty string counts as no value, so the caller's default stays in place.
    if (text.isEmpty()) return std::nullopt;
    return text;
  }
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  // Has to come before the integer test, which is true for unsigned numbers as well:
  // 18446744073709551615 read as qint64 would turn into -1.
  if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  if (value.is_number_float()) {
    // Gives the fewest digits that read back as the same double, so 0.1 stays "0.1".
    return QString::number(value.get<double>(), 'g', QLocale::FloatingPointShortest);
  }
  return std::nullopt;
}

// Looks up parameters[name].default. A null pointer, a missing name, an entry that is not an
// object or a default that is not a scalar all give nullopt.
std::optional<QString> parameterDefault(const Json* parameters, const char* name) {
  if (!parameters) return std::nullopt;
  const auto it = parameters->find(name);
  if (it == parameters->end() || !it->is_object()) return std::nullopt;
  const auto value = it->find("default");
  if (value == it->end()) return std::nullopt;
  return scalarText(*value);
}

// Prefers a real voice name to the word "default". A declared default other than "default" wins,
// even when the supported list lacks it. Otherwise the first supported voice with another name is
// taken: ["default", "nova"] gives "nova". With ["default"] alone the result is "default", and
// with no usable entry it is the fallback.
QString preferredVoice(const Json* parameters, const QString& fallback) {
  if (const auto voice = parameterDefault(parameters, "voice");
      voice && *voice != QLatin1String("default")) {
    return *voice;
  }
  QStringList supported;
  if (parameters) {
    const auto it = parameters->find("voice");
    if (it != parameters->end() && it->is_object()) {
      const auto list = it->find("supported");
      if (list != it->end() && list->is_array()) {
        for (const Json& element : *list) {
          // Elements without a scalar text, such as null, objects or "", are skipped rather than
          // ending the search.
          if (const auto text = scalarText(element)) supported.append(*text);
        }
      }
    }
  }
  for (const QString& voice : supported) {
    if (voice != QLatin1String("default")) return voice;
  }
  if (!supported.isEmpty()) return supported.first();
  return fallback;
}

// An absent value leaves the field alone, which is how the product defaults survive a manifest
// that leaves things out.
void assign(QString& field, const std::optional<QString>& value) {
  if (value) field = *value;
}

}  // namespace

QString agentBaseURLText(const QString& baseURL) {
  qsizetype begin = 0;
  qsizetype end = baseURL.size();
  while (begin < end && baseURL[begin] == QLatin1Char('/')) ++begin;
  while (end > begin && baseURL[end - 1] == QLatin1Char('/')) --end;
  return baseURL.mid(begin, end - begin);
}

AgentManifestSnippetContext AgentManifestSnippetContext::parse(const QString& rawJSON) {
  AgentManifestSnippetContext context = productDefaults();
  const QByteArray bytes = rawJSON.toUtf8();
  // The last argument turns exceptions off: malformed text gives a discarded value, which is not
  // an object, so the next line returns the defaults.
  const Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!root.is_object()) return context;
  const auto capabilities = root.find("capabilities");
  if (capabilities == root.end() || !capabilities->is_array()) return context;
  // This pass runs before anything is taken over. A single element that is not an object rejects
  // the whole list, so the result is never a mix of defaults and half a list.
  for (const Json& capability : *capabilities) {
    if (!capability.is_object()) return productDefaults();
  }
  for (const Json& capability : *capabilities) {
    const auto id = capability.find("id");
    // Milder than the check above: an object without a text id is passed over and the others still
    // count.
    if (id == capability.end() || !id->is_string()) continue;
    std::optional<QString> endpoint;
    if (const auto it = capability.find("endpoint"); it != capability.end() && it->is_string()) {
      endpoint = fromJson(it->get<std::string>());
    }
    // Points into root, which is not changed during the loop, so the pointer stays valid for this
    // pass. It stays null when the capability has no parameters object.
    const Json* parameters = nullptr;
    if (const auto input = capability.find("input");
        input != capability.end() && input->is_object()) {
      if (const auto it = input->find("parameters"); it != input->end() && it->is_object()) {
        parameters = &*it;
      }
    }
    const std::string name = id->get<std::string>();
    // Ids not named here are ignored. When an id occurs twice, the later entry overwrites what it
    // supplies and keeps the rest from the earlier one.
    if (name == "tts.speech") {
      assign(context.speechPath, endpoint);
      assign(context.speechModel, parameterDefault(parameters, "model"));
      // The current voice is handed in as the fallback, so a capability without voice data leaves
      // it as it was.
      context.speechVoice = preferredVoice(parameters, context.speechVoice);
      assign(context.speechResponseFormat, parameterDefault(parameters, "response_format"));
    } else if (name == "stt.transcribe") {
      assign(context.transcribePath, endpoint);
      assign(context.transcribeModel, parameterDefault(parameters, "model"));
      assign(context.transcribeResponseFormat, parameterDefault(parameters, "response_format"));
    } else if (name == "audio.voice_swap") {
      assign(context.voiceSwapPath, endpoint);
      // The model for this capability is declared under "conversion_model", not "model" as in the
      // two above.
      assign(context.voiceSwapModel, parameterDefault(parameters, "conversion_model"));
    }
  }
  return context;
}

namespace AgentLocalAPIExamples {

bool isLocalBaseURL(const QString& baseURL) {
  const QUrl url(baseURL, QUrl::StrictMode);
  if (!url.isValid()) return false;
  // The scheme and host are checked on the text itself: the URL type lowers their case.
  const QLatin1String prefix("http://");
  if (!baseURL.startsWith(prefix)) return false;
  const QString rest = baseURL.mid(prefix.size());
  // The authority ends at the first "/", "?" or "#", or at the end of the text: "localhost:80/"
  // gives "localhost:80".
  qsizetype authorityEnd = rest.size();
  for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = rest.indexOf(stop);
    if (at >= 0 && at < authorityEnd) authorityEnd = at;
  }
  const QString authority = rest.left(authorityEnd);
  if (authority.contains(QLatin1Char('@'))) return false;
  QString host = authority;
  // An IPv6 address contains colons, so it is cut after "]" instead of at the first colon:
  // "[::1]:80" gives "[::1]", while "localhost:80" gives "localhost".
  if (host.startsWith(QLatin1Char('['))) {
    const qsizetype close = host.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    host = host.left(close + 1);
  } else if (const qsizetype colon = host.indexOf(QLatin1Char(':')); colon >= 0) {
    host = host.left(colon);
  }
  static const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                 QStringLiteral("::1"), QStringLiteral("[::1]")};
  if (!hosts.contains(host)) return false;
  if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
  if (url.hasQuery() || url.hasFragment()) return false;
  const QString path = url.path();
  if (!path.isEmpty() && path != QLatin1String("/")) return false;
  const int port = url.port();
  // QUrl reports -1 for a missing port. A written port of 0 is refused here.
  if (port != -1 && (port < 1 || port > 65535)) return false;
  // For "localhost:" the authority has 10 characters and the host 9, yet no port was parsed, so
  // the colon is what is left over.
  if (port == -1 && authority.size() > host.size()) return false;  // "host:" with no digits
  return true;
}

QString shellQuote(const QString& text) {
  QString quoted = text;
  // A single quote cannot be escaped inside single quotes. Each one closes the string, adds a
  // quote in double quotes and opens the string again: it's becomes 'it'"'"'s'. Everything else,
  // "$" and line breaks included, is literal to the shell.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The result includes its double quotes and can be placed straight into Python or JavaScript
// source as a string. Non-ASCII characters stay as they are, and the replace handler substitutes
// invalid UTF-8 instead of throwing.
QString jsonStringLiteral(const QString& text) {
  return QString::fromStdString(
      Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString endpointURL(const QString& baseURL, const QString& path,
                    const std::optional<QString>& query) {
  QString url = agentBaseURLText(baseURL);
  url += path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
  if (query) url += QLatin1Char('?') + *query;
  return url;
}

// Wraps body, which must already be shell code, in a script that defines ondara_curl. For a base
// URL that is not local, the message is returned in place of a script.
QString curl(const QString& baseURL, const QString& body, const QString& stateDirectory) {
  if (!isLocalBaseURL(baseURL)) return QString::fromLatin1(nonLocalMessage);
  // The outer parentheses open a subshell, so the umask, the variables, the trap and each `exit 1`
  // stay out of the shell the text is pasted into. `set +x` comes first so that tracing does not
  // print the token. The token goes to curl through a header file, since command-line arguments
  // show up in process listings; umask 077 must precede the file's creation to keep it private to
  // the user, and the trap removes it at exit. ondara_curl also ignores curl's own configuration
  // file and proxies.
  const QStringList lines{
      QStringLiteral("("),
      QStringLiteral("set +x"),
      QStringLiteral("umask 077"),
      QStringLiteral(R"~(ondara_state="${ONDARA_STATE_DIR:-}")~"),
      QStringLiteral(R"~([ -n "$ondara_state" ] || ondara_state=)~") + shellQuote(stateDirectory),
      QStringLiteral(
          R"~(case "$ondara_state" in '~/'*) ondara_state="$HOME/${ondara_state#\~/}" ;; esac)~"),
      QStringLiteral("ondara_token=''"),
      QStringLiteral(R"~(IFS= read -r ondara_token < "$ondara_state/.api-token" || true)~"),
      // Linux has no Mac account: the message names the user account.
      QStringLiteral(
          R"~(case "$ondara_token" in ''|*[!a-fA-F0-9]*) echo 'Open Ondara under this user account first.' >&2; exit 1 ;; esac)~"),
      QStringLiteral(R"~([ "${#ondara_token}" -ge 64 ] || exit 1)~"),
      QStringLiteral(
          R"~(ondara_private="$(mktemp -d "${TMPDIR:-/tmp}/ondara-example.XXXXXX")" || exit 1)~"),
      QStringLiteral(R"~(trap 'rm -f "$ondara_private/header"; rmdir "$ondara_private"' EXIT)~"),
      QStringLiteral(
          R"~(printf 'X-Ondara-Token: %s\n' "$ondara_token" > "$ondara_private/header")~"),
      QStringLiteral("unset ondara_token"),
      QStringLiteral("ondara_curl() {"),
      QStringLiteral(
          R"~(  curl --disable --noproxy '*' --proto '=http' --max-redirs 0 --header "@$ondara_private/header" "$@")~"),
      QStringLiteral("}"),
      body,
      QStringLiteral(")"),
  };
  return lines.join(QLatin1Char('\n'));
}

}  // namespace AgentLocalAPIExamples

namespace {

namespace api_examples = AgentLocalAPIExamples;
using Kind = AgentManifestExampleTarget::Kind;
using Context = AgentManifestSnippetContext;

// Q is for shell text, J for Python and JavaScript. They are not interchangeable: J would put a$b
// in double quotes, where a shell still expands $b.
QString Q(const QString& text) { return api_examples::shellQuote(text); }
QString J(const QString& text) { return api_examples::jsonStringLiteral(text); }
QString L(const char* text) { return QString::fromUtf8(text); }
QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// The lines call ondara_curl, which exists only inside the script that curl() wraps around them.
QString curlBody(const QString& base, Kind kind, const Context& c) {
  switch (kind) {
    case Kind::speech: {
      // The default JSON object keeps its keys sorted, so the output order does not depend on the
      // order of these assignments.
      Json body = Json::object();
      body["input"] = c.speechSampleText.toStdString();
      body["model"] = c.speechModel.toStdString();
      body["response_format"] = c.speechResponseFormat.toStdString();
      body["voice"] = c.speechVoice.toStdString();
      const QString text =
          QString::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
      // The JSON text is quoted a second time for the shell, so an apostrophe in the sample text
      // survives both layers. The output file takes its ending from the format: "wav" gives
      // ondara.wav.
      return joined(
          {L("ondara_curl -fsS ") + Q(api_examples::endpointURL(base, c.speechPath)) + L(" \\"),
           L("  -H 'Content-Type: application/json' \\"), L("  -d ") + Q(text) + L(" \\"),
           L("  -o ") + Q(L("ondara.") + c.speechResponseFormat)});
    }
    case Kind::transcribe:
      // The response format travels in the query and the model as a form field. The -F options
      // make curl send a multipart POST.
      return joined(
          {L("ondara_curl -fsS ") +
               Q(api_examples::endpointURL(base, c.transcribePath,
                                           L("response_format=") + c.transcribeResponseFormat)) +
               L(" \\"),
           L("  -F 'file=@sample.wav' -F ") + Q(L("model=") + c.transcribeModel)});
    case Kind::voiceSwap: {
      // The part in angle brackets is a placeholder for the reader to fill in. The URL has to go
      // through Q, as "<", ">" and "&" are shell syntax.
      const QString query =
          L("conversion_model=") + c.voiceSwapModel +
          L("&voice_asset_id=factory:<voice-id-from-/voices>&transcription_model=") +
          c.transcribeModel;
      // The second request is emitted as shell comments, so only the first one runs. It reuses the
      // same query and adds the artifact id.
      return joined({L("ondara_curl -fsS ") +
                         Q(api_examples::endpointURL(base, c.voiceSwapPath, query)) + L(" \\"),
                     L("  -H 'Content-Type: audio/wav' --data-binary @source.wav"),
                     L("# Or reuse a prior artifact (empty body):"),
                     L("# ondara_curl -fsS ") +
                         Q(api_examples::endpointURL(base, c.voiceSwapPath,
                                                     query + L("&source_artifact_id=art_...")))});
    }
    case Kind::custom:
    case Kind::discover:
      break;
  }
  // Used for custom and discover. -f makes curl fail on an HTTP error status, so && asks for the
  // manifest only after the health request has succeeded.
  return joined(
      {L("ondara_curl -fsS ") + Q(api_examples::endpointURL(base, L("/health"))) + L(" && \\"),
       L("ondara_curl -fsS ") +
           Q(api_examples::endpointURL(base, L("/agent/manifest"), L("view=slim")))});
}

// Must come first in a script: it defines base_url, origin and token, which the later blocks use.
// The script repeats the local-address check at run time, so a base_url edited after pasting is
// tested too. Python's `or` makes an empty ONDARA_STATE_DIR fall back to the given folder. The
// token is stripped of its line break and must have at least 64 hexadecimal digits.
QString pythonPreamble(const QString& base, const QString& state) {
  return joined({
      L("import os"),
      L("from pathlib import Path"),
      L("from urllib.parse import urlsplit"),
      QString(),
      L("base_url = ") + J(agentBaseURLText(base)),
      L("origin = urlsplit(base_url)"),
      L(R"~(if (origin.scheme != "http" or origin.hostname not in {"127.0.0.1", "localhost", "::1"})~"),
      L("        or origin.username is not None or origin.password is not None):"),
      L(R"~(    raise ValueError("Ondara requires a local HTTP engine URL"))~"),
      L(R"~(state = Path(os.environ.get("ONDARA_STATE_DIR") or )~") + J(state) +
          L(").expanduser()"),
      L(R"~(token = (state / ".api-token").read_text(encoding="ascii").strip())~"),
      L(R"~(if len(token) < 64 or any(c not in "0123456789abcdefABCDEF" for c in token):)~"),
      // Linux has no Mac account: the message names the user account.
      L(R"~(    raise ValueError("Open Ondara under this user account first"))~"),
  });
}

// Defines the `ondara` session that pythonBody() calls. Its request() compares scheme, host and
// port with origin, so the token header is not sent to another address. Redirects are forced off
// even if the caller asks for them, while the timeout of 300 seconds is only a default. trust_env
// = False makes requests ignore proxy variables and .netrc.
QString pythonRequestBlock() {
  return joined({
      L("import requests"),
      QString(),
      L("class LocalSession(requests.Session):"),
      L("    def request(self, method, url, **kwargs):"),
      L("        target = urlsplit(url)"),
      L("        if (target.scheme, target.netloc) != (origin.scheme, origin.netloc):"),
      L(R"~(            raise ValueError("Ondara requests must stay on the vezuv evezir"))~"),
      L(R"~(        kwargs["allow_redirects"] = False)~"),
      L(R"~(        kwargs.setdefault("timeout", 300))~"),
      L("        return super().request(method, url, **kwargs)"),
      QString(),
      L("ondara = LocalSession()"),
      L("ondara.trust_env = False"),
      L(R"~(ondara.headers["X-Ondara-Token"] = token)~"),
  });
}

// Each body relies on `ondara` and `base_url` from the blocks before it, and raises on an HTTP
// error status before it uses the response.
QString pythonBody(Kind kind, const Context& c) {
  switch (kind) {
    case Kind::speech:
      return joined({
          L("audio = ondara.post("),
          L("    base_url + ") + J(c.speechPath) + L(","),
          L(R"~(    json={"model": )~") + J(c.speechModel) + L(R"~(, "input": )~") +
              J(c.speechSampleText) + L(","),
          L(R"~(          "voice": )~") + J(c.speechVoice) + L(R"~(, "response_format": )~") +
              J(c.speechResponseFormat) + L("},"),
          L(")"),
          L("audio.raise_for_status()"),
          L("Path(") + J(L("ondara.") + c.speechResponseFormat) + L(").write_bytes(audio.content)"),
      });
    case Kind::transcribe:
      // The same split as in the curl example: format in the query, model as a form field. The
      // request stays inside the `with` block because the file must still be open while it is
      // sent.
      return joined({
          L(R"~(with open("sample.wav", "rb") as audio_file:)~"),
          L("    transcript = ondara.post("),
          L("        base_url + ") + J(c.transcribePath) + L(","),
          L(R"~(        params={"response_format": )~") + J(c.transcribeResponseFormat) + L("},"),
          L(R"~(        files={"file": audio_file}, data={"model": )~") + J(c.transcribeModel) +
              L("},"),
          L("    )"),
          L("transcript.raise_for_status()"),
          L("print(transcript.json())"),
      });
    case Kind::voiceSwap:
      // Here the audio is the raw request body, not a form upload, so the content type is set by
      // hand and the options go into the query.
      return joined({
          L(R"~(with open("source.wav", "rb") as audio_file:)~"),
          L("    job = ondara.post("),
          L("        base_url + ") + J(c.voiceSwapPath) + L(","),
          L(R"~(        params={"conversion_model": )~") + J(c.voiceSwapModel) + L(","),
          L(R"~(                "voice_asset_id": "factory:<voice-id-from-/voices>",)~"),
          L(R"~(                "transcription_model": )~") + J(c.transcribeModel) + L("},"),
          L(R"~(        headers={"Content-Type": "audio/wav"}, data=audio_file.read(),)~"),
          L("    )"),
          L("job.raise_for_status()"),
          L("print(job.json())"),
      });
    case Kind::custom:
    case Kind::discover:
      break;
  }
  return joined({
      L(R"~(ondara.get(f"{base_url}/health").raise_for_status())~"),
      L(R"~(capabilities = ondara.get(f"{base_url}/agent/manifest", params={"view": "slim"}))~"),
      L("capabilities.raise_for_status()"),
      L("print(capabilities.json())"),
  });
}

QString python(const QString& base, Kind kind, const Context& c, const QString& state) {
  // The order matters: the request block reads origin and token from the preamble, and the body
  // uses the session from the request block.
  return joined({pythonPreamble(base, state), QString(), pythonRequestBlock(), QString(),
                 pythonBody(kind, c)});
}

// The SDK brings its own HTTP client, so LocalSession is not used; the httpx client is given the
// same refusal of redirects and environment proxies. The SDK needs some api_key, hence the filler
// text, while the token goes in its own header. The SDK appends the endpoint to base_url + "/v1"
// by itself, so context.speechPath has no effect on this example.
QString openAISDK(const QString& base, const Context& c, const QString& state) {
  return joined({
      pythonPreamble(base, state),
      QString(),
      L("import httpx"),
      L("from openai import OpenAI"),
      QString(),
      L(R"~(client = OpenAI(base_url=base_url + "/v1", api_key="not-needed",)~"),
      L(R"~(                default_headers={"X-Ondara-Token": token},)~"),
      L("                http_client=httpx.Client(trust_env=False, follow_redirects=False), "
        "max_retries=0)"),
      L("response = client.audio.speech.create("),
      L("    model=") + J(c.speechModel) + L(", voice=") + J(c.speechVoice) + L(","),
      L("    input=") + J(c.speechSampleText) + L(", response_format=") +
          J(c.speechResponseFormat) + L(","),
      L(")"),
      L("response.stream_to_file(") + J(L("ondara.") + c.speechResponseFormat) + L(")"),
  });
}

// Emits the constants and the ondaraFetch() that javascriptBody() relies on. The imports and the
// top-level await need an ES module. "[::1]" is listed with brackets because URL.hostname keeps
// them, whereas Python's hostname in pythonPreamble() drops them.
QString javascriptPreamble(const QString& base, const QString& state) {
  // ondaraFetch() builds a Request only to let it encode the body and headers, for example a
  // form's boundary, and then sends the bytes through node:http. The whole answer is gathered in
  // memory before the promise resolves. Statuses 204, 205 and 304 get a null body, because the
  // Response constructor throws when one of them comes with a body.
  return joined({
      L("// Run as a local Node.js module, not in a web page."),
      L(R"~(import { readFile } from "node:fs/promises";)~"),
      L(R"~(import { homedir } from "node:os";)~"),
      L(R"~(import { join } from "node:path";)~"),
      L(R"~(import { request } from "node:http";)~"),
      QString(),
      L("const baseURL = ") + J(agentBaseURLText(base)) + L(";"),
      L("const origin = new URL(baseURL);"),
      L(R"~(if (origin.protocol !== "http:" || !["127.0.0.1", "localhost", "[::1]"].includes(origin.hostname))~"),
      L(R"~(    || origin.username || origin.password) throw new Error("Use the local Ondara engine");)~"),
      L("let state = process.env.ONDARA_STATE_DIR || ") + J(state) + L(";"),
      L(R"~(if (state.startsWith("~/")) state = join(homedir(), state.slice(2));)~"),
      L(R"~(const token = (await readFile(join(state, ".api-token"), "ascii")).trim();)~"),
      // Linux has no Mac account: the message names the user account.
      L(R"~(if (!/^[a-fA-F0-9]{64,}$/.test(token)) throw new Error("Open Ondara under this user account first");)~"),
      QString(),
      L("// node:http makes a direct connection and never follows redirects."),
      L("async function ondaraFetch(url, options = {}) {"),
      L("  const target = new URL(url);"),
      L(R"~(  if (target.origin !== origin.origin || target.username || target.password) throw new Error("Vezuv evezir requests only");)~"),
      L("  const prepared = new Request(url, options);"),
      L(R"~(  prepared.headers.set("X-Ondara-Token", token);)~"),
      L("  const bytes = Buffer.from(await prepared.arrayBuffer());"),
      L("  return new Promise((resolve, reject) => {"),
      L("    const req = request(url, { method: prepared.method, agent: false,"),
      L("      headers: Object.fromEntries(prepared.headers) }, (res) => {"),
      L("      const chunks = [];"),
      L(R"~(      res.on("data", chunk => chunks.push(chunk));)~"),
      L(R"~(      res.on("end", () => resolve(new Response()~"),
      L("        [204, 205, 304].includes(res.statusCode) ? null : Buffer.concat(chunks),"),
      L("        { status: res.statusCode, headers: res.headers })));"),
      L(R"~(      res.on("error", reject);)~"),
      L("    });"),
      L(R"~(    req.on("error", reject);)~"),
      L(R"~(    req.setTimeout(300000, () => req.destroy(new Error("Ondara request timed out")));)~"),
      L("    req.end(bytes);"),
      L("  });"),
      L("}"),
  });
}

QString javascriptBody(Kind kind, const Context& c) {
  // ondaraFetch() resolves for HTTP error statuses too, so each body that names its result
  // `response` adds this line. The ${...} is filled in by JavaScript when the snippet runs, not
  // here.
  const QString failure = L("if (!response.ok) throw new Error(`Ondara HTTP ${response.status}`);");
  switch (kind) {
    case Kind::speech:
      return joined({
          L("const response = await ondaraFetch(baseURL + ") + J(c.speechPath) + L(", {"),
          L(R"~(  method: "POST", headers: { "Content-Type": "application/json" },)~"),
          L("  body: JSON.stringify({ model: ") + J(c.speechModel) + L(", input: ") +
              J(c.speechSampleText) + L(","),
          L("    voice: ") + J(c.speechVoice) + L(", response_format: ") +
              J(c.speechResponseFormat) + L(" })"),
          L("});"),
          failure,
      });
    case Kind::transcribe:
      // Path and query are joined before J, so they form one literal. No Content-Type is set: the
      // Request derives it, boundary included, from the form.
      return joined({
          L("const form = new FormData();"),
          L(R"~(form.append("file", new Blob([await readFile("sample.wav")]), "sample.wav");)~"),
          L(R"~(form.append("model", )~") + J(c.transcribeModel) + L(");"),
          L("const response = await ondaraFetch(baseURL + ") +
              J(c.transcribePath + L("?response_format=") + c.transcribeResponseFormat) + L(", {"),
          L(R"~(  method: "POST", body: form)~"),
          L("});"),
          failure,
          L("console.log(await response.json());"),
      });
    case Kind::voiceSwap:
      // URLSearchParams percent-encodes the values when the template literal turns it into text,
      // so the "<", ">" and "/" of the placeholder need no care here.
      return joined({
          L("const params = new URLSearchParams({ conversion_model: ") + J(c.voiceSwapModel) +
              L(","),
          L(R"~(  voice_asset_id: "factory:<voice-id-from-/voices>", transcription_model: )~") +
              J(c.transcribeModel) + L(" });"),
          L("const response = await ondaraFetch(baseURL + ") + J(c.voiceSwapPath) +
              L(" + `?${params}`, {"),
          L(R"~(  method: "POST", headers: { "Content-Type": "audio/wav" }, body: await readFile("source.wav"))~"),
          L("});"),
          failure,
          L("console.log(await response.json());"),
      });
    case Kind::custom:
    case Kind::discover:
      break;
  }
  // Custom and discover share this body. It names its result `capabilities`, so it carries a
  // status check of its own instead of the shared line.
  return joined({
      L("const capabilities = await ondaraFetch(`${baseURL}/agent/manifest?view=slim`);"),
      L("if (!capabilities.ok) throw new Error(`Ondara HTTP ${capabilities.status}`);"),
      L("console.log(await capabilities.json());"),
  });
}

}  // namespace

namespace AgentManifestExampleSnippets {

QString code(AgentManifestExampleClient client, const QString& baseURL,
             const AgentManifestExampleTarget& target, const AgentManifestSnippetContext& context,
             const QString& stateDirectory) {
  // Checked here for every client, since the Python and JavaScript generators do not test the URL
  // while building the text. curl() repeats the test because it can also be called directly.
  if (!api_examples::isLocalBaseURL(baseURL)) {
    return QString::fromLatin1(api_examples::nonLocalMessage);
  }
  switch (client) {
    case AgentManifestExampleClient::curl:
      return api_examples::curl(baseURL, curlBody(baseURL, target.kind, context), stateDirectory);
    case AgentManifestExampleClient::openAISDK:
      // The SDK example covers speech alone; for any other kind the reader gets the plain Python
      // example.
      if (target.kind == Kind::speech) return openAISDK(baseURL, context, stateDirectory);
      return python(baseURL, target.kind, context, stateDirectory);
    case AgentManifestExampleClient::python:
      return python(baseURL, target.kind, context, stateDirectory);
    case AgentManifestExampleClient::javascript:
      return joined({javascriptPreamble(baseURL, stateDirectory), QString(),
                     javascriptBody(target.kind, context)});
  }
  // Reached only when client holds a value outside the enum.
  return QString::fromLatin1(api_examples::nonLocalMessage);
}

}  // namespace AgentManifestExampleSnippets

}  // namespace ondara::core
