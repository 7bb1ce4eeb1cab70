/*
 * Carries a speech request to a child process and its answer back as JSON. On the calling side
 * request_payload builds the object, run_worker starts the child and collects its output within
 * limits, and the error helpers turn a failure into an OndaraError. On the worker side
 * parse_worker_options reads the arguments, decode_payload and request_options rebuild the
 * request, and write_success or write_failure prints one result line and gives the exit status.
 * StdoutToStderr keeps other prints out of standard output, and must be gone before that line is
 * written.
 */
#include "ondara_sidecar/adapters/_worker_exchange.hpp"

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include "ondara_sidecar/runtimes/child_parcels.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters::worker_exchange {
namespace {

// One shared null, so that member() can return a reference even when there is nothing to refer to.
const ordered_json& null_value() {
  static const ordered_json value = nullptr;
  return value;
}

std::string usage(const std::string& program, const std::vector<std::string>& names) {
  // Upper-cased metavariables as long-option parsers print them.
  std::string text = "usage: " + program + " [-h]";
  for (const std::string& name : names) {
    std::string metavar = name;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : metavar) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += " --" + name + " " + metavar;
  }
  return text + "\n";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ---- payload text ----

// The words stand in the text as numbers of their own length, so that the parser's error
// positions stay those of the text; the builder puts a word's value back by the place of its
// number among all numbers of the text.
struct NumberWord {
  std::string_view word, stand_in;
  double value;
};
const NumberWord kNumberWords[] = {
    {"-Infinity", "-0.000000", -std::numeric_limits<double>::infinity()},
    {"Infinity", "0.000000", std::numeric_limits<double>::infinity()},
    {"NaN", "0.0", std::numeric_limits<double>::quiet_NaN()},
};

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// A word counts only between such characters or the ends of the text, so "NaNs" stays as it is and
// the parser refuses it.
bool word_edge(char c) {
  return json_space(c) || std::string_view(",:[]{}").find(c) != std::string_view::npos;
}
bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Moves `at` past the digits and tells whether there was at least one.
bool digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > start;
}

// The length of the JSON number that starts `text` (0 when none does), and whether it has a
// fraction or an exponent; what follows it is the parser's to judge.
std::size_t json_number_length(std::string_view text, bool& real) {
  real = false;
  std::size_t at = text.starts_with('-') ? 1 : 0;
  // JSON allows no digit after a leading zero, so "012" has a number of length 1 here.
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else if (!digits(text, at)) {
    return 0;
  }
  // A fraction or exponent is taken only if digits follow: "1.5e3" has length 5 and is real, while
  // "1." and "1e+" have length 1 and are not.
  if (std::size_t fraction = at + 1;
      at < text.size() && text[at] == '.' && digits(text, fraction)) {
    at = fraction;
    real = true;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (digits(text, exponent)) {
      at = exponent;
      real = true;
    }
  }
  return at;
}

// A real literal at the start of `text` beyond the range of a double: its length and its
// infinity, as a float of that size reads. None for any other literal (integers are read as the
// parser reads them).
std::optional<std::pair<std::size_t, double>> overflowed_real(std::string_view text) {
  bool real = false;
  const std::size_t length = json_number_length(text, real);
  if (!real) return std::nullopt;
  // The C locale is fixed so that "." is the decimal point whatever locale the process has set. It
  // is created once and kept.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string literal(text.substr(0, length));
  const double value = ::strtod_l(literal.c_str(), nullptr, c_locale);
  // A literal too small for a double comes out as zero or a tiny value, not as infinity, and is
  // left to the parser.
  if (!std::isinf(value)) return std::nullopt;
  return std::pair{length, value};
}

