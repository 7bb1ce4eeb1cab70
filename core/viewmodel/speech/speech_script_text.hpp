#pragma once
// Text rules of the multi-speaker script: where a block splits (counted in user-perceived
// characters), how two blocks join, and the signature line of one generated item.

#include <QString>
#include <optional>
#include <utility>

#include "core/api/errors.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::core {

// The id of the script's narrator, the speaker a new or single-voice script starts with.
inline const QString kSpeechScriptNarratorID = QStringLiteral("speaker_narrator");

// The trimmed head and tail of a split; both non-empty.
using SpeechScriptSplit = std::pair<QString, QString>;

// The parts of `text` at `utf16Offset`, each trimmed; none when either part is then empty.
std::optional<SpeechScriptSplit> speechScriptSplitAt(const QString& text, qsizetype utf16Offset);
// The automatic split point of the trimmed text: after a blank line or a line break, else after
// a sentence end, else after a comma-like mark or a space, the one nearest the middle (first met
// on a tie); without any, the middle. None for fewer than two characters.
std::optional<SpeechScriptSplit> speechScriptAutomaticSplit(const QString& text);
// The parts at `utf16Offset` when it lies strictly inside the text on a character boundary and
// both parts are non-empty.
std::optional<SpeechScriptSplit> speechScriptSplitAtOffset(const QString& text,
                                                           qsizetype utf16Offset);
// The parts at a usable `utf16Offset`, otherwise at the automatic split point.
std::optional<SpeechScriptSplit> speechScriptSplit(const QString& text,
                                                   std::optional<qsizetype> utf16Offset);
// Both texts trimmed, joined by a blank line when both are non-empty.
QString speechScriptJoinedText(const QString& first, const QString& second);
// `%.4f` with a full stop.
QString speechScriptSignatureNumber(std::optional<double> value);
// id|text|voice|voiceAssetID|language|instructions|outputName|metadata (key=value pairs sorted
// by key, joined by "&"); absent values as "".
QString speechScriptSegmentSignature(const SpeechSegmentDraftItem& item);

// "speech_script_voice_unavailable" for the speaker of that name.
SidecarUserError speechScriptVoiceUnavailableError(const QString& speakerName);

}  // namespace ondara::core
