/*
 * Turns free-form language text into keys, names, codes and catalogue ids for the speech engines.
 * Input is first reduced to a normalised key and looked up in a fixed table built at start-up; the
 * family resolvers then shape the answer into what one engine takes, or fall back. The OmniVoice
 * path adds a tab-separated catalogue file, which is checked, parsed and indexed on first use and
 * then shared by search and resolution. Table look-ups compare exactly, so raw text has to pass
 * through normalize_language_key first.
 */
#include "ondara_sidecar/models/languages.hpp"

#include <fcntl.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::languages {
namespace {

// Field order is the reverse of LanguageRow, and all four fields are text, so a mix-up in a
// positional initialiser would still compile.
struct LanguageInfo {
  std::string display_name;
  std::string canonical_code;
};

struct LanguageRow {
  const char* canonical_code;
  const char* display_name;
  std::vector<const char*> keys;
};

// Accepted key -> (display name, canonical code). Every key is in normalised form.
std::unordered_map<std::string, LanguageInfo> build_language_metadata() {
  // Each row lists its own canonical code among its keys, so a code that comes out of the table
  // can be looked up again with the same result. A key with capitals or "_" would never be found,
  // because look-ups arrive lower-cased and with "-".
  const LanguageRow rows[] = {
      {"af", "Afrikaans", {"af", "afr", "afrikaans"}},
      {"ar", "Arabic", {"ar", "arabic", "العربية"}},
      {"arb", "Standard Arabic", {"arb", "standard-arabic"}},
      {"bn", "Bengali", {"bn", "bengali", "ben"}},
      {"bg", "Bulgarian", {"bg", "bulgarian", "bul"}},
      {"yue", "Cantonese", {"yue", "cantonese", "粤语", "廣東話"}},
      {"ca", "Catalan", {"ca", "catalan", "cat"}},
      {"hr", "Croatian", {"hr", "croatian", "hrv"}},
      {"cs", "Czech", {"cs", "czech", "ces", "cze"}},
      {"da", "Danish", {"da", "danish", "dan"}},
      {"de", "German", {"de", "german", "deutsch", "deu", "ger"}},
      {"el", "Greek", {"el", "greek", "ell", "gre"}},
      {"en", "English", {"en", "en-us", "english", "eng"}},
      {"es", "Spanish", {"es", "spanish", "español", "spa"}},
      {"fi", "Finnish", {"fi", "finnish", "fin"}},
      {"fr", "French", {"fr", "french", "français", "fra", "fre"}},
      {"lg", "Ganda", {"lg", "ganda", "lug"}},
      {"gu", "Gujarati", {"gu", "gujarati", "guj"}},
      {"he", "Hebrew", {"he", "iw", "hebrew", "heb"}},
      {"hi", "Hindi", {"hi", "hindi", "हिन्दी", "hin"}},
      {"hu", "Hungarian", {"hu", "hungarian", "hun"}},
      {"id", "Indonesian", {"id", "indonesian", "bahasa indonesia", "ind"}},
      {"it", "Italian", {"it", "italian", "italiano", "ita"}},
      {"ja", "Japanese", {"ja", "ja-jp", "japanese", "jpn", "日本語", "日语"}},
      {"kn", "Kannada", {"kn", "kannada", "kan"}},
      {"kk", "Kazakh", {"kk", "kazakh", "kaz"}},
      {"ko", "Korean", {"ko", "ko-kr", "korean", "kor", "한국어", "韩语"}},
      {"ms", "Malay", {"ms", "malay", "msa", "may"}},
      {"ml", "Malayalam", {"ml", "malayalam", "mal"}},
      {"mr", "Marathi", {"mr", "marathi", "mar"}},
      {"ne", "Nepali", {"ne", "nepali", "nep"}},
      {"nl", "Dutch", {"nl", "dutch", "nederlands", "nld", "dut"}},
      {"no", "Norwegian", {"no", "norwegian", "nor"}},
      {"pa", "Panjabi", {"pa", "panjabi", "pan"}},
      {"fa", "Persian", {"fa", "persian", "fas", "per"}},
      {"pl", "Polish", {"pl", "polish", "pol"}},
      {"pt", "Portuguese", {"pt", "pt-br", "portuguese", "português", "por"}},
      {"ro", "Romanian", {"ro", "romanian", "ron", "rum"}},
      {"ru", "Russian", {"ru", "russian", "русский", "rus"}},
      {"sr", "Serbian", {"sr", "serbian", "srp"}},
      {"sk", "Slovak", {"sk", "slovak", "slk", "slo"}},
      {"sl", "Slovenian", {"sl", "slovenian", "slv"}},
      {"sv", "Swedish", {"sv", "swedish", "swe"}},
      {"sw", "Swahili", {"sw", "swahili", "swh"}},
      {"ta", "Tamil", {"ta", "tamil", "tam"}},
      {"te", "Telugu", {"te", "telugu", "tel"}},
      {"th", "Thai", {"th", "thai", "ไทย", "tha"}},
      {"tr", "Turkish", {"tr", "turkish", "tur"}},
      {"uk", "Ukrainian", {"uk", "ukrainian", "ukr"}},
      {"ur", "Urdu", {"ur", "urdu", "urd"}},
      {"uz", "Uzbek", {"uz", "uzbek", "uzb"}},
      {"vi", "Vietnamese", {"vi", "vietnamese", "tiếng việt", "vie"}},
      {"zh",
       "Chinese",
       {"zh", "zh-cn", "zh-hans", "zh-hant", "zh-hk", "zh-sg", "zh-tw", "zho", "chi", "chinese",
        "mandarin", "中文", "汉语", "普通话"}},
  };
  std::unordered_map<std::string, LanguageInfo> table;
  for (const auto& row : rows) {
    for (const char* key : row.keys) {
      // emplace keeps the first entry, so a key repeated in a later row would be ignored without
      // an error.
      table.emplace(key, LanguageInfo{row.display_name, row.canonical_code});
    }
  }
  return table;
}

// Built during static initialisation and constant afterwards, so the pointers find_language hands
// out stay valid while the program runs. Static initialisers in other source files must not rely
// on it being ready.
const std::unordered_map<std::string, LanguageInfo> LANGUAGE_METADATA = build_language_metadata();

// resolve_qwen3_language returns these spellings as they stand, so an edit here also changes what
// its callers receive.
const std::vector<std::string> QWEN3_SUPPORTED_DISPLAY_LANGUAGES = {
    "Chinese", "English", "Japanese",   "Korean",  "German",
    "French",  "Russian", "Portuguese", "Spanish", "Italian"};

// Burmese, Khmer, Lao and Tagalog have no row in the language table, so language_matches knows
// them by name, in any letter case, but not by a code.
const std::vector<std::string> VOXCPM_SUPPORTED_DISPLAY_LANGUAGES = {
    "Arabic",  "Burmese", "Chinese", "Danish",    "Dutch",      "English",    "Finnish",  "French",
    "German",  "Greek",   "Hebrew",  "Hindi",     "Indonesian", "Italian",    "Japanese", "Khmer",
    "Korean",  "Lao",     "Malay",   "Norwegian", "Polish",     "Portuguese", "Russian",  "Spanish",
    "Swahili", "Swedish", "Tagalog", "Thai",      "Turkish",    "Vietnamese"};

const std::vector<std::string> CHATTERBOX_MULTILINGUAL_LANGUAGE_CODES = {
    "ar", "da", "de", "el", "en", "es", "fi", "fr", "he", "hi", "it", "ja",
    "ko", "ms", "nl", "no", "pl", "pt", "ru", "sv", "sw", "tr", "zh"};

const std::vector<std::string> KOKORO_LANGUAGE_CODES = {"en", "es", "fr", "hi",
                                                        "it", "ja", "pt", "zh"};

const std::vector<std::string> QWEN3_ASR_LANGUAGE_CODES = {"zh", "en", "ja", "ko", "fr",
                                                           "de", "es", "it", "pt", "ru"};

// Every canonical code of the language table but "arb" and "lg", by English display name.
const std::vector<std::string> WHISPER_LANGUAGE_CODES = {
    "af", "ar", "bn", "bg", "yue", "ca", "zh", "hr", "cs", "da", "nl", "en", "fi",
    "fr", "de", "el", "gu", "he",  "hi", "hu", "id", "it", "ja", "kn", "kk", "ko",
    "ms", "ml", "mr", "ne", "no",  "pa", "fa", "pl", "pt", "ro", "ru", "sr", "sk",
    "sl", "es", "sw", "sv", "ta",  "te", "th", "tr", "uk", "ur", "uz", "vi"};

const std::vector<std::string> CHATTERBOX_TURBO_LANGUAGES = {"en"};
// Placeholders: automatic choice and the whole OmniVoice catalogue.
const std::vector<std::string> OMNIVOICE_DECLARED_LANGUAGES = {"auto", "600+"};
const std::vector<std::string> NO_LANGUAGES;

// Covers the same codes as KOKORO_LANGUAGE_CODES. A code declared there without a letter here
// would resolve to the caller's default.
const std::unordered_map<std::string, std::string> KOKORO_LANGUAGE_LETTERS = {
    {"en", "a"}, {"es", "e"}, {"fr", "f"}, {"hi", "h"},
    {"it", "i"}, {"ja", "j"}, {"pt", "p"}, {"zh", "z"}};

// Expects a normalised key: "EN" misses where "en" hits. Null stands for an absent key as well as
// an unknown one, so callers need a single test.
const LanguageInfo* find_language(const std::optional<std::string>& key) {
  if (!key) return nullptr;
  auto it = LANGUAGE_METADATA.find(*key);
  return it == LANGUAGE_METADATA.end() ? nullptr : &it->second;
}

// An absent key is not automatic; callers that want the default for it have to test for it
// themselves.
bool is_automatic(const std::optional<std::string>& key) {
  return key && (*key == "auto" || *key == "automatic");
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// ---- Catalogue file ----

constexpr const char* kCatalogueResource = "assets/omnivoice/lang_id_name_map.tsv";

// U8_NEXT moves offset past one code point and yields a negative value for an ill-formed sequence.
// Empty content passes.
void require_utf8(const std::string& content, const std::filesystem::path& file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  const auto length = static_cast<std::int32_t>(content.size());
  for (std::int32_t offset = 0; offset < length;) {
    // Kept because offset has already moved on when the error is seen, and the message names the
    // byte where the bad sequence begins.
    const std::int32_t start = offset;
    UChar32 code_point;
    U8_NEXT(bytes, offset, length, code_point);
    if (code_point < 0) {
      throw std::runtime_error(file.string() + ": invalid UTF-8 at byte " + std::to_string(start));
    }
  }
}

// Lines end at "\n", "\r\n" or a lone "\r".
std::vector<std::string_view> split_lines(std::string_view content) {
  // The views point into content, so that text has to stay alive while the lines are used.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find_first_of("\r\n", start);
    // Text after the last break still counts as a line, while a break at the very end adds none:
    // "a\nb" and "a\nb\n" both give two lines.
    if (end == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
    // Takes "\r\n" as one break. In "a\r\nb" the break is found at 1, start becomes 2 and then 3,
    // so no empty line appears in between.
    if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
  }
  return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // Empty fields are kept so that columns hold their positions: "a\t\tb" gives three fields. An
  // empty line gives one empty field.
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// A decimal floating-point number ("1.5", "+2", "1e3", "inf", "nan"); empty gives 0.0.
double parse_hours(const std::string& text) {
  if (text.empty()) return 0.0;
  std::string_view digits = text;
  // from_chars reads a "-" but no "+".
  if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed. The error covers text without a number and values out of range; the end
  // pointer covers trailing text such as "1.5h", where from_chars stops after "1.5" and reports
  // success. "+-1" keeps its "+" and fails here too.
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    throw std::invalid_argument("could not convert string to float: '" + text + "'");
  }
  return value;
}

// A row with too few fields, or without an id or a name, is dropped quietly, whereas a malformed
// number throws and ends the whole load. Fields after the fourth are ignored.
std::optional<OmniVoiceLanguage> parse_row(std::string_view line) {
  const auto fields = split_fields(line);
  if (fields.size() < 4) return std::nullopt;
  OmniVoiceLanguage row;
  row.language_id = unicode_text::strip(fields[0]);
  row.display_name = unicode_text::strip(fields[1]);
  // Tested before the hours are parsed, so a bad number in a row dropped here raises nothing.
  if (row.language_id.empty() || row.display_name.empty()) return std::nullopt;
  row.iso6393 = unicode_text::strip(fields[2]);
  row.train_data_duration_hours = parse_hours(unicode_text::strip(fields[3]));
  return row;
}

// On Linux /proc/self/exe links to the running executable, so the resource is found relative to
// the program's folder whatever the current folder is. An unreadable link throws.
std::filesystem::path catalogue_file() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / kCatalogueResource;
}

const detail::OmniVoiceCatalogue& loaded_catalogue() {
  // Built on the first call, while concurrent callers wait. If reading the file throws, the static
  // stays unbuilt and the next call tries again.
  static const detail::OmniVoiceCatalogue catalogue(omnivoice_language_options());
  return catalogue;
}

}  // namespace

