/*
 * Tokenizes a registry script, parses it into a tree of roots, keys and values with replacements
 * already expanded, and only then walks that tree against the registry. Tokenize and Parser make
 * no registry calls, so any script error is found before the first key is created.
 * RegisterKey/RegisterBody and UnregisterKey/UnregisterBody recurse over the same ScriptKey tree:
 * the first pair creates keys top-down, the second handles children before their parent so that a
 * parent can be removed once it is empty. The UTF-8 entry point converts to UTF-16 and hands off
 * to the wide one.
 */
#include "platform/com/registrar.h"

#include <new>
#include <optional>

#include "platform/base/case_fold.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"

namespace kola {
namespace {

// Deeper than the registry allows, so a script nested this far is refused while parsing
// instead of being run halfway.
constexpr size_t kMaxNesting = 512;
// Registry limits, in characters, on one key name and one value name; ParseBody refuses longer
// names.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// Only ASCII white space separates tokens; other Unicode spaces stay inside words.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// ---- tokens ----

struct Token {
  // Tokenize always appends one End token, so the parser can peek past the last real token without
  // a bounds check.
  enum class Kind { Word, Quoted, Open, Close, Equals, End };
  Kind kind = Kind::End;
  std::u16string text;  // quotes resolved; replacements not yet made
};

// Splits the script into tokens appended to `tokens`, returning false on an unterminated quote, a
// quote or '=' glued to a word, or an embedded zero; on false the list may be partly filled. A
// bare word runs to the next white space.
bool Tokenize(std::u16string_view script, std::vector<Token>& tokens) {
  size_t i = 0;
  while (true) {
    while (i < script.size() && IsSpace(script[i])) ++i;
    if (i == script.size()) break;
    Token token;
    if (script[i] == u'\'') {
      token.kind = Token::Kind::Quoted;
      ++i;
      for (;;) {
        if (i == script.size()) return false;  // unterminated quote
        if (script[i] == u'\'') {
          // A doubled quote inside quotes is a literal quote: 'it''s' becomes it's.
          if (i + 1 < script.size() && script[i + 1] == u'\'') {
            token.text.push_back(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.text.push_back(script[i++]);
      }
      // A quote glued to a following word ('a'b) is a mistake, not two tokens.
      if (i < script.size() && !IsSpace(script[i]) && script[i] != u'{' && script[i] != u'}' && script[i] != u'=') {
        return false;
      }
    } else {
      const size_t start = i;
      while (i < script.size() && !IsSpace(script[i])) ++i;
      token.text.assign(script.substr(start, i - start));
      if (token.text == u"{") {
        token.kind = Token::Kind::Open;
      } else if (token.text == u"}") {
        token.kind = Token::Kind::Close;
      } else if (token.text == u"=") {
        token.kind = Token::Kind::Equals;
      } else {
        // A quote or '=' inside a bare word is a misplaced quote or a missing space; read
        // literally it would turn `Name=s 'x'` into three key names.
        if (token.text.find_first_of(u"'=") != std::u16string::npos) return false;
        token.kind = Token::Kind::Word;
      }
    }
    // Names reach the registry as C strings, so an embedded zero would cut them short; it is
    // refused here.
    if (token.text.find(u'\0') != std::u16string::npos) return false;
    tokens.push_back(std::move(token));
  }
  // Next never moves past this End token, so Peek after the last real token keeps returning End.
  tokens.push_back(Token{});
  return true;
}

// ---- the parsed script ----

enum class Flag { None, NoRemove, ForceRemove, Delete };

// One value: REG_SZ uses `text` and REG_DWORD uses `number`, the other field keeping its default.
struct ScriptValue {
  std::u16string name;
  DWORD type = REG_SZ;
  std::u16string text;
  DWORD number = 0;
};

// A parsed key with its flag, optional default value, values and subkeys; registering sets the
// values before creating the children.
struct ScriptKey {
  Flag flag = Flag::None;
  std::u16string name;
  std::optional<ScriptValue> defaultValue;
  std::vector<ScriptValue> values;
  std::vector<ScriptKey> children;
};

struct ScriptRoot {
  HKEY root = nullptr;
  ScriptKey body;
};

// Parses decimal or 0x-prefixed hex into a DWORD. The length caps keep the 64-bit accumulator from
// overflowing: at most 8 hex digits after 0x, and at most 10 decimal digits checked against
// 0xFFFFFFFF, so 4294967296 is refused. A lone "0x" has size 2, falls to the decimal branch and
// fails on 'x'.
bool ParseNumber(std::u16string_view text, DWORD& value) {
  uint64_t v = 0;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    if (text.size() > 10) return false;
    for (size_t i = 2; i < text.size(); ++i) {
      const char16_t c = kola::FoldAscii(text[i]);
      if (c >= u'0' && c <= u'9') {
        v = v * 16 + (c - u'0');
      } else if (c >= u'a' && c <= u'f') {
        v = v * 16 + (c - u'a' + 10u);
      } else {
        return false;
      }
    }
  } else {
    if (text.empty() || text.size() > 10) return false;
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
    }
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<DWORD>(v);
  return true;
}

// Recursive-descent parser over the token list. It holds the tokens and replacements by reference,
// so both must outlive it; pos_ only moves forward.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const std::vector<Replacement>& replacements)
      : tokens_(tokens), replacements_(replacements) {}

  // Each root is a root key name followed by a braced body; anything else at top level, a stray
  // '}' included, fails.
  bool Parse(std::vector<ScriptRoot>& roots) {
    while (Peek().kind != Token::Kind::End) {
      const Token& name = Next();
      ScriptRoot root;
      if (name.kind != Token::Kind::Word || !RootKey(name.text, root.root)) return false;
      if (Next().kind != Token::Kind::Open) return false;
      if (!ParseBody(root.body, 0)) return false;
      roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (t.kind != Token::Kind::End) ++pos_;
    return t;
  }

  // Accepts the short and long names of three roots, compared without ASCII case; any other root
  // name is refused.
  static bool RootKey(std::u16string_view name, HKEY& key) {
    if (kola::SameAscii(name, u"HKCR") || kola::SameAscii(name, u"HKEY_CLASSES_ROOT")) {
      key = HKEY_CLASSES_ROOT;
    } else if (kola::SameAscii(name, u"HKCU") || kola::SameAscii(name, u"HKEY_CURRENT_USER")) {
      key = HKEY_CURRENT_USER;
    } else if (kola::SameAscii(name, u"HKLM") || kola::SameAscii(name, u"HKEY_LOCAL_MACHINE")) {
      key = HKEY_LOCAL_MACHINE;
    } else {
      return false;
    }
    return true;
  }

  static bool IsKeyword(const Token& t, std::u16string_view word) {
    return t.kind == Token::Kind::Word && kola::SameAscii(t.text, word);
  }
  // Keeps a bare keyword from being read as a key or value name; a quoted keyword is a plain name.
  static bool IsAnyKeyword(const Token& t) {
    return IsKeyword(t, u"val") || IsKeyword(t, u"NoRemove") || IsKeyword(t, u"ForceRemove") ||
           IsKeyword(t, u"Delete");
  }

  // Replaces %NAME% in `raw`; false for an unknown or unterminated name.
  bool Expand(std::u16string_view raw, std::u16string& out) const {
    out.clear();
    size_t i = 0;
    while (i < raw.size()) {
      if (raw[i] != u'%') {
        out.push_back(raw[i++]);
        continue;
      }
      // The name runs to the next '%'; an empty name (%%) stands for a literal percent. Example:
      // '100%%' expands to '100%'.
      const size_t end = raw.find(u'%', i + 1);
      if (end == std::u16string_view::npos) return false;
      const std::u16string_view name = raw.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out.push_back(u'%');
      } else {
        const Replacement* found = nullptr;
        for (const Replacement& r : replacements_) {
          // Replacement names match without ASCII case; when names repeat, the first one in the
          // list wins.
          if (kola::SameAscii(r.name, name)) {
            found = &r;
            break;
          }
        }
        if (!found) return false;
        out += found->value;
      }
      i = end + 1;
    }
    // A replacement value holding a zero character is refused, like an embedded zero in the script
    // itself.
    return out.find(u'\0') == std::u16string::npos;
  }

  // A name or data token: a bare word that is not a keyword, or anything quoted.
  bool Text(std::u16string& out) {
    const Token& t = Next();
    // Quoted text is never treated as a keyword.
    if (t.kind == Token::Kind::Quoted || (t.kind == Token::Kind::Word && !IsAnyKeyword(t))) {
      return Expand(t.text, out);
    }
    return false;
  }

  // `s 'text'` or `d 'number'`, after the '='.
  bool TypedValue(ScriptValue& value) {
    const Token& type = Next();
    if (type.kind != Token::Kind::Word) return false;
    // Type letters match without case, so S and D are accepted too.
    const bool isString = kola::SameAscii(type.text, u"s");
    if (!isString && !kola::SameAscii(type.text, u"d")) return false;
    std::u16string data;
    if (!Text(data)) return false;
    if (isString) {
      value.type = REG_SZ;
      value.text = std::move(data);
      return true;
    }
    value.type = REG_DWORD;
    // The number text is expanded before parsing, so a replacement may supply the digits of a d
    // value.
    return ParseNumber(data, value.number);
  }

  // Parses a block's contents up to its closing '}', appending values and child keys to `key`;
  // `depth` counts enclosing blocks. A key may carry a default value, a block, both or neither, in
  // that order. Reaching End first means a block was left open.
  bool ParseBody(ScriptKey& key, size_t depth) {
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Token::Kind::Close) {
        Next();
        return true;
      }
      if (t.kind == Token::Kind::End) return false;  // a block left open
      if (IsKeyword(t, u"val")) {
        Next();
        ScriptValue value;
        if (!Text(value.name) || value.name.size() > kMaxValueName) return false;
        if (Next().kind != Token::Kind::Equals || !TypedValue(value)) return false;
        key.values.push_back(std::move(value));
        continue;
      }
      // A leading flag keyword applies to the next name; with no flag the token itself is the
      // name.
      ScriptKey child;
      if (IsKeyword(t, u"NoRemove")) {
        child.flag = Flag::NoRemove;
      } else if (IsKeyword(t, u"ForceRemove")) {
        child.flag = Flag::ForceRemove;
      } else if (IsKeyword(t, u"Delete")) {
        child.flag = Flag::Delete;
      }
      if (child.flag != Flag::None) Next();
      if (!Text(child.name)) return false;
      // Empty, overlong and backslash-containing names are refused, so each ScriptKey is exactly
      // one level of the tree.
      if (child.name.empty() || child.name.size() > kMaxKeyName || child.name.find(u'\\') != std::u16string::npos) {
        return false;
      }
      if (Peek().kind == Token::Kind::Equals) {
        Next();
        child.defaultValue.emplace();
        if (!TypedValue(*child.defaultValue)) return false;
      }
      if (Peek().kind == Token::Kind::Open) {
        Next();
        // The depth check comes before recursing, bounding the stack. Example: with kMaxNesting
        // 512, a body at depth 511 cannot open a child.
        if (depth + 1 >= kMaxNesting || !ParseBody(child, depth + 1)) return false;
      }
      key.children.push_back(std::move(child));
    }
  }

