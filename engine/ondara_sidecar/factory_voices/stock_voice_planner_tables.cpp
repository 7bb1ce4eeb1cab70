// Fixed tables of the factory voice planner: languages, name pools, role words and the seed
// prompt's lines.

#include <string>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_planner::detail {

// Holds the word lists, prompt lines and fallback rows that the planner's other source files read.
// Most are constant vectors chosen from by position or searched for a match, so their order,
// spelling and case take part in the result. The name and text rows are functions that build a
// fresh list for a language key and fall back to English. Several tables repeat one another's
// words, above all the tags in the prompt lines, and have to be changed together.
const std::vector<std::string> OMNIVOICE_LANGUAGES{"Chinese",    "English", "Japanese", "Korean",
                                                   "French",     "German",  "Spanish",  "Italian",
                                                   "Portuguese", "Russian"};

// The same five tags are spelled out in SEED_SYSTEM_HEAD and OMNIVOICE_DESIGN_RULES, so a new tag
// has to be added there too. Age tags are lower case, unlike the style tags.
const std::vector<std::string> AGE_TAGS{"child", "teenager", "young adult", "middle-aged",
                                        "elderly"};
// Of these nine, only Narration and Story Teller have an entry in ROLE_SUFFIXES; a voice with any
// of the other seven and an age tag gets the suffix "Voice".
const std::vector<std::string> STYLE_ONLY_TAGS{"Warm",      "Conversational", "Professional",
                                               "Narration", "Calm",           "Bright",
                                               "Clear",     "Expressive",     "Story Teller"};

// Names are picked by position, so reordering, adding or removing one changes which name an
// existing seed is given. Each name contains one of CHINESE_ROLE_MARKERS and is shorter than the
// 12 characters the cleaner keeps.
const std::vector<std::string> CHINESE_POOL_FEMALE{
    "温柔旁白", "青春女声", "清澈少女", "温暖女声", "静雅旁白", "明快女声", "明亮新闻", "温暖播客",
    "亲切教学", "柔和纪录", "柔和女声", "活力童声", "好奇童声", "认真童声", "甜美解说", "知识口播",
    "亲切导览", "明媚主播", "故事姐姐", "治愈女声", "清新口播", "优雅旁白", "温暖讲述", "轻快女声"};

// Serves Male, and in _chinese_display_name_pool also a missing or unknown gender. Its order
// matters in the same way as that of the female pool.
const std::vector<std::string> CHINESE_POOL_OTHER{
    "明朗长辈", "亲切长辈", "稳重顾问", "自然男声",   "阳光少年", "故事长辈",
    "播客男声", "知识讲解", "深沉讲述", "生动故事",   "纪录旁白", "专业导览",
    "沉稳男声", "新闻播报", "清晰讲解", "磁性男主持", "科普男声", "幽默老哥",
    "雅痞大叔", "成熟男声", "温和讲师", "可靠顾问",   "低沉旁白", "开朗少年"};

// Matched anywhere inside a name, so "小明新闻" passes because of 新闻. A broader marker would let more
// personal names count as role names.
const std::vector<std::string> CHINESE_ROLE_MARKERS{
    "旁白", "播报", "新闻", "讲解", "解说", "口播", "导览", "顾问", "主播",
    "主持", "教学", "讲师", "播客", "纪录", "故事", "讲述", "男声", "女声",
    "童声", "少年", "少女", "长辈", "大叔", "老哥", "科普"};

// Compared with the output of ascii_words, so an entry must be one lower-case word in plain ASCII;
// one with a space or an accent would not match. Every suffix in ROLE_SUFFIXES needs its
// lower-case form here. Without "narrator", for example, a second pass would turn "Clara Narrator"
// into "Clara Narrator Narrator".
const std::vector<std::string> ROLE_WORDS{
    "podcast",    "news",         "newsroom",  "notizie",     "zpravy",    "spravy",
    "novini",     "vijesti",      "vesti",     "hirek",       "stiri",     "story",
    "stories",    "storycraft",   "historias", "tutor",       "guide",     "guia",
    "noticias",   "noticies",     "lernen",    "lezioni",     "aulas",     "documentary",
    "documental", "documentario", "analyst",   "anchor",      "brief",     "briefing",
    "coach",      "creator",      "mentor",    "operator",    "concierge", "meditation",
    "meditacion", "social",       "product",   "trailer",     "narrador",  "erzahler",
    "erzaehler",  "infos",        "jornal",    "nachrichten", "recit",     "racconto",
    "calma",      "analise",      "analista",  "poveste",     "pribeh",    "prica",
    "conte",      "novice",       "zgodba",    "tortenet",    "lessons",   "wellness",
    "audiobook",  "calm",         "narrator"};

