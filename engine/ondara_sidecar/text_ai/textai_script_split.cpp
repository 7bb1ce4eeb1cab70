/*
 * Turns a pasted script into a prompt for the text AI and rebuilds the answer into speakers and
 * blocks whose references hold. The request path strips the text, fills the template, calls the
 * chat function, parses the answer as a JSON object and passes it to the normaliser. There the
 * speaker list is read first, filling a set of used ids and a map from normalised name to id. The
 * block loop then looks up each reference in these two and extends them when a block names
 * somebody new, so speakers must be read before blocks. Chat failures go through the shared error
 * conversion, while blank scripts and unusable answers raise their own codes.
 */
#include "ondara_sidecar/text_ai/textai_script_split.hpp"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

namespace ondara::sidecar::textai_script_split {
namespace {

using textai_forms::SpeechScriptAnalysisBlock;
using textai_forms::SpeechScriptAnalysisSpeaker;

constexpr const char* kRetrySuggestion =
    "Retry with a model that follows JSON instructions, or simplify the script.";

// The {{SCRIPT}} mark must stay the last one in this template, because
// speech_script_analysis_prompt searches for it from the end. The member names requested in the
// JSON shape (name, role, speaker, text) must stay among those that
// normalize_speech_script_analysis reads. A name changed only here would make that function fall
// back to numbered names, default roles or dropped blocks.
constexpr std::string_view kUserTemplate = R"PROMPT(Language hint: {{LANGUAGE_HINT}}

Speaker display language: {{DISPLAY_LANGUAGE}}
Use this language for speaker display_name values. Keep names that already appear in the source text, but do not translate generic roles into English. For Chinese scripts, use display names such as 旁白, 主持人, 嘉宾, 小兔子, 小星星, or 说话者 1 instead of Narrator, Host, Guest, Alice, Bob, or Speaker 1 unless those English names explicitly appear in the script.

Convert the script into this JSON shape:
{
  "speakers": [
    {"name": "{{NARRATOR}}", "role": "narrator"}
  ],
  "blocks": [
    {"speaker": "{{NARRATOR}}", "text": "..."}
  ]
}

Product goal:
Ondara is not doing grammar labeling. Ondara is making a multi-voice text-to-speech project. Each block will be sent to one TTS voice and read aloud exactly as block.text. Your job is to decide which voice the listener should hear for each piece of text. The speaker is the performer/voice that reads the text, not the character mentioned in the sentence. If action description is assigned to a character speaker, the character voice will read narration aloud, which is wrong.

Speaker decision checklist:
1. Ask: in the final audio, who should say these exact words aloud?
2. If the words are dialogue spoken by a character, use that character speaker.
3. If the words describe events, actions, emotions, setting, or what a character did, use narrator, even when the sentence names that character.
4. If a line starts with a short bare label like `Narrator:` or `小兔子：`, use the label only to choose speaker_id; remove the label from block.text. Do not treat an action phrase before a colon as a speaker label.
5. If one source sentence contains both dialogue and narration, split it into separate blocks so each part is read by the correct voice.

Rules:
- speakers.name is user-facing UI text. It must match the source script language or the Speaker display language above.
- speakers.role must be narrator, character, host, guest, or unknown.
- blocks.speaker must exactly match one speakers.name value.
- Narrator is optional. Include a narrator speaker only when the source text has narration, action beats, scene description, stage directions, or exposition.
- If the source is pure dialogue between two or more speakers, do not invent narrator blocks.
- If only the beginning or ending has narration, use narrator blocks only for those parts and keep the middle as character dialogue.
- Use a character speaker only for exact spoken dialogue by that character.
- A sentence about a character is not automatically spoken by that character. Third-person action or description such as `小星星点了点头，眼睛里又亮了一点点光。` or `Alice smiled and opened the door.` is narrator text, even though it names the character. Only first-person spoken words, quoted dialogue, or clearly labeled lines belong to the character speaker.
- Preserve punctuation and quotation marks by default. Do not remove quotes just because a line is dialogue.
- Only drop obvious non-spoken formatting labels when they are not meant to be read aloud; do not change spoken wording for TTS cleanup here.
- Do not include speaker or role labels in block text. Labels such as `Narrator:`, `旁白：`, `Alice:`, `小兔子：`, `Host:`, or screenplay all-caps speaker names identify who speaks; they are metadata, not words to be read aloud. Put the label's person in speakers.name and blocks.speaker, then put only the content after the label in block.text.
- A speaker label is usually a short bare name or role at the start of a line. Text before a colon that contains an action, description, or attribution phrase is narration, not a label. For example, `小兔子轻轻拍了拍它：别害怕...` must be split into narrator text `小兔子轻轻拍了拍它：` and 小兔子 dialogue `别害怕...`.
- Do not put dialogue attribution in character blocks. For example, split `“Hi,” Alice said softly.` into Alice: `“Hi,”` and Narrator: `Alice said softly.`
- Handle Chinese quotes, English double quotes, single quotes, colon labels such as `Alice: ...`, screenplay labels, interview transcripts, or text with no quote marks by inferring who is speaking from context.
- For interview/podcast scripts, map host/interviewer to role_kind host and guest/interviewee to role_kind guest when clear.
- For stage directions, sound cues, parentheticals, chapter headings, scene headings, or camera/action notes, use narrator only if that text should be read aloud. Drop production-only labels only when they are not meant to be spoken.
- For inner thoughts, letters, messages, quoted signs, or text being read by a character, assign it to the character who would speak it aloud if context is clear.
- If the speaker is uncertain, choose the best likely speaker. Do not merge uncertain dialogue into narrator just to avoid choosing.
- Keep blocks as readable paragraphs or dialogue turns; do not split every sentence.
- Preserve the user's text content, punctuation, quote marks, and wording that should be spoken; do not summarize or rewrite.

Good output pattern:
Narrator/action text -> the narrator speaker.
Actual spoken words -> the character speaker.
Pure A/B dialogue -> only A and B character blocks, no narrator block.

Examples:
Input: `小星星点了点头，眼睛里又亮了一点点光。`
Output block: speaker=`{{NARRATOR}}`, text=`小星星点了点头，眼睛里又亮了一点点光。`
Reason: this is third-person action, not 小星星 speaking.
Input: `小星星说：“谢谢你，小兔子。”`
Output blocks: {{NARRATOR}} text=`小星星说：`; 小星星 text=`“谢谢你，小兔子。”`
Reason: attribution is narration, quoted words are character dialogue.
Input: `小兔子：别害怕，我来帮你！`
Output block: speaker=`小兔子`, text=`别害怕，我来帮你！`
Reason: `小兔子：` is a speaker label, not spoken text.

Input: `小兔子轻轻拍了拍它：别害怕，我来帮你！我带你回家，好不好？`
Output blocks: {{NARRATOR}} text=`小兔子轻轻拍了拍它：`; 小兔子 text=`别害怕，我来帮你！我带你回家，好不好？`
Reason: the text before the colon is an action beat, not a bare speaker label.

Script:
{{SCRIPT}})PROMPT";

// The search resumes behind the inserted value, so a value that contains the mark itself is not
// expanded again and the loop ends. The mark must not be empty, since an empty one is found at
// every position.
void replace_all(std::string& text, std::string_view mark, const std::string& value) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
}

