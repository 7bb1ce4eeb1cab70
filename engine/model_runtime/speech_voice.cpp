/*
 * Turns a speaker name, a description or a recorded clip into a language, variant and pitch for
 * espeak-ng. Requests without a clip go through choose_voice, which tries the preset table, then
 * hashes the name or description into a variant and pitch. Clips go through voice_from_reference:
 * the WAV is decoded to mono floats, the median pitch is measured over short frames, and that
 * frequency is mapped to a pitch step. There is no mutable shared state, so equal inputs give
 * equal voices.
 */
#include "model_runtime/speech_voice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime::detail {
namespace {

// Names are compared with a lowercased, trimmed request, so an entry containing capitals would
// never match.
struct Preset {
  const char* name;
  const char* variant;
  int pitch;
};

// The preset speakers: each its own variant and pitch, so that no two sound alike.
constexpr std::array<Preset, 9> kPresets = {{
    {"vivian", "f2", 72},
    {"serena", "f4", 58},
    {"uncle_fu", "m7", 18},
    {"dylan", "m3", 48},
    {"eric", "m2", 38},
    {"ryan", "m1", 28},
    {"aiden", "m4", 60},
    {"ono_anna", "f3", 66},
    {"sohee", "f1", 80},
}};

// The order and the count both feed the modulo in derived_voice; changing either gives existing
// names a different variant.
constexpr std::array<const char*, 12> kVariants = {"m1", "m2", "m3", "m4", "m5", "m6",
                                                   "m7", "f1", "f2", "f3", "f4", "f5"};

// Keys must be lowercase and use '-' instead of '_', the form espeak_language compares. "zh" needs
// an entry because a bare two-letter code is otherwise passed through unchanged.
constexpr std::array<std::pair<const char*, const char*>, 12> kLanguageNames = {{
    {"english", "en"},
    {"chinese", "cmn"},
    {"mandarin", "cmn"},
    {"japanese", "ja"},
    {"korean", "ko"},
    {"german", "de"},
    {"french", "fr"},
    {"russian", "ru"},
    {"portuguese", "pt"},
    {"spanish", "es"},
    {"italian", "it"},
    {"zh", "cmn"},
}};

constexpr std::size_t kMaxReferenceBytes = 64u << 20;

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which UTF-8 bytes become where char is signed; hence
  // the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text has to leave here, since substr throws when it starts at npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// 32-bit FNV-1a. Unsigned arithmetic wraps by definition, so a name hashes alike on every run and
// platform, which std::hash does not promise.
std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

Voice derived_voice(const std::string& key, const std::string& language) {
  const std::uint32_t hash = fnv1a(key);
  // The low bits pick the variant and the bits from 8 up pick the pitch, which lies in 20..80.
  return {language, kVariants[hash % kVariants.size()], 20 + static_cast<int>((hash >> 8) % 61)};
}

// espeak-ng's fundamental rises about one octave per 67 pitch steps; the male variant m1 gives
// 74 Hz at pitch 27, the female variant f2 235 Hz at pitch 72 (measured).
constexpr double kStepsPerOctave = 67.0;
constexpr double kFemaleFromHz = 150.0;

// Each side of the threshold has its own anchor, so pitch is not continuous across it: 148 Hz is
// one octave above 74 and gives m1 at 27 + 67 = 94, while 151 Hz gives f2 at about 29. The clamp
// catches the extremes; 400 Hz would come to about 123 and becomes 99.
Voice reference_voice(double hz, const std::string& language) {
  const bool female = hz > kFemaleFromHz;
  const double anchor_hz = female ? 235.0 : 74.0;
  const double anchor_pitch = female ? 72.0 : 27.0;
  const double pitch = anchor_pitch + kStepsPerOctave * std::log2(hz / anchor_hz);
  return {language, female ? "f2" : "m1", std::clamp(static_cast<int>(std::lround(pitch)), 0, 99)};
}

// ---- a small WAV reader ----------------------------------------------------------------------

std::uint32_t le32(const std::string& b, std::size_t at) {
  // Widening before the shift matters: a byte of 0x80 or more shifted by 24 would not fit a signed
  // int. Callers must make sure that four bytes exist at `at`.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string read_reference(const std::string& path, std::size_t max_bytes) {
  auto bytes = read_whole_file(path, max_bytes);
  if (!bytes) throw GenerationError("reference audio cannot be opened: " + path);
  // `*bytes` is an lvalue inside the optional, so returning it without the move would copy the
  // whole file.
  return std::move(*bytes);
}

struct Format {
  int encoding = 0;  // 1: PCM, 3: float
  int channels = 0;
  int sample_rate = 0;
  int bits = 0;
};

Format read_format(const std::string& b, std::size_t at, std::size_t size) {
  if (size < 16) throw GenerationError("reference audio has a short fmt chunk");
  Format f{le16(b, at), le16(b, at + 2), static_cast<int>(le32(b, at + 4)), le16(b, at + 14)};
  // 0xFFFE marks the extensible format, whose real encoding is in the first two bytes of the
  // subformat field at offset 24; 26 bytes are needed to read it.
  if (f.encoding == 0xFFFE && size >= 26) f.encoding = le16(b, at + 24);
  return f;
}

std::vector<float> decode(const std::string& b, std::size_t at, std::size_t size, const Format& f) {
  const bool pcm16 = f.encoding == 1 && f.bits == 16;
  const bool float32 = f.encoding == 3 && f.bits == 32;
  // This check also keeps the frame size below from being zero. A sample rate too large for int
  // arrives negative and is rejected here.
  if ((!pcm16 && !float32) || f.channels <= 0 || f.sample_rate <= 0) {
    throw GenerationError("reference audio is not 16-bit PCM or 32-bit float WAV");
  }
  const std::size_t frame = static_cast<std::size_t>(f.channels) * (f.bits / 8);
  // A trailing partial frame is dropped: 10 bytes of 16-bit stereo, at 4 bytes a frame, give 2
  // samples.
  std::vector<float> out(size / frame);
  for (std::size_t i = 0; i < out.size(); ++i) {
    float sum = 0;
    for (int c = 0; c < f.channels; ++c) {
      const std::size_t p = at + i * frame + static_cast<std::size_t>(c) * (f.bits / 8);
      if (pcm16) {
        sum += static_cast<std::int16_t>(le16(b, p)) / 32768.0f;
      } else {
        const std::uint32_t raw = le32(b, p);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        // One NaN or infinity would spread through every later energy sum, so it counts as
        // silence.
        sum += std::isfinite(value) ? value : 0.0f;
      }
    }
    out[i] = sum / static_cast<float>(f.channels);
  }
  return out;
}

}  // namespace

