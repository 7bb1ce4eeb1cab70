/*
 * Supplies the sentence a person reads aloud when recording a voice, and decides when a change of
 * language may replace it. A language string is first brought to one display name, which is then
 * looked up in a fixed table of sentences. The same lookup also serves to tell a suggested
 * sentence from the user's own words. recordedScriptAfterLanguageChange() joins the two uses, so
 * that a suggestion follows the language while typed text stays. The functions keep no state of
 * their own; the names come from the shared language data.
 */
#include "app/voice_clone/logic/reading_texts.hpp"

#include <utility>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

// One table row. Both members point to string literals, which live as long as the program, so a
// row owns nothing and the whole table can be constexpr. QString values are built only when a row
// is compared or returned.
struct ReadingText {
  // Compared exactly with the result of readingTextLanguageName(), so the spelling and capitals
  // must be those of the display name: a key written "english" would not match "English". Each
  // name stands in the table once; a second row with the same name would never be reached, because
  // the first match is returned.
  const char16_t* language;
  // A long sentence is written as adjacent literals, which are joined with nothing between them,
  // so a space at a break has to stand inside one of the pieces. The sentence must not start or
  // end with white space, because it is compared with a script that has been trimmed. After a
  // sentence is reworded, a script that still holds the old wording no longer counts as a
  // suggestion and is kept like the user's own text.
  const char16_t* sentence;
};