// ---- Keys, names and matching ----

std::optional<std::string> normalize_language_key(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  std::string trimmed = unicode_text::strip(*language);
  if (trimmed.empty()) return std::nullopt;
  // Replacing single bytes is sound in UTF-8, where "_" never occurs inside a multi-byte
  // character. " EN_us " is "EN-us" after this step and "en-us" after lower-casing, which is a key
  // of the table.
  std::replace(trimmed.begin(), trimmed.end(), '_', '-');
  return unicode_text::lower(trimmed);
}

std::string language_display_name(const std::optional<std::string>& language) {
  const auto key = normalize_language_key(language);
  if (!key) return "";
  if (const auto* info = find_language(key)) return info->display_name;
  // A key exists only when language holds a value, so the dereference is valid. The caller's
  // letter case survives: " Burmese " gives "Burmese", not "burmese".
  return unicode_text::strip(*language);
}

// An unknown language is not an error: "xx_YY" comes back as "xx-yy". Callers with a closed set of
// codes have to check the result, as resolve_whisper_language_code does.
std::optional<std::string> language_canonical_code(const std::optional<std::string>& language) {
  const auto key = normalize_language_key(language);
  if (!key) return std::nullopt;
  if (const auto* info = find_language(key)) return info->canonical_code;
  return key;
}

