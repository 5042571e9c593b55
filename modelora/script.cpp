/*
 * Turns one-line script calls into IDispatch invocations and reports failures with readable
 * HRESULT names. LineParser walks a string view with one forward cursor and fills a ScriptCall;
 * ParseScriptLine wraps it and maps allocation failure to E_OUTOFMEMORY. ScriptEngine keeps its
 * named items in insertion order: Run splits a script into lines, RunLine parses each and passes
 * it to Call, and Call looks up the member's DISPID, builds the arguments, invokes and gathers the
 * item's exception info into a detail text. UserInterfaceItem is the host's own item: it resolves
 * a "/" path under the scene root and prints that node's attributes to the shared HostOutput.
 */
#include "modelora/script.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <new>
#include <utility>

#include "modelora/scene_node.h"
#include "modelora/ui.h"
#include "platform/base/case_fold.h"
#include "platform/base/utf.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"

namespace modelora {
namespace {

// ---- Parsing

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// Only ASCII letters and the underscore; a byte of a multibyte UTF-8 sequence fails every range
// here whether char is signed or not, so names stay ASCII.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || IsDigit(c); }

// Applies the parser's name rule to names given to AddNamedItem, capped at 256 units. For example,
// u"UserInterface" passes, u"2d" fails at index 0 and u"a-b" fails at index 1. A unit above 0x7F
// is refused before narrowing, because truncating U+0141 to char would yield 'A' and pass.
bool IsIdentifier(std::u16string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c > 0x7F) return false;
    const char narrow = static_cast<char>(c);
    if (i == 0 ? !IsIdentifierStart(narrow) : !IsIdentifierChar(narrow)) return false;
  }
  return true;
}

// Keeps a view of the line, so the line must outlive the parser. Every helper advances pos_ past
// what it consumed, and Fail reports the column where the cursor stopped; reason_ may be null.
class LineParser {
 public:
  LineParser(std::string_view line, std::string* reason) : line_(line), reason_(reason) {}

  // Reads Name . Member ( args ) with optional spaces or tabs between the tokens. For example,
  // "UI.Open( 'a' , 2 )" gives object UI, member Open and the arguments u"a" and 2. The arguments
  // are cleared first so that a reused ScriptCall drops its old ones; object and member are
  // overwritten by Identifier.
  HRESULT Parse(ScriptCall& out) {
    // The length is checked before any scanning, so this reason always says column 1.
    if (line_.size() > kMaxScriptLine) return Fail("the line is longer than " + std::to_string(kMaxScriptLine));
    SkipSpace();
    if (AtEnd()) return Fail("the line is empty");
    if (!Identifier(out.object)) return Fail("a named item was expected");
    SkipSpace();
    if (!Take('.')) return Fail("'.' was expected after the named item");
    SkipSpace();
    if (!Identifier(out.member)) return Fail("a method name was expected");
    SkipSpace();
    if (!Take('(')) return Fail("'(' was expected after the method name");
    SkipSpace();
    out.arguments.clear();
    // With "()" the closing parenthesis is taken at once. Otherwise each pass reads one value and
    // then needs ',' or ')'. A trailing comma, as in "f(1,)", reaches Value at ')' and fails
    // there.
    if (!Take(')')) {
      for (;;) {
        // Counted before each value is read, so the 33rd argument is refused at the column where
        // it starts.
        if (out.arguments.size() == kMaxScriptArguments) {
          return Fail("more than " + std::to_string(kMaxScriptArguments) + " arguments");
        }
        const HRESULT hr = Value(out.arguments);
        if (FAILED(hr)) return hr;
        SkipSpace();
        if (Take(')')) break;
        if (!Take(',')) return Fail(AtEnd() ? "')' is missing" : "',' or ')' was expected");
        SkipSpace();
      }
    }
    SkipSpace();
    if (!AtEnd()) return Fail("text follows the closing parenthesis");
    return S_OK;
  }