// Builds the value from the parser's events; the numbers at `words` take the words' values.
class PayloadBuilder : public nlohmann::json_sax<ordered_json> {
 public:
  // `words` is held by reference and must outlive the builder.
  explicit PayloadBuilder(const std::map<std::size_t, double>& words) : words_(words) {}
  ordered_json take() { return std::move(root_); }

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return number(value); }
  bool number_unsigned(number_unsigned_t value) override { return number(value); }
  bool number_float(number_float_t value, const string_t&) override { return number(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(ordered_json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(ordered_json::object()); }
  bool key(string_t& name) override {
    // The slot is made before its value arrives. A repeated key gives the same slot again, so the
    // last value wins and the key keeps its first position.
    slot_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(ordered_json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // Thrown through the concrete type, because throwing the base reference would slice the
    // exception and callers could no longer catch it as a parse_error.
    if (const auto* syntax = dynamic_cast<const ordered_json::parse_error*>(&error)) throw *syntax;
    if (const auto* range = dynamic_cast<const ordered_json::out_of_range*>(&error)) throw *range;
    throw std::runtime_error(error.what());
  }

 private:
  template <typename V>
  bool number(V value) {
    // Numbers are counted in text order, just as decode_payload counts them. For [1, NaN, 2] the
    // map holds place 1, so the second number event becomes NaN and the others keep their values.
    const auto word = words_.find(numbers_++);
    return word == words_.end() ? put(value) : put(word->second);
  }
  // Where the next value goes: the root, the end of the open array, or the member just named.
  ordered_json* place(ordered_json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    ordered_json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(ordered_json value) {
    place(std::move(value));
    return true;
  }
  bool open(ordered_json container) {
    // The stored pointers stay valid because only the innermost open container grows. Its parents
    // get no new elements, and so do not move their contents, until it is closed.
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const std::map<std::size_t, double>& words_;
  std::size_t numbers_ = 0;
  ordered_json root_;
  std::vector<ordered_json*> open_;
  ordered_json* slot_ = nullptr;
};

}  // namespace

bool is_empty(const ordered_json* value) { return value == nullptr || !json_text::truthy(*value); }

std::string text_form(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : json_text::py_str(value);
}

// An absent member, a null one and a non-object all read as null here; find() tells them apart.
// The reference may point into `object`, which must outlive its use.
const ordered_json& member(const ordered_json& object, const char* name) {
  if (!object.is_object()) return null_value();
  const auto it = object.find(name);
  return it == object.end() ? null_value() : *it;
}

// Empty values count as missing too, as json_text::truthy judges them, so an empty member gives
// the fallback and not its own text.
std::string text_or(const ordered_json& object, const char* name, std::string fallback) {
  const ordered_json& value = member(object, name);
  return is_empty(&value) ? std::move(fallback) : text_form(value);
}

std::optional<std::string> optional_str(const ordered_json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The int alternative is an exit status for the process: 0 once help has been printed, 2 once an
// error has been reported on standard error.
std::variant<WorkerOptions, int> parse_worker_options(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& names,
                                                      const std::vector<std::string>& modes) {
  const std::string program = argv.empty() ? "worker" : argv.front();
  const auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s%s: error: %s\n", usage(program, names).c_str(), program.c_str(),
                 message.c_str());
    std::fflush(stderr);
    return 2;
  };
  // Values stand at the place of their option in `names`. An empty optional means not given, which
  // differs from the empty text of "--mode=".
  std::vector<std::optional<std::string>> values(names.size());
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::printf("%s", usage(program, names).c_str());
      std::fflush(stdout);
      return 0;
    }
    std::string name = argument;
    std::optional<std::string> value;
    // Split at the first "=", so "--payload=a=b" gives the value "a=b".
    if (const std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& known) { return "--" + known == name; });
    if (found == names.end()) return fail("unrecognized arguments: " + argument);
    if (!value) {
      if (i + 1 >= argv.size()) return fail("argument " + name + ": expected one argument");
      // The next argument is taken as it stands, even when it starts with dashes, and the index
      // moves on so that it is not read as an option.
      value = argv[++i];
    }
    // An option given twice keeps its last value.
    values[static_cast<std::size_t>(found - names.begin())] = *value;
  }
  std::string missing;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!values[i]) missing += (missing.empty() ? "--" : ", --") + names[i];
  }
  // Must come before the loop below, which reads every value without testing that it is there.
  if (!missing.empty()) return fail("the following arguments are required: " + missing);
  WorkerOptions options;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "mode") {
      if (std::find(modes.begin(), modes.end(), *values[i]) == modes.end()) {
        std::string choices;
        for (const std::string& mode : modes)
          choices += (choices.empty() ? "'" : ", '") + mode + "'";
        return fail("argument --mode: invalid choice: '" + *values[i] + "' (choose from " +
                    choices + ")");
      }
      options.mode = *values[i];
    } else if (names[i] == "payload") {
      options.payload = *values[i];
    }
  }
  return options;
}