bool language_matches(const std::optional<std::string>& lhs,
                      const std::optional<std::string>& rhs) {
  const auto left = normalize_language_key(lhs);
  const auto right = normalize_language_key(rhs);
  if (!left || !right) return false;
  if (*left == *right) return true;
  // Joins different keys of one table row: "pt-br" and "por" differ as keys, but both have the
  // name "Portuguese".
  return language_display_name(lhs) == language_display_name(rhs);
}

// {"en", "English", "fr"} gives {"en", "fr"}. Blank entries match nothing, not even each other, so
// each of them is kept. The work grows with the square of the list length.
std::vector<std::string> unique_languages(const std::vector<std::string>& languages) {
  std::vector<std::string> kept;
  for (const auto& language : languages) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const std::string& other) {
      return language_matches(other, language);
    });
    if (!seen) kept.push_back(language);
  }
  return kept;
}

// Ids are compared exactly, case included. The result is a reference, so each branch has to return
// one of the lasting lists above and not a temporary.
const std::vector<std::string>& model_declared_languages(std::string_view model_id) {
  if (model_id == "qwen3-tts" || model_id == "qwen3-tts-custom-voice" ||
      model_id == "qwen3-tts-voice-design") {
    return QWEN3_SUPPORTED_DISPLAY_LANGUAGES;
  }
  if (model_id == "voxcpm") return VOXCPM_SUPPORTED_DISPLAY_LANGUAGES;
  if (model_id == "chatterbox-turbo") return CHATTERBOX_TURBO_LANGUAGES;
  if (model_id == "chatterbox-multilingual") return CHATTERBOX_MULTILINGUAL_LANGUAGE_CODES;
  if (model_id == "kokoro") return KOKORO_LANGUAGE_CODES;
  if (model_id == "omnivoice") return OMNIVOICE_DECLARED_LANGUAGES;
  if (model_id == "qwen3-asr") return QWEN3_ASR_LANGUAGE_CODES;
  if (model_id == "whisper") return WHISPER_LANGUAGE_CODES;
  return NO_LANGUAGES;
}