// Pairs of style tag and suffix, the first present tag winning: News with Narration gives "News",
// as that pair stands first. The tag side is matched exactly, so "news" finds nothing.
const std::vector<std::pair<std::string, std::string>> ROLE_SUFFIXES{
    {"News", "News"},       {"Education", "Tutor"},         {"Story Teller", "Story"},
    {"Podcast", "Podcast"}, {"Documentary", "Documentary"}, {"Guide", "Guide"},
    {"Soft", "Calm"},       {"Confident", "Analyst"},       {"Narration", "Narrator"}};

// These are lower case while tags such as "Warm" and "Story Teller" are not, so a case-sensitive
// comparison needs lowered text. They overlap with the voices for which SEED_SYSTEM_HEAD asks for
// a shorter reference text.
const std::vector<std::string> SHORT_REFERENCE_MARKERS{
    "slow",      "gentle",       "elderly",      "warm",  "calm",
    "narration", "story teller", "storytelling", "pause", "soothing"};

// Expects a key already in lower case and does not lower it itself: "French" would get the default
// row. Every path returns at least eight names, which the callers rely on when they divide by the
// size.
std::vector<std::string> fallback_name_row(std::string_view key) {
  if (key == "japanese" || key == "ja") {
    return {"Sakura", "Haruto", "Aiko", "Akira", "Yui", "Kazuo", "Misaki", "Yuto", "Kaori", "Ren"};
  }
  if (key == "korean" || key == "ko") {
    return {"Jiwoo", "Hyunwoo", "Eunji", "Junseo", "Sooyoung", "Minjun", "Haneul", "Yujin"};
  }
  if (key == "french" || key == "fr") {
    return {"Camille", "Andre", "Claire", "Michel", "Sophie", "Julien", "Marie", "Pierre"};
  }
  if (key == "german" || key == "de") {
    return {"Claudia", "Andreas", "Elisabeth", "Hans", "Julia", "Markus", "Petra", "Lukas"};
  }
  if (key == "spanish" || key == "es") {
    return {"Lucia", "Mateo", "Isabel", "Pablo", "Clara", "Hugo", "Marta", "Santiago"};
  }
  if (key == "italian" || key == "it") {
    return {"Chiara", "Marco", "Elena", "Luca", "Valentina", "Alessandro", "Martina", "Davide"};
  }
  if (key == "portuguese" || key == "pt") {
    return {"Ana", "Miguel", "Beatriz", "Pedro", "Carolina", "Francisco", "Ines", "Luis"};
  }
  if (key == "russian" || key == "ru") {
    return {"Natalia", "Alexander", "Elizabeth", "Dmitry", "Svetlana", "Ivan", "Olga", "Mikhail"};
  }
  if (key == "hindi" || key == "hi") {
    return {"Anjali", "Arjun", "Priya", "Rahul", "Meera", "Sanjay", "Kavya", "Ravi"};
  }
  // Taken for English and for any key not listed above, including regional ones such as "fr-ca".
  // Chinese keys do not get here through _fallback_names_for_language, which answers them first.
  return {"Amelia", "Nora",   "Elise", "Rowan", "Miles", "Theo",
          "Clara",  "Julian", "Hazel", "Felix", "Iris",  "Oscar"};
}

// Line 1 says "desktop audio app", not a platform: this build is a Linux desktop app, and the
// prompt should not tell the text AI otherwise.
const std::vector<std::string> SEED_SYSTEM_HEAD{
    "You are a voice asset designer for a desktop audio app called Ondara. Generate factory "
    "voice seed records as a JSON array.",
    "",
    "Each object must have these fields:",
    "- \"display_name\": a short, polished voice display name. For non-Chinese languages, use a "
    "culturally appropriate human first name matching the specified gender plus a short role/use "
    "suffix, such as News, Tutor, Story, Podcast, Guide, Documentary, Analyst, or Calm. For "
    "language=Chinese, do NOT use a personal name; use a product-style role/use-case name in "
    "Chinese characters, such as 温柔旁白, 新闻播报, 知识讲解, or 沉稳男声.",
    "- \"language\": the language (use the exact value provided)",
    "- \"gender\": use the exact gender value provided in the assignment below",
    "- \"style_tags\": array of exactly 2 strings — one age tag (child, teenager, young adult, "
    "middle-aged, elderly) and one style tag (Warm, Conversational, Professional, Narration, "
    "Calm, Bright, Clear, Expressive, Story Teller). Use the exact values from the assignment "
    "below.",
    "- \"reference_text\": short natural speech text in the specified language, suitable for TTS "
    "preview. Target 8-12 seconds: Chinese 35-70 Chinese characters; English and other "
    "space-separated languages 25-45 words. For slow, elderly, calm, warm, narration, or "
    "storytelling voices, keep it shorter: Chinese 25-45 Chinese characters; English and other "
    "space-separated languages 14-28 words. Hard maximum: Chinese 90 Chinese characters; English "
    "and other space-separated languages 55 words. Vary content across voices — cover narration, "
    "assistant replies, storytelling, product explainers. Do NOT mention Ondara or voice/TTS "
    "concepts."};