// Only code, message and suggestion are set; the other members keep the defaults of
// OndaraErrorArgs.
[[noreturn]] void raise_plain(const char* code, const char* message, const char* suggestion) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = message;
  args.suggestion = suggestion;
  throw OndaraError(std::move(args));
}

// The text form of a value that is given (present, not null, false, 0, "", [] or {}).
std::optional<std::string> given(const Json& entry, const char* key) {
  // A text of white space alone still counts as given here, so callers strip the result and check
  // for an empty one themselves.
  const auto found = entry.find(key);
  if (found == entry.end() || !json_text::truthy(*found)) return std::nullopt;
  // Python's str(): NaN gives "nan", an infinity "inf", as the strict reader lets them in.
  return json_text::py_str(*found);
}

// The order of the keys is their precedence: the first given value wins, even if it turns out
// blank after stripping, and later keys are then not consulted.
template <std::size_t N>
std::optional<std::string> first_given(const Json& entry, const std::array<const char*, N>& keys) {
  for (const char* key : keys) {
    if (auto value = given(entry, key)) return value;
  }
  return std::nullopt;
}

// Finds the speaker a block means, trying the exact id first and the normalised name second, so an
// id wins over an equal display name. No value means that the reference is empty or unknown; the
// caller tells these two apart.
std::optional<std::string> resolve_block_speaker_id(
    const std::string& reference, const std::set<std::string>& speaker_ids,
    const std::map<std::string, std::string>& speaker_id_by_name,
    const std::vector<SpeechScriptAnalysisSpeaker>& speakers) {
  if (reference.empty()) return std::nullopt;
  if (speaker_ids.contains(reference)) return reference;
  const std::string key = normalize_speech_script_speaker_name(reference);
  if (key.empty()) return std::nullopt;
  if (const auto found = speaker_id_by_name.find(key); found != speaker_id_by_name.end()) {
    return found->second;
  }
  // The map lacks speakers whose own name was blank and who were given a numbered one. This scan
  // finds them, so a block naming "Speaker 2" still reaches such a second entry.
  for (const auto& speaker : speakers) {
    if (normalize_speech_script_speaker_name(speaker.display_name) == key) return speaker.id;
  }
  return std::nullopt;
}

}  // namespace