  const std::vector<Token>& tokens_;
  const std::vector<Replacement>& replacements_;
  size_t pos_ = 0;
};

// ---- running it ----

class OpenKey {
 public:
  OpenKey() = default;
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  // Closes the handle on every return path of RegisterKey and UnregisterKey, early failures
  // included.
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Turns a Win32 status into the HRESULT given back to callers.
HRESULT FromStatus(LSTATUS status) { return HResultFromWin32(static_cast<uint32_t>(status)); }

// Missing is what we wanted anyway.
HRESULT GoneIsFine(LSTATUS status) {
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

// Writes one value: a DWORD as its four bytes, a string with its terminating zero counted.
// Example: 'abc' is 4 char16_t, 8 bytes.
HRESULT SetValue(HKEY key, const ScriptValue& value) {
  LSTATUS status;
  if (value.type == REG_DWORD) {
    status = RegSetValueExW(key, value.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                            sizeof(DWORD));
  } else {
    status = RegSetValueExW(key, value.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                            static_cast<DWORD>((value.text.size() + 1) * sizeof(char16_t)));
  }
  return FromStatus(status);
}

HRESULT RegisterBody(HKEY key, const ScriptKey& body);

// Delete and ForceRemove first remove any existing subtree; Delete stops there, so its default
// value and block are never written. Otherwise the key is created or opened, its default value
// set, then its body.
HRESULT RegisterKey(HKEY parent, const ScriptKey& k) {
  if (k.flag == Flag::Delete || k.flag == Flag::ForceRemove) {
    const HRESULT hr = GoneIsFine(RegDeleteTreeW(parent, k.name.c_str()));
    if (FAILED(hr) || k.flag == Flag::Delete) return hr;
  }
  OpenKey key;
  const LSTATUS status = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                         nullptr, key.Out(), nullptr);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  if (k.defaultValue) {
    if (const HRESULT hr = SetValue(key.Get(), *k.defaultValue); FAILED(hr)) return hr;
  }
  return RegisterBody(key.Get(), k);
}

// Values are set before subkeys; the first failure stops the walk and leaves what was already
// written in place.
HRESULT RegisterBody(HKEY key, const ScriptKey& body) {
  for (const ScriptValue& v : body.values) {
    if (const HRESULT hr = SetValue(key, v); FAILED(hr)) return hr;
  }
  for (const ScriptKey& child : body.children) {
    if (const HRESULT hr = RegisterKey(key, child); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterBody(HKEY key, const ScriptKey& body);

// Delete keys are left alone and ForceRemove keys go with their whole subtree. Other keys are
// emptied of the script's children and values, then deleted only if no subkeys remain and they are
// not NoRemove. A key already missing counts as done.
HRESULT UnregisterKey(HKEY parent, const ScriptKey& k) {
  if (k.flag == Flag::Delete) return S_OK;
  if (k.flag == Flag::ForceRemove) return GoneIsFine(RegDeleteTreeW(parent, k.name.c_str()));
  DWORD subKeys = 0;
  {
    OpenKey key;
    const LSTATUS status = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, key.Out());
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    if (status != ERROR_SUCCESS) return FromStatus(status);
    if (const HRESULT hr = UnregisterBody(key.Get(), k); FAILED(hr)) return hr;
    if (k.flag == Flag::NoRemove) return S_OK;
    // Only subkeys are counted, so values the script did not list do not keep the key from being
    // deleted.
    if (const LSTATUS counted = RegQueryInfoKeyCounts(key.Get(), &subKeys, nullptr)) return FromStatus(counted);
  }
  return subKeys == 0 ? GoneIsFine(RegDeleteKeyW(parent, k.name.c_str())) : S_OK;
}

// Children are handled before this key's values, the reverse of the order registration uses.
HRESULT UnregisterBody(HKEY key, const ScriptKey& body) {
  for (const ScriptKey& child : body.children) {
    if (const HRESULT hr = UnregisterKey(key, child); FAILED(hr)) return hr;
  }
  for (const ScriptValue& v : body.values) {
    if (const HRESULT hr = GoneIsFine(RegDeleteValueW(key, v.name.c_str())); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// Drops a leading byte-order mark, then tokenizes and parses the whole script before any registry
// call, so a parse failure returns DISP_E_EXCEPTION with nothing written. Roots run in script
// order; the first failing one ends the run and earlier roots stay applied. Allocation failure
// anywhere becomes E_OUTOFMEMORY.
HRESULT RunRegistryScript(std::u16string_view script, const std::vector<Replacement>& replacements, bool doRegister) {
  try {
    if (!script.empty() && script.front() == u'\uFEFF') script.remove_prefix(1);
    std::vector<Token> tokens;
    std::vector<ScriptRoot> roots;
    if (!Tokenize(script, tokens) || !Parser(tokens, replacements).Parse(roots)) return DISP_E_EXCEPTION;
    for (const ScriptRoot& root : roots) {
      const HRESULT hr = doRegister ? RegisterBody(root.root, root.body) : UnregisterBody(root.root, root.body);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Drops a UTF-8 byte-order mark, converts the bytes to UTF-16 and runs the wide overload on the
// result.
HRESULT RunRegistryScript(std::string_view utf8Script, const std::vector<Replacement>& replacements,
                          bool doRegister) {
  try {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (utf8Script.substr(0, kBom.size()) == kBom) utf8Script.remove_prefix(kBom.size());
    const std::u16string script = AnsiToWide(utf8Script);
    // The conversion replaces each malformed sequence with U+FFFD, so more of them out than
    // were spelled out in the bytes means the bytes were not UTF-8.
    size_t spelled = 0;
    // Counts U+FFFD characters spelled out in the bytes as EF BF BD. Example: one spelled U+FFFD
    // plus one malformed sequence gives produced 2 and spelled 1, so the script is refused.
    for (size_t at = utf8Script.find("\xEF\xBF\xBD"); at != std::string_view::npos;
         at = utf8Script.find("\xEF\xBF\xBD", at + 3)) {
      ++spelled;
    }
    size_t produced = 0;
    for (char16_t c : script) produced += c == u'\uFFFD';
    if (produced != spelled) return DISP_E_EXCEPTION;
    // The explicit u16string_view picks the wide overload instead of recursing into this one.
    return RunRegistryScript(std::u16string_view(script), replacements, doRegister);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace kola