 private:
  bool AtEnd() const { return pos_ >= line_.size(); }
  // Returns '\0' past the end, which no test here takes as a digit, sign, point or quote, so
  // lookahead never reads beyond the view.
  char Peek(size_t ahead = 0) const { return pos_ + ahead < line_.size() ? line_[pos_ + ahead] : '\0'; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(line_[pos_])) ++pos_;
  }
  bool Take(char c) {
    if (AtEnd() || line_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Columns are 1-based byte offsets, so each multibyte UTF-8 character before the error adds its
  // byte count.
  HRESULT Fail(std::string_view what, HRESULT hr = kScriptSyntaxError) {
    if (reason_) *reason_ = "column " + std::to_string(pos_ + 1) + ": " + std::string(what);
    return hr;
  }

  // Leaves pos_ on the first byte that cannot continue the name. Each byte is widened one for one,
  // which is exact because only ASCII gets through.
  bool Identifier(std::u16string& out) {
    if (AtEnd() || !IsIdentifierStart(line_[pos_])) return false;
    const size_t start = pos_;
    while (!AtEnd() && IsIdentifierChar(line_[pos_])) ++pos_;
    out.assign(line_.begin() + static_cast<std::ptrdiff_t>(start), line_.begin() + static_cast<std::ptrdiff_t>(pos_));
    return true;
  }

  HRESULT Value(std::vector<ScriptValue>& out) {
    const char c = Peek();
    if (c == '\'' || c == '"') return String(out);
    // A leading '.' is accepted, so ".5" parses as a real.
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') return Number(out);
    return Fail(AtEnd() ? "an argument is missing" : "an argument was expected (a quoted text or a number)");
  }

  // A doubled quote of the opening kind stands for one: 'it''s' gives it's, while "it's" needs no
  // doubling. For an unclosed text the cursor is moved back to the opening quote, so the reported
  // column points at it.
  HRESULT String(std::vector<ScriptValue>& out) {
    const char quote = line_[pos_];
    const size_t open = pos_++;
    std::string text;
    for (;;) {
      if (AtEnd()) {
        pos_ = open;
        return Fail("the text opened here has no closing quote");
      }
      const char c = line_[pos_++];
      if (c == quote) {
        // A matching quote closes the text unless the next byte is the same quote; in that case
        // the second one is skipped and a single quote is kept.
        if (Peek() != quote) break;
        ++pos_;
      }
      text.push_back(c);
    }
    // A byte that is not UTF-8 would reach the item as U+FFFD, and a path would name another
    // file; such a text is refused.
    for (size_t i = open + 1; i < pos_;) {
      const kola::utf::Utf8Step step = kola::utf::DecodeUtf8(line_, i);
      if (!step.ok) {
        char what[64];
        std::snprintf(what, sizeof what, "the text holds a byte that is not UTF-8 (0x%02X)",
                      static_cast<unsigned>(static_cast<unsigned char>(line_[i])));
        pos_ = i;
        return Fail(what);
      }
      i += step.used;
    }
    out.emplace_back(kola::AnsiToWide(text));
    return S_OK;
  }

  // Sign, digits, an optional point with at least one digit after it, and an optional exponent. A
  // point or an exponent makes the value a double, otherwise an int32. For example, "7" gives 7,
  // "-1.5e3" gives -1500.0, "1e2" gives 100.0 as a real, and "5." fails. Trailing text such as
  // "12x" is left to Parse, which then wants ',' or ')'.
  HRESULT Number(std::vector<ScriptValue>& out) {
    const size_t start = pos_;
    if (Peek() == '-' || Peek() == '+') ++pos_;
    size_t digits = 0;
    while (IsDigit(Peek())) ++pos_, ++digits;
    bool real = false;
    if (Peek() == '.') {
      real = true;
      ++pos_;
      size_t fraction = 0;
      while (IsDigit(Peek())) ++pos_, ++fraction;
      if (fraction == 0) return Fail("a digit was expected after the point");
      digits += fraction;
    }
    // The count includes fraction digits, so ".5" passes while "-" or "-e3" fails here.
    if (digits == 0) return Fail("a number was expected");
    if (Peek() == 'e' || Peek() == 'E') {
      real = true;
      ++pos_;
      if (Peek() == '-' || Peek() == '+') ++pos_;
      size_t exponent = 0;
      while (IsDigit(Peek())) ++pos_, ++exponent;
      if (exponent == 0) return Fail("a digit was expected in the exponent");
    }
    // from_chars takes no '+'.
    const char* first = line_.data() + start + (line_[start] == '+' ? 1 : 0);
    const char* last = line_.data() + pos_;
    if (real) {
      double value = 0;
      const auto [end, error] = std::from_chars(first, last, value);
      // For example, "1e999" ends here with DISP_E_OVERFLOW instead of the syntax error.
      if (error == std::errc::result_out_of_range) return Fail("the number is out of range", DISP_E_OVERFLOW);
      // The span was already scanned, so from_chars must consume all of it for the value to count.
      if (error != std::errc() || end != last) return Fail("a number was expected");
      out.emplace_back(value);
    } else {
      // "-2147483648" fits because from_chars reads the sign together with the digits;
      // "2147483648" gives DISP_E_OVERFLOW.
      int32_t value = 0;
      const auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc::result_out_of_range) {
        return Fail("the integer does not fit in 32 bits", DISP_E_OVERFLOW);
      }
      if (error != std::errc() || end != last) return Fail("a number was expected");
      out.emplace_back(value);
    }
    return S_OK;
  }

  std::string_view line_;
  std::string* reason_;
  size_t pos_ = 0;
};