Clip read_wav(const std::string& path, std::size_t max_bytes) {
  const std::string b = read_reference(path, max_bytes);
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    throw GenerationError("reference audio is not a WAV file: " + path);
  }
  std::optional<Format> format;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    // A declared size beyond the end of the file is cut to what is there, so a truncated clip
    // still decodes and later reads stay within the buffer.
    const std::size_t size = std::min<std::size_t>(le32(b, at + 4), b.size() - at - 8);
    if (id == "fmt ") format = read_format(b, at + 8, size);
    if (id == "data") {
      // Samples cannot be interpreted before the format is known, so a data chunk ahead of "fmt "
      // ends in the error below.
      if (!format) break;
      return {decode(b, at + 8, size, *format), format->sample_rate};
    }
    // RIFF chunks are padded to even length, and the pad byte is not counted in the size.
    at += 8 + size + (size & 1);
  }
  throw GenerationError("reference audio has no audio data: " + path);
}

namespace {

// ---- pitch -----------------------------------------------------------------------------------

constexpr int kAnalysisRate = 8000;

// Averages groups of `factor` samples, which also damps high frequencies. `rate` receives the
// resulting rate, which need not be 8000: 44100 gives factor 5 and 8820 Hz. Lower input rates are
// never raised.
std::vector<float> decimated(const std::vector<float>& samples, int sample_rate, int& rate) {
  const int factor = std::max(1, sample_rate / kAnalysisRate);
  rate = sample_rate / factor;
  std::vector<float> out(samples.size() / static_cast<std::size_t>(factor));
  for (std::size_t i = 0; i < out.size(); ++i) {
    float sum = 0;
    for (int k = 0; k < factor; ++k) sum += samples[i * factor + k];
    out[i] = sum / static_cast<float>(factor);
  }
  return out;
}

double energy(const float* x, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

// The frame's period by normalised autocorrelation; absent when the frame is not voiced.
std::optional<double> frame_pitch(const float* x, std::size_t n, int rate) {
  // The lags span pitches from 400 Hz down to 60 Hz; at 8000 Hz that is 20 to 133 samples.
  const std::size_t min_lag = static_cast<std::size_t>(rate / 400);
  const std::size_t max_lag = std::min(n / 2, static_cast<std::size_t>(rate / 60));
  std::vector<double> r(max_lag + 1, 0.0);
  double best = 0;
  for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
    double cross = 0;
    for (std::size_t i = 0; i + lag < n; ++i) cross += static_cast<double>(x[i]) * x[i + lag];
    // The overlap shrinks as the lag grows, so each lag is normalised by the energy of just the
    // two stretches compared; otherwise long periods would score too low.
    const double norm = std::sqrt(energy(x, n - lag) * energy(x + lag, n - lag));
    r[lag] = norm > 0 ? cross / norm : 0;
    best = std::max(best, r[lag]);
  }
  if (best < 0.5) return std::nullopt;
  for (std::size_t lag = min_lag + 1; lag < max_lag; ++lag) {  // the first strong peak
    // Multiples of the period correlate about as well as the period itself. For 200 Hz at 8000 Hz,
    // lags 40, 80 and 120 all score high; taking the first one near the best avoids reporting 100
    // Hz.
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      return static_cast<double>(rate) / static_cast<double>(lag);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string espeak_language(const std::optional<std::string>& language) {
  if (!language) return "en";
  std::string key = lower(trimmed(*language));
  std::replace(key.begin(), key.end(), '_', '-');
  // The first pass tries the whole key, the second the part before '-': "zh_CN" becomes "zh-cn",
  // then "zh", and yields "cmn". The cut key outlives the loop, so "pt-BR" reaches the check below
  // as "pt".
  for (int pass = 0; pass < 2; ++pass, key = key.substr(0, key.find('-'))) {
    for (const auto& [name, code] : kLanguageNames) {
      if (key == name) return code;
    }
  }
  const bool plain =
      key.size() >= 2 && key.size() <= 3 &&
      std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  // Unlisted two- or three-letter codes are returned without checking that espeak-ng knows them.
  return plain && key != "auto" ? key : "en";
}

// A non-blank voice wins outright and the instructions are then ignored; a blank one counts as
// absent. Language never affects variant or pitch: " Ryan" gives m1 at 28 in any language.
Voice choose_voice(const std::optional<std::string>& voice,
                   const std::optional<std::string>& instruct,
                   const std::optional<std::string>& language) {
  const std::string lang = espeak_language(language);
  const std::string name = voice ? lower(trimmed(*voice)) : std::string();
  for (const auto& preset : kPresets) {
    if (name == preset.name) return {lang, preset.variant, preset.pitch};
  }
  if (!name.empty()) return derived_voice(name, lang);
  const std::string description = instruct ? lower(trimmed(*instruct)) : std::string();
  if (!description.empty()) return derived_voice(description, lang);
  return {lang, "m3", 45};
}

Voice voice_from_reference(const std::string& path, const std::string& language) {
  const Clip clip = read_wav(path, kMaxReferenceBytes);
  const auto hz = estimate_pitch_hz(clip.samples, clip.sample_rate);
  // A readable clip without a measurable pitch is no error; it gets the same default as a request
  // with neither voice nor instructions.
  if (!hz) return {language, "m3", 45};
  return reference_voice(*hz, language);
}

// Works on 40 ms frames that overlap by half, in two passes, because the loudness gate needs the
// loudest frame first. At 8000 Hz a frame is 320 samples and the hop 160; a clip shorter than one
// frame has no pitch.
std::optional<double> estimate_pitch_hz(const std::vector<float>& samples, int sample_rate) {
  if (sample_rate <= 0) return std::nullopt;
  int rate = 0;
  const std::vector<float> x = decimated(samples, sample_rate, rate);
  const auto frame = static_cast<std::size_t>(rate / 25);  // 40 ms
  const auto hop = frame / 2;
  if (frame == 0 || x.size() < frame) return std::nullopt;
  double loudest = 0;
  for (std::size_t at = 0; at + frame <= x.size(); at += hop) {
    loudest = std::max(loudest, energy(&x[at], frame));
  }
  std::vector<double> pitches;
  for (std::size_t at = 0; at + frame <= x.size(); at += hop) {
    const double e = energy(&x[at], frame);
    // The relative gate skips pauses and faint tails. It cannot reject an entirely silent clip,
    // where both sides are 0, so the absolute floor does that.
    if (e < 0.1 * loudest || e < 1e-4) continue;
    if (const auto hz = frame_pitch(&x[at], frame, rate)) pitches.push_back(*hz);
  }
  if (pitches.empty()) return std::nullopt;
  // The median keeps a few octave errors from shifting the result. With an even count the upper
  // middle value is taken: 100, 200, 210, 220 gives 210.
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}

}  // namespace ondara::model_runtime::detail
