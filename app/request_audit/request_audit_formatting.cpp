/*
 * Turns request audit entries into what the audit list shows: a kind, a text key, a symbol, a tint
 * and a caller title. One table links capability IDs to kinds; auditCapabilityKind reads it first
 * and falls back to the request path, and the symbol and tint of an entry both go through that
 * result, so they agree. The functions keep no state beyond the table, which is built on first
 * use.
 */
#include "app/request_audit/request_audit_formatting.hpp"

#include <QStringList>

namespace ondara::app {

namespace {

// These names form the ends of text keys, so changing one breaks the lookup of its label. They are
// not capability IDs: silenceReview gives "silence_review" while its ID in the table is
// "audio.analyze.silence".
QString snakeName(AuditCapabilityKind kind) {
  switch (kind) {
    case AuditCapabilityKind::aiTextReview:
      return QStringLiteral("ai_text_review");
    case AuditCapabilityKind::silenceReview:
      return QStringLiteral("silence_review");
    case AuditCapabilityKind::speech:
      return QStringLiteral("speech");
    case AuditCapabilityKind::speechSegments:
      return QStringLiteral("speech_segments");
    case AuditCapabilityKind::transcribe:
      return QStringLiteral("transcribe");
    case AuditCapabilityKind::conversion:
      return QStringLiteral("conversion");
    case AuditCapabilityKind::voiceDesign:
      return QStringLiteral("voice_design");
    case AuditCapabilityKind::voiceClone:
      return QStringLiteral("voice_clone");
    case AuditCapabilityKind::analyzeScript:
      return QStringLiteral("analyze_script");
    case AuditCapabilityKind::clipMedia:
      return QStringLiteral("clip_media");
    case AuditCapabilityKind::voicePreview:
      return QStringLiteral("voice_preview");
    case AuditCapabilityKind::voiceUpdate:
      return QStringLiteral("voice_update");
    case AuditCapabilityKind::voiceDelete:
      return QStringLiteral("voice_delete");
    case AuditCapabilityKind::artifact:
      return QStringLiteral("artifact");
    case AuditCapabilityKind::artifacts:
      return QStringLiteral("artifacts");
    case AuditCapabilityKind::job:
      return QStringLiteral("job");
    case AuditCapabilityKind::jobs:
      return QStringLiteral("jobs");
    case AuditCapabilityKind::modelDownload:
      return QStringLiteral("model_download");
    case AuditCapabilityKind::storage:
      return QStringLiteral("storage");
    case AuditCapabilityKind::history:
      return QStringLiteral("history");
    case AuditCapabilityKind::unknown:
      return QStringLiteral("unknown");
  }
  // The switch has no default, which lets the compiler warn about a kind left out. This return
  // serves a value outside the enumerators.
  return QStringLiteral("unknown");
}

// The match is exact and case-sensitive, and an ID without a row gives nullopt, so that each
// caller picks its own fallback.
std::optional<AuditCapabilityKind> tableKind(const QString& capabilityID) {
  for (const auto& row : auditCapabilityTable())
    if (row.capabilityID == capabilityID) return row.kind;
  return std::nullopt;
}

// Makes readable words from an ID the table lacks: "audio.new_TOOL" becomes "audio new TOOL", then
// "Audio New Tool".
QString humanised(const QString& raw) {
  QString spaced = raw;
  spaced.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('.'), QLatin1Char(' '));
  // Skipping empty parts folds repeated separators, so "a__b" gives "A B" and an ID made only of
  // separators gives an empty string.
  QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& word : words) word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(QLatin1Char(' '));
}

