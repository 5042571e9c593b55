// The stand-in host's scripts. A script line calls one method of a named item:
//
//   Name.Method('text', "text", 7, -1.5e3)
//
// Name and Method are identifiers ([A-Za-z_][A-Za-z0-9_]*); an argument is a string in single
// or double quotes (the quote doubled stands for itself inside), an integer (32-bit) or a
// real (with a point or an exponent). Spaces and tabs may stand between the parts; nothing
// may follow the closing parenthesis. Strings are UTF-8 (a byte that is not is a syntax error)
// and reach the item as BSTRs.
//
// The host resolves Name among its named items (objects answering IDispatch), asks the item
// for Method's number (GetIDsOfNames) and calls Invoke with DISPATCH_METHOD and the
// arguments as VT_BSTR, VT_I4 and VT_R8, last first as COM lays them out. A line that does
// not parse, or a call that fails, is reported to the host's output with its line number,
// its text and the HRESULT's name; a script goes on with its next line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/ptr.h"

namespace modelora {

// HRESULT_FROM_WIN32(ERROR_BAD_FORMAT): a line that is not a call.
inline constexpr HRESULT kScriptSyntaxError = HResultFromWin32(11);
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no named item of that name, no button of that caption.
inline constexpr HRESULT kScriptNotFound = HResultFromWin32(1168);
// HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND): no settings panel at that path.
inline constexpr HRESULT kPanelNotFound = HResultFromWin32(3);

// Longer lines, and lines with more arguments, are refused as syntax errors.
inline constexpr size_t kMaxScriptLine = 65536;
inline constexpr size_t kMaxScriptArguments = 32;

using ScriptValue = std::variant<std::u16string, int32_t, double>;

struct ScriptCall {
  std::u16string object;
  std::u16string member;
  std::vector<ScriptValue> arguments;  // in the order written
};

// Parses one line (without its line break; a trailing "\r" is taken as space). S_OK with
// `out` filled; kScriptSyntaxError, or DISP_E_OVERFLOW for an integer outside 32 bits or a
// real outside double's range, with `reason` (when given) saying what and where; `out` is
// then unspecified. Linear in the line's length; never reads past it.
HRESULT ParseScriptLine(std::string_view line, ScriptCall& out, std::string* reason = nullptr);

// "E_FAIL (0x80004005)" for the codes the system uses, "0x80070490"-style hexadecimal alone
// for any other.
std::string HResultName(HRESULT hr);

// Where the host writes what scripts report: a line at a time, without its line break.
using ScriptSink = std::function<void(std::string_view line)>;

// The host's output, shared by the script engine and the host's own named items.
class HostOutput {
 public:
  // Standard output until another sink is set.
  HostOutput();
  void SetSink(ScriptSink sink) { sink_ = std::move(sink); }
  // Failures go to the sink too, unless they are given one of their own.
  void SetFailureSink(ScriptSink sink) { failureSink_ = std::move(sink); }
  void Print(std::string_view line) const;
  void Fail(std::string_view line) const;

 private:
  ScriptSink sink_;
  ScriptSink failureSink_;
};

class ScriptEngine {
 public:
  ScriptEngine();

  const std::shared_ptr<HostOutput>& Output() const { return output_; }
  void SetOutput(ScriptSink sink) { output_->SetSink(std::move(sink)); }

  // E_POINTER for a null item, E_INVALIDARG for a name that is not an identifier,
  // HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) for a name taken; E_OUTOFMEMORY.
  HRESULT AddNamedItem(std::u16string_view name, IDispatch* item);
  // Releases the item; false when there was none of that name.
  bool RemoveNamedItem(std::u16string_view name);
  // The item of that name (exact spelling), or null.
  IDispatch* FindNamedItem(std::u16string_view name) const;
  std::vector<std::u16string> NamedItemNames() const;

  // Runs one line; its result, which is also reported when it is a failure. `lineNumber` is
  // for the report.
  HRESULT RunLine(std::string_view line, size_t lineNumber = 1);
  // Runs each line of `script` ("\n" or "\r\n" between lines; blank lines skipped); S_OK
  // when every line succeeded, else the first failure. With `stopAtFailure` the lines after
  // a failing one are not run.
  HRESULT Run(std::string_view script, bool stopAtFailure = false);
  // Calls a parsed line's method; `detail` receives what the item said of a failure.
  HRESULT Call(const ScriptCall& call, std::string* detail = nullptr);

 private:
  struct Item {
    std::u16string name;
    kola::ComPtr<IDispatch> object;
  };
  std::shared_ptr<HostOutput> output_;
  std::vector<Item> items_;
};

class Node;
class UIService;

// The host's own named item "UserInterface". Its one method,
// OpenToolPanelViewEx2(a, b, path, x, y, z), opens the settings panel at `path` (the names
// of nodes from the scene root down, each after a "/": "/KOLABridge/Import OBJ Settings"),
// notes it in the UI service and prints the panel's settings, one attribute a line, to the
// output. Only `path` is read. A path that names no node is kPanelNotFound; one that is not a
// text, DISP_E_TYPEMISMATCH; a count other than six, DISP_E_BADPARAMCOUNT.
HRESULT MakeUserInterfaceItem(kola::ComPtr<Node> root, kola::ComPtr<UIService> ui,
                              std::shared_ptr<HostOutput> output, kola::ComPtr<IDispatch>& out);

}  // namespace modelora