const char* const kSystemMessage =
    "You are Ondara's script director for a multi-role text-to-speech studio. The product will "
    "generate audio by sending each block to a different voice. Your output directly decides which "
    "voice reads each line, so a character block must contain only words that character should "
    "speak aloud. Narration, action beats, dialogue attribution, and stage directions must be "
    "narrator blocks. Return strict JSON only.";

// Only whole names match after trimming and lower-casing: " ZH-CN " gives "Chinese", while "zh-tw"
// and "auto" both give the source script wording.
std::string speech_script_display_language(std::string_view language_hint) {
  const std::string value = unicode_text::lower(unicode_text::strip(language_hint));
  static constexpr std::array<std::string_view, 6> kChinese{"zh",      "zh-cn",    "zh-hans",
                                                            "chinese", "mandarin", "cmn"};
  static constexpr std::array<std::string_view, 4> kEnglish{"en", "en-us", "en-gb", "english"};
  for (std::string_view name : kChinese) {
    if (value == name) return "Chinese";
  }
  for (std::string_view name : kEnglish) {
    if (value == name) return "English";
  }
  return "the source script language";
}

std::string speech_script_analysis_prompt(std::string_view text,
                                          const std::optional<std::string>& language) {
  std::string hint = unicode_text::strip(language && !language->empty() ? *language : "auto");
  // A hint of white space alone passes the check above and is empty only after stripping, so it
  // needs this second step to become "auto".
  if (hint.empty()) hint = "auto";
  const std::string display = speech_script_display_language(hint);
  // The Chinese narrator name is used only when the hint itself says Chinese. With "auto" the
  // examples in the prompt say "Narrator", even for a Chinese script.
  const std::string narrator = display == "Chinese" ? "旁白" : "Narrator";
  std::string prompt(kUserTemplate);
  // The script goes in last, so that marks inside it stay as they are.
  replace_all(prompt, "{{LANGUAGE_HINT}}", hint);
  replace_all(prompt, "{{DISPLAY_LANGUAGE}}", display);
  replace_all(prompt, "{{NARRATOR}}", narrator);
  // Searching from the end finds the template's own mark even if the language hint, inserted
  // earlier, contains the same characters. The position needs no check because the template ends
  // with this mark.
  const std::size_t script_at = prompt.rfind("{{SCRIPT}}");
  prompt.replace(script_at, std::string_view("{{SCRIPT}}").size(), text);
  return prompt;
}