// Describes the same field as the first entry of OMNIVOICE_DESIGN_RULES but asks for sentences
// instead of a tag list, so the two are alternatives and would contradict each other in one
// prompt.
const std::string DESIGN_PROMPT_RULE =
    "- \"design_prompt\": a concise English instruction for voice design, describing the desired "
    "vocal character (e.g. tone, pacing, delivery style). It MUST explicitly mention the assigned "
    "gender as a male voice or female voice, and must not mention the opposite gender. 1-2 "
    "sentences.";

// _fallback_seed_for_index writes ages, pitches and accents from its own literals, all of which
// appear in these lists; keep them in step. Neighbouring literals without a comma join into one
// line, which is how the split 云南 and 话 form one word, and a forgotten comma would merge two
// rules.
const std::vector<std::string> OMNIVOICE_DESIGN_RULES{
    "- \"design_prompt\": comma-separated OmniVoice instruct tags. Must use ONLY tags from the "
    "valid lists below. Format: \"male, young adult, low pitch\"",
    "  Age (pick one): child, teenager, young adult, middle-aged, elderly",
    "  Pitch (pick one): very low pitch, low pitch, moderate pitch, high pitch, very high pitch",
    "  Accent (optional, rarely pick one, English only): american accent, australian accent, "
    "british accent, canadian accent, indian accent, japanese accent, korean accent, portuguese "
    "accent, russian accent",
    "  Accent (optional, rarely pick one, Chinese only): "
    "东北话，四川话，河南话，济南话，甘肃话，贵州话，陕西话，青岛话，石家庄话，桂林话，宁夏话，云南"
    "话",
    "  Special (optional): whisper",
    "- \"omnivoice_age_tag\": the age tag you selected (e.g. \"young adult\")",
    "- \"omnivoice_pitch_tag\": the pitch tag you selected (e.g. \"low pitch\")",
    "- \"omnivoice_accent_tag\": the accent tag you selected, or null if none",
    "- \"omnivoice_special_tag\": \"whisper\" or null"};

// Some of these rules are mirrored in code: the fallback seeds also repeat reference_text as
// reference_text_zh for Chinese, and _ensure_non_chinese_role_display_name adds the role suffix
// asked for here. A change of such a rule needs a look at both places.
const std::vector<std::string> SEED_SYSTEM_TAIL{
    "- \"summary\": a one-sentence description of the voice character in the specified language. "
    "Describe only the voice sound, persona, and delivery. Do NOT summarize reference_text "
    "content, scenes, characters, or events. For language=Chinese, summary MUST be natural "
    "Chinese text with Chinese characters.",
    "- \"reference_text_zh\": a natural Chinese translation of reference_text. For Chinese "
    "voices, use the same value as reference_text. For non-Chinese voices, provide a fluent "
    "Chinese translation.",
    "",
    "Rules:",
    "- Display names must match the specified gender/persona, be unique, culturally appropriate "
    "for the language, and not from the existing list. Avoid common AI-favorite names. "
    "Non-Chinese display names should not be plain first names; include the role/use suffix.",
    "- Chinese display names must use Chinese characters, not Pinyin or English letters, and "
    "must be role/use-case style names instead of personal names.",
    "- Japanese names should use Romaji.",
    "- reference_text must be in the specified language. For language=Chinese, reference_text "
    "MUST be natural Chinese text with Chinese characters, never English or Pinyin. "
    "design_prompt must be in English. summary must be in the specified language.",
    "- Vary style combinations — don't repeat the same pair for adjacent voices.",
    "- You MUST use the exact gender value assigned below for each voice. Do NOT change it."};

}  // namespace ondara::sidecar::stock_voice_planner::detail

