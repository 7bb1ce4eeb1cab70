#pragma once
// The generation settings a speech request may carry (temperature, top_p, repetition_penalty,
// steps, cfg_scale, pace, exaggeration): one record, one reader and one writer, each driven by
// the request's own rules (which settings, in which order, their bounds and defaults).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::sampling_parameters {

using Json = nlohmann::ordered_json;

struct SamplingParameters {
  std::optional<double> temperature, top_p, repetition_penalty;
  std::optional<std::int64_t> steps;
  std::optional<double> cfg_scale, pace, exaggeration;

  bool operator==(const SamplingParameters&) const = default;
};

enum class Setting { temperature, top_p, repetition_penalty, steps, cfg_scale, pace, exaggeration };

// The setting's JSON key, which is also its field name.
std::string_view key(Setting setting);

// How a request takes one setting. Without a fallback the setting is optional (omitted or null
// is absent); with one, an omitted key takes the fallback and null is refused. `steps` is a
// whole number and its bounds are read as whole numbers.
struct SettingRule {
  Setting setting;
  field_reader::Bounds bounds;
  std::optional<double> fallback = std::nullopt;
};
using SettingRules = std::span<const SettingRule>;

// The settings of speech, segment and repair requests: all seven, optional, in this order.
inline constexpr SettingRule kSpeechSettings[] = {
    {Setting::temperature, {0.1, 1.5}},        {Setting::top_p, {0.1, 1.0}},
    {Setting::repetition_penalty, {1.0, 2.0}}, {Setting::steps, {4.0, 64.0}},
    {Setting::cfg_scale, {0.0, 4.0}},          {Setting::pace, {0.0, 1.0}},
    {Setting::exaggeration, {0.25, 2.0}},
};

// The settings of voice-design requests: the sampling three always held, with narrower bounds.
inline constexpr SettingRule kVoiceDesignSettings[] = {
    {Setting::temperature, {0.6, 1.3}, 0.9},
    {Setting::top_p, {0.7, 1.0}, 1.0},
    {Setting::repetition_penalty, {1.0, 1.3}, 1.05},
    {Setting::steps, {4.0, 64.0}},
    {Setting::cfg_scale, {0.0, 4.0}}};

// Reads the settings of `rules`, in their order, into `values`; the others stay as they are.
// Failures go to the reader's problem list.
void read(field_reader::FieldReader& in, SettingRules rules, SamplingParameters& values);

// Appends the settings of `rules` to the object `object` in their order; absent ones as null.
void write(Json& object, const SamplingParameters& values, SettingRules rules);

namespace detail {

// Calls `pair(member of request, member of values)` for each setting the request has: a
// request without exaggeration (and so without pace) has only the first five.
template <class Request, class Values, class Pair>
void each_setting(Request& request, Values& values, Pair pair) {
  pair(request.temperature, values.temperature);
  pair(request.top_p, values.top_p);
  pair(request.repetition_penalty, values.repetition_penalty);
  pair(request.steps, values.steps);
  pair(request.cfg_scale, values.cfg_scale);
  if constexpr (requires { request.exaggeration; }) {
    pair(request.pace, values.pace);
    pair(request.exaggeration, values.exaggeration);
  }
}

}  // namespace detail

// The settings a request holds in its members of the same names; those it lacks are absent.
template <class Request>
SamplingParameters of(const Request& request) {
  SamplingParameters values;
  detail::each_setting(request, values, [](const auto& member, auto& value) { value = member; });
  return values;
}

// Puts `values` into the request's members of the same names; a member that always holds a
// value keeps it where the setting is absent.
template <class Request>
void assign(Request& request, const SamplingParameters& values) {
  detail::each_setting(
      request, values,
      []<class Member, class Value>(Member& member, const std::optional<Value>& value) {
        if constexpr (std::is_same_v<Member, std::optional<Value>>) {
          member = value;
        } else if (value) {
          member = *value;
        }
      });
}

// Reads the settings of `rules` straight into the request's members.
template <class Request>
void read_into(field_reader::FieldReader& in, SettingRules rules, Request& request) {
  SamplingParameters values = of(request);
  read(in, rules, values);
  assign(request, values);
}

// Appends the request's settings of `rules` to `object`.
template <class Request>
void write_from(Json& object, const Request& request, SettingRules rules) {
  write(object, of(request), rules);
}

}  // namespace ondara::sidecar::sampling_parameters