Json analyze_speech_script(const textai_forms::SpeechScriptAnalysisRequest& request,
                           const textai_shared::ChatFunction& chat) {
  // The stripped text is both what is checked and what is sent, so a blank script fails before the
  // model is called.
  const std::string text = unicode_text::strip(request.text);
  if (text.empty()) {
    raise_plain("empty_script", "Speech script text must not be blank.",
                "Paste a script or story before using AI analysis.");
  }
  const Json messages = Json::array(
      {Json{{"role", "system"}, {"content", kSystemMessage}},
       Json{{"role", "user"}, {"content", speech_script_analysis_prompt(text, request.language)}}});
  std::string answer;
  try {
    // An empty function is reported from inside the try block, so it takes the same path as a
    // failed chat. As a plain standard exception its text is only logged, and the client sees the
    // generic message with status 502, marked as not retryable.
    if (!chat) throw std::logic_error("No text AI chat is configured.");
    answer = chat(messages, Json{{"max_tokens", 4096}, {"temperature", 0.1}});
  } catch (...) {
    // This call does not return, so the answer is set whenever the code below runs. It has to stay
    // in the handler, where current_exception still refers to the chat's failure.
    textai_shared::raise_text_ai_error(
        std::current_exception(), "speech_script_llm_failed",
        "Check Text AI settings or download the selected local LLM model, then retry.");
  }
  // Parsing stands outside the try block so that a badly formed answer keeps the parser's own
  // error instead of being reported as speech_script_llm_failed.
  const Json payload = textai_json_repair::parse_json_object(
      answer, textai_json_repair::ObjectOptions{.log_label = "speech_script.analysis"});
  return normalize_speech_script_analysis(payload);
}

// The slot is read once per call, so replacing the chat function meanwhile affects only later
// calls. An empty slot is passed on as an empty function, which the other overload turns into its
// chat failure.
Json analyze_speech_script(const textai_forms::SpeechScriptAnalysisRequest& request) {
  const std::shared_ptr<const textai_shared::ChatFunction> chat =
      textai_shared::task_slots().script_split_chat.load();
  return analyze_speech_script(request, chat ? *chat : textai_shared::ChatFunction{});
}

std::string normalize_speech_script_speaker_name(std::string_view value) {
  const std::string folded = unicode_text::casefold(unicode_text::strip(value));
  std::string key;
  // A space is written only just before the next visible character and only when the key already
  // has content. Runs therefore shrink to one space and none is left at either end: "Little
  // Rabbit" gives "little rabbit".
  bool pending_space = false;
  unicode_text::for_each_code_point(folded, [&](char32_t code, std::string_view bytes) {
    if (unicode_text::is_space(code)) {
      pending_space = !key.empty();
      return;
    }
    if (pending_space) key += ' ';
    pending_space = false;
    key.append(bytes);
  });
  return key;
}

