// The type library description, one statement a line:
//
//   # the plug-in's scripting library
//   library kolaBridge
//     uuid {D4A278D9-9FBD-4253-B2DB-5135F12320DC}
//     version 1.0
//     lcid 0x409
//     helpstring "kolaBridge version 1.0"
//     importlib "stdole2.tlb"
//
//   coclass ZiKOLAPlugin
//     uuid {CD70DA82-B2F2-4DA1-8981-4E2C42A0E017}
//     helpstring "KOLABridge script interface"
//     flags noncreatable
//     default IZiKolaPlugin
//
//   interface IZiKolaPlugin
//     uuid {E76BEE2F-C37C-497E-91AA-66DA2415B3B2}
//     flags dual oleautomation
//     base IDispatch
//     method Import
//       id 3
//       helpstring "Import a file"
//       param [in] BSTR file
//       param [out, retval] VARIANT_BOOL* done
//
// A statement is a keyword and its arguments, separated by blanks. Indentation is free and
// only for the reader: each attribute belongs to the innermost item open at that point (the
// library, then the latest coclass or interface, then the latest method of an interface).
// '#' outside quotes starts a comment. Texts are in double quotes, UTF-8, with \" and \\ as
// the only escapes; an empty text is the same as none.
//
//   library <name>            first statement, once
//     uuid <guid>             required; braces optional
//     version <major>.<minor> required; decimal, each 0 to 65535
//     lcid <number>           default 0; decimal or 0x hexadecimal
//     helpstring "<text>"
//     importlib "<file>"      recorded only: IUnknown and IDispatch are always known
//   coclass <name>
//     uuid <guid>             required
//     helpstring "<text>"
//     flags <flag>...         noncreatable hidden control aggregatable appobject
//     default <interface>     required: an interface of this library, IUnknown or IDispatch
//   interface <name>
//     uuid <guid>             required
//     helpstring "<text>"
//     flags <flag>...         dual (implies oleautomation; needs base IDispatch)
//                             oleautomation hidden nonextensible
//     base IUnknown|IDispatch required
//     method <name>           the methods follow the base's in the vtable, in this order
//       id <number>|auto      default auto; decimal (may be negative) or 0x hexadecimal
//       helpstring "<text>"
//       returns HRESULT       the only return type, and the default
//       param [<dir>, ...] <type> <name>
//
// Parameter directions: in, out, retval ([retval] needs [out] without [in], and only the
// last parameter may have it). Types: BSTR, INT, LONG, VARIANT_BOOL, double, float,
// VARIANT, IUnknown*, IDispatch*; an [out] parameter takes one more '*' (BSTR*,
// IUnknown**). Names are identifiers, unique without regard to case among the library's
// types, among an interface's methods and among a method's parameters; GUIDs are unique.
//
// An automatic id is 0x60000000 + (depth << 16) + the method's position among the
// interface's own methods (from 0, explicit ids counted), depth being 1 below IUnknown and 2
// below IDispatch: so the first method after IUnknown gets 0x60010000. Ids are unique
// within an interface.
#include "platform/com/typelib_compile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <span>

#include "platform/base/case_fold.h"
#include "platform/com/guid.h"
#include "platform/com/typelib_format.h"
#include "platform/win/codepage.h"