// ---- OmniVoice catalogue ----

void load_omnivoice_catalogue() { loaded_catalogue(); }

// loaded_catalogue builds its static from this result, so this function must not call
// loaded_catalogue in turn.
std::vector<OmniVoiceLanguage> omnivoice_language_options() {
  return detail::read_omnivoice_catalogue(catalogue_file());
}

std::vector<OmniVoiceLanguage> search_omnivoice_language_options(
    const std::optional<std::string>& query) {
  return loaded_catalogue().search(query);
}

std::optional<std::string> resolve_omnivoice_language_id(
    const std::optional<std::string>& language) {
  return loaded_catalogue().resolve(language);
}

std::optional<std::string> canonical_voice_language(const std::string& language) {
  return loaded_catalogue().canonical_voice_language(language);
}

// ---- Per-family resolvers ----

std::string resolve_qwen3_language(const std::optional<std::string>& language,
                                   const std::string& default_language) {
  const auto key = normalize_language_key(language);
  // Without the automatic test "auto" would reach the last line and come back as if it were a
  // language name.
  if (!key || is_automatic(key)) return default_language;
  const std::string display_name = language_display_name(language);
  for (const auto& supported : QWEN3_SUPPORTED_DISPLAY_LANGUAGES) {
    // "zh" has the display name "Chinese", which matches that entry.
    if (language_matches(supported, display_name)) return supported;
  }
  // An unsupported language returns as the caller wrote it, not as the table names it: " pl "
  // gives "pl", not "Polish".
  return unicode_text::strip(*language);
}