StdoutToStderr::StdoutToStderr() {
  // Text already buffered belongs to the real standard output, so it is written out before the
  // descriptor changes.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ < 0) throw_errno("dup");
  // A constructor that throws gets no destructor call, so the saved descriptor is closed by hand
  // on this path.
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(saved_);
    throw_errno("dup2");
  }
}

StdoutToStderr::~StdoutToStderr() {
  // Flushed while the descriptor still leads to standard error. Later, the buffered prints would
  // land in front of the result line.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

void write_result_line(const ordered_json& object) {
  json_text::Options options;
  options.ensure_ascii = false;
  const std::string line = json_text::dumps(object, options) + "\n";
  // fwrite may only fill the buffer, so a closed pipe or a full disk can show first in the flush;
  // both results are checked.
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    throw std::runtime_error("cannot write the result line");
  }
}

// Standard JSON has no NaN or infinities, so the text is rewritten before parsing. Each such value
// becomes a harmless number of equal length, its place among all numbers is noted, and
// PayloadBuilder swaps the real value in. For {"a": NaN} the parser sees {"a": 0.0} and place 0
// maps to NaN.
ordered_json decode_payload(std::string_view text) {
  std::string copy(text);
  std::map<std::size_t, double> words;
  std::size_t numbers = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < copy.size();) {
    if (in_string) {
      if (copy[i] == '\\') {
        // Skips the escaped character too, so that \" does not end the string. A backslash at the
        // very end moves `i` past the size, which ends the loop.
        i += 2;
        continue;
      }
      in_string = copy[i++] != '"';
      continue;
    }
    if (copy[i] == '"') {
      in_string = true;
      ++i;
      continue;
    }
    if (i == 0 || word_edge(copy[i - 1])) {
      for (const NumberWord& word : kNumberWords) {
        const std::size_t end = i + word.word.size();
        if (copy.compare(i, word.word.size(), word.word) == 0 &&
            (end == copy.size() || word_edge(copy[end]))) {
          copy.replace(i, word.word.size(), word.stand_in);
          words.emplace(numbers, word.value);
          break;
        }
      }
    }
    if (copy[i] == '-' || (copy[i] >= '0' && copy[i] <= '9')) {
      // A real too large for a double reads as its infinity (the parser would refuse it); it
      // stands in the text as a number of its own length, like the words.
      if (const auto infinite = overflowed_real(std::string_view(copy).substr(i))) {
        const auto [length, value] = *infinite;
        // "1e999" has five characters and becomes "0.000"; "-1e999" has six and becomes "-0.000".
        // A literal this large needs at least five characters, or six with its sign, so the
        // subtractions cannot wrap.
        copy.replace(
            i, length,
            value < 0 ? "-0." + std::string(length - 3, '0') : "0." + std::string(length - 2, '0'));
        words.emplace(numbers, value);
      }
      // Counted once for each number, replaced or not; a missed count would give every later
      // special value to the wrong number.
      ++numbers;
      while (i < copy.size() && number_char(copy[i])) ++i;
    } else {
      ++i;
    }
  }
  PayloadBuilder builder(words);
  // The result needs no test, since the builder throws on a parse error instead of returning
  // false.
  ordered_json::sax_parse(copy, &builder);
  return builder.take();
}

// Null pointer for an absent member, unlike member(), so that a null that was sent can be told
// from nothing sent.
const ordered_json* find(const ordered_json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const ordered_json& object, const char* name) {
  const ordered_json* value = find(object, name);
  return value == nullptr ? std::nullopt : child_parcels::optional_float(*value);
}

std::optional<std::int64_t> whole(const ordered_json& object, const char* name) {
  const ordered_json* value = find(object, name);
  return value == nullptr ? std::nullopt : child_parcels::optional_int(*value);
}

// Text members of another type read as absent rather than as errors. Designated initializers must
// follow the declaration order of TTSRequestOptions, so a new member has to go in at its place
// there.
TTSRequestOptions request_options(const ordered_json& payload) {
  return {.instructions = optional_str(find(payload, "instructions")),
          .model_ref = optional_str(find(payload, "model_ref")),
          .language = optional_str(find(payload, "language")),
          .voice_asset_id = optional_str(find(payload, "voice_asset_id")),
          .reference_audio_path = optional_str(find(payload, "reference_audio_path")),
          .reference_text = optional_str(find(payload, "reference_text")),
          .temperature = number(payload, "temperature"),
          .top_p = number(payload, "top_p"),
          .repetition_penalty = number(payload, "repetition_penalty"),
          .steps = whole(payload, "steps"),
          .cfg_scale = number(payload, "cfg_scale"),
          .pace = number(payload, "pace"),
          .exaggeration = number(payload, "exaggeration")};
}