// Tried in this order; the keys are the language table's English names.
constexpr ReadingText kReadingTexts[] = {
    {u"Bengali",
     u"এমন এক শান্ত মুহূর্তে কণ্ঠস্বর স্বাভাবিক ও শান্ত শোনায়, ছন্দ থাকে কোমল ও স্থির, আর সবকিছু সহজ ও "
     u"আরামদায়ক লাগে, যেন কেউ ধীরে ধীরে আপনাকে একটি ছোট্ট সত্যি গল্প বলছে।"},
    {u"Bulgarian",
     u"В един такъв тих момент тонът звучи естествено и спокойно, ритъмът остава мек и равен, и "
     u"всичко звучи леко и приятно, сякаш някой бавно ви разказва една малка истинска история."},
    {u"Cantonese",
     u"喺咁寧靜嘅時刻，語氣自然又平和，節奏輕柔又穩定，聽落輕鬆又舒服，好似有人喺度慢慢同你講一件真"
     u"實嘅小事。"},
    {u"Catalan",
     u"En un moment de calma com aquest, el to sembla natural i tranquil, el ritme es manté suau i "
     u"constant, i tot sona fàcil i agradable, com si algú t'expliqués a poc a poc una petita "
     u"història real."},
    {u"Chinese",
     u"在这样安静的时刻，语气自然平和，节奏舒缓稳定，听起来轻松而舒服，像是在把一件真实的小事慢慢说"
     u"给你听。"},
    {u"Croatian",
     u"U ovakvom tihom trenutku ton zvuči prirodno i smireno, ritam ostaje blag i ujednačen, a sve "
     u"zvuči lako i ugodno, kao da vam netko polako pripovijeda malu istinitu priču."},
    {u"Czech",
     u"V takové tiché chvíli zní tón přirozeně a klidně, rytmus zůstává jemný a vyrovnaný a "
     u"všechno působí lehce a příjemně, jako by vám někdo pomalu vyprávěl malý pravdivý příběh."},
    {u"Danish",
     u"I et stille øjeblik som dette føles tonen naturlig og rolig, rytmen forbliver blid og jævn, "
     u"og det lyder let og behageligt, som om nogen langsomt fortæller dig en lille sand "
     u"historie."},
    {u"Dutch",
     u"Op een rustig moment als dit klinkt de toon natuurlijk en kalm, blijft het ritme zacht en "
     u"gelijkmatig, en klinkt alles licht en prettig, alsof iemand je langzaam een klein "
     u"waargebeurd verhaal vertelt."},
    {u"English",
     u"In a quiet moment like this, the tone feels natural and calm, the rhythm stays gentle and "
     u"steady, and it sounds easy and comfortable, as if someone is slowly telling you a small "
     u"true story."},
    {u"Finnish",
     u"Tällaisena hiljaisena hetkenä äänensävy tuntuu luontevalta ja rauhalliselta, rytmi pysyy "
     u"pehmeänä ja tasaisena, ja kaikki kuulostaa helpolta ja miellyttävältä, aivan kuin joku "
     u"kertoisi sinulle hitaasti pientä tositarinaa."},
    {u"French",
     u"Dans un moment calme comme celui-ci, le ton paraît naturel et posé, le rythme reste doux et "
     u"régulier, et tout semble simple et agréable, comme si quelqu'un vous racontait lentement "
     u"une petite histoire vraie."},
    {u"Ganda",
     u"Mu kiseera ekisirifu nga kino, eddoboozi liwulikika nga lya bulijjo era nga litereevu, "
     u"ennyimba z'ebigambo zisigala nga mpola era nga nnywevu, era byonna biwulikika nga byangu "
     u"era nga bisanyusa, ng'omuntu akunyumiza mpola olugero olutono olw'amazima."},
    {u"German",
     u"In einem so ruhigen Moment klingt der Ton natürlich und gelassen, der Rhythmus bleibt sanft "
     u"und gleichmäßig, und alles wirkt leicht und angenehm, als würde dir jemand langsam eine "
     u"kleine wahre Geschichte erzählen."},
    {u"Greek",
     u"Σε μια τόσο ήσυχη στιγμή, ο τόνος ακούγεται φυσικός και ήρεμος, ο ρυθμός μένει απαλός και "
     u"σταθερός, και όλα ακούγονται εύκολα και ευχάριστα, σαν να σου διηγείται κάποιος αργά μια "
     u"μικρή αληθινή ιστορία."},
    {u"Gujarati",
     u"આવી શાંત ક્ષણમાં અવાજ સ્વાભાવિક અને શાંત લાગે છે, લય નરમ અને સ્થિર રહે છે, અને બધું સહજ અને આરામદાયક સંભળાય "
     u"છે, જાણે કોઈ તમને ધીમે ધીમે એક નાની સાચી વાર્તા કહી રહ્યું હોય."},
    {u"Hebrew",
     u"ברגע שקט כזה, הטון נשמע טבעי ורגוע, הקצב נשאר עדין ויציב, והכול נשמע קל ונעים, כאילו מישהו "
     u"מספר לך לאט סיפור קטן ואמיתי."},
    {u"Hindi",
     u"ऐसे शांत पल में आवाज़ स्वाभाविक और शांत लगती है, लय कोमल और स्थिर रहती है, और सब कुछ सहज और सुखद सुनाई "
     u"देता है, मानो कोई धीरे-धीरे आपको एक छोटी-सी सच्ची कहानी सुना रहा हो।"},
    {u"Hungarian",
     u"Egy ilyen csendes pillanatban a hangnem természetesnek és nyugodtnak hat, a ritmus lágy és "
     u"egyenletes marad, és minden könnyednek és kellemesnek hangzik, mintha valaki lassan egy kis "
     u"igaz történetet mesélne neked."},
    {u"Indonesian",
     u"Di saat yang tenang seperti ini, nadanya terasa alami dan tenang, iramanya tetap lembut dan "
     u"stabil, dan semuanya terdengar ringan dan nyaman, seolah seseorang sedang perlahan "
     u"menceritakan sebuah kisah nyata yang kecil kepadamu."},
    {u"Italian",
     u"In un momento tranquillo come questo, il tono risulta naturale e calmo, il ritmo resta "
     u"dolce e costante, e tutto suona semplice e piacevole, come se qualcuno ti raccontasse "
     u"lentamente una piccola storia vera."},
    {u"Japanese",
     u"こんな静かなひとときには、声の調子は自然で穏やかになり、リズムはやさしく落ち着いて、まるで誰"
     u"かが小さな本当の話をゆっくりと語ってくれているように、気楽で心地よく聞こえます。"},
    {u"Kannada",
     u"ಇಂತಹ ಶಾಂತ ಕ್ಷಣದಲ್ಲಿ ಧ್ವನಿ ಸಹಜವಾಗಿ ಮತ್ತು ಶಾಂತವಾಗಿ ಕೇಳಿಸುತ್ತದೆ, ಲಯ ಮೃದುವಾಗಿ ಮತ್ತು ಸ್ಥಿರವಾಗಿ ಇರುತ್ತದೆ, ಮತ್ತು "
     u"ಎಲ್ಲವೂ ಸುಲಭವಾಗಿ ಹಾಗೂ ಹಿತವಾಗಿ ಕೇಳಿಸುತ್ತದೆ, ಯಾರೋ ನಿಧಾನವಾಗಿ ನಿಮಗೆ ಒಂದು ಸಣ್ಣ ನಿಜವಾದ ಕಥೆಯನ್ನು ಹೇಳುತ್ತಿರುವಂತೆ."},
    {u"Kazakh",
     u"Осындай тыныш сәтте дауыс ырғағы табиғи әрі сабырлы естіледі, ырғақ жұмсақ әрі тұрақты "
     u"болып қалады, бәрі жеңіл әрі жайлы естіледі, біреу сізге шағын шынайы оқиғаны асықпай айтып "
     u"отырғандай."},
    {u"Korean",
     u"이렇게 조용한 순간에는 목소리가 자연스럽고 차분하게 느껴지고, 리듬은 부드럽고 안정적으로 "
     u"이어집니다. 마치 누군가 작은 실제 이야기를 천천히 들려주는 것처럼 편안하고 기분 좋게 "
     u"들립니다."},
    {u"Malay",
     u"Dalam saat yang tenang seperti ini, nadanya terasa semula jadi dan tenang, iramanya kekal "
     u"lembut dan stabil, dan semuanya kedengaran mudah dan selesa, seolah-olah seseorang sedang "
     u"perlahan-lahan menceritakan sebuah kisah benar yang kecil kepada anda."},
    {u"Malayalam",
     u"ഇതുപോലൊരു ശാന്തമായ നിമിഷത്തിൽ ശബ്ദം സ്വാഭാവികവും ശാന്തവുമായി തോന്നുന്നു, താളം മൃദുവും സ്ഥിരവുമായി തുടരുന്നു, "
     u"എല്ലാം എളുപ്പവും സുഖകരവുമായി കേൾക്കുന്നു, ആരോ പതുക്കെ ഒരു ചെറിയ സത്യകഥ നിങ്ങളോട് പറയുന്നതുപോലെ."},
    {u"Marathi",
     u"अशा शांत क्षणी आवाज स्वाभाविक आणि शांत वाटतो, लय मृदू आणि स्थिर राहते, आणि सगळं सहज आणि सुखद वाटतं, जणू "
     u"कोणी तरी हळूहळू तुम्हाला एक छोटीशी खरी गोष्ट सांगत आहे."},
    {u"Nepali",
     u"यस्तो शान्त क्षणमा स्वर स्वाभाविक र शान्त सुनिन्छ, लय कोमल र स्थिर रहन्छ, र सबै कुरा सहज र रमाइलो "
     u"सुनिन्छ, मानौँ कसैले बिस्तारै तपाईंलाई एउटा सानो साँचो कथा सुनाइरहेको छ।"},
    {u"Norwegian",
     u"I et stille øyeblikk som dette føles tonen naturlig og rolig, rytmen forblir myk og jevn, "
     u"og det høres lett og behagelig ut, som om noen sakte forteller deg en liten sann historie."},
    {u"Panjabi",
     u"ਅਜਿਹੇ ਸ਼ਾਂਤ ਪਲ ਵਿੱਚ ਆਵਾਜ਼ ਸੁਭਾਵਿਕ ਅਤੇ ਸ਼ਾਂਤ ਲੱਗਦੀ ਹੈ, ਲੈਅ ਨਰਮ ਅਤੇ ਟਿਕਵੀਂ ਰਹਿੰਦੀ ਹੈ, ਅਤੇ ਸਭ ਕੁਝ ਸੌਖਾ ਅਤੇ ਸੁਖਾਵਾਂ "
     u"ਸੁਣਾਈ ਦਿੰਦਾ ਹੈ, ਜਿਵੇਂ ਕੋਈ ਹੌਲੀ-ਹੌਲੀ ਤੁਹਾਨੂੰ ਇੱਕ ਛੋਟੀ ਜਿਹੀ ਸੱਚੀ ਕਹਾਣੀ ਸੁਣਾ ਰਿਹਾ ਹੋਵੇ।"},
    {u"Persian",
     u"در چنین لحظهٔ آرامی، لحن طبیعی و آرام به نظر می‌رسد، ریتم ملایم و یکنواخت می‌ماند، "
     u"و "
     u"همه‌چیز ساده و دلنشین شنیده می‌شود، گویی کسی آرام‌آرام داستان کوچک و "
     u"واقعی‌ای "
     u"برایتان تعریف می‌کند."},
    {u"Polish",
     u"W takiej cichej chwili ton brzmi naturalnie i spokojnie, rytm pozostaje łagodny i równy, a "
     u"wszystko brzmi lekko i przyjemnie, jakby ktoś powoli opowiadał ci małą prawdziwą historię."},
    {u"Portuguese",
     u"Num momento tranquilo como este, o tom soa natural e calmo, o ritmo continua suave e "
     u"constante, e tudo parece leve e gostoso de ouvir, como se alguém estivesse contando devagar "
     u"uma pequena história verdadeira para você."},
    {u"Romanian",
     u"Într-un moment liniștit ca acesta, tonul pare firesc și calm, ritmul rămâne blând și "
     u"constant, iar totul sună ușor și plăcut, ca și cum cineva ți-ar povesti încet o mică "
     u"poveste adevărată."},
    {u"Russian",
     u"В такой тихий момент голос звучит естественно и спокойно, ритм остаётся мягким и ровным, и "
     u"всё звучит легко и приятно, словно кто-то неспешно рассказывает вам небольшую правдивую "
     u"историю."},
    {u"Serbian",
     u"У оваквом тихом тренутку тон звучи природно и смирено, ритам остаје благ и уједначен, а све "
     u"звучи лако и пријатно, као да вам неко полако прича малу истиниту причу."},
    {u"Slovak",
     u"V takejto tichej chvíli znie tón prirodzene a pokojne, rytmus zostáva jemný a vyrovnaný a "
     u"všetko pôsobí ľahko a príjemne, akoby vám niekto pomaly rozprával malý pravdivý príbeh."},
    {u"Slovenian",
     u"V takem tihem trenutku ton zveni naravno in umirjeno, ritem ostaja nežen in enakomeren, vse "
     u"pa zveni lahkotno in prijetno, kot bi vam nekdo počasi pripovedoval majhno resnično "
     u"zgodbo."},
    {u"Spanish",
     u"En un momento tranquilo como este, el tono se siente natural y sereno, el ritmo se mantiene "
     u"suave y constante, y todo suena sencillo y agradable, como si alguien te contara despacio "
     u"una pequeña historia real."},
    {u"Swahili",
     u"Katika wakati tulivu kama huu, sauti inasikika ya kawaida na yenye utulivu, mdundo unabaki "
     u"laini na thabiti, na kila kitu kinasikika rahisi na cha kupendeza, kana kwamba mtu "
     u"anakusimulia taratibu hadithi ndogo ya kweli."},
    {u"Swedish",
     u"I ett stilla ögonblick som detta känns tonen naturlig och lugn, rytmen förblir mjuk och "
     u"jämn, och allt låter lätt och behagligt, som om någon långsamt berättar en liten sann "
     u"historia för dig."},
    {u"Tamil",
     u"இப்படி ஒரு அமைதியான தருணத்தில் குரல் இயல்பாகவும் அமைதியாகவும் ஒலிக்கிறது, தாளம் மென்மையாகவும் "
     u"நிலையாகவும் இருக்கிறது, எல்லாமே எளிதாகவும் இனிமையாகவும் கேட்கிறது, யாரோ மெதுவாக உங்களுக்கு ஒரு "
     u"சிறிய உண்மைக் கதையைச் சொல்வது போல."},
    {u"Telugu",
     u"ఇలాంటి నిశ్శబ్ద క్షణంలో స్వరం సహజంగా, ప్రశాంతంగా అనిపిస్తుంది, లయ మృదువుగా, స్థిరంగా ఉంటుంది, అంతా సులభంగా, హాయిగా "
     u"వినిపిస్తుంది, ఎవరో నెమ్మదిగా మీకు ఒక చిన్న నిజమైన కథ చెబుతున్నట్లు."},
    {u"Thai",
     u"ในช่วงเวลาที่เงียบสงบเช่นนี้ น้ำเสียงฟังดูเป็นธรรมชาติและสงบ จังหวะยังคงนุ่มนวลและสม่ำเสมอ "
     u"ทุกอย่างฟังดูสบายและผ่อนคลาย ราวกับมีใครสักคนกำลังค่อย ๆ เล่าเรื่องจริงเล็ก ๆ ให้คุณฟัง"},
    {u"Turkish",
     u"Böyle sessiz bir anda ses tonu doğal ve sakin gelir, ritim yumuşak ve dengeli kalır ve her "
     u"şey kolay ve rahat duyulur, sanki biri size yavaş yavaş küçük ve gerçek bir hikâye "
     u"anlatıyormuş gibi."},
    {u"Ukrainian",
     u"У таку тиху мить голос звучить природно й спокійно, ритм лишається м'яким і рівним, і все "
     u"звучить легко та приємно, ніби хтось неквапливо розповідає вам невелику правдиву історію."},
    {u"Urdu",
     u"ایسے پُرسکون لمحے میں لہجہ فطری اور پُرسکون محسوس ہوتا ہے، لَے نرم اور مستحکم رہتی ہے، اور سب "
     u"کچھ آسان اور خوشگوار سنائی دیتا ہے، جیسے کوئی آہستہ آہستہ آپ کو ایک چھوٹی سی سچی کہانی سنا "
     u"رہا ہو۔"},
    {u"Uzbek",
     u"Shunday sokin bir lahzada ovoz ohangi tabiiy va osoyishta eshitiladi, ritm yumshoq va "
     u"barqaror bo'lib qoladi, hammasi yengil va yoqimli tuyuladi, go'yo kimdir sizga kichik bir "
     u"haqiqiy voqeani sekin-asta so'zlab berayotgandek."},
    {u"Vietnamese",
     u"Trong một khoảnh khắc yên tĩnh như thế này, giọng nói nghe tự nhiên và bình thản, nhịp điệu "
     u"vẫn nhẹ nhàng và đều đặn, mọi thứ nghe thật dễ chịu và thoải mái, như thể có ai đó đang "
     u"chậm rãi kể cho bạn nghe một câu chuyện nhỏ có thật."},
};