// ---- Reporting

struct CodeName {
  HRESULT code;
  const char* name;
};

// HResultName searches this table in order. The entries built with HResultFromWin32 carry their
// Win32 names, and kPanelNotFound, kScriptSyntaxError and kScriptNotFound appear under the names
// of the Win32 errors their script.h definitions wrap.
constexpr CodeName kCodeNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_ILLEGAL_METHOD_CALL, "E_ILLEGAL_METHOD_CALL"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
    {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
    {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED"},
    {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
    {HResultFromWin32(2), "ERROR_FILE_NOT_FOUND"},
    {kPanelNotFound, "ERROR_PATH_NOT_FOUND"},
    {kScriptSyntaxError, "ERROR_BAD_FORMAT"},
    {HResultFromWin32(13), "ERROR_INVALID_DATA"},
    {HResultFromWin32(126), "ERROR_MOD_NOT_FOUND"},
    {HResultFromWin32(127), "ERROR_PROC_NOT_FOUND"},
    {HResultFromWin32(183), "ERROR_ALREADY_EXISTS"},
    {HResultFromWin32(193), "ERROR_BAD_EXE_FORMAT"},
    {HResultFromWin32(1001), "ERROR_STACK_OVERFLOW"},
    {HResultFromWin32(1114), "ERROR_DLL_INIT_FAILED"},
    {kScriptNotFound, "ERROR_NOT_FOUND"},
    {HResultFromWin32(1223), "ERROR_CANCELLED"},
    {HResultFromWin32(1812), "ERROR_RESOURCE_DATA_NOT_FOUND"},
    {HResultFromWin32(1813), "ERROR_RESOURCE_TYPE_NOT_FOUND"},
    {HResultFromWin32(1814), "ERROR_RESOURCE_NAME_NOT_FOUND"},
};

std::string Narrow(std::u16string_view text) { return kola::WideToAnsi(text); }

// The line as it goes into a report: long lines are cut.
std::string Excerpt(std::string_view line) {
  // For example, a 200-byte line is shown as its first 160 bytes followed by "...".
  constexpr size_t kShown = 160;
  if (line.size() <= kShown) return std::string(line);
  return std::string(line.substr(0, kShown)) + "...";
}


// ---- The host's own named item

constexpr DISPID kOpenToolPanel = 1;

// A late-bound item only: it reports no type info and knows one name with one DISPID. It holds the
// root and the UI service, either of which may be null, and the output, which
// MakeUserInterfaceItem guarantees is non-null.
class UserInterfaceItem final : public HostObject<IDispatch> {
 public:
  UserInterfaceItem(kola::ComPtr<Node> root, kola::ComPtr<UIService> ui, std::shared_ptr<HostOutput> output)
      : root_(std::move(root)), ui_(std::move(ui)), output_(std::move(output)) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Only the first name can be known, since later names in one call would be argument names, which
  // this item does not take. Each unknown name gets DISPID_UNKNOWN and the call returns
  // DISP_E_UNKNOWNNAME, while the first name still gets its id if it matches under
  // kola::SameAscii.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count > 0 && (!names || !ids)) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      const bool known = i == 0 && names[i] && kola::SameAscii(names[i], u"OpenToolPanelViewEx2");
      ids[i] = known ? kOpenToolPanel : DISPID_UNKNOWN;
      if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    // The checks run in this order, and the result is initialised only after all of them pass.
    if (member != kOpenToolPanel) return DISP_E_MEMBERNOTFOUND;
    if (!params || (params->cArgs > 0 && !params->rgvarg)) return E_POINTER;
    if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs != 6) return DISP_E_BADPARAMCOUNT;
    if (result) VariantInit(result);
    // The third argument as written; the block holds them last first.
    constexpr UINT kPathSlot = 6 - 1 - 2;
    kola::ComVariant path;
    // VariantChangeType coerces, so a number given as the path becomes its text. Only values with
    // no text form give DISP_E_TYPEMISMATCH.
    if (FAILED(VariantChangeType(path.Ptr(), &params->rgvarg[kPathSlot], 0, VT_BSTR))) {
      if (argErr) *argErr = kPathSlot;
      return DISP_E_TYPEMISMATCH;
    }
    // Open builds strings, and a bad_alloc must not leave through the COM call.
    try {
      return Open(kola::BstrView(path->bstrVal), excepInfo);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  // On a miss, EXCEPINFO is zeroed and then gets only a code and two BSTRs, which Call's
  // ClearExcepInfo later frees. Call shows the description; it adds scode only for
  // DISP_E_EXCEPTION. On a hit, the output reads "panel /A/B" followed by one line per attribute,
  // such as "  Size = 3".
  HRESULT Open(std::u16string_view path, EXCEPINFO* excepInfo) {
    Node* panel = Find(path);
    if (!panel) {
      if (excepInfo) {
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = kPanelNotFound;
        excepInfo->bstrSource = kola::AllocBstr(u"UserInterface");
        excepInfo->bstrDescription = kola::AllocBstr(u"no settings panel at " + std::u16string(path));
      }
      return kPanelNotFound;
    }
    if (ui_) ui_->NotePanelOpen(path);
    output_->Print("panel " + Narrow(path));
    for (const Attribute& attribute : panel->Attributes()) {
      output_->Print("  " + Narrow(attribute.decl.name) + " = " + Show(*panel, attribute.decl.id));
    }
    return S_OK;
  }

  // The node at a path of names from the root, each after a "/"; null when there is none.
  Node* Find(std::u16string_view path) const {
    // For example, "/KOLABridge/Import OBJ Settings" goes from the root to its child "KOLABridge"
    // and then to that node's child "Import OBJ Settings". "/" alone, "/a//b" and "/a/" all give
    // null, the last two through an empty name. Among children with the same name, the first one
    // wins.
    if (!root_ || path.size() < 2 || path.front() != u'/') return nullptr;
    Node* node = root_.Get();
    path.remove_prefix(1);
    while (node) {
      const size_t slash = path.find(u'/');
      const std::u16string_view name = path.substr(0, slash);
      if (name.empty()) return nullptr;
      Node* next = nullptr;
      for (const auto& child : node->Children()) {
        if (child->Name() == name) {
          next = child.Get();
          break;
        }
      }
      node = next;
      if (slash == std::u16string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
    return node;
  }

  // Texts are quoted and objects are not converted. Anything else is coerced with
  // VARIANT_ALPHABOOL, so booleans print as True or False. A read or conversion failure shows its
  // HRESULT name in place of the value, so one bad attribute does not stop the listing.
  static std::string Show(Node& node, const GUID& id) {
    kola::ComVariant value;
    HRESULT hr = node.Read(id, value);
    if (FAILED(hr)) return "(unreadable: " + HResultName(hr) + ")";
    if (value.Type() == VT_BSTR) return "\"" + Narrow(kola::BstrView(value->bstrVal)) + "\"";
    if (value.Type() == VT_UNKNOWN || value.Type() == VT_DISPATCH) return "(object)";
    hr = value.ChangeType(VT_BSTR, VARIANT_ALPHABOOL);
    if (FAILED(hr)) return "(" + HResultName(hr) + ")";
    return Narrow(kola::BstrView(value->bstrVal));
  }

  kola::ComPtr<Node> root_;
  kola::ComPtr<UIService> ui_;
  std::shared_ptr<HostOutput> output_;
};

}  // namespace

// Only string building can throw here. On E_OUTOFMEMORY, out may be partly filled.
HRESULT ParseScriptLine(std::string_view line, ScriptCall& out, std::string* reason) {
  try {
    return LineParser(line, reason).Parse(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

std::string HResultName(HRESULT hr) {
  char hex[16];
  // Formatted once before the search, since both the named and the bare result use it.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == hr) return std::string(entry.name) + " (" + hex + ")";
  }
  return hex;
}

// The default sink writes each line to std::cout and adds the line break.
HostOutput::HostOutput()
    : sink_([](std::string_view line) { std::cout << line << '\n'; }) {}

void HostOutput::Print(std::string_view line) const {
  if (sink_) sink_(line);
}

// Without a failure sink, failures share the ordinary sink. If that sink has been set empty, they
// are dropped.
void HostOutput::Fail(std::string_view line) const {
  if (failureSink_) {
    failureSink_(line);
  } else {
    Print(line);
  }
}

// The output exists from construction on and is shared, so Output() is never null.
ScriptEngine::ScriptEngine() : output_(std::make_shared<HostOutput>()) {}

// The checks run in this order: null, name shape, then duplicate. The duplicate check uses exact
// spelling, so "ui" and "UI" can both be added.
HRESULT ScriptEngine::AddNamedItem(std::u16string_view name, IDispatch* item) {
  if (!item) return E_POINTER;
  if (!IsIdentifier(name)) return E_INVALIDARG;
  if (FindNamedItem(name)) return HResultFromWin32(183);
  try {
    items_.push_back({std::u16string(name), kola::ComPtr<IDispatch>(item)});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool ScriptEngine::RemoveNamedItem(std::u16string_view name) {
  // AddNamedItem keeps names unique, so at most one entry can match.
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->name == name) {
      // Released after it has left the list, so that its release cannot see it there.
      kola::ComPtr<IDispatch> gone = std::move(it->object);
      items_.erase(it);
      return true;
    }
  }
  return false;
}

IDispatch* ScriptEngine::FindNamedItem(std::u16string_view name) const {
  for (const Item& item : items_) {
    if (item.name == name) return item.object.Get();
  }
  return nullptr;
}

// The names are returned in the order the items were added.
std::vector<std::u16string> ScriptEngine::NamedItemNames() const {
  std::vector<std::u16string> names;
  for (const Item& item : items_) names.push_back(item.name);
  return names;
}

HRESULT ScriptEngine::Call(const ScriptCall& call, std::string* detail) {
  // Held for the call: the item may be removed by what it runs.
  const kola::ComPtr<IDispatch> item(FindNamedItem(call.object));
  if (!item) {
    if (detail) *detail = "no named item " + Narrow(call.object);
    return kScriptNotFound;
  }
  // Copied because GetIDsOfNames takes non-const LPOLESTR pointers and the call's string is const.
  std::u16string member = call.member;
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = item->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    if (detail) *detail = Narrow(call.object) + " has no member " + Narrow(call.member);
    return hr;
  }
  kola::DispatchArguments arguments;
  // Each value becomes VT_BSTR, VT_I4 or VT_R8 according to which alternative it holds.
  for (const ScriptValue& value : call.arguments) {
    kola::ComVariant variant;
    if (const auto* text = std::get_if<std::u16string>(&value)) {
      variant = kola::ComVariant(std::u16string_view(*text));
      // A VT_ERROR here means the BSTR could not be made, which is reported as out of memory.
      if (variant.Type() == VT_ERROR) return E_OUTOFMEMORY;
    } else if (const auto* integer = std::get_if<int32_t>(&value)) {
      variant = kola::ComVariant(*integer);
    } else {
      variant = kola::ComVariant(std::get<double>(value));
    }
    hr = arguments.Add(std::move(variant));
    if (FAILED(hr)) return hr;
  }
  DISPPARAMS params = arguments.Params();
  kola::ComVariant result;
  EXCEPINFO excepInfo{};
  UINT argErr = 0;
  hr = item->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Receive(), &excepInfo,
                    &argErr);
  // A detail is built only on failure and only when asked for. The deferred fill-in runs first so
  // that the description and scode are in place.
  if (FAILED(hr) && detail) {
    if (excepInfo.pfnDeferredFillIn) Ignore(excepInfo.pfnDeferredFillIn(&excepInfo));
    std::string said;
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) {
      const size_t count = call.arguments.size();
      // argErr counts from the last argument, so with four written arguments 0 means "argument 4"
      // and 3 means "argument 1". An out-of-range argErr adds nothing.
      if (argErr < count) said = "argument " + std::to_string(count - argErr);
    }
    if (excepInfo.bstrDescription) {
      if (!said.empty()) said += ": ";
      said += Narrow(kola::BstrView(excepInfo.bstrDescription));
    }
    // For example, a detail can read "argument 3: no settings panel at /x" or "…: E_FAIL
    // (0x80004005)".
    if (hr == DISP_E_EXCEPTION && excepInfo.scode != 0) {
      if (!said.empty()) said += ": ";
      said += HResultName(excepInfo.scode);
    }
    *detail = std::move(said);
  }
  // Runs after every Invoke, including successes and calls without a detail, so any BSTRs the item
  // set are freed.
  kola::ClearExcepInfo(&excepInfo);
  return hr;
}

HRESULT ScriptEngine::RunLine(std::string_view line, size_t lineNumber) {
  std::string detail;
  HRESULT hr;
  try {
    ScriptCall call;
    hr = ParseScriptLine(line, call, &detail);
    if (SUCCEEDED(hr)) hr = Call(call, &detail);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    try {
      std::string report = "line " + std::to_string(lineNumber) + ": " + Excerpt(line) + ": " + HResultName(hr);
      if (!detail.empty()) report += ": " + detail;
      output_->Fail(report);
    } catch (const std::bad_alloc&) {
    }
  }
  return hr;
}

HRESULT ScriptEngine::Run(std::string_view script, bool stopAtFailure) {
  HRESULT first = S_OK;
  size_t number = 0;
  while (!script.empty()) {
    const size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    // Without a '\n' the rest is the last line; otherwise the break itself is skipped.
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that held only "\r", or only spaces and tabs, is skipped here.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const HRESULT hr = RunLine(line, number);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    if (FAILED(hr) && stopAtFailure) break;
  }
  return first;
}

// An output is required because Open prints unconditionally. A null root makes every path
// kPanelNotFound through Find, and a null UI service only skips noting the panel. out is set only
// on success.
HRESULT MakeUserInterfaceItem(kola::ComPtr<Node> root, kola::ComPtr<UIService> ui, std::shared_ptr<HostOutput> output,
                              kola::ComPtr<IDispatch>& out) {
  if (!output) return E_INVALIDARG;
  auto item = kola::MakeObject<UserInterfaceItem>(std::move(root), std::move(ui), std::move(output));
  if (!item) return E_OUTOFMEMORY;
  out = kola::ComPtr<IDispatch>(item.Get());
  return S_OK;
}

}  // namespace modelora
