// The `env` field descriptors and the generic loader over them. C++ has no reflection, so each
// section record lists its fields once (env_sections.cpp): the member, its own name and its
// annotation text "KEY[,default]". The member's C++ type picks the conversion (setValue), and a
// type the loader cannot fill yields the same refusal a reflective loader would give at run time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/environment.hpp"
#include "core/result.hpp"

namespace qel::config {

// --- conversions of one text into one field ---------------------------------------------------

Result<void> setValue(std::string& field, std::string_view text, std::string_view key);
Result<void> setValue(std::int64_t& field, std::string_view text, std::string_view key);
Result<void> setValue(Duration& field, std::string_view text, std::string_view key);
Result<void> setValue(bool& field, std::string_view text, std::string_view key);
Result<void> setValue(std::vector<std::string>& field, std::string_view text,
                      std::string_view key);

// The kind name of a C++ type in the loader's messages ("uint", "float64", "int", "map").
template <class T>
constexpr std::string_view KindName() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) return "bool";
  else if constexpr (std::is_same_v<U, signed char>) return "int8";
  else if constexpr (std::is_same_v<U, short>) return "int16";
  else if constexpr (std::is_same_v<U, int>) return "int";
  else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>) return "int64";
  else if constexpr (std::is_same_v<U, unsigned char>) return "uint8";
  else if constexpr (std::is_same_v<U, unsigned short>) return "uint16";
  else if constexpr (std::is_same_v<U, unsigned>) return "uint";
  else if constexpr (std::is_same_v<U, unsigned long> || std::is_same_v<U, unsigned long long>)
    return "uint64";
  else if constexpr (std::is_same_v<U, char>) return "int8";
  else if constexpr (std::is_same_v<U, float>) return "float32";
  else if constexpr (std::is_floating_point_v<U>) return "float64";
  else if constexpr (std::is_same_v<U, std::string>) return "string";
  else if constexpr (std::is_pointer_v<U>) return "ptr";
  else if constexpr (std::is_enum_v<U>) return "int";
  else return "struct";
}
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class... R>
struct IsMap<std::map<K, V, R...>> : std::true_type {};
template <class K, class V, class... R>
struct IsMap<std::unordered_map<K, V, R...>> : std::true_type {};

Error UnsupportedType(std::string_view kind, std::string_view key);
Error UnsupportedSliceType(std::string_view elementKind, std::string_view key);

// Any other kind is refused: "unsupported type %s for env %s".
template <class T>
Result<void> setValue(T&, std::string_view, std::string_view key) {
  if constexpr (IsMap<T>::value) {
    return Fail(UnsupportedType("map", key));
  } else {
    return Fail(UnsupportedType(KindName<T>(), key));
  }
}
// Lists of anything but texts: "unsupported slice type %s for env %s".
template <class E, class A>
Result<void> setValue(std::vector<E, A>&, std::string_view, std::string_view key) {
  if constexpr (IsMap<E>::value) {
    return Fail(UnsupportedSliceType("map", key));
  } else if constexpr (IsVector<E>::value) {
    return Fail(UnsupportedSliceType("slice", key));
  } else {
    return Fail(UnsupportedSliceType(KindName<E>(), key));
  }
}

// --- the annotation ------------------------------------------------------------------------------

struct EnvTag {
  std::string_view key;                    // empty: the field's own name is the key
  std::optional<std::string_view> def;     // present (maybe empty) when the text has a comma
};
// Splits at the first comma only: "I18N_LANGS,en,pl" → key I18N_LANGS, default "en,pl".
EnvTag parseEnvTag(std::string_view annotation);

// --- descriptors -------------------------------------------------------------------------------

template <class Record>
struct FieldDescriptor {
  std::string_view name;  // the member's own name, the key when the annotation names none
  std::string_view env;   // the annotation text
  // Exactly one of these is set: a leaf converts a text; a nested record fills itself.
  std::function<Result<void>(Record&, std::string_view text, std::string_view key)> set;
  std::function<Result<void>(Record&, const EnvLookup&)> nested;
};
template <class Record>
using FieldList = std::vector<FieldDescriptor<Record>>;

// The section records of Config.
const FieldList<ServerConfig>& envFields(const ServerConfig*);
const FieldList<DatabaseConfig>& envFields(const DatabaseConfig*);
const FieldList<AuthConfig>& envFields(const AuthConfig*);
const FieldList<GoogleOAuthConfig>& envFields(const GoogleOAuthConfig*);
const FieldList<OAuthConfig>& envFields(const OAuthConfig*);
const FieldList<AppConfig>& envFields(const AppConfig*);
const FieldList<EmailConfig>& envFields(const EmailConfig*);
const FieldList<I18n>& envFields(const I18n*);
const FieldList<PdfPrinter>& envFields(const PdfPrinter*);
const FieldList<ThrottleConfig>& envFields(const ThrottleConfig*);
const FieldList<LanesConfig>& envFields(const LanesConfig*);

// A record takes part when an `envFields(const Record*)` overload (found by argument-dependent
// lookup) lists its fields.
template <class T>
concept EnvRecord = requires(const T* p) {
  { envFields(p) } -> std::convertible_to<const FieldList<T>&>;
};

template <class Record>
Result<void> loadStruct(Record& dst, const EnvLookup& lookup);

template <class Record, class T>
FieldDescriptor<Record> EnvField(T Record::*member, std::string_view name, std::string_view env) {
  FieldDescriptor<Record> d{name, env, nullptr, nullptr};
  if constexpr (EnvRecord<T>) {
    d.nested = [member](Record& r, const EnvLookup& lookup) {
      return loadStruct(r.*member, lookup);
    };
  } else {
    d.set = [member](Record& r, std::string_view text, std::string_view key) {
      return setValue(r.*member, text, key);
    };
  }
  return d;
}
// QEL_ENV_FIELD(DatabaseConfig, Port, "DB_PORT") — the member's name comes from the code itself.
#define QEL_ENV_FIELD(Record, member, env) \
  ::qel::config::EnvField(&Record::member, #member, env)

// --- the loader ----------------------------------------------------------------------------------

// Fills the listed fields in order. A set variable is used even when empty; an unset one falls
// back to the default, or leaves the field as it is. The first conversion error ends the record.
template <class Record>
Result<void> loadStruct(Record& dst, const EnvLookup& lookup) {
  for (const FieldDescriptor<Record>& f : envFields(static_cast<const Record*>(&dst))) {
    if (f.nested) {
      QEL_TRY_VOID(f.nested(dst, lookup));
      continue;
    }
    EnvTag tag = parseEnvTag(f.env);
    std::string_view key = tag.key.empty() ? f.name : tag.key;
    std::optional<std::string> text = lookup(key);
    if (!text) {
      if (!tag.def) continue;
      text = std::string(*tag.def);
    }
    QEL_TRY_VOID(f.set(dst, *text, key));
  }
  return {};
}

// The destination must point at a section record: "dst must be pointer to struct" otherwise.
template <class T>
Result<void> loadEnv(T dst, const EnvLookup& lookup) {
  if constexpr (std::is_pointer_v<T> && EnvRecord<std::remove_cv_t<std::remove_pointer_t<T>>>) {
    if (dst != nullptr) return loadStruct(*dst, lookup);
  }
  return Fail(Error("dst must be pointer to struct"));
}

}  // namespace qel::config