namespace ondara::sidecar::stock_voice_planner::detail {

// The row count, 12, is written out in _fallback_seed_for_index. Fewer rows would make it read
// past the end, and rows beyond the twelfth would not be reached. Only the first, fifth and
// seventh rows hold a tag with a suffix of its own, giving Narrator, Story and Narrator; names
// made with the other rows end in "Voice".
const std::vector<std::pair<std::string, std::string>> FALLBACK_STYLES{
    {"Warm", "Narration"},    {"Clear", "Professional"},       {"Conversational", "Bright"},
    {"Calm", "Expressive"},   {"young adult", "Story Teller"}, {"Warm", "Conversational"},
    {"elderly", "Narration"}, {"Bright", "Professional"},      {"teenager", "Expressive"},
    {"child", "Calm"},        {"middle-aged", "Professional"}, {"Clear", "Warm"}};

// Lowers the key itself, unlike fallback_name_row. The lists hold six, three or two texts, all
// divisors of the 12 style rows, so within a language a style row meets the same text each time:
// in English, positions 1 and 13 both give Clear and Professional with the second text. A list of
// another length, such as five, would vary the pairs. No list may be empty, as its size is a
// divisor.
std::vector<std::string> _fallback_texts_for_language(std::string_view language) {
  const std::string key = unicode_text::lower(language);
  if (key == "chinese" || key == "zh" || key == "zh-cn" || key == "mandarin") {
    return {"欢迎使用语音合成功能。今天的录音会保持清晰、自然，并带一点温暖的叙述感。",
            "这是一段用于试听的参考语音，适合旁白、助手回复和轻量内容创作。",
            "请留意语速、停顿和情绪变化，判断这个声音是否适合你的项目。",
            "在这个安静的午后，阳光透过窗户洒进房间，一切都显得格外平和。",
            "技术正在改变我们与世界互动的方式，而声音是最自然的沟通桥梁。",
            "每个故事都需要一个讲述者，而好的讲述者能让文字活起来。"};
  }
  if (key == "japanese" || key == "ja") {
    return {"この音声は自然で明瞭な読み上げを目的として録音されました。",
            "テンポや抑揚に注目して、あなたのプロジェクトに合うか確かめてください。",
            "技術は日々進化していますが、人の声が持つ温かさは何物にも代えがたいものです。"};
  }
  // Written in Hangul, as _text_matches_language accepts no other script for Korean.
  if (key == "korean" || key == "ko") {
    return {"이 음성은 자연스럽고 명확한 낭독을 위해 녹음되었습니다.",
            "템포와 억양에 주의를 기울여 프로젝트에 적합한지 확인해 보세요.",
            "기술은 발전하지만, 사람의 목소리가 가진 따뜻함은 대체할 수 없습니다."};
  }
  // From here to Hindi there are two texts per language, so even positions take the first and odd
  // ones the second.
  if (key == "french" || key == "fr") {
    return {"Cette voix est claire, naturelle, et prête pour un travail créatif.",
            "Ce court échantillon vous aide à juger le rythme et la présence de cette voix."};
  }
  if (key == "german" || key == "de") {
    return {"Diese Stimme ist klar, natürlich und bereit für kreative Projekte.",
            "Mit diesem Beispiel können Sie Tempo und Präsenz der Stimme beurteilen."};
  }
  if (key == "spanish" || key == "es") {
    return {"Esta voz es clara, natural y lista para proyectos creativos.",
            "Con esta muestra puedes juzgar el ritmo y la presencia de la voz."};
  }
  if (key == "italian" || key == "it") {
    return {"Questa voce è chiara, naturale e pronta per progetti creativi.",
            "Con questo esempio puoi valutare il ritmo e la presenza della voce."};
  }
  if (key == "portuguese" || key == "pt") {
    return {"Esta voz é clara, natural e pronta para projetos criativos.",
            "Com esta amostra você pode avaliar o ritmo e a presença da voz."};
  }
  // Needs Cyrillic letters to pass the script test for Russian; a romanised text would fail it.
  if (key == "russian" || key == "ru") {
    return {"Этот голос звучит чётко, естественно и готов для творческих проектов.",
            "Этот образец поможет вам оценить темп и характер голоса."};
  }
  if (key == "hindi" || key == "hi") {
    return {"यह आवाज़ स्पष्ट, प्राकृतिक है और रचनात्मक काम के लिए तैयार है।",
            "इस नमूने से आप आवाज़ की गति और उपस्थिति का आकलन कर सकते हैं।"};
  }
  // Also serves languages without a row, whose seeds then carry English text under their own
  // language name. The last two literals form one sentence, so the list has six texts, not seven.
  return {"This voice is clear, natural, and ready for focused creative work.",
          "This short sample helps you judge pacing, tone, and presence before choosing a voice.",
          "Use this preview for narration, assistant replies, and practical production workflows.",
          "In a world saturated with content, the right voice can make your message stand out.",
          "Every project deserves a voice that connects with its audience on a human level.",
          "Good narration is invisible — it guides without distracting, informs without "
          "overwhelming."};
}

}  // namespace ondara::sidecar::stock_voice_planner::detail