namespace kola {
namespace {

using typelib::StringId;

// Every refusal goes through Fail, so one breakpoint catches them; CompileTypeLib turns the
// exception back into a value.
struct Refusal {
  TypeLibError error;
};
[[noreturn]] void Fail(uint32_t line, std::string message) { throw Refusal{{line, std::move(message)}}; }

std::string Quote(std::string_view text) { return "'" + std::string(text) + "'"; }

bool IsIdentifier(std::string_view text) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !text.empty() && text.size() <= 255 && alpha(text.front()) &&
         std::all_of(text.begin(), text.end(), [&](char c) { return alpha(c) || digit(c); });
}

bool SameName(std::string_view a, std::string_view b) { return kola::SameAscii(a, b); }

// ---- Lines into statements

enum class TokenKind { Word, Text, Bracket };
struct Token {
  TokenKind kind;
  std::string value;  // a text's unescaped content; a bracket's inside
};
struct Statement {
  uint32_t line;
  std::string keyword;
  std::vector<Token> args;
};

std::optional<Statement> Tokenize(std::string_view text, uint32_t line) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (true) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size() || text[i] == '#') break;
    if (text[i] == '"') {
      std::string value;
      for (++i;; ++i) {
        if (i == text.size()) Fail(line, "unterminated text");
        const char c = text[i];
        if (c == '"') break;
        if (c == '\\') {
          if (i + 1 == text.size() || (text[i + 1] != '"' && text[i + 1] != '\\')) {
            Fail(line, "unknown escape in text (only \\\" and \\\\ are known)");
          }
          value += text[++i];
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          Fail(line, "control character in text");
        } else {
          value += c;
        }
      }
      ++i;
      tokens.push_back({TokenKind::Text, std::move(value)});
    } else if (text[i] == '[') {
      const size_t close = text.find(']', i);
      if (close == std::string_view::npos) Fail(line, "unterminated '['");
      tokens.push_back({TokenKind::Bracket, std::string(text.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else {
      const size_t start = i;
      while (i < text.size() && !blank(text[i]) && text[i] != '"' && text[i] != '[' && text[i] != '#') ++i;
      tokens.push_back({TokenKind::Word, std::string(text.substr(start, i - start))});
    }
  }
  if (tokens.empty()) return std::nullopt;
  if (tokens.front().kind != TokenKind::Word) Fail(line, "a statement begins with a keyword");
  Statement s{line, std::move(tokens.front().value), {}};
  s.args.assign(std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
  return s;
}

// ---- Arguments

const std::string& Word(const Statement& s, size_t index) {
  if (s.args[index].kind != TokenKind::Word) Fail(s.line, Quote(s.keyword) + " takes a word here, not a text or brackets");
  return s.args[index].value;
}

void Arity(const Statement& s, size_t count, std::string_view what) {
  if (s.args.size() != count) Fail(s.line, Quote(s.keyword) + " takes " + std::string(what));
}

std::string Name(const Statement& s) {
  Arity(s, 1, "one name");
  const std::string& name = Word(s, 0);
  if (!IsIdentifier(name)) Fail(s.line, Quote(name) + " is not a name (letters, digits and '_', not starting with a digit)");
  return name;
}

// A decimal number, or hexadecimal after 0x; `negative` allows a leading '-'.
std::optional<int64_t> Number(std::string_view text, bool negative) {
  bool minus = false;
  if (negative && !text.empty() && text.front() == '-') {
    minus = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (minus) return std::nullopt;
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFu) return std::nullopt;
  return minus ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// "<major>.<minor>", both decimal and up to 65535.
bool ParseVersion(std::string_view text, uint16_t& major, uint16_t& minor) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  auto part = [](std::string_view digits, uint16_t& out) {
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFF) return false;
    out = static_cast<uint16_t>(value);
    return true;
  };
  return part(text.substr(0, dot), major) && part(text.substr(dot + 1), minor);
}

std::u16string TextArg(const Statement& s) {
  Arity(s, 1, "one quoted text");
  if (s.args[0].kind != TokenKind::Text) Fail(s.line, Quote(s.keyword) + " takes a quoted text");
  const std::string& text = s.args[0].value;
  std::u16string wide = AnsiToWide(text);
  // The code page's conversion replaces what is not UTF-8; a round trip shows that it did.
  if (WideToAnsi(wide) != text) Fail(s.line, "text is not UTF-8");
  return wide;
}

GUID GuidArg(const Statement& s) {
  Arity(s, 1, "one GUID");
  GUID guid;
  if (!GuidFromString(Word(s, 0), guid)) Fail(s.line, Quote(s.args[0].value) + " is not a GUID");
  return guid;
}

// ---- The description as written, before references are resolved

struct SourceParam {
  std::string name;
  VARTYPE vt;
  uint16_t pointerLevels;
  uint16_t flags;
};

// Each item remembers the line of every attribute it was given: to refuse a second one and
// to name the line when a later check fails.
struct Attributes {
  std::map<std::string, uint32_t> lines;
  void Add(const Statement& s) {
    if (!lines.try_emplace(s.keyword, s.line).second) {
      Fail(s.line, Quote(s.keyword) + " given twice (first on line " + std::to_string(lines[s.keyword]) + ")");
    }
  }
  std::optional<uint32_t> Line(const std::string& keyword) const {
    const auto it = lines.find(keyword);
    return it == lines.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }
};

struct SourceMethod {
  uint32_t line;
  std::string name;
  std::optional<MEMBERID> id;
  std::u16string help;
  std::vector<SourceParam> params;
  Attributes attrs;
};

struct SourceType {
  uint32_t line;
  TYPEKIND kind;
  std::string name;
  GUID guid;
  std::u16string help;
  uint16_t flags = 0;
  std::string ref;  // base or default interface
  std::vector<SourceMethod> methods;
  Attributes attrs;
};

struct SourceLibrary {
  uint32_t line = 0;
  std::string name;
  GUID guid;
  uint16_t major = 0;
  uint16_t minor = 0;
  LCID lcid = 0;
  std::u16string help;
  std::u16string importLib;
  std::vector<SourceType> types;
  Attributes attrs;
};

struct ParamType {
  std::string_view name;
  VARTYPE vt;
  uint16_t stars;  // as written for an [in] parameter
};
constexpr ParamType kParamTypes[] = {
    {"BSTR", VT_BSTR, 0},   {"INT", VT_INT, 0},   {"LONG", VT_I4, 0},           {"VARIANT_BOOL", VT_BOOL, 0},
    {"double", VT_R8, 0},   {"float", VT_R4, 0},  {"VARIANT", VT_VARIANT, 0},   {"IUnknown", VT_UNKNOWN, 1},
    {"IDispatch", VT_DISPATCH, 1},
};

struct FlagName {
  std::string_view name;
  uint16_t set;
  uint16_t clear;
};
constexpr FlagName kCoclassFlags[] = {
    {"noncreatable", 0, TYPEFLAG_FCANCREATE}, {"hidden", TYPEFLAG_FHIDDEN, 0},
    {"control", TYPEFLAG_FCONTROL, 0},       {"aggregatable", TYPEFLAG_FAGGREGATABLE, 0},
    {"appobject", TYPEFLAG_FAPPOBJECT, 0},
};
constexpr FlagName kInterfaceFlags[] = {
    {"dual", TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, 0},
    {"oleautomation", TYPEFLAG_FOLEAUTOMATION, 0},
    {"hidden", TYPEFLAG_FHIDDEN, 0},
    {"nonextensible", TYPEFLAG_FNONEXTENSIBLE, 0},
};

SourceParam ParseParam(const Statement& s) {
  if (s.args.size() < 2 || s.args[0].kind != TokenKind::Bracket) {
    Fail(s.line, "'param' takes [directions], a type and a name");
  }
  // Directions.
  uint16_t flags = 0;
  std::string_view inside = s.args[0].value;
  while (true) {
    const size_t comma = inside.find(',');
    std::string_view word = inside.substr(0, comma);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    const uint16_t flag = word == "in" ? PARAMFLAG_FIN : word == "out" ? PARAMFLAG_FOUT : word == "retval" ? PARAMFLAG_FRETVAL : 0;
    if (!flag) Fail(s.line, Quote(word) + " is not a parameter direction (in, out, retval)");
    if (flags & flag) Fail(s.line, Quote(word) + " given twice");
    flags = static_cast<uint16_t>(flags | flag);
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  if (!(flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT))) Fail(s.line, "a parameter needs [in] or [out]");
  if ((flags & PARAMFLAG_FRETVAL) && (flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT)) != PARAMFLAG_FOUT) {
    Fail(s.line, "[retval] needs [out] and no [in]");
  }

  // Type, stars and name: the stars may stand on either side of a blank.
  std::string rest;
  for (size_t i = 1; i < s.args.size(); ++i) rest += (i > 1 ? " " : "") + Word(s, i);
  size_t i = 0;
  while (i < rest.size() && rest[i] != '*' && rest[i] != ' ') ++i;
  const std::string typeName = rest.substr(0, i);
  uint16_t stars = 0;
  for (; i < rest.size() && (rest[i] == '*' || rest[i] == ' '); ++i) stars = static_cast<uint16_t>(stars + (rest[i] == '*'));
  const std::string name = rest.substr(i);

  const auto type = std::find_if(std::begin(kParamTypes), std::end(kParamTypes),
                                 [&](const ParamType& t) { return t.name == typeName; });
  if (type == std::end(kParamTypes)) {
    Fail(s.line, Quote(typeName) + " is not a parameter type (BSTR, INT, LONG, VARIANT_BOOL, double, float, VARIANT, "
                                   "IUnknown*, IDispatch*)");
  }
  if (!IsIdentifier(name)) Fail(s.line, "'param' needs a parameter name after the type, found " + Quote(name));
  const uint16_t pointerLevels = (flags & PARAMFLAG_FOUT) ? 1 : 0;
  if (stars != type->stars + pointerLevels) {
    Fail(s.line, std::string(pointerLevels ? "an [out]" : "an [in]") + " parameter of this type is written " +
                     Quote(std::string(type->name) + std::string(type->stars + pointerLevels, '*')));
  }
  return {name, type->vt, pointerLevels, flags};
}

uint16_t ParseFlags(const Statement& s, std::span<const FlagName> known, uint16_t flags) {
  if (s.args.empty()) Fail(s.line, "'flags' takes one or more flags");
  for (size_t i = 0; i < s.args.size(); ++i) {
    const std::string& word = Word(s, i);
    const auto flag = std::find_if(known.begin(), known.end(), [&](const FlagName& f) { return f.name == word; });
    if (flag == known.end()) {
      std::string names;
      for (const FlagName& f : known) names += (names.empty() ? "" : ", ") + std::string(f.name);
      Fail(s.line, Quote(word) + " is not a flag here (" + names + ")");
    }
    flags = static_cast<uint16_t>((flags | flag->set) & ~flag->clear);
  }
  return flags;
}

// Reads the statements into a SourceLibrary, checking each where it stands.
class Parser {
 public:
  void Add(const Statement& s) {
    const std::string& k = s.keyword;
    if (lib_.line == 0) {
      if (k != "library") Fail(s.line, "the description begins with 'library <name>'");
      lib_.line = s.line;
      lib_.name = Name(s);
      return;
    }
    if (k == "library") Fail(s.line, "'library' given twice (first on line " + std::to_string(lib_.line) + ")");
    if (k == "coclass" || k == "interface") return OpenType(s);
    if (k == "method") return OpenMethod(s);
    if (SourceMethod* m = Method()) return MethodAttribute(s, *m);
    if (SourceType* t = Type()) return TypeAttribute(s, *t);
    LibraryAttribute(s);
  }

  SourceLibrary Finish(uint32_t lastLine) {
    if (lib_.line == 0) Fail(std::max<uint32_t>(lastLine, 1), "no 'library' statement");
    if (!lib_.attrs.Line("uuid")) Fail(lib_.line, "library " + Quote(lib_.name) + " has no 'uuid'");
    if (!lib_.attrs.Line("version")) Fail(lib_.line, "library " + Quote(lib_.name) + " has no 'version'");
    for (const SourceType& t : lib_.types) {
      if (!t.attrs.Line("uuid")) Fail(t.line, Quote(t.name) + " has no 'uuid'");
      const char* refKeyword = t.kind == TKIND_COCLASS ? "default" : "base";
      if (!t.attrs.Line(refKeyword)) Fail(t.line, Quote(t.name) + " has no '" + refKeyword + "'");
    }
    return std::move(lib_);
  }

 private:
  SourceType* Type() { return lib_.types.empty() ? nullptr : &lib_.types.back(); }
  SourceMethod* Method() {
    SourceType* t = Type();
    return t && !t->methods.empty() ? &t->methods.back() : nullptr;
  }

  [[noreturn]] static void Misplaced(const Statement& s, std::string_view where) {
    Fail(s.line, Quote(s.keyword) + " does not belong in " + std::string(where));
  }

  void CheckGuidUnique(const Statement& s, const GUID& guid) {
    const auto [it, added] = guids_.try_emplace(guid, s.line);
    if (!added) Fail(s.line, "GUID used twice (first on line " + std::to_string(it->second) + ")");
  }

  void OpenType(const Statement& s) {
    const std::string name = Name(s);
    if (SameName(name, "IUnknown") || SameName(name, "IDispatch")) Fail(s.line, Quote(name) + " is built in");
    for (const SourceType& t : lib_.types) {
      if (SameName(t.name, name)) Fail(s.line, "type " + Quote(name) + " defined twice (first on line " + std::to_string(t.line) + ")");
    }
    if (lib_.types.size() == typelib::kMaxTypes) Fail(s.line, "too many types");
    SourceType t{s.line, s.keyword == "coclass" ? TKIND_COCLASS : TKIND_INTERFACE, name, GUID{}, {}, 0, {}, {}, {}};
    if (t.kind == TKIND_COCLASS) t.flags = TYPEFLAG_FCANCREATE;
    lib_.types.push_back(std::move(t));
  }

  void OpenMethod(const Statement& s) {
    SourceType* t = Type();
    if (!t || t->kind != TKIND_INTERFACE) Fail(s.line, "'method' belongs in an interface");
    const std::string name = Name(s);
    for (const SourceMethod& m : t->methods) {
      if (SameName(m.name, name)) Fail(s.line, "method " + Quote(name) + " defined twice (first on line " + std::to_string(m.line) + ")");
    }
    if (t->methods.size() == typelib::kMaxFuncsPerType) Fail(s.line, "too many methods in " + Quote(t->name));
    t->methods.push_back({s.line, name, std::nullopt, {}, {}, {}});
  }

  void MethodAttribute(const Statement& s, SourceMethod& m) {
    const std::string& k = s.keyword;
    if (k == "param") {
      SourceParam p = ParseParam(s);
      for (const SourceParam& other : m.params) {
        if (SameName(other.name, p.name)) Fail(s.line, "parameter " + Quote(p.name) + " named twice");
        if (other.flags & PARAMFLAG_FRETVAL) Fail(s.line, "a [retval] parameter must be the last");
      }
      if (m.params.size() == typelib::kMaxParamsPerFunc) Fail(s.line, "too many parameters");
      m.params.push_back(std::move(p));
      return;
    }
    if (k == "id") {
      m.attrs.Add(s);
      Arity(s, 1, "a number or 'auto'");
      if (Word(s, 0) == "auto") return;
      const auto value = Number(Word(s, 0), true);
      if (!value || *value < INT32_MIN) Fail(s.line, Quote(s.args[0].value) + " is not a member id");
      const auto id = static_cast<MEMBERID>(static_cast<uint32_t>(*value));
      if (id == MEMBERID_NIL) Fail(s.line, "member id -1 means no member");
      m.id = id;
    } else if (k == "helpstring") {
      m.attrs.Add(s);
      m.help = TextArg(s);
    } else if (k == "returns") {
      m.attrs.Add(s);
      Arity(s, 1, "HRESULT");
      if (Word(s, 0) != "HRESULT") Fail(s.line, "methods return HRESULT");
    } else if (k == "uuid" || k == "flags" || k == "base" || k == "default" || k == "version" || k == "lcid" ||
               k == "importlib") {
      Misplaced(s, "a method");
    } else {
      Fail(s.line, "unknown statement " + Quote(k));
    }
  }

  void TypeAttribute(const Statement& s, SourceType& t) {
    const std::string& k = s.keyword;
    const bool coclass = t.kind == TKIND_COCLASS;
    if (k == "uuid") {
      t.attrs.Add(s);
      t.guid = GuidArg(s);
      CheckGuidUnique(s, t.guid);
    } else if (k == "helpstring") {
      t.attrs.Add(s);
      t.help = TextArg(s);
    } else if (k == "flags") {
      t.attrs.Add(s);
      t.flags = coclass ? ParseFlags(s, kCoclassFlags, t.flags) : ParseFlags(s, kInterfaceFlags, t.flags);
    } else if (k == (coclass ? "default" : "base")) {
      t.attrs.Add(s);
      t.ref = Name(s);
      if (!coclass && t.ref != "IUnknown" && t.ref != "IDispatch") Fail(s.line, "an interface's base is IUnknown or IDispatch");
    } else if (k == "default" || k == "base" || k == "param" || k == "id" || k == "returns" || k == "version" ||
               k == "lcid" || k == "importlib") {
      Misplaced(s, coclass ? "a coclass" : "an interface before its methods");
    } else {
      Fail(s.line, "unknown statement " + Quote(k));
    }
  }

  void LibraryAttribute(const Statement& s) {
    const std::string& k = s.keyword;
    if (k == "uuid") {
      lib_.attrs.Add(s);
      lib_.guid = GuidArg(s);
      CheckGuidUnique(s, lib_.guid);
    } else if (k == "version") {
      lib_.attrs.Add(s);
      Arity(s, 1, "<major>.<minor>");
      const std::string& v = Word(s, 0);
      if (!ParseVersion(v, lib_.major, lib_.minor)) {
        Fail(s.line, Quote(v) + " is not a version (<major>.<minor>, decimal, each up to 65535)");
      }
    } else if (k == "lcid") {
      lib_.attrs.Add(s);
      Arity(s, 1, "a number");
      const auto value = Number(Word(s, 0), false);
      if (!value) Fail(s.line, Quote(s.args[0].value) + " is not a locale id");
      lib_.lcid = static_cast<LCID>(*value);
    } else if (k == "helpstring") {
      lib_.attrs.Add(s);
      lib_.help = TextArg(s);
    } else if (k == "importlib") {
      lib_.attrs.Add(s);
      lib_.importLib = TextArg(s);
    } else if (k == "flags" || k == "base" || k == "default" || k == "param" || k == "id" || k == "returns") {
      Misplaced(s, "the library");
    } else {
      Fail(s.line, "unknown statement " + Quote(k));
    }
  }

  SourceLibrary lib_;
  std::map<GUID, uint32_t> guids_;
};

// Interns texts, so each is stored once.
class Strings {
 public:
  explicit Strings(typelib::Library& lib) : lib_(lib) {}
  StringId Add(const std::u16string& text) {
    if (text.empty()) return typelib::kNoString;
    const auto [it, added] = ids_.try_emplace(text, static_cast<StringId>(lib_.strings.size()));
    if (added) lib_.strings.push_back(text);
    return it->second;
  }
  StringId Add(const std::string& ascii) { return Add(std::u16string(ascii.begin(), ascii.end())); }

 private:
  typelib::Library& lib_;
  std::map<std::u16string, StringId> ids_;
};

// Resolves names and ids and builds the library.
typelib::Library Resolve(const SourceLibrary& src) {
  typelib::Library lib;
  Strings strings(lib);
  lib.guid = src.guid;
  lib.lcid = src.lcid;
  lib.major = src.major;
  lib.minor = src.minor;
  lib.name = strings.Add(src.name);
  lib.help = strings.Add(src.help);
  lib.importLib = strings.Add(src.importLib);
  for (const SourceType& st : src.types) {
    typelib::Type t;
    t.kind = st.kind;
    t.guid = st.guid;
    t.name = strings.Add(st.name);
    t.help = strings.Add(st.help);
    t.flags = st.flags;
    if (st.ref == "IUnknown") {
      t.ref = typelib::kStdUnknown;
    } else if (st.ref == "IDispatch") {
      t.ref = typelib::kStdDispatch;
      if (st.kind == TKIND_INTERFACE) t.flags |= TYPEFLAG_FDISPATCHABLE;
    } else {
      const uint32_t line = *st.attrs.Line("default");
      const auto target = std::find_if(src.types.begin(), src.types.end(), [&](const SourceType& other) { return other.name == st.ref; });
      if (target == src.types.end()) Fail(line, "no interface " + Quote(st.ref) + " in this library");
      if (target->kind != TKIND_INTERFACE) Fail(line, Quote(st.ref) + " is a coclass, not an interface");
      t.ref = static_cast<uint32_t>(target - src.types.begin());
    }
    if ((st.flags & TYPEFLAG_FDUAL) && t.ref != typelib::kStdDispatch) {
      Fail(*st.attrs.Line("flags"), "a dual interface derives from IDispatch");
    }
    const MEMBERID firstAuto = static_cast<MEMBERID>(0x60000000 + ((t.ref == typelib::kStdDispatch ? 2 : 1) << 16));
    std::map<MEMBERID, const SourceMethod*> ids;
    for (size_t i = 0; i < st.methods.size(); ++i) {
      const SourceMethod& sm = st.methods[i];
      typelib::Func f;
      f.memid = sm.id.value_or(static_cast<MEMBERID>(firstAuto + static_cast<MEMBERID>(i)));
      const auto [it, added] = ids.try_emplace(f.memid, &sm);
      if (!added) {
        Fail(sm.attrs.Line("id").value_or(sm.line),
             "member id of " + Quote(sm.name) + " is already " + Quote(it->second->name) + "'s");
      }
      f.name = strings.Add(sm.name);
      f.help = strings.Add(sm.help);
      for (const SourceParam& sp : sm.params) f.params.push_back({strings.Add(sp.name), sp.vt, sp.pointerLevels, sp.flags});
      t.funcs.push_back(std::move(f));
    }
    lib.types.push_back(std::move(t));
  }
  return lib;
}

}  // namespace

bool CompileTypeLib(std::string_view text, std::vector<std::byte>& image, TypeLibError& error) {
  try {
    Parser parser;
    uint32_t line = 0;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      ++line;
      if (auto statement = Tokenize(text.substr(start, end - start), line)) parser.Add(*statement);
      start = end + 1;
    }
    const SourceLibrary source = parser.Finish(line);
    std::vector<std::byte> bytes = typelib::Serialize(Resolve(source));
    if (bytes.empty()) Fail(line, "the library is too large");
    image = std::move(bytes);
    return true;
  } catch (const Refusal& refusal) {
    error = refusal.error;
    return false;
  } catch (const std::bad_alloc&) {
    error = {0, "out of memory"};
    return false;
  }
}

}  // namespace kola