// Treats blank text like absent text, so a caller can test the optional alone.
std::optional<QString> trimmed(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString value = text->trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace

const QList<AuditCapabilityRow>& auditCapabilityTable() {
  using K = AuditCapabilityKind;
  // Built once, on the first call, and shared by reference afterwards. Each label key is derived
  // from the row's kind, so the two cannot drift apart. The kinds artifact, artifacts, job, jobs,
  // history and unknown have no row, so no capability ID leads to them.
  static const QList<AuditCapabilityRow> rows = {
      {QStringLiteral("tts.speech"), labelKey(K::speech), K::speech},
      {QStringLiteral("tts.speech_segments"), labelKey(K::speechSegments), K::speechSegments},
      {QStringLiteral("stt.transcribe"), labelKey(K::transcribe), K::transcribe},
      {QStringLiteral("audio.analyze.silence"), labelKey(K::silenceReview), K::silenceReview},
      {QStringLiteral("text.analyze.transcript_edits"), labelKey(K::aiTextReview), K::aiTextReview},
      {QStringLiteral("text.analyze.speech_script"), labelKey(K::analyzeScript), K::analyzeScript},
      {QStringLiteral("media.apply_edits"), labelKey(K::clipMedia), K::clipMedia},
      {QStringLiteral("audio.voice_swap"), labelKey(K::conversion), K::conversion},
      {QStringLiteral("tts.voice_design"), labelKey(K::voiceDesign), K::voiceDesign},
      {QStringLiteral("voice.clone"), labelKey(K::voiceClone), K::voiceClone},
      {QStringLiteral("voice.preview"), labelKey(K::voicePreview), K::voicePreview},
      {QStringLiteral("voice.update"), labelKey(K::voiceUpdate), K::voiceUpdate},
      {QStringLiteral("voice.delete"), labelKey(K::voiceDelete), K::voiceDelete},
      {QStringLiteral("models.download"), labelKey(K::modelDownload), K::modelDownload},
      {QStringLiteral("storage.temporary.clear"), labelKey(K::storage), K::storage},
  };
  return rows;
}

QString labelKey(AuditCapabilityKind kind) {
  // For voiceClone this gives "audit_overlay.capability.voice_clone".
  return QStringLiteral("audit_overlay.capability.") + snakeName(kind);
}

AuditCapabilityKind auditCapabilityKind(const core::RequestAuditEntry& entry) {
  if (entry.capabilityID && !entry.capabilityID->isEmpty()) {
    // An ID the table lacks does not end the search: it falls through to the path test below, just
    // like a missing or empty ID.
    if (const auto kind = tableKind(*entry.capabilityID)) return *kind;
  }
  // Reached only without a known ID, so a listed ID wins over the path. An entry with no ID and
  // the path "/v1/audio/Transcriptions" counts as transcribe.
  if (entry.path.contains(QStringLiteral("transcriptions"), Qt::CaseInsensitive))
    return AuditCapabilityKind::transcribe;
  return AuditCapabilityKind::unknown;
}

// The result is one of two things: a text key for a listed ID, or finished words for another.
// "tts.speech" gives "audit_overlay.capability.speech", while "audio.new_tool" gives "Audio New
// Tool".
QString auditCapabilityLabelKey(const QString& capabilityID) {
  if (const auto kind = tableKind(capabilityID)) return labelKey(*kind);
  return humanised(capabilityID);
}

QString auditKindSymbol(AuditCapabilityKind kind) {
  using K = AuditCapabilityKind;
  // Like snakeName, it lists the kinds without a default, so a new kind needs a case in both.
  switch (kind) {
    case K::aiTextReview:
      return QStringLiteral("sparkles");
    case K::silenceReview:
      return QStringLiteral("waveform.badge.magnifyingglass");
    case K::speech:
      return QStringLiteral("waveform");
    case K::speechSegments:
      return QStringLiteral("text.quote");
    case K::transcribe:
      return QStringLiteral("text.bubble");
    case K::conversion:
      return QStringLiteral("arrow.left.arrow.right");
    case K::voiceDesign:
      return QStringLiteral("wand.and.stars");
    case K::voiceClone:
      return QStringLiteral("person.2.wave.2");
    case K::analyzeScript:
      return QStringLiteral("doc.text");
    case K::clipMedia:
      return QStringLiteral("scissors");
    case K::voicePreview:
      return QStringLiteral("play.circle");
    case K::voiceUpdate:
      return QStringLiteral("pencil");
    case K::voiceDelete:
      return QStringLiteral("trash");
    case K::artifact:
      return QStringLiteral("shippingbox");
    case K::artifacts:
      return QStringLiteral("shippingbox.fill");
    case K::job:
      return QStringLiteral("hourglass");
    case K::jobs:
      return QStringLiteral("tray.full");
    case K::modelDownload:
      return QStringLiteral("arrow.down.circle");
    case K::storage:
      return QStringLiteral("internaldrive");
    case K::history:
      return QStringLiteral("clock");
    case K::unknown:
      return QStringLiteral("questionmark.circle");
  }
  return QStringLiteral("questionmark.circle");
}

QString auditKindSymbol(const core::RequestAuditEntry& entry) {
  // Uses the same classification as the tint, including the fallback to the path.
  return auditKindSymbol(auditCapabilityKind(entry));
}

QColor auditKindTint(const core::RequestAuditEntry& entry, const QColor& accent) {
  switch (auditCapabilityKind(entry)) {
    case AuditCapabilityKind::speech:
    case AuditCapabilityKind::speechSegments:
    case AuditCapabilityKind::conversion:
      return accent;
    // A kind not named above, later additions included, gets the neutral grey, whatever the
    // accent.
    default:
      return QColor(128, 128, 128);
  }
}

CallerPresentation callerPresentation(const core::RequestAuditEntry& entry) {
  CallerPresentation presentation;
  // The first source with visible text wins: caller, then user agent, then client host. A caller
  // of "  " with the user agent "my-client/2 " gives the title "my-client/2".
  if (auto caller = trimmed(entry.caller)) {
    presentation.title = *caller;
  } else if (auto agent = trimmed(entry.userAgent)) {
    presentation.title = *agent;
  } else if (auto host = trimmed(entry.clientHost)) {
    presentation.title = *host;
  }
  // With all three absent or blank, the title keeps the default CallerPresentation gives it.
  return presentation;
}

}  // namespace ondara::app
