/*
 * Reads and writes generation settings by walking a table of rules, so that requests with
 * different settings share one loop. Each rule's enum value indexes two parallel tables, one
 * giving the JSON key and the other the record member to use. Steps, the one integer, has a null
 * member pointer and takes its own branch.
 */
#include "ondara_sidecar/speech/sampling_parameters.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace ondara::sidecar::sampling_parameters {
namespace {

// By Setting: its key, and its member when it is a number (steps is the one whole number).
constexpr std::array<std::string_view, 7> kKeys{
    "temperature", "top_p", "repetition_penalty", "steps", "cfg_scale", "pace", "exaggeration"};
// Both tables must follow the order of Setting: pace is 5 in the enum, in kKeys and here.
constexpr std::array<std::optional<double> SamplingParameters::*, 7> kNumbers{
    &SamplingParameters::temperature,        &SamplingParameters::top_p,
    &SamplingParameters::repetition_penalty, nullptr,
    &SamplingParameters::cfg_scale,          &SamplingParameters::pace,
    &SamplingParameters::exaggeration};

// The cast cuts off any fraction, so 64.0 gives 64; an open bound stays open.
std::optional<std::int64_t> whole(const std::optional<double>& bound) {
  if (!bound) return std::nullopt;
  return static_cast<std::int64_t>(*bound);
}

}  // namespace

std::string_view key(Setting setting) { return kKeys.at(static_cast<std::size_t>(setting)); }

void read(field_reader::FieldReader& in, SettingRules rules, SamplingParameters& values) {
  for (const SettingRule& rule : rules) {
    const std::string_view name = key(rule.setting);
    const auto number = kNumbers.at(static_cast<std::size_t>(rule.setting));
    if (number == nullptr) {
      const field_reader::IntBounds bounds{whole(rule.bounds.min), whole(rule.bounds.max)};
      // A fallback selects the reader call that always yields a value.
      values.steps = rule.fallback ? in.integer(name, *whole(rule.fallback), bounds)
                                   : in.optional_integer(name, bounds);
    } else {
      values.*number = rule.fallback ? in.number(name, *rule.fallback, rule.bounds)
                                     : in.optional_number(name, rule.bounds);
    }
  }
}

void write(Json& object, const SamplingParameters& values, SettingRules rules) {
  for (const SettingRule& rule : rules) {
    const auto number = kNumbers.at(static_cast<std::size_t>(rule.setting));
    const Json value = number == nullptr
                           ? (values.steps ? Json(*values.steps) : Json(nullptr))
                           : (values.*number ? Json(*(values.*number)) : Json(nullptr));
    // Assigning by key appends a new key but overwrites an existing one in its old place.
    object[std::string(key(rule.setting))] = value;
  }
}

}  // namespace ondara::sidecar::sampling_parameters
