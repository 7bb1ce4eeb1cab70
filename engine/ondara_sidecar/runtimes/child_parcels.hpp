#pragma once
// How the isolated workers accept the decoded JSON values of their payload: the payload must be
// an object; optional numeric settings come as numbers, numeric texts or null. A boolean is never
// a number, no value may be infinite or not a number, and an integer never silently becomes
// another number: results are int64_t or finite doubles.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace ondara::sidecar::child_parcels {

// A value that breaks the rules; what() is the message the worker reports.
class WorkerValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A copy of the object's members in their order; WorkerValueError "Worker payload must be a
// JSON object." for any other value.
nlohmann::ordered_json object_payload(const nlohmann::ordered_json& value);

// Null: absent. Numbers and decimal texts (blanks around, "_" between digits, "inf"/"nan"
// words) give a finite double; a text too small for a double gives 0, one too large fails as
// infinite. No overflow error: the JSON decoder already refuses integers beyond a double.
std::optional<double> optional_float(const nlohmann::ordered_json& value);

// Null: absent. Integers, whole finite numbers and decimal integer texts give an int64_t; a
// whole value outside int64_t fails.
std::optional<std::int64_t> optional_int(const nlohmann::ordered_json& value);

}  // namespace ondara::sidecar::child_parcels