// No length is passed, so QString reads up to the terminating zero that each literal has. It
// copies the characters, and the result is independent of the table.
QString fromUtf16(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

// Finds the display name under which the sentence table is searched. An entry of the shared lookup
// wins, and LanguageMetadata answers for what the lookup does not know. The result is only a name:
// it does not mean that the table has a sentence for it.
QString readingTextLanguageName(const QString& language) {
  const QString trimmed = core::text::trimmedWhitespaceAndNewlines(language);
  QString key = trimmed;
  // Keys are folded before the search, so that different spellings of a tag meet in one entry: "
  // pt_BR " is trimmed to "pt_BR", becomes "pt-BR" here and "pt-br" after lower-casing. The search
  // is for an exact key, so leaving out a step would turn such input into a miss.
  key.replace(QLatin1Char('_'), QLatin1Char('-'));
  key = key.toLower();
  const auto& lookup = OmniVoiceLanguages::shared().lookup();
  // The entry's own displayName replaces the spelling that came in, so all keys that share a
  // display name lead to the same sentence.
  if (const auto it = lookup.constFind(key); it != lookup.cend()) return it->displayName;
  // The fallback gets the trimmed text and not the folded key, so capitals and underscores reach
  // it as the caller wrote them: "xx_YY" is passed on as it is, not as "xx-yy".
  return core::LanguageMetadata::displayName(trimmed);
}

// Normalises the language first, so a caller may pass a raw setting and need not know the table's
// spelling. The rows are then searched one after another, which means that a language without a
// sentence costs a pass over the whole table.
std::optional<QString> suggestedReadingText(const QString& language) {
  const QString name = readingTextLanguageName(language);
  for (const ReadingText& row : kReadingTexts) {
    if (name == fromUtf16(row.language)) return fromUtf16(row.sentence);
  }
  // No value is kept apart from an empty text, because the callers react to it:
  // isSuggestedReadingText() passes over such a language, and recordedScriptAfterLanguageChange()
  // turns it into an empty script.
  return std::nullopt;
}

// Tells whether a text is, character for character, the sentence of one of the common languages.
// One changed letter or a trailing line break makes the answer false, so the caller has to trim
// first. The search goes through commonLanguages() and not through the table itself: a sentence
// counts only if one of those names leads to it, and a text that matches none of them is treated
// as the user's own.
bool isSuggestedReadingText(const QString& text) {
  for (const QString& name : OmniVoiceLanguages::shared().commonLanguages()) {
    // Each name takes the full path through normalisation and table search, so the sentence
    // compared is the one suggestedReadingText() would offer for that name. The test for a value
    // must come before the comparison, since a common language may have no row and an empty
    // optional must not be dereferenced.
    if (const auto sentence = suggestedReadingText(name); sentence && *sentence == text) {
      return true;
    }
  }
  return false;
}

// The result has three meanings. No value leaves the script as it is, an empty string clears it,
// and any other string replaces it. In record mode with French as the new language, an empty
// script becomes the French sentence, and so does a common language's sentence followed by a line
// break. A script of "Hello" gives no value and stays. The function changes nothing itself;
// applying the result is up to the caller.
std::optional<QString> recordedScriptAfterLanguageChange(VoiceCloneInputMode mode,
                                                         const QString& recordedText,
                                                         const QString& newLanguage) {
  // In the other input modes the script is left alone, whatever it contains.
  if (mode != VoiceCloneInputMode::record) return std::nullopt;
  // Trimming serves two tests below: a script of nothing but spaces counts as empty, and a
  // suggestion with a stray line break at its end is still recognised.
  const QString recorded = core::text::trimmedWhitespaceAndNewlines(recordedText);
  // Text that is neither empty nor a known suggestion was written or edited by the user, and
  // replacing it would lose that work. The emptiness test comes first and spares a blank script
  // the search through the languages.
  if (!recorded.isEmpty() && !isSuggestedReadingText(recorded)) return std::nullopt;
  // A language without a sentence gives an empty string and not a missing value, so the old
  // suggestion, now in the wrong language, is removed. The empty script passes the test above at
  // the next change, and a language that has a sentence fills it again.
  return suggestedReadingText(newLanguage).value_or(QString());
}

}  // namespace ondara::app
