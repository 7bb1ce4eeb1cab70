// The template texts of the seven languages the key tables do not hold.
#include "app/voice_design/logic/templates.hpp"

namespace ondara::app {
namespace {

// Source form of one template: three borrowed pointers to string literals, which live as long as
// the program, so nothing is owned or freed. Braces fill the fields by position, and since all
// three have the same type, swapped texts still compile. Adjacent literals are joined before the
// fields are filled, so only a comma separates prompt from script. Without that comma the two
// texts fuse into `prompt`, and `script` is left a null pointer.
struct Row {
  // Key of the template inside one language's table. It is not translated: "bedtime-parent" is
  // spelled alike in all seven tables, so the same id works whichever language was chosen. Once it
  // is a QString key it has to match exactly, so a changed letter, hyphen or case in one table
  // makes the template unreachable there, while the other six still answer to the old id.
  const char* id;
  // Direction for the delivery, written as a request to the speaker: kind of voice, pace, pauses,
  // mood. It is not the passage to be spoken. For "sci-fi-computer" it asks for a cold, even voice
  // with clipped consonants, and the warning about the hull is left to `script`. The text is read
  // up to its terminating null, so an embedded null character would cut it short.
  const char* prompt;
  // Sample passage in the character that `prompt` describes, so the two are best edited as a pair:
  // in "bedtime-parent" the prompt asks for a sleepy voice that slows towards the end, and the
  // passage closes with the little fox falling asleep. As the last field it may be left out of the
  // braces without a compile error. It is then a null pointer, which fromUtf8 turns into a null
  // QString, so the gap shows up only as an empty text.
  const char* script;
};

// Turns literal rows into a hash from template id to decoded texts; the language functions below
// differ only in the rows they pass. Taking the list by value copies a small handle and not the
// rows, which sit in a temporary array that lasts until the calling expression ends. That is long
// enough, because each text is decoded into a QString with its own storage before the function
// returns. An empty list gives an empty hash.
QHash<QString, TemplateContent> table(std::initializer_list<Row> rows) {
  // Grows row by row. QHash keeps no insertion order, so the sequence of the rows in the source
  // cannot be recovered from the result, and iterating over it may give a different order from one
  // run to the next. Code that shows templates in a fixed order has to take that order from
  // somewhere else and use this hash for lookup by id only.
  QHash<QString, TemplateContent> result;
  // The elements of an initializer_list are const, so the rows are read by reference and cannot be
  // moved from. They are visited in source order, which affects the result only when two rows
  // share an id.
  for (const Row& row : rows) {
    // insert replaces the value of an id that is already present: with "fantasy-mage" listed
    // twice, the later texts win and twenty rows leave nineteen entries, without any warning. The
    // inner braces fill TemplateContent by position, prompt first. fromUtf8 is needed because the
    // texts go far beyond ASCII: "é" arrives as two bytes and becomes one character. The literals
    // must therefore reach this point as UTF-8, which ties both the encoding of the source file
    // and the compiler's execution character set to it; invalid bytes would become replacement
    // characters.
    result.insert(QString::fromUtf8(row.id),
                  {QString::fromUtf8(row.prompt), QString::fromUtf8(row.script)});
  }
  // Returning the local by name builds it in place or moves it, so the decoded texts are not
  // copied again. What the caller receives no longer refers to the rows or their temporary array.
  return result;
}

// Japanese puts no blanks between words, so the pieces of a text may break anywhere, even inside a
// word, and still join without a trace: in "sci-fi-computer" one piece ends in 推 and the next
// begins with 定, which together give 推定. In "panic-and-fear-reaction" the last piece of the prompt
// is just the closing 。. A blank added at such a break, as the other six tables need between
// words, would appear as a gap in the middle of the sentence.
QHash<QString, TemplateContent> japanese() {
  // One break does carry a blank: the first prompt piece of "teen-vlogger" ends in "Vlogger ", and
  // that blank stays in the joined text before のように. The wording also carries the persona. The
  // comic says 僕 for himself where the detective says 私, and the detective and the mage narrate in
  // plain forms such as やまなかった and ささやいた where the assistant and the concierge stay polite.
  // Evening out these forms across the table would flatten the characters that the prompts ask
  // for.
  return table({
      {"cinematic-storyteller",
       "映画の語り手のように語ってください。温かく響く声で、ゆっくりと盛り上げ、間をたっぷり取り、"
       "静かな緊張感を込めて。",
       "街ができるずっと前から、この川は谷のあらゆる秘密を運んできました。今夜、その秘密のひとつが"
       "ついに姿を現します。"},
      {"premium-assistant",
       "上質なAIアシスタントのように話してください。明瞭で安心感があり、聞き取りやすく、落ち着いた"
       "自信と程よいテンポで。",
       "ワークスペースの準備ができました。まず概要と強調された変更点を確認してください。その後、次"
       "のステップをわかりやすくご案内します。"},
      {"energetic-presenter",
       "元気いっぱいの司会者のように話してください。笑顔が伝わる明るい声で、テンポよく自信を持って"
       "、要所を持ち上げて。",
       "皆さん、ようこそ！今日は一年かけて作り上げたものを発表します。きっと気に入っていただけるは"
       "ずです。"},
      {"soft-empathetic-guide",
       "共感を込めて優しく導いてください。柔らかく温かい声で、急がず、辛抱強く親切に。",
       "一歩ずつ進めて大丈夫です。今いちばんつらいことを教えてください。一緒にゆっくり解決していき"
       "ましょう。"},
      {"authoritative-news-anchor",
       "信頼できるニュースキャスターのように読んでください。歯切れよく、安定したリズムで、中立的で"
       "信頼感のある口調で。",
       "こんばんは。当局は本日、新しい橋が来月開通すると発表しました。東岸での三年にわたる工事が終"
       "わります。"},
      {"luxury-brand-narrator",
       "高級ブランドの映像のように語ってください。なめらかで洗練された声で、親密にゆっくりと、一語"
       "一語を磨き上げて。",
       "数分ではなく、数か月をかけて手作業で仕上げました。一本の線も一針も、気づく人のためだけに存"
       "在します。"},
      {"technical-explainer",
       "親しみやすい技術の専門家のように説明してください。明確で正確に、会話のようなテンポで、細部"
       "にも丁寧に。",
       "キャッシュは机の横にある小さな本棚のようなものです。毎回図書館まで歩く代わりに、よく使う本"
       "を手の届くところに置いておくのです。"},
      {"panic-and-fear-reaction",
       "パニックと恐怖で反応してください。息を切らし、声を震わせ、早口で切迫して、今にも崩れそうに"
       "。",
       "今の聞こえた？家の中に何かいる。ドアに鍵をかけて、電気を消して、お願いだから絶対に声を出さ"
       "ないで。"},
      {"documentary-host",
       "ドキュメンタリーの案内役のように語ってください。落ち着いて好奇心にあふれ、節度ある温かな威"
       "厳と驚きを込めて。",
       "夜明けとともに、群れは川へ向かう長い旅を始めます。最も幼い子どもたちにとって、それは最初の"
       "一年で最も厳しい試練になります。"},
      {"meditation-coach",
       "瞑想のコーチのように導いてください。呼吸に合わせたゆっくりとしたペースで、穏やかな温かさを"
       "保って。",
       "やさしく息を吸い、急がずに吐き出して、もう身構える必要はないと体が思い出すにつれて、肩の力"
       "が抜けていくのを感じてください。"},
      {"sports-commentator",
       "スポーツの実況アナウンサーのように実況してください。速く、興奮に満ちて、プレーの一瞬ごとに"
       "声を高めて。",
       "ディフェンダー二人をかわして、中へ切り込み、シュート、入った！最後の一分での見事なゴール、"
       "スタジアム全体が総立ちです！"},
      {"noir-detective",
       "ノワール映画の探偵のように語ってください。低くかすれた、世慣れた声で、乾いた調子でゆっくり"
       "と、影をまとって。",
       "雨は三日間やまなかった。嘘も同じだった。彼女は真夜中に私の事務所に現れ、最初から間違ってい"
       "るとわかる話を語り始めた。"},
      {"bedtime-parent",
       "愛情深い親が寝る前のお話を読むように。優しく柔らかく眠たげに、終わりに向かってゆっくりと。",
       "こうして子ぎつねは古いカシの木の下で丸くなり、しっぽで鼻を包んで、星の夢を見ながら眠りにつ"
       "きました。"},
      {"upbeat-streamer",
       "陽気なライブ配信者のように話してください。遊び心があっておしゃべりで、テンポよく、わくわく"
       "した反応で。",
       "よしみんな、ついにここまで来たよ！今夜このステージをクリアしたら、激辛ラーメンに挑戦する、"
       "言い訳なしで。"},
      {"corporate-trainer",
       "企業研修の講師のように話してください。構成がはっきりしていて励ましがあり、自信のある安定し"
       "たペースで。",
       "このモジュールでは、会議を短くし、決定を速くする三つの習慣を紹介します。まずは一番簡単なも"
       "のから始めましょう。"},
      {"sci-fi-computer",
       "宇宙船のコンピューターとして話してください。冷静で正確、抑揚を抑え、子音を短く切り、感情を"
       "込めずに。",
       "警告。船体の健全性は六十二パーセント。補助電力を前方シールドへ回しています。修理完了まで推"
       "定四分。"},
      {"fantasy-mage",
       "古代のファンタジーの魔術師として話してください。深く神秘的で、ゆったりと、わずかな残響と力"
       "を感じさせて。",
       "はるか昔、星々が私にひとつの名をささやいた。今宵それを声に出せば、山の古き門が再び開くだろ"
       "う。"},
      {"luxury-concierge",
       "高級ホテルのコンシェルジュのように話してください。洗練されて気配りがあり、温かく、すべての"
       "言葉を優雅に。",
       "こんばんは、お帰りなさいませ。スイートのご用意はできております。ご夕食は八時にご予約済みで"
       "、お車はいつでもお待ちしております。"},
      {"sarcastic-comic",
       "皮肉屋のお笑い芸人のように話してください。乾いた無表情な口調で、オチの前にわかっている間を"
       "置いて。",
       "スマート冷蔵庫を買いました。今では僕のおやつを採点して、スマホに報告を送ってきます。やっと"
       "この家にも基準を持つ者が現れました。"},
      {"teen-vlogger",
       "十代のVlogger "
       "のように話してください。くだけた感じで興奮気味に、少し息を弾ませて、話題をあちこちに飛ばし"
       "て。",
       "みんなやっほー、チャンネルにおかえり！今日は私の朝のルーティンを見せるね。正直ちょっとぐち"
       "ゃぐちゃだから、最後まで見てね。"},
  });
}

// Korean separates words with blanks, so a break between two words needs one, and these rows keep
// it at the end of the earlier piece. In "cinematic-storyteller" the script piece ending in "그 비밀
// " is followed by "하나가", which joins to 그 비밀 하나가; without the blank the two words would run
// together. The following piece must then begin without a blank, or the gap doubles. When a text
// is rewrapped, the blank has to move along with the break.
QHash<QString, TemplateContent> korean() {
  // The speech level changes with the character. The prompts ask politely with -세요, and the
  // assistant and the news anchor speak formally, but "panic-and-fear-reaction" uses the intimate
  // 들었어 and "noir-detective" the plain narrative 마찬가지였다. Numbers are written as words, which
  // matters in Korean because it has two sets of them: the concierge's hour is the native 여덟 시,
  // while the computer's minutes are the Sino-Korean 사 분. A digit in their place would leave the
  // choice of reading to whatever speaks the text.
  return table({
      {"cinematic-storyteller",
       "영화 내레이터처럼 이야기하세요. 따뜻하고 울림 있는 목소리로 천천히 고조시키며, 풍부한 쉼과 "
       "조용한 긴장감을 담아 주세요.",
       "도시가 생기기 훨씬 전부터 이 강은 골짜기의 모든 비밀을 실어 날랐습니다. 오늘 밤, 그 비밀 "
       "하나가 마침내 모습을 드러냅니다."},
      {"premium-assistant",
       "프리미엄 AI 어시스턴트처럼 말하세요. 명확하고 안심이 되며 따라가기 쉽게, 적당한 속도와 "
       "차분한 자신감으로.",
       "작업 공간이 준비되었습니다. 먼저 요약과 강조된 변경 사항을 확인하시면, 다음 단계로 "
       "명확하게 안내해 드리겠습니다."},
      {"energetic-presenter",
       "에너지 넘치는 진행자처럼 말하세요. 미소가 느껴지는 밝은 목소리로 경쾌하고 자신 있게, 핵심 "
       "단어를 살려서.",
       "여러분, 환영합니다! 오늘은 일 년 내내 준비한 것을 공개합니다. 분명 마음에 드실 거예요."},
      {"soft-empathetic-guide",
       "공감하며 부드럽게 안내하세요. 온화하고 따뜻한 목소리로, 서두르지 않고 인내심 있고 "
       "친절하게.",
       "한 걸음씩 천천히 가도 괜찮아요. 지금 가장 힘든 게 무엇인지 말해 주세요. 함께 차근차근 풀어 "
       "봐요."},
      {"authoritative-news-anchor",
       "신뢰감 있는 뉴스 앵커처럼 읽으세요. 또렷한 발음과 안정된 리듬으로, 중립적이고 믿음직하게.",
       "안녕하십니까. 당국은 오늘 새 다리가 다음 달 개통된다고 밝혔습니다. 동쪽 해안의 삼 년에 "
       "걸친 공사가 마무리됩니다."},
      {"luxury-brand-narrator",
       "럭셔리 브랜드 영상처럼 내레이션하세요. 벨벳처럼 부드럽고 세련된 목소리로, 친밀하고 느리게, "
       "단어 하나하나를 다듬어서.",
       "몇 분이 아니라 몇 달에 걸쳐 손으로 완성했습니다. 모든 선과 바느질, 모든 디테일은 알아보는 "
       "단 한 사람을 위해 존재합니다."},
      {"technical-explainer",
       "친근한 기술 전문가처럼 설명하세요. 명확하고 정확하게, 대화하듯 한 속도로, 세부 사항에도 "
       "인내심 있게.",
       "캐시는 책상 옆에 있는 작은 책장이라고 생각하세요. 매번 도서관까지 가는 대신, 가장 자주 "
       "쓰는 책을 손 닿는 곳에 두는 거죠."},
      {"panic-and-fear-reaction",
       "공포와 패닉에 빠진 듯 반응하세요. 숨이 차고 떨리는 목소리로, 빠르고 다급하게, 곧 무너질 "
       "듯이.",
       "방금 들었어? 집 안에 뭔가 있어. 문 잠그고 불 꺼, 제발, 제발 아무 소리도 내지 마."},
      {"documentary-host",
       "다큐멘터리 진행자처럼 이야기하세요. 차분하고 호기심 어린, 절제된 목소리로 따뜻한 권위와 "
       "경이로움을 담아.",
       "새벽이 되면 무리는 강을 향한 긴 여정을 시작합니다. 가장 어린 새끼들에게 이 여정은 첫해의 "
       "가장 힘든 시험이 될 것입니다."},
      {"meditation-coach",
       "명상 코치처럼 안내하세요. 호흡에 맞춘 느린 속도로, 한결같은 따뜻함을 담아.",
       "부드럽게 숨을 들이쉬고 서두르지 않고 내쉬며, 더 이상 경계할 필요가 없다는 것을 몸이 "
       "기억하면서 어깨가 풀리는 것을 느껴 보세요."},
      {"sports-commentator",
       "스포츠 생중계 캐스터처럼 중계하세요. 빠르고 짜릿하게, 플레이의 순간마다 목소리를 "
       "끌어올려서.",
       "수비수 두 명을 제치고 안으로 파고들어 슛, 골입니다! 마지막 일 분에 터진 환상적인 골, "
       "경기장 전체가 일어섰습니다!"},
      {"noir-detective",
       "누아르 영화의 탐정처럼 내레이션하세요. 낮고 허스키하며 세상에 지친 목소리로, 건조하고 "
       "느리게, 그림자를 머금고.",
       "비는 사흘째 그치지 않았고, 거짓말도 마찬가지였다. 그녀는 자정에 내 사무실에 들어와 "
       "처음부터 틀린 줄 아는 이야기를 꺼냈다."},
      {"bedtime-parent",
       "다정한 부모가 잠자리 동화를 읽듯이 읽으세요. 다정하고 부드럽고 졸린 듯하게, 끝으로 갈수록 "
       "천천히.",
       "그렇게 아기 여우는 늙은 참나무 아래 몸을 웅크리고, 꼬리로 코를 감싼 채 별을 꿈꾸며 잠이 "
       "들었어요."},
      {"upbeat-streamer",
       "신나는 라이브 스트리머처럼 말하세요. 장난스럽고 수다스럽고 빠르게, 흥분해서 반응하며.",
       "좋아 여러분, 드디어 여기까지 왔어요! 오늘 밤 이 스테이지를 깨면 매운 라면 챌린지 할게요, "
       "변명 없이."},
      {"corporate-trainer",
       "기업 교육 강사처럼 말하세요. 체계적이고 격려하며 명확하게, 자신감 있고 안정된 속도로.",
       "이번 모듈에서는 회의를 짧게 하고 결정을 빠르게 만드는 세 가지 습관을 다룹니다. 가장 간단한 "
       "것부터 시작하죠."},
      {"sci-fi-computer",
       "우주선 컴퓨터로서 말하세요. 냉정하고 정확하며 고르게, 자음을 짧게 끊고 감정 없이.",
       "경고. 선체 무결성 육십이 퍼센트. 보조 전력을 전방 방어막으로 전환 중. 예상 수리 시간: 사 "
       "분."},
      {"fantasy-mage",
       "고대 판타지 마법사로서 말하세요. 깊고 신비로우며 신중하게, 약간의 울림과 힘을 담아.",
       "오래전, 별들이 내게 한 이름을 속삭였다. 오늘 밤 그 이름을 소리 내어 부르면, 산의 오래된 "
       "문이 다시 열리리라."},
      {"luxury-concierge",
       "고급 호텔 컨시어지처럼 말하세요. 세련되고 세심하며 따뜻하게, 모든 문장을 우아하게.",
       "안녕하세요, 다시 오신 것을 환영합니다. 스위트룸이 준비되었고, 저녁은 여덟 시로 예약되어 "
       "있으며, 준비되시면 언제든 차량이 대기합니다."},
      {"sarcastic-comic",
       "냉소적인 스탠드업 코미디언처럼 말하세요. 건조하고 무표정하게, 펀치라인 앞에서 의미심장한 "
       "쉼을 두고.",
       "스마트 냉장고를 샀어요. 이제 제 간식을 평가하고 휴대폰으로 보고서를 보내요. 드디어 이 "
       "집에도 기준 있는 존재가 생겼네요."},
      {"teen-vlogger",
       "십 대 브이로거처럼 말하세요. 캐주얼하고 신나게, 약간 숨 가쁘게, 이 생각 저 생각으로 "
       "넘나들며.",
       "안녕 여러분, 제 채널에 다시 온 걸 환영해요! 오늘은 제 아침 루틴을 보여 줄 건데, 솔직히 좀 "
       "엉망이라 끝까지 봐 주세요."},
  });
}

// French elisions fill these texts with apostrophes, as in "n'avait" or "l'un". Inside a
// double-quoted literal they need no escape, whereas a straight double quote would end the
// literal, so quoted speech would have to be escaped or set in guillemets. French also puts a
// space before a colon, an exclamation mark and a question mark, as in "Bienvenue à tous !". If a
// line is rewrapped just before such a mark, that space still has to be kept in one of the two
// pieces.
QHash<QString, TemplateContent> french() {
  // A field may consist of any number of pieces: the scripts of "technical-explainer" and
  // "meditation-coach" take three here, and it is the comma after the last piece that ends the
  // field, not the end of a line. Facts agree with the other tables even where the wording does
  // not. The concierge books dinner for "vingt heures", the 24-hour form of the eight o'clock that
  // the German row gives as "acht Uhr". The prompts address the speaker as vous, while the
  // frightened voice says tu to someone close.
  return table({
      {"cinematic-storyteller",
       "Racontez comme un conteur de cinéma : une voix chaude et résonante, une montée lente, des "
       "pauses pleines et une intensité contenue.",
       "Bien avant que les villes ne s'élèvent, le fleuve emportait chaque secret de cette vallée. "
       "Ce soir, l'un de ces secrets refait enfin surface."},
      {"premium-assistant",
       "Parlez comme un assistant IA haut de gamme, clair, rassurant et facile à suivre. Gardez un "
       "rythme modéré et une assurance calme.",
       "Votre espace de travail est prêt. Vérifiez d'abord le résumé et les changements mis en "
       "évidence, puis je vous guiderai vers l'étape suivante avec des instructions claires."},
      {"energetic-presenter",
       "Présentez avec une énergie éclatante et un sourire dans la voix : enjoué, rapide et sûr de "
       "vous, en soulignant chaque mot clé.",
       "Bienvenue à tous ! Aujourd'hui, nous dévoilons un projet sur lequel nous travaillons "
       "depuis un an, et croyez-moi, la suite va vous plaire."},
      {"soft-empathetic-guide",
       "Guidez l'auditeur avec douceur et empathie : une voix tendre et chaleureuse, sans hâte, "
       "patiente et bienveillante.",
       "C'est tout à fait normal d'avancer pas à pas. Dites-moi ce qui vous semble le plus "
       "difficile en ce moment, et nous le traverserons ensemble."},
      {"authoritative-news-anchor",
       "Lisez comme un présentateur de journal faisant autorité : une articulation nette, un "
       "rythme régulier, un ton neutre et fiable.",
       "Bonsoir. Les autorités ont confirmé aujourd'hui que le nouveau pont ouvrira le mois "
       "prochain, après trois ans de travaux sur la rive est."},
      {"luxury-brand-narrator",
       "Racontez comme dans un film de marque de luxe : une voix veloutée et raffinée, intime et "
       "lente, chaque mot poli.",
       "Façonné à la main pendant des mois, pas en quelques minutes. Chaque ligne, chaque point, "
       "chaque détail existe pour celui qui le remarque."},
      {"technical-explainer",
       "Expliquez comme un expert technique bienveillant : clair et précis, au rythme d'une "
       "conversation, patient avec les détails.",
       "Imaginez le cache comme une petite étagère à côté de votre bureau. Au lieu d'aller à la "
       "bibliothèque à chaque fois, vous gardez à portée de main les livres dont vous avez le plus "
       "besoin."},
      {"panic-and-fear-reaction",
       "Réagissez dans la panique et la peur : à bout de souffle, la voix tremblante, rapide et "
       "pressante, au bord de la rupture.",
       "Tu as entendu ça ? Il y a quelque chose dans la maison. Ferme la porte à clé, éteins les "
       "lumières et, je t'en supplie, ne fais aucun bruit."},
      {"documentary-host",
       "Animez un documentaire : une voix calme, curieuse et mesurée, une autorité chaleureuse "
       "empreinte d'émerveillement.",
       "À l'aube, le troupeau entame sa longue marche vers le fleuve. Pour les plus jeunes, ce "
       "voyage sera la plus dure épreuve de leur première année."},
      {"meditation-coach",
       "Guidez comme un coach de méditation : un rythme lent, calé sur la respiration, avec une "
       "chaleur constante.",
       "Prenez une douce inspiration, laissez-la repartir sans hâte et sentez vos épaules se "
       "détendre tandis que votre corps se souvient qu'il n'a plus besoin de rester sur ses "
       "gardes."},
      {"sports-commentator",
       "Commentez comme un commentateur sportif en direct : rapide, palpitant et fort, en montant "
       "à chaque instant de l'action.",
       "Il élimine deux défenseurs, repique au centre, frappe, et c'est au fond ! Quel but dans la "
       "dernière minute, tout le stade est debout !"},
      {"noir-detective",
       "Racontez comme un détective de film noir : une voix grave, voilée et lasse du monde, sèche "
       "et lente, pleine d'ombres.",
       "La pluie n'avait pas cessé depuis trois jours, les mensonges non plus. Elle est entrée "
       "dans mon bureau à minuit avec une histoire que je savais déjà fausse."},
      {"bedtime-parent",
       "Lisez une histoire du soir comme un parent aimant : tendre, doux et ensommeillé, en "
       "ralentissant vers la fin.",
       "Alors le petit renard se blottit sous le vieux chêne, enroula sa queue autour de son "
       "museau et s'endormit en rêvant aux étoiles."},
      {"upbeat-streamer",
       "Parlez comme un streamer plein d'entrain : joueur, bavard et rapide, avec des réactions "
       "enthousiastes.",
       "Bon le chat, on y est enfin ! Si on termine ce niveau ce soir, je fais le défi des "
       "nouilles épicées, sans excuse."},
      {"corporate-trainer",
       "Formez comme un coach en entreprise : structuré, encourageant et clair, avec un rythme "
       "assuré et régulier.",
       "Dans ce module, nous verrons trois habitudes qui raccourcissent les réunions et accélèrent "
       "les décisions. Commençons par la plus simple."},
      {"sci-fi-computer",
       "Parlez comme l'ordinateur d'un vaisseau spatial : froid, précis et égal, les consonnes "
       "nettes, sans émotion.",
       "Alerte. Intégrité de la coque à soixante-deux pour cent. Transfert de l'énergie auxiliaire "
       "vers les boucliers avant. Temps de réparation estimé : quatre minutes."},
      {"fantasy-mage",
       "Parlez comme un mage ancien de fantasy : une voix profonde, mystique et posée, avec un "
       "soupçon d'écho et de puissance.",
       "Il y a bien longtemps, les étoiles m'ont murmuré un nom. Ce soir, je le prononce à voix "
       "haute, et les vieilles portes de la montagne s'ouvriront de nouveau."},
      {"luxury-concierge",
       "Parlez comme le concierge d'un hôtel de luxe : soigné, attentionné et chaleureux, gracieux "
       "dans chaque phrase.",
       "Bonsoir et bon retour parmi nous. Votre suite est prête, le dîner est réservé pour vingt "
       "heures et une voiture vous attendra dès que vous le souhaiterez."},
      {"sarcastic-comic",
       "Jouez comme un humoriste sarcastique : pince-sans-rire, impassible, avec des pauses "
       "entendues avant chaque chute.",
       "J'ai acheté un frigo intelligent. Maintenant, il juge mes grignotages et envoie des "
       "rapports sur mon téléphone. Enfin quelqu'un dans cette maison qui a des principes."},
      {"teen-vlogger",
       "Parlez comme un vlogueur adolescent : décontracté, excité et un peu essoufflé, sautant "
       "d'une idée à l'autre.",
       "Salut tout le monde, bon retour sur ma chaîne ! Aujourd'hui je vous montre ma routine du "
       "matin, et honnêtement c'est un peu le bazar, alors restez jusqu'à la fin."},
  });
}

// The prompts address the speaker with the formal Sie, and so do scripts such as those of the
// assistant and the concierge. The frightened voice says du, and the vlogger speaks to a group
// with euch. Capital letters carry meaning here: Sie and Ihre are formal address, yet the Sie that
// opens "Sie kam um Mitternacht" in "noir-detective" is simply "she" at the start of a sentence. A
// blanket replacement meant to change the form of address would therefore also rewrite the
// detective's visitor.
QHash<QString, TemplateContent> german() {
  // Breaks fall between words, with the blank at the end of the earlier piece, so long compounds
  // such as Spannungsaufbau stay whole. The hyphens in KI-Assistent, Live-Sportreporter and
  // Nudel-Challenge belong to the words and do not mark a line break; they must survive when a
  // text is rewrapped. The number in "sci-fi-computer" is the single word zweiundsechzig, which
  // names the two before the sixty. It stands for the same 62 percent as in the other tables.
  return table({
      {"cinematic-storyteller",
       "Erzählen Sie wie ein Filmerzähler: eine warme, volle Stimme, ein langsamer "
       "Spannungsaufbau, satte Pausen und leise Intensität.",
       "Lange bevor die Städte entstanden, trug der Fluss jedes Geheimnis dieses Tals mit sich. "
       "Heute Nacht kommt eines dieser Geheimnisse endlich wieder ans Licht."},
      {"premium-assistant",
       "Sprechen Sie wie ein hochwertiger KI-Assistent: klar, beruhigend und leicht verständlich, "
       "in ruhigem Tempo und mit gelassener Sicherheit.",
       "Ihr Arbeitsbereich ist bereit. Sehen Sie sich zuerst die Zusammenfassung und die "
       "markierten Änderungen an, dann führe ich Sie mit klaren Anweisungen zum nächsten Schritt."},
      {"energetic-presenter",
       "Moderieren Sie mit strahlender Energie und einem Lächeln in der Stimme: schwungvoll, zügig "
       "und selbstbewusst, jedes Schlüsselwort betont.",
       "Herzlich willkommen! Heute stellen wir etwas vor, an dem wir ein ganzes Jahr gearbeitet "
       "haben, und glauben Sie mir, das Folgende wird Ihnen gefallen."},
      {"soft-empathetic-guide",
       "Führen Sie den Zuhörer sanft und einfühlsam: eine weiche, warme Stimme, ohne Eile, "
       "geduldig und freundlich.",
       "Es ist völlig in Ordnung, einen Schritt nach dem anderen zu gehen. Sagen Sie mir, was sich "
       "gerade am schwersten anfühlt, und wir gehen es gemeinsam an."},
      {"authoritative-news-anchor",
       "Lesen Sie wie ein seriöser Nachrichtensprecher: klare Artikulation, gleichmäßiger "
       "Rhythmus, neutral und vertrauenswürdig.",
       "Guten Abend. Die Behörden haben heute bestätigt, dass die neue Brücke im nächsten Monat "
       "eröffnet wird, nach drei Jahren Bauzeit am Ostufer."},
      {"luxury-brand-narrator",
       "Erzählen Sie wie in einem Luxusmarkenfilm: eine samtige, edle Stimme, nah und langsam, "
       "jedes Wort geschliffen.",
       "Über Monate von Hand gefertigt, nicht in Minuten. Jede Linie, jeder Stich, jedes Detail "
       "existiert für den, der es bemerkt."},
      {"technical-explainer",
       "Erklären Sie wie ein freundlicher Technikexperte: klar und präzise, im Gesprächstempo, "
       "geduldig mit Details.",
       "Stellen Sie sich den Cache wie ein kleines Regal neben Ihrem Schreibtisch vor. Statt jedes "
       "Mal in die Bibliothek zu gehen, behalten Sie die wichtigsten Bücher griffbereit."},
      {"panic-and-fear-reaction",
       "Reagieren Sie in Panik und Angst: atemlos, zitternd, schnell und drängend, die Stimme kurz "
       "vor dem Brechen.",
       "Hast du das gehört? Da ist etwas im Haus. Schließ die Tür ab, mach das Licht aus und "
       "bitte, bitte sei ganz still."},
      {"documentary-host",
       "Moderieren Sie eine Dokumentation: eine ruhige, neugierige und maßvolle Stimme, warme "
       "Autorität mit einem Sinn für das Staunen.",
       "Im Morgengrauen beginnt die Herde ihren langen Weg zum Fluss. Für die jüngsten Kälber wird "
       "diese Reise die härteste Prüfung ihres ersten Jahres."},
      {"meditation-coach",
       "Leiten Sie wie ein Meditationscoach: langsam, im Takt des Atems, mit gleichbleibender "
       "Wärme.",
       "Atmen Sie sanft ein, lassen Sie den Atem ohne Eile los und spüren Sie, wie Ihre Schultern "
       "weich werden, während Ihr Körper sich erinnert, dass er nicht mehr wachsam sein muss."},
      {"sports-commentator",
       "Kommentieren Sie wie ein Live-Sportreporter: schnell, mitreißend und laut, mit jedem "
       "Moment des Spielzugs steigend.",
       "Er lässt zwei Verteidiger stehen, zieht nach innen, schießt, und drin ist er! Was für ein "
       "Tor in der letzten Minute, das ganze Stadion steht!"},
      {"noir-detective",
       "Erzählen Sie wie ein Detektiv aus dem Film noir: eine tiefe, rauchige, lebensmüde Stimme, "
       "trocken und langsam, voller Schatten.",
       "Der Regen hatte seit drei Tagen nicht aufgehört, die Lügen auch nicht. Sie kam um "
       "Mitternacht in mein Büro, mit einer Geschichte, von der ich wusste, dass sie nicht "
       "stimmte."},
      {"bedtime-parent",
       "Lesen Sie eine Gutenachtgeschichte wie ein liebevoller Elternteil: zärtlich, leise und "
       "schläfrig, zum Ende hin langsamer.",
       "Und so rollte sich der kleine Fuchs unter der alten Eiche zusammen, legte den Schwanz um "
       "die Nase und träumte von den Sternen."},
      {"upbeat-streamer",
       "Sprechen Sie wie ein gut gelaunter Livestreamer: verspielt, gesprächig und schnell, mit "
       "begeisterten Reaktionen.",
       "Okay Chat, wir haben es endlich geschafft! Wenn wir heute dieses Level packen, mache ich "
       "die scharfe Nudel-Challenge, keine Ausreden."},
      {"corporate-trainer",
       "Schulen Sie wie ein Unternehmenstrainer: strukturiert, ermutigend und klar, in einem "
       "sicheren, gleichmäßigen Tempo.",
       "In diesem Modul behandeln wir drei Gewohnheiten, die Meetings kürzer und Entscheidungen "
       "schneller machen. Beginnen wir mit der einfachsten."},
      {"sci-fi-computer",
       "Sprechen Sie als Raumschiffcomputer: kühl, präzise und gleichmäßig, mit knappen "
       "Konsonanten und ohne Gefühl.",
       "Warnung. Rumpfintegrität bei zweiundsechzig Prozent. Hilfsenergie wird auf die vorderen "
       "Schilde umgeleitet. Geschätzte Reparaturzeit: vier Minuten."},
      {"fantasy-mage",
       "Sprechen Sie als uralter Fantasy-Magier: tief, mystisch und bedächtig, mit einem Hauch von "
       "Hall und Macht.",
       "Vor langer Zeit flüsterten mir die Sterne einen Namen zu. Heute Nacht spreche ich ihn laut "
       "aus, und die alten Tore des Berges werden sich wieder öffnen."},
      {"luxury-concierge",
       "Sprechen Sie wie der Concierge eines Luxushotels: gepflegt, aufmerksam und herzlich, in "
       "jedem Satz anmutig.",
       "Guten Abend und willkommen zurück. Ihre Suite ist vorbereitet, das Abendessen ist für acht "
       "Uhr reserviert, und ein Wagen wartet, sobald Sie bereit sind."},
      {"sarcastic-comic",
       "Treten Sie auf wie ein sarkastischer Comedian: trocken und mit unbewegter Miene, mit "
       "wissenden Pausen vor jeder Pointe.",
       "Ich habe einen smarten Kühlschrank gekauft. Jetzt bewertet er meine Snacks und schickt "
       "Berichte auf mein Handy. Endlich hat in diesem Haus jemand Ansprüche."},
      {"teen-vlogger",
       "Sprechen Sie wie ein jugendlicher Vlogger: locker, aufgeregt und etwas atemlos, von "
       "Gedanke zu Gedanke springend.",
       "Hey Leute, willkommen zurück auf meinem Kanal! Heute zeige ich euch meine Morgenroutine, "
       "und ehrlich gesagt ist sie ein bisschen chaotisch, also bleibt bis zum Ende."},
  });
}

// Spanish questions and exclamations open with an inverted mark as well as closing with the usual
// one, and the two can lie in different pieces. In "sports-commentator" the second ¡ stands before
// "Qué golazo" in the first script piece, while its closing mark comes at the end of the next
// piece. Shortening or replacing only one of the pieces can therefore leave a mark without its
// partner, which the compiler cannot notice. Both opening marks lie outside ASCII and depend on
// the UTF-8 decoding in `table`.
QHash<QString, TemplateContent> spanish() {
  // The prompts speak to one person as tú, with imperatives such as Narra, Habla and Lee. The
  // scripts choose their address by scene: the assistant says "Tu espacio", the presenter turns to
  // a whole audience with "créanme", the concierge uses usted, and the vlogger speaks to a group
  // with "os enseño" and "quedaos". Verb endings and pronouns depend on that choice, so changing
  // the address of one script means changing each verb and pronoun that goes with it, not a single
  // word.
  return table({
      {"cinematic-storyteller",
       "Narra como un narrador de cine: una voz cálida y resonante, una subida lenta, pausas "
       "llenas e intensidad contenida.",
       "Mucho antes de que se alzaran las ciudades, el río arrastraba cada secreto de este valle. "
       "Esta noche, uno de esos secretos vuelve por fin a la superficie."},
      {"premium-assistant",
       "Habla como un asistente de IA de primera: claro, tranquilizador y fácil de seguir, con un "
       "ritmo moderado y una confianza serena.",
       "Tu espacio de trabajo está listo. Revisa primero el resumen y los cambios resaltados, y "
       "después te guiaré al siguiente paso con instrucciones claras."},
      {"energetic-presenter",
       "Presenta con energía brillante y una sonrisa en la voz: animado, ágil y seguro, realzando "
       "cada palabra clave.",
       "¡Bienvenidos a todos! Hoy presentamos algo en lo que hemos trabajado todo el año y, "
       "créanme, lo que viene les va a encantar."},
      {"soft-empathetic-guide",
       "Guía al oyente con suavidad y empatía: una voz tierna y cálida, sin prisa, paciente y "
       "amable.",
       "Está perfectamente bien ir paso a paso. Cuéntame qué es lo que más te cuesta ahora mismo y "
       "lo resolveremos juntos."},
      {"authoritative-news-anchor",
       "Lee como un presentador de noticias con autoridad: articulación nítida, ritmo constante, "
       "tono neutral y fiable.",
       "Buenas noches. Las autoridades confirmaron hoy que el nuevo puente abrirá el mes próximo, "
       "tras tres años de obras en la orilla este."},
      {"luxury-brand-narrator",
       "Narra como en una película de marca de lujo: una voz aterciopelada y refinada, íntima y "
       "lenta, cada palabra pulida.",
       "Hecho a mano durante meses, no en minutos. Cada línea, cada puntada, cada detalle existe "
       "para quien sabe apreciarlo."},
      {"technical-explainer",
       "Explica como un experto técnico cercano: claro y preciso, a ritmo de conversación, "
       "paciente con los detalles.",
       "Piensa en la caché como una pequeña estantería junto a tu escritorio. En lugar de ir a la "
       "biblioteca cada vez, tienes a mano los libros que más necesitas."},
      {"panic-and-fear-reaction",
       "Reacciona con pánico y miedo: sin aliento, con la voz temblorosa, rápida y urgente, a "
       "punto de quebrarse.",
       "¿Has oído eso? Hay algo dentro de la casa. Cierra la puerta con llave, apaga las luces y, "
       "por favor, por favor, no hagas ningún ruido."},
      {"documentary-host",
       "Presenta un documental: una voz tranquila, curiosa y mesurada, una autoridad cálida con "
       "sentido del asombro.",
       "Al amanecer, la manada emprende su larga marcha hacia el río. Para las crías más jóvenes, "
       "este viaje será la prueba más dura de su primer año."},
      {"meditation-coach",
       "Guía como un coach de meditación: ritmo lento, alineado con la respiración y con una "
       "calidez estable.",
       "Toma una respiración suave, déjala salir sin prisa y siente cómo los hombros se aflojan "
       "mientras el cuerpo recuerda que ya no necesita seguir en guardia."},
      {"sports-commentator",
       "Comenta como un narrador deportivo en directo: rápido, emocionante y fuerte, subiendo con "
       "cada momento de la jugada.",
       "¡Se va de dos defensores, recorta hacia dentro, dispara y es gol! ¡Qué golazo en el último "
       "minuto, todo el estadio está de pie!"},
      {"noir-detective",
       "Narra como un detective de cine negro: una voz grave, ronca y cansada del mundo, seca y "
       "lenta, llena de sombras.",
       "La lluvia no había parado en tres días, y las mentiras tampoco. Entró en mi oficina a "
       "medianoche con una historia que yo ya sabía que era falsa."},
      {"bedtime-parent",
       "Lee un cuento para dormir como un padre cariñoso: tierno, suave y soñoliento, más despacio "
       "hacia el final.",
       "Y así el pequeño zorro se acurrucó bajo el viejo roble, se tapó el hocico con la cola y se "
       "quedó dormido soñando con las estrellas."},
      {"upbeat-streamer",
       "Habla como un streamer animado: juguetón, charlatán y rápido, reaccionando con entusiasmo.",
       "¡Bueno, chat, por fin llegamos! Si pasamos este nivel esta noche, hago el reto de los "
       "fideos picantes, sin excusas."},
      {"corporate-trainer",
       "Forma como un instructor corporativo: estructurado, alentador y claro, con un ritmo seguro "
       "y constante.",
       "En este módulo veremos tres hábitos que acortan las reuniones y aceleran las decisiones. "
       "Empecemos por el más sencillo."},
      {"sci-fi-computer",
       "Habla como la computadora de una nave espacial: fría, precisa y uniforme, con consonantes "
       "cortadas y sin emoción.",
       "Advertencia. Integridad del casco al sesenta y dos por ciento. Desviando energía auxiliar "
       "a los escudos delanteros. Tiempo estimado de reparación: cuatro minutos."},
      {"fantasy-mage",
       "Habla como un antiguo mago de fantasía: profundo, místico y pausado, con un toque de eco y "
       "poder.",
       "Hace mucho tiempo, las estrellas me susurraron un nombre. Esta noche lo pronuncio en voz "
       "alta, y las viejas puertas de la montaña se abrirán de nuevo."},
      {"luxury-concierge",
       "Habla como el conserje de un hotel de lujo: pulido, atento y cálido, elegante en cada "
       "frase.",
       "Buenas noches y bienvenido de nuevo. Su suite está preparada, la cena está reservada para "
       "las ocho y un coche le esperará cuando usted lo desee."},
      {"sarcastic-comic",
       "Actúa como un cómico sarcástico: seco e impasible, con pausas cómplices antes de cada "
       "remate.",
       "Me compré una nevera inteligente. Ahora juzga mis tentempiés y manda informes a mi móvil. "
       "Por fin alguien en esta casa tiene criterio."},
      {"teen-vlogger",
       "Habla como un vlogger adolescente: informal, emocionado y un poco sin aliento, saltando de "
       "una idea a otra.",
       "¡Hola a todos, bienvenidos otra vez a mi canal! Hoy os enseño mi rutina de la mañana y, "
       "sinceramente, es un poco un desastre, así que quedaos hasta el final."},
  });
}

// The wording is Brazilian, as "geladeira", "celular" and "zagueiros" show, yet the table is
// registered under plain "Portuguese" with no region. A lookup by that name gives these texts to
// every Portuguese reader, whichever country they are in. A separate European version would need a
// table and a key of its own, and callers would have to ask for that key, because a name has to
// match exactly and this structure offers no fallback from one regional form to another.
QHash<QString, TemplateContent> portuguese() {
  // Accents distinguish words here and are not decoration. In "sports-commentator" the phrase "e é
  // gol" holds "e", meaning "and", directly before "é", meaning "is"; without its accent the verb
  // would turn into a second "and". In the same way "à meia-noite" in "noir-detective" needs its
  // grave accent to mean "at midnight". Text passed through a tool that strips or re-encodes
  // accented letters would still compile and still be found by its id, but it would say something
  // else.
  return table({
      {"cinematic-storyteller",
       "Narre como um contador de histórias de cinema: uma voz calorosa e ressonante, uma "
       "construção lenta, pausas cheias e intensidade contida.",
       "Muito antes de as cidades surgirem, o rio levava cada segredo deste vale. Esta noite, um "
       "desses segredos finalmente volta à superfície."},
      {"premium-assistant",
       "Fale como um assistente de IA premium: claro, tranquilizador e fácil de acompanhar, com "
       "ritmo moderado e confiança serena.",
       "Seu espaço de trabalho está pronto. Revise primeiro o resumo e as alterações destacadas, e "
       "depois eu o guiarei para a próxima etapa com instruções claras."},
      {"energetic-presenter",
       "Apresente com energia radiante e um sorriso na voz: animado, ágil e confiante, destacando "
       "cada palavra-chave.",
       "Bem-vindos, pessoal! Hoje revelamos algo em que trabalhamos o ano inteiro e, acreditem, "
       "vocês vão adorar o que vem a seguir."},
      {"soft-empathetic-guide",
       "Guie o ouvinte com suavidade e empatia: uma voz gentil e calorosa, sem pressa, paciente e "
       "bondosa.",
       "Tudo bem ir um passo de cada vez. Conte-me o que está mais difícil agora e vamos resolver "
       "isso juntos."},
      {"authoritative-news-anchor",
       "Leia como um âncora de telejornal com autoridade: articulação nítida, ritmo constante, tom "
       "neutro e confiável.",
       "Boa noite. As autoridades confirmaram hoje que a nova ponte será aberta no próximo mês, "
       "encerrando três anos de obras na margem leste."},
      {"luxury-brand-narrator",
       "Narre como em um filme de marca de luxo: uma voz aveludada e refinada, íntima e lenta, "
       "cada palavra lapidada.",
       "Feito à mão ao longo de meses, não de minutos. Cada linha, cada ponto, cada detalhe existe "
       "para quem sabe notar."},
      {"technical-explainer",
       "Explique como um especialista técnico simpático: claro e preciso, em ritmo de conversa, "
       "paciente com os detalhes.",
       "Pense no cache como uma pequena estante ao lado da sua mesa. Em vez de ir à biblioteca "
       "toda vez, você mantém ao alcance os livros de que mais precisa."},
      {"panic-and-fear-reaction",
       "Reaja em pânico e medo: sem fôlego, com a voz trêmula, rápida e urgente, prestes a falhar.",
       "Você ouviu isso? Tem alguma coisa dentro de casa. Tranque a porta, apague as luzes e, por "
       "favor, por favor, não faça nenhum barulho."},
      {"documentary-host",
       "Apresente um documentário: uma voz calma, curiosa e comedida, autoridade calorosa com "
       "senso de encantamento.",
       "Ao amanhecer, a manada começa sua longa caminhada até o rio. Para os filhotes mais novos, "
       "essa jornada será o teste mais difícil do primeiro ano."},
      {"meditation-coach",
       "Conduza como um instrutor de meditação: ritmo lento, acompanhando a respiração, com um "
       "calor constante.",
       "Inspire suavemente, solte o ar sem pressa e sinta os ombros relaxarem enquanto o corpo se "
       "lembra de que não precisa mais ficar em alerta."},
      {"sports-commentator",
       "Narre como um locutor esportivo ao vivo: rápido, empolgante e alto, subindo a cada momento "
       "da jogada.",
       "Ele passa por dois zagueiros, corta para dentro, chuta, e é gol! Que golaço no último "
       "minuto, o estádio inteiro está de pé!"},
      {"noir-detective",
       "Narre como um detetive de filme noir: uma voz grave, rouca e cansada do mundo, seca e "
       "lenta, cheia de sombras.",
       "A chuva não parava havia três dias, e as mentiras também não. Ela entrou no meu escritório "
       "à meia-noite com uma história que eu já sabia que estava errada."},
      {"bedtime-parent",
       "Leia uma história de ninar como um pai carinhoso: terno, suave e sonolento, desacelerando "
       "no final.",
       "E assim a pequena raposa se enroscou debaixo do velho carvalho, cobriu o focinho com a "
       "cauda e adormeceu sonhando com as estrelas."},
      {"upbeat-streamer",
       "Fale como um streamer animado: brincalhão, falante e rápido, reagindo com empolgação.",
       "Beleza, chat, finalmente chegamos! Se passarmos desta fase hoje, eu faço o desafio do "
       "macarrão apimentado, sem desculpas."},
      {"corporate-trainer",
       "Treine como um instrutor corporativo: estruturado, encorajador e claro, com um ritmo "
       "confiante e constante.",
       "Neste módulo, vamos ver três hábitos que deixam as reuniões mais curtas e as decisões mais "
       "rápidas. Vamos começar pelo mais simples."},
      {"sci-fi-computer",
       "Fale como o computador de uma nave estelar: frio, preciso e uniforme, com consoantes secas "
       "e sem emoção.",
       "Alerta. Integridade do casco em sessenta e dois por cento. Redirecionando energia auxiliar "
       "para os escudos dianteiros. Tempo estimado de reparo: quatro minutos."},
      {"fantasy-mage",
       "Fale como um antigo mago de fantasia: profundo, místico e ponderado, com um toque de eco e "
       "poder.",
       "Há muito tempo, as estrelas me sussurraram um nome. Esta noite eu o pronuncio em voz alta, "
       "e os velhos portões da montanha se abrirão mais uma vez."},
      {"luxury-concierge",
       "Fale como o concierge de um hotel de luxo: refinado, atencioso e caloroso, elegante em "
       "cada frase.",
       "Boa noite e seja bem-vindo de volta. Sua suíte está pronta, o jantar está reservado para "
       "as oito e um carro estará à sua espera quando desejar."},
      {"sarcastic-comic",
       "Apresente-se como um comediante sarcástico: seco e impassível, com pausas cúmplices antes "
       "de cada piada.",
       "Comprei uma geladeira inteligente. Agora ela julga meus lanches e manda relatórios para o "
       "meu celular. Finalmente alguém nesta casa tem padrões."},
      {"teen-vlogger",
       "Fale como um vlogger adolescente: descontraído, animado e um pouco ofegante, pulando de um "
       "assunto para outro.",
       "Oi, gente, bem-vindos de volta ao meu canal! Hoje vou mostrar minha rotina da manhã e, "
       "sinceramente, ela é meio bagunçada, então fiquem até o final."},
  });
}

// Each Cyrillic letter takes two bytes in UTF-8, so the byte length of these literals is close to
// twice their length in characters: "гол" is six bytes in the source and three characters once
// decoded. A limit on text length must therefore be checked on the QString and not with strlen on
// the literal, which would make a Russian text seem far longer than a German one of equal size. A
// cut at a byte position could also split a letter in half, while the breaks between pieces fall
// on whole characters.
QHash<QString, TemplateContent> russian() {
  // Russian past-tense verbs show gender, so some passages settle who is speaking or being spoken
  // to. The comic's "Я купил" and the detective's "я уже знал" are said by a man, and "Ты это
  // слышал" is said to one. With a female speaker the comic's verb would be "купила". The German
  // and French rows leave the comic's gender open at the same place, with "Ich habe" and "J'ai
  // acheté", so a passage adapted from another table needs this decision made anew.
  return table({
      {"cinematic-storyteller",
       "Рассказывайте как кинорассказчик: тёплый, объёмный голос, медленное нарастание, насыщенные "
       "паузы и сдержанное напряжение.",
       "Задолго до того, как выросли города, река уносила каждую тайну этой долины. Сегодня ночью "
       "одна из этих тайн наконец всплывает на поверхность."},
      {"premium-assistant",
       "Говорите как премиальный ИИ-ассистент: ясно, успокаивающе и понятно, в умеренном темпе и "
       "со спокойной уверенностью.",
       "Ваше рабочее пространство готово. Сначала просмотрите сводку и выделенные изменения, а "
       "затем я проведу вас к следующему шагу с понятными инструкциями."},
      {"energetic-presenter",
       "Ведите с яркой энергией и улыбкой в голосе: бодро, живо и уверенно, выделяя каждое "
       "ключевое слово.",
       "Всем добро пожаловать! Сегодня мы представляем то, над чем работали целый год, и поверьте, "
       "вам понравится то, что будет дальше."},
      {"soft-empathetic-guide",
       "Ведите слушателя мягко и с сочувствием: нежный, тёплый голос, без спешки, терпеливо и "
       "доброжелательно.",
       "Совершенно нормально идти шаг за шагом. Расскажите, что сейчас даётся тяжелее всего, и мы "
       "разберёмся с этим вместе."},
      {"authoritative-news-anchor",
       "Читайте как авторитетный ведущий новостей: чёткая дикция, ровный ритм, нейтральный и "
       "внушающий доверие тон.",
       "Добрый вечер. Власти сегодня подтвердили, что новый мост откроется в следующем месяце, "
       "завершив три года строительства на восточном берегу."},
      {"luxury-brand-narrator",
       "Озвучивайте как фильм люксового бренда: бархатный, изысканный голос, близко и неторопливо, "
       "каждое слово отточено.",
       "Создано вручную за месяцы, а не за минуты. Каждая линия, каждый стежок, каждая деталь "
       "существуют для того, кто умеет замечать."},
      {"technical-explainer",
       "Объясняйте как дружелюбный технический эксперт: ясно и точно, в темпе беседы, терпеливо к "
       "деталям.",
       "Представьте кэш как маленькую полку рядом с вашим столом. Вместо того чтобы каждый раз "
       "идти в библиотеку, вы держите самые нужные книги под рукой."},
      {"panic-and-fear-reaction",
       "Реагируйте в панике и страхе: задыхаясь, дрожащим голосом, быстро и отчаянно, на грани "
       "срыва.",
       "Ты это слышал? В доме что-то есть. Запри дверь, выключи свет и, пожалуйста, умоляю, не "
       "издавай ни звука."},
      {"documentary-host",
       "Ведите документальный фильм: спокойный, любознательный и размеренный голос, тёплая "
       "уверенность и чувство удивления.",
       "На рассвете стадо начинает долгий путь к реке. Для самых маленьких телят это путешествие "
       "станет самым тяжёлым испытанием первого года."},
      {"meditation-coach",
       "Ведите как тренер по медитации: медленно, в ритме дыхания, с ровной теплотой.",
       "Сделайте мягкий вдох, выдохните без спешки и почувствуйте, как расслабляются плечи, пока "
       "тело вспоминает, что ему больше не нужно быть настороже."},
      {"sports-commentator",
       "Комментируйте как спортивный комментатор в прямом эфире: быстро, захватывающе и громко, "
       "нарастая с каждым моментом атаки.",
       "Он обходит двух защитников, смещается в центр, бьёт, и гол! Какой гол на последней минуте, "
       "весь стадион на ногах!"},
      {"noir-detective",
       "Рассказывайте как детектив из нуара: низкий, хрипловатый, усталый от жизни голос, сухо и "
       "медленно, полный теней.",
       "Дождь не прекращался три дня, как и ложь. Она вошла в мой кабинет в полночь с историей, "
       "про которую я уже знал, что она фальшивая."},
      {"bedtime-parent",
       "Читайте сказку на ночь как любящий родитель: нежно, мягко и сонно, замедляясь к концу.",
       "И вот маленький лисёнок свернулся клубком под старым дубом, укрыл нос хвостом и уснул, "
       "мечтая о звёздах."},
      {"upbeat-streamer",
       "Говорите как весёлый стример: игриво, болтливо и быстро, с восторженными реакциями.",
       "Так, чат, мы наконец добрались! Если пройдём этот уровень сегодня, я беру челлендж с "
       "острой лапшой, без отговорок."},
      {"corporate-trainer",
       "Обучайте как корпоративный тренер: структурированно, ободряюще и ясно, в уверенном, ровном "
       "темпе.",
       "В этом модуле мы разберём три привычки, которые сокращают совещания и ускоряют решения. "
       "Начнём с самой простой."},
      {"sci-fi-computer",
       "Говорите как бортовой компьютер звездолёта: холодно, точно и ровно, с отрывистыми "
       "согласными и без эмоций.",
       "Внимание. Целостность корпуса шестьдесят два процента. Перенаправление вспомогательной "
       "энергии на передние щиты. Расчётное время ремонта: четыре минуты."},
      {"fantasy-mage",
       "Говорите как древний фэнтезийный маг: глубоко, мистически и неторопливо, с оттенком эха и "
       "силы.",
       "Давным-давно звёзды прошептали мне одно имя. Сегодня ночью я произнесу его вслух, и "
       "древние врата горы откроются вновь."},
      {"luxury-concierge",
       "Говорите как консьерж роскошного отеля: безупречно, внимательно и тепло, изящно в каждой "
       "фразе.",
       "Добрый вечер и с возвращением. Ваш люкс подготовлен, ужин заказан на восемь, а машина "
       "будет ждать, как только вы будете готовы."},
      {"sarcastic-comic",
       "Выступайте как саркастичный комик: сухо и с каменным лицом, с многозначительными паузами "
       "перед каждой репризой.",
       "Я купил умный холодильник. Теперь он оценивает мои перекусы и шлёт отчёты мне на телефон. "
       "Наконец-то в этом доме у кого-то есть стандарты."},
      {"teen-vlogger",
       "Говорите как подросток-влогер: непринуждённо, взволнованно и немного запыхавшись, "
       "перескакивая с мысли на мысль.",
       "Привет всем, с возвращением на мой канал! Сегодня покажу вам своё утро, и, честно говоря, "
       "там немного хаос, так что досмотрите до конца."},
  });
}

}  // namespace

// Looks up in two steps, by English language name and then by template id: "German" followed by
// "sci-fi-computer" leads to the pair whose first text begins "Sprechen Sie als
// Raumschiffcomputer". Both keys match exactly, case included, so "german", "de" and "Deutsch"
// find nothing, and a caller that holds free text has to bring it into this form first. A miss
// adds nothing to the hash, because the reference is const. With value(), an unknown language
// gives an empty inner hash, and an unknown id a default-constructed TemplateContent.
const QHash<QString, QHash<QString, TemplateContent>>& additionalLocalizedTemplateContent() {
  // Built on the first call, when all seven functions run and decode 7 x 20 = 140 templates, or
  // 280 texts; later calls skip this. C++ guarantees that a local static is initialized once even
  // if several threads arrive together, the others waiting until it is done. Being const from then
  // on, it can be read from several threads without a lock. A new language needs its own function
  // and an entry here, and a new template needs a row in each of the seven tables, since nothing
  // checks that their ids agree.
  static const QHash<QString, QHash<QString, TemplateContent>> content{
      {QStringLiteral("Japanese"), japanese()}, {QStringLiteral("Korean"), korean()},
      {QStringLiteral("French"), french()},     {QStringLiteral("German"), german()},
      {QStringLiteral("Spanish"), spanish()},   {QStringLiteral("Portuguese"), portuguese()},
      {QStringLiteral("Russian"), russian()},
  };
  // Handed out by reference, so a call after the first costs almost nothing. The hash is never
  // changed once built, so references to its entries stay valid until it is destroyed at program
  // exit. Statics are destroyed in the reverse order of their construction: an object with static
  // lifetime that was completed before the first call here outlives this hash, and its destructor
  // must not reach into it.
  return content;
}

}  // namespace ondara::app