std::string resolve_chatterbox_language_code(const std::optional<std::string>& language,
                                             const std::string& default_language) {
  // Has to come before the code look-up, which would return "auto" itself as an unknown key.
  if (is_automatic(normalize_language_key(language))) return default_language;
  return language_canonical_code(language).value_or(default_language);
}

std::string resolve_kokoro_language_code(const std::optional<std::string>& language,
                                         const std::string& default_language) {
  const auto code = language_canonical_code(language);
  if (!code) return default_language;
  auto it = KOKORO_LANGUAGE_LETTERS.find(*code);
  // "en-us" becomes "en" and then "a". "auto" needs no test of its own: it has no letter and so
  // gives the default. The default is not translated into a letter.
  return it == KOKORO_LANGUAGE_LETTERS.end() ? default_language : it->second;
}

std::optional<std::string> resolve_whisper_language_code(
    const std::optional<std::string>& language) {
  const auto code = language_canonical_code(language);
  // The list check also turns away "auto" and unknown keys, which language_canonical_code passes
  // through. "pt-br" gives "pt"; "lg" is in the table but not in this list and gives nothing.
  if (!code || !contains(WHISPER_LANGUAGE_CODES, *code)) return std::nullopt;
  return code;
}

namespace detail {

std::vector<OmniVoiceLanguage> read_omnivoice_catalogue(const std::filesystem::path& file) {
  const std::string content = files::read_file(file);
  // Runs before the text is split, so the byte in an error message counts from the start of the
  // file.
  require_utf8(content, file);
  std::vector<OmniVoiceLanguage> rows;
  for (const auto line : split_lines(content)) {
    if (auto row = parse_row(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

// The maps hold positions rather than pointers, so they stay right when the object is copied.
// Entry i of keys_ belongs to entry i of rows_, which search relies on.
OmniVoiceCatalogue::OmniVoiceCatalogue(std::vector<OmniVoiceLanguage> rows)
    : rows_(std::move(rows)) {
  keys_.reserve(rows_.size());
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const auto& row = rows_[index];
    Keys keys{unicode_text::lower(row.language_id), unicode_text::lower(row.display_name),
              unicode_text::lower(row.iso6393)};
    // Plain assignment lets a later row take over a key in look-ups, while search still returns
    // both rows.
    by_id_[keys.id] = index;
    by_name_[keys.name] = index;
    // Rows without a code would otherwise share the empty key.
    if (!keys.iso6393.empty()) by_iso6393_[keys.iso6393] = index;
    keys_.push_back(std::move(keys));
  }
}

// The pointer leads into rows_ and is valid only while this catalogue lives.
const OmniVoiceLanguage* OmniVoiceCatalogue::find(const Index& index,
                                                  const std::string& key) const {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &rows_[it->second];
}

std::vector<OmniVoiceLanguage> OmniVoiceCatalogue::search(
    const std::optional<std::string>& query) const {
  const std::string needle = unicode_text::lower(unicode_text::strip(query.value_or("")));
  if (needle.empty()) return rows_;
  std::vector<OmniVoiceLanguage> found;
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const auto& keys = keys_[index];
    // Matches anywhere in the text, so "an" finds rows named "Danish" and "German" alike.
    if (keys.id.find(needle) != std::string::npos || keys.name.find(needle) != std::string::npos ||
        keys.iso6393.find(needle) != std::string::npos) {
      found.push_back(rows_[index]);
    }
  }
  return found;
}

std::optional<std::string> OmniVoiceCatalogue::resolve(
    const std::optional<std::string>& language) const {
  const auto key = normalize_language_key(language);
  if (!key || is_automatic(key) || *key == "600+") return std::nullopt;
  // The order decides conflicts: id, name, ISO 639-3 code, then the table's canonical code. Text
  // that is one row's id and another row's code resolves to the first.
  if (const auto* row = find(by_id_, *key)) return row->language_id;
  // by_name_ is keyed by names that were only lower-cased, so "_" must not be turned into "-" for
  // this look-up.
  const std::string name = unicode_text::lower(unicode_text::strip(*language));
  if (const auto* row = find(by_name_, name)) return row->language_id;
  if (const auto* row = find(by_iso6393_, *key)) return row->language_id;
  // Covers spellings known to the language table: "deutsch" becomes "de", which finds a row with
  // that id. The dereference is valid because a key is present.
  if (const auto* row = find(by_id_, *language_canonical_code(language))) return row->language_id;
  return unicode_text::strip(*language);
}

std::optional<std::string> OmniVoiceCatalogue::canonical_voice_language(
    const std::string& language) const {
  // The table goes first, so "ger" gives "German" whatever name the catalogue uses.
  if (const auto* info = find_language(normalize_language_key(language))) {
    return info->display_name;
  }
  const auto resolved = resolve(language);
  if (!resolved) return std::nullopt;
  // resolve may have passed unknown text through, so its result is looked up as an id once more; a
  // miss gives no name.
  const auto* row = find(by_id_, unicode_text::lower(*resolved));
  if (!row) return std::nullopt;
  return row->display_name;
}

}  // namespace detail
}  // namespace ondara::sidecar::languages
