/*
 * Runs one of three audits over a factory voice manifest and prints its report as text or JSON.
 * The arguments are parsed into a command, the command is run to a finished text and status, and
 * only then is anything written to the output stream. The status is 2 for a wrong command line, 1
 * for an audit that throws, 3 for a coverage report with integrity errors and 0 otherwise.
 */
#include "ondara_sidecar/factory_voices/factory_voice_audit_cli.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"

namespace ondara::sidecar::factory_voice_audit_cli {

namespace gain = stock_voice_gain;
namespace grading = stock_voice_grading;
using Json = nlohmann::ordered_json;

namespace {

constexpr char USAGE[] =
    "usage: ondara-sidecar --factory-voice-audit coverage [--json] MANIFEST\n"
    "       ondara-sidecar --factory-voice-audit loudness [--json] [--limit N] [--frame-ms N] "
    "[--low-delta-db X] [--trim-ratio X] MANIFEST\n"
    "       ondara-sidecar --factory-voice-audit quality [--json] [--limit N] [--frame-ms N] "
    "[--low-delta-db X] [--trim-ratio X] [--asr-provider P] [--asr-model-ref R] MANIFEST";

// A type of its own, so that main can tell a wrong command line from a failed audit.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number as written: an integer without "." or exponent, else a real; finite only.
Json number(const std::string& option, const std::string& text) {
  // The spelling decides the type, not the value: "12" stays an integer, "12.0" and "1e3" become
  // reals. "inf" has neither mark, so it is refused as an integer.
  const bool real = text.find_first_of(".eE") != std::string::npos;
  errno = 0;
  char* end = nullptr;
  if (!real) {
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // strtoll stops at the first character it can't use, so the end check refuses "12x"; errno,
    // cleared above, shows overflow.
    if (text.empty() || *end != '\0' || errno == ERANGE) {
      throw UsageError(option + ": not an integer: " + text);
    }
    return value;
  }
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    throw UsageError(option + ": not a finite number: " + text);
  }
  return value;
}

// Goes by the type number() chose, so "5.0" is refused although its value is whole.
std::int64_t whole(const std::string& option, const std::string& text) {
  const Json value = number(option, text);
  if (!value.is_number_integer()) throw UsageError(option + ": not an integer: " + text);
  if (value.get<std::int64_t>() < 0) throw UsageError(option + ": must not be negative");
  return value.get<std::int64_t>();
}

enum class Mode { coverage, loudness, quality };

struct Command {
  Mode mode = Mode::quality;
  bool json = false;
  grading::AuditOptions options;
  std::string manifest;
};

Mode mode_of(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw UsageError("an audit is required");
  if (arguments[0] == "coverage") return Mode::coverage;
  if (arguments[0] == "loudness") return Mode::loudness;
  if (arguments[0] == "quality") return Mode::quality;
  throw UsageError("unknown audit: " + arguments[0]);
}

Command parse(const std::vector<std::string>& arguments) {
  Command command;
  command.mode = mode_of(arguments);
  // Set before the options are read, so an explicit --low-delta-db still replaces it.
  if (command.mode == Mode::loudness) command.options.low_delta_db = gain::DEFAULT_LOW_DELTA_DB;
  const bool measures = command.mode != Mode::coverage;
  const bool recognises = command.mode == Mode::quality;
  bool have_manifest = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Moves i onto the value, so the loop doesn't read it again as an option or manifest. The
    // reference `argument` was bound before the move and still names the option in errors.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw UsageError(argument + ": a value is required");
      return arguments[++i];
    };
    if (argument == "--json") {
      command.json = true;
    } else if (measures && argument == "--limit") {
      command.options.limit = whole(argument, value());
    } else if (measures && argument == "--frame-ms") {
      const std::int64_t frame_ms = whole(argument, value());
      // Checked while still 64 bits wide, so the cast to int below can't lose anything.
      if (frame_ms > 3'600'000) throw UsageError(argument + ": too large");
      command.options.frame_ms = static_cast<int>(frame_ms);
    } else if (measures && argument == "--low-delta-db") {
      command.options.low_delta_db = number(argument, value());
    } else if (measures && argument == "--trim-ratio") {
      const Json ratio = number(argument, value());
      // Compared as a double but stored as the parsed number: "0" is accepted and stays an
      // integer, while 0.5 itself is refused.
      if (!(ratio.get<double>() >= 0.0 && ratio.get<double>() < 0.5)) {
        throw UsageError(argument + ": must be at least 0 and below 0.5");
      }
      command.options.trim_ratio = ratio;
    } else if (recognises && argument == "--asr-provider") {
      command.options.asr_provider = value();
    } else if (recognises && argument == "--asr-model-ref") {
      command.options.asr_model_ref = value();
    } else if (argument.rfind("--", 0) == 0 || have_manifest) {
      // Options of another audit end here too: `coverage --limit 5 m.json` fails at --limit. So
      // does a second manifest.
      throw UsageError("unexpected argument: " + argument);
    } else {
      command.manifest = argument;
      have_manifest = true;
    }
  }
  if (!have_manifest) throw UsageError("the manifest path is required");
  return command;
}

struct Outcome {
  std::string text;
  int status = 0;
};

Outcome run(const Command& command) {
  switch (command.mode) {
    case Mode::coverage: {
      const Json report = stock_voice_spread::audit_factory_voice_manifest(command.manifest);
      // The report is printed in either case; status 3 lets a calling script notice integrity
      // errors without reading it.
      return {command.json ? gain::report_to_json(report)
                           : stock_voice_spread::format_coverage_report(report),
              stock_voice_spread::has_integrity_errors(report) ? 3 : 0};
    }
    case Mode::loudness: {
      gain::GainOptions options;
      options.frame_ms = command.options.frame_ms;
      options.low_delta_db = command.options.low_delta_db;
      options.trim_ratio = command.options.trim_ratio;
      const Json report = gain::audit_stock_voice_gain(command.manifest, options);
      // The limit, 50 when not given, goes to the text formatter only; the JSON form is made
      // without it.
      return {command.json
                  ? gain::report_to_json(report)
                  : gain::format_loudness_report(report, command.options.limit.value_or(50)),
              0};
    }
    case Mode::quality:
      // Leaves the switch for the quality audit below, which takes the parsed options whole.
      break;
  }
  const Json report = grading::audit_stock_voice_grading(command.manifest, command.options);
  return {command.json ? grading::report_to_json(report) : grading::format_quality_report(report),
          0};
}

}  // namespace

int main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  Command command;
  try {
    command = parse(arguments);
  } catch (const UsageError& error) {
    err << USAGE << "\n" << error.what() << "\n";
    return 2;
  }
  Outcome outcome;
  try {
    outcome = run(command);
  } catch (const std::exception& error) {
    err << error.what() << "\n";
    return 1;
  }
  // Reached only after the audit has succeeded, so a failed one leaves the output stream empty.
  out << outcome.text << "\n";
  // The process ends through _exit, which doesn't flush C++ streams, so text still buffered here
  // could be lost.
  out.flush();
  return outcome.status;
}

}  // namespace ondara::sidecar::factory_voice_audit_cli