int write_success(ordered_json output) {
  write_result_line(ordered_json{{"ok", true}, {"result", std::move(output)}});
  return 0;
}

int write_failure(const OndaraError& error) {
  write_result_line(error_object(error.code(), error.message(), error.suggestion(),
                                 error.status_code(), error.retryable()));
  return 1;
}

// For exceptions that carry no details of their own: the caller names the code, and the error is
// marked retryable with status 500.
int write_failure(const std::string& code, const std::exception& error) {
  write_result_line(error_object(code, error.what(), "Check sidecar logs.", 500, true));
  return 1;
}

ordered_json error_object(const std::string& code, const std::string& message,
                          const std::optional<std::string>& suggestion, int status_code,
                          bool retryable) {
  ordered_json error = ordered_json::object();
  error["code"] = code;
  error["message"] = message;
  // The key is written even without a suggestion, as null, so the error object has the same five
  // members each time.
  error["suggestion"] = suggestion ? ordered_json(*suggestion) : ordered_json(nullptr);
  error["status_code"] = status_code;
  error["retryable"] = retryable;
  return ordered_json{{"ok", false}, {"error", std::move(error)}};
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a byte from 0x80 up could be negative and index before the table. Byte 0x9f
    // gives '9' from its high half and 'f' from its low half.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 0x0f];
  }
  return out;
}

std::string from_hex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    // White space is skipped only between pairs: "0a 1b" gives two bytes, while "0 a1" fails at
    // position 1.
    if (ascii_space(text[i])) {
      ++i;
      continue;
    }
    // A digit left without a partner ends here: in "abc" the pair "ab" is read and "c" is alone.
    if (i + 1 >= text.size()) throw std::invalid_argument("odd number of hexadecimal digits");
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) {
      // Reports the first bad character of the pair, so "0g" gives position 1 and "g0" position 0.
      throw std::invalid_argument("non-hexadecimal number found in fromhex() arg at position " +
                                  std::to_string(high < 0 ? i : i + 1));
    }
    out += static_cast<char>((high << 4) | low);
    i += 2;
  }
  return out;
}

// The optional members use the names that request_options looks up, so a name changed here must
// change there too.
ordered_json request_payload(const TTSRequest& request, bool with_response_format) {
  ordered_json object = ordered_json::object();
  object["text"] = request.text;
  object["model"] = request.model;
  object["model_ref"] = optional_json(request.model_ref);
  object["voice"] = request.voice;
  if (with_response_format) object["response_format"] = request.response_format;
  object["speed"] = request.speed;
  object["instructions"] = optional_json(request.instructions);
  object["language"] = optional_json(request.language);
  object["voice_asset_id"] = optional_json(request.voice_asset_id);
  object["reference_audio_path"] = optional_json(request.reference_audio_path);
  object["reference_text"] = optional_json(request.reference_text);
  object["temperature"] = optional_json(request.temperature);
  object["top_p"] = optional_json(request.top_p);
  object["repetition_penalty"] = optional_json(request.repetition_penalty);
  object["steps"] = optional_json(request.steps);
  object["cfg_scale"] = optional_json(request.cfg_scale);
  object["pace"] = optional_json(request.pace);
  object["exaggeration"] = optional_json(request.exaggeration);
  return object;
}

int worker_status_code(const ordered_json& error) {
  std::optional<std::int64_t> worker_status;
  // The value comes from another process and may be of any type, so a failed conversion is treated
  // like a missing status.
  try {
    worker_status = child_parcels::optional_int(member(error, "status_code"));
  } catch (const std::exception&) {
    worker_status.reset();
  }
  // Only 100 to 599 passes; 99, 600 or no status gives 500. The range test also makes the
  // narrowing to int lossless.
  return worker_status && *worker_status >= 100 && *worker_status <= 599
             ? static_cast<int>(*worker_status)
             : 500;
}

CommandBuilder default_command_builder() {
  return [](const std::string& module, const std::vector<std::string>& arguments) {
    return sealed_spawn::worker_command(module, arguments);
  };
}