// Both lists must be present as arrays, but they may be empty: without speakers a narrator is
// supplied, whereas without usable blocks the call fails at the end. Entries that are not objects
// are skipped instead of failing the whole answer.
Json normalize_speech_script_analysis(const Json& payload) {
  const auto speaker_list = payload.find("speakers");
  const auto block_list = payload.find("blocks");
  if (speaker_list == payload.end() || !speaker_list->is_array() || block_list == payload.end() ||
      !block_list->is_array()) {
    raise_plain("speech_script_llm_invalid_json",
                "Text AI script analysis is missing speakers or blocks.", kRetrySuggestion);
  }
  textai_forms::SpeechScriptAnalysisResponse result;
  auto& speakers = result.speakers;
  std::set<std::string> speaker_ids;
  std::map<std::string, std::string> speaker_id_by_name;
  std::size_t position = 0;
  for (const Json& entry : *speaker_list) {
    // Skipped entries are counted too, so the numbers in fallback names and ids follow the place
    // in the model's list, starting at 1.
    ++position;
    if (!entry.is_object()) continue;
    const std::string numbered = "Speaker " + std::to_string(position);
    const std::string display_name = unicode_text::strip(
        first_given(entry, std::array{"display_name", "name"}).value_or(numbered));
    // A missing role counts as "character", but a role that is given and not recognised becomes
    // "unknown".
    const std::string role_kind = textai_shared::normalize_role_kind(
        first_given(entry, std::array{"role_kind", "role"}).value_or("character"));
    // The fallback matters for names without ASCII letters or digits, of which normalize_id keeps
    // nothing. A first speaker 旁白 with the role narrator gets "speaker_narrator", and 小兔子 in
    // second place gets "speaker_2", while "Alice" becomes "speaker_alice" without needing it.
    const std::string fallback = role_kind == "narrator" && speakers.empty()
                                     ? "speaker_narrator"
                                     : "speaker_" + std::to_string(position);
    const std::string id = textai_shared::normalize_id(given(entry, "id").value_or(display_name),
                                                       fallback, speaker_ids);
    speaker_ids.insert(id);
    speakers.push_back(
        SpeechScriptAnalysisSpeaker{.id = id,
                                    .display_name = display_name.empty() ? numbered : display_name,
                                    .role_kind = role_kind});
    if (!display_name.empty()) {
      // If two entries share a normalised name, the later one takes over the name. With "Alice"
      // listed twice, blocks for "Alice" go to "speaker_alice_2", and the first entry can still be
      // reached by its id.
      speaker_id_by_name[normalize_speech_script_speaker_name(display_name)] = id;
    }
  }
  // Reached when the list is empty or holds no objects. The id set and the name map are filled as
  // well, so that blocks can refer to this narrator like any listed speaker.
  if (speakers.empty()) {
    speakers.push_back(SpeechScriptAnalysisSpeaker{
        .id = "speaker_narrator", .display_name = "Narrator", .role_kind = "narrator"});
    speaker_ids = {"speaker_narrator"};
    speaker_id_by_name = {{"narrator", "speaker_narrator"}};
  }
  // This has to be a copy: the block loop may append to the speakers, which can move the elements
  // and leave a reference dangling.
  const std::string default_speaker_id = speakers.front().id;
  std::set<std::string> block_ids;
  position = 0;
  for (const Json& entry : *block_list) {
    ++position;
    if (!entry.is_object()) continue;
    const std::string text = unicode_text::strip(given(entry, "text").value_or(""));
    // Blank blocks are dropped before their speaker is looked at, so they cannot add a speaker who
    // reads nothing.
    if (text.empty()) continue;
    const std::string reference = unicode_text::strip(
        first_given(entry, std::array{"speaker", "speaker_name", "display_name", "speaker_id"})
            .value_or(""));
    std::optional<std::string> speaker_id =
        resolve_block_speaker_id(reference, speaker_ids, speaker_id_by_name, speakers);
    // Block ids are kept unique in a set of their own, apart from the speaker ids. A second block
    // that claims "block_1" becomes "block_1_2".
    const std::string numbered = "block_" + std::to_string(position);
    const std::string block_id =
        textai_shared::normalize_id(given(entry, "id").value_or(numbered), numbered, block_ids);
    block_ids.insert(block_id);
    // A name missing from the speaker list gets a new speaker, so its words are not read by the
    // default voice. The fallback number comes from the speaker count and may be taken: if the
    // only object stood second in the list and owns "speaker_2", a new 小星星 becomes "speaker_2_2".
    if (!speaker_id && !reference.empty()) {
      const std::string created = textai_shared::normalize_id(
          reference, "speaker_" + std::to_string(speakers.size() + 1), speaker_ids);
      speaker_ids.insert(created);
      speakers.push_back(SpeechScriptAnalysisSpeaker{
          .id = created, .display_name = reference, .role_kind = "unknown"});
      // Registering the name lets later blocks with the same reference share this speaker instead
      // of creating another.
      speaker_id_by_name[normalize_speech_script_speaker_name(reference)] = created;
      speaker_id = created;
    }
    // The default speaker applies only to blocks without any reference, because a named but
    // unknown one was given a speaker just above.
    result.blocks.push_back(SpeechScriptAnalysisBlock{
        .id = block_id, .speaker_id = speaker_id.value_or(default_speaker_id), .text = text});
  }
  if (result.blocks.empty()) {
    raise_plain("speech_script_llm_empty_result",
                "Text AI did not produce any usable script blocks.", kRetrySuggestion);
  }
  return result.to_json();
}

}  // namespace ondara::sidecar::textai_script_split
