/*
 * Keeps named values as a list of entries with a name, a value and an owner, where an empty owner
 * marks a job parameter. Setters and finders bring the name to the same normalised form first, so
 * a value is found again under another spelling of its name. Job names must be known keys, and a
 * few of their values are rewritten before they are stored; parser and add-in names are not
 * checked against a list.
 */
#include "bridge/ParamStore.h"

#include "converter/config/JobParamNames.h"
#include "platform/text.h"

namespace bridge {

namespace {

using platform::text::SameText;
using platform::text::Trim;

// Names are compared and lower-cased in their 8-bit form: ASCII letters only.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Replaces the value in place, so an entry keeps the position of its first setting. Entries with
// an owner are passed over even when the name matches.
void Put(aparams& store, std::string_view key, std::string_view value) {
  for (param& p : store) {
    if (p.owner.empty() && SameText(p.name, key)) {
      p.value = std::string(value);
      return;
    }
  }
  store.push_back({std::string(key), std::string(value), {}});
}

std::string NormaliseOwned(OwnedKind kind, std::string_view name) {
  const std::string trimmed = Trim(name);
  return kind == OwnedKind::Parser ? config::NormaliseParserParamName(trimmed) : config::NormaliseAddinParamName(trimmed);
}

}  // namespace

int32_t SetJobParam(aparams& store, std::string_view name, std::string_view value) {
  const std::string key = config::NormaliseJobParamName(Trim(name));
  if (!config::IsJobParamKey(key)) return -7;
  // An empty user password removes the entry, so a later lookup gives "not_found" and not an empty
  // text.
  if (key == "userpwd" && value.empty()) {
    std::erase_if(store, [](const param& p) { return p.owner.empty() && p.name == "userpwd"; });
    return 0;
  }
  std::string v(value);
  if (key == "compatibilitylevel") {
    // "1.4" is stored as "4".
    v = platform::text::ReplaceAll(v, "1.", "");
  } else if (key == "encryptmethod") {
    // The known spellings end as one digit: "AES256" is lowered to "aes256" and stored as "4".
    // Other texts are stored in lower case.
    v = AsciiLower(v);
    if (v == "40") v = "0";
    else if (v == "128" || v == "rc4") v = "2";
    else if (v == "aes" || v == "aes128") v = "3";
    else if (v == "256" || v == "aes256") v = "4";
  } else if (key == "fullscreen") {
    v = AsciiLower(v);
    if (v == "true") SetJobParam(store, "PageMode", "6");
  }
  Put(store, key, v);
  return 0;
}

std::string FindJobParam(const aparams& store, std::string_view name) {
  const std::string key = config::NormaliseJobParamName(Trim(name));
  for (const param& p : store)
    if (p.owner.empty() && SameText(p.name, key)) return p.value;
  return std::string(kNotFound);
}

void SetOwnedParam(aparams& store, OwnedKind kind, std::string_view owner, std::string_view name,
                   std::string_view value) {
  const std::string key = NormaliseOwned(kind, name);
  for (param& p : store) {
    // The same name may be stored once for each owner, so both have to match before a value is
    // replaced.
    if (SameText(p.name, key) && SameText(p.owner, owner)) {
      p.value = std::string(value);
      return;
    }
  }
  store.push_back({key, std::string(value), std::string(owner)});
}

std::string FindOwnedParam(const aparams& store, OwnedKind kind, std::string_view owner, std::string_view name) {
  const std::string key = NormaliseOwned(kind, name);
  for (const param& p : store)
    if (SameText(p.name, key) && SameText(p.owner, owner)) return p.value;
  return std::string(kNotFound);
}

size_t StoreBytes(const aparams& store) {
  size_t bytes = 0;
  for (const param& p : store) bytes += p.name.size() + p.value.size() + p.owner.size();
  return bytes;
}

bool IsPasswordName(std::string_view normalisedName) {
  const std::string n = AsciiLower(normalisedName);
  // "userpwd" is caught by its ending.
  return n.find("password") != std::string::npos || n.ends_with("pwd");
}

}  // namespace bridge