WorkerRun run_worker(const CommandBuilder& builder, const std::string& module,
                     const std::vector<std::string>& arguments, const RunLimits& limits,
                     const std::string& log_channel) {
  const sealed_spawn::WorkerCommand command = builder(module, arguments);
  WorkerRun run;
  std::atomic<bool> too_large{false};
  std::size_t output_bytes = 0;
  bool first_line = true;
  child_process::ChildRequest request;
  request.argv = command.argv;
  request.input = command.input;
  request.environment = sealed_spawn::worker_environment();
  request.working_folder = paths::sidecar_executable().parent_path().string();
  request.timeout = limits.timeout;
  request.timeout_grace = std::chrono::milliseconds(0);
  request.grace = std::chrono::milliseconds(0);
  // The limit for the whole output also bounds one line, so a child that never ends its line is
  // stopped too.
  request.max_line_bytes = limits.max_output_bytes;
  // These callbacks refer to local variables, so the request must not be used after this function
  // returns.
  request.on_output_line = [&](std::string_view line) {
    // The extra byte stands for the line break. With a limit of 10, lines of 4 and 5 bytes count
    // as 5 + 6 = 11 and are too much.
    output_bytes += line.size() + 1;
    if (output_bytes > limits.max_output_bytes) {
      too_large = true;
      return;
    }
    // A flag rather than a test for empty output, so that an empty first line still keeps its line
    // break: "" then "a" gives "\na".
    if (!first_line) run.standard_output += '\n';
    first_line = false;
    run.standard_output.append(line);
  };
  // Passing the limit only sets the flag in on_output_line; the run learns through this question
  // that it should end.
  request.should_stop = [&] { return too_large.load(); };
  const auto logger = log::get(log_channel);
  request.on_error_line = [&](std::string_view line) {
    // The log gets the whole line; only the tail kept for the error message is cut.
    logger->info("{}", line);
    run.error_tail.append(line);
    run.error_tail += '\n';
    if (run.error_tail.size() > limits.kept_error_bytes) {
      // Drops the oldest bytes, then up to the next character start. If the cut falls on the
      // second byte of a two-byte character, that byte goes too and the tail is one byte under the
      // limit.
      std::size_t cut = run.error_tail.size() - limits.kept_error_bytes;
      // Never start the kept tail inside a UTF-8 sequence.
      while (cut < run.error_tail.size() &&
             (static_cast<unsigned char>(run.error_tail[cut]) & 0xC0) == 0x80) {
        ++cut;
      }
      run.error_tail.erase(0, cut);
    }
  };
  const child_process::ChildResult result = child_process::run(request);
  run.exit_status = result.exit_status;
  run.timed_out = result.timed_out;
  run.output_too_large = too_large || result.line_too_long;
  // Part of a result must not be taken for a whole one, so nothing is handed back.
  if (run.output_too_large) run.standard_output.clear();
  return run;
}

std::string error_preview(std::string_view error_text) {
  // Trimmed, then what follows its last line break (LF, CR, VT, FF, FS, GS, RS, NEL, LS, PS).
  const std::string trimmed = unicode_text::strip(error_text);
  std::size_t line_start = 0;
  std::size_t offset = 0;
  unicode_text::for_each_code_point(trimmed, [&](char32_t code, std::string_view bytes) {
    // Advanced before the test, so that line_start is the byte after the break: in "a\nbc" it
    // becomes 2 and the preview is "bc". Without a break it stays 0 and the whole text is
    // returned.
    offset += bytes.size();
    switch (code) {
      case U'\n':
      case U'\r':
      case U'\v':
      case U'\f':
      case U'\x1c':
      case U'\x1d':
      case U'\x1e':
      case U'\x85':
      case U'\u2028':
      case U'\u2029':
        line_start = offset;
        break;
      default:
        break;
    }
  });
  return trimmed.substr(line_start);
}

// The type, the status 500 and the retryable mark are fixed here; callers supply only the wording,
// the fallback capability and the cause.
OndaraError client_error(std::string code, std::string message, std::string suggestion,
                         const char* capability, std::exception_ptr cause) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = "server_error",
                      .status_code = 500,
                      .retryable = true,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = capability,
                      .cause = std::move(cause)});
}

}  // namespace ondara::sidecar::adapters::worker_exchange
