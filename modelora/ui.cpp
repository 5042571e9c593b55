/*
 * Keeps the host's frames and toolbars and hands out the managers that packages use to make and
 * find them. ToolbarManager creates frames through UIService::AddFrame, which records each one,
 * and builds toolbars from package tables that ReadToolbarTables copies and validates. A frame
 * adopts its toolbars and gives each one a back-pointer, which ~Frame clears. WindowManager finds
 * toolbars by identifier; on the host's side, FindButton lets a click or a settings request run a
 * button's stored script through the script engine. Both managers hold a reference to the UI
 * service.
 */
#include "modelora/ui.h"

#include <cstring>
#include <new>
#include <utility>

#include "modelora/host.h"
#include "platform/win/codepage.h"

namespace modelora {
namespace {

// Answered by our frames only, so a frame handed back by a package can be recognised.
constexpr IID kFrameIdentity = MakeGuid("{6C0F3E54-2B8A-4F7D-9C1E-5A3D7B2E9F41}");

// Answers only IUnknown. GetPanelStack hands out a new one on each call.
class PanelStack final : public HostObject<IUnknown> {};

class WindowManager final : public HostObject<IZsWindowManager> {
 public:
  explicit WindowManager(kola::ComPtr<UIService> ui) : ui_(std::move(ui)) {}
  // With no match the result is S_FALSE with a null out; UIService::FindToolbar never matches an
  // empty identifier.
  HRESULT FindToolbar(BSTR identifier, IZsToolbarWindow** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Toolbar* found = ui_->FindToolbar(kola::BstrView(identifier));
    if (!found) return S_FALSE;
    *out = found;
    found->AddRef();
    return S_OK;
  }

 private:
  kola::ComPtr<UIService> ui_;
};

class ToolbarManager final : public HostObject<IZsToolbarManager> {
 public:
  explicit ToolbarManager(kola::ComPtr<UIService> ui) : ui_(std::move(ui)) {}

  // The frame is recorded in the service before being handed out, so later lookups and Describe
  // see it. The caller receives its IUnknown.
  HRESULT CreateFrame(BSTR name, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    kola::ComPtr<Frame> frame;
    try {
      const HRESULT hr = ui_->AddFrame(std::u16string(kola::BstrView(name)), frame);
      if (FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return frame->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }

  // The frame must be one of this host's (Frame::From), and all tables are read and checked before
  // the toolbar exists, so a bad table leaves no half-made toolbar behind.
  HRESULT CreateToolbar(BSTR name, IZsNodeContainer* frame, const ZsToolbarTable* tables, LONG tableCount,
                        IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Frame* owner = Frame::From(frame);
    if (!owner) return E_INVALIDARG;
    try {
      std::vector<ToolbarSection> sections;
      const HRESULT hr = ReadToolbarTables(tables, tableCount, sections);
      if (FAILED(hr)) return hr;
      auto toolbar = kola::MakeObject<Toolbar>(std::u16string(kola::BstrView(name)), std::move(sections));
      if (!toolbar || !owner->Adopt(toolbar)) return E_OUTOFMEMORY;
      *out = static_cast<IZsToolbar*>(toolbar.Detach());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  kola::ComPtr<UIService> ui_;
};

// A package's 8-bit text, copied; false for null or a text without a zero within the limit.
bool CopyText(const char* text, std::string& out) {
  if (!text) return false;
  const void* end = std::memchr(text, 0, kMaxToolbarText + 1);
  if (!end) return false;
  out.assign(text, static_cast<const char*>(end));
  return true;
}

// Same limit as the 8-bit form: a length of kMaxToolbarText + 1 trips the check on its last
// increment.
bool CopyText(const OLECHAR* text, std::u16string& out) {
  if (!text) return false;
  size_t length = 0;
  while (text[length] != 0) {
    if (++length > kMaxToolbarText) return false;
  }
  out.assign(text, length);
  return true;
}

void Append(std::string& out, std::u16string_view text) { out += kola::WideToAnsi(text); }

}  // namespace

// Takes 1 to kMaxToolbarTables tables; each needs a caption, a button count from 0 to
// kMaxToolbarButtons, a buttons pointer when that count is above zero, and all four texts on every
// button. out is assigned only at the end, so on any failure the caller's vector is unchanged.
HRESULT ReadToolbarTables(const ZsToolbarTable* tables, LONG count, std::vector<ToolbarSection>& out) {
  if (!tables || count < 1 || count > kMaxToolbarTables) return E_INVALIDARG;
  std::vector<ToolbarSection> sections(static_cast<size_t>(count));
  for (size_t t = 0; t < sections.size(); ++t) {
    const ZsToolbarTable& table = tables[t];
    ToolbarSection& section = sections[t];
    if (!CopyText(table.caption, section.caption)) return E_INVALIDARG;
    if (table.buttonCount < 0 || table.buttonCount > kMaxToolbarButtons) return E_INVALIDARG;
    if (table.buttonCount > 0 && !table.buttons) return E_INVALIDARG;
    section.buttons.resize(static_cast<size_t>(table.buttonCount));
    for (size_t b = 0; b < section.buttons.size(); ++b) {
      const ZsToolbarButton& record = table.buttons[b];
      ToolbarButtonInfo& button = section.buttons[b];
      if (!CopyText(record.caption, button.caption) || !CopyText(record.tooltip, button.tooltip) ||
          !CopyText(record.clickScript, button.clickScript) ||
          !CopyText(record.settingsScript, button.settingsScript)) {
        return E_INVALIDARG;
      }
      button.bitmapId = record.bitmapId;
    }
  }
  out = std::move(sections);
  return S_OK;
}

HRESULT Toolbar::SetIdentifier(BSTR identifier) {
  try {
    identifier_ = kola::BstrView(identifier);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Returns S_FALSE once the owning frame has been destroyed, because ~Frame clears frame_.
HRESULT Toolbar::GetFrame(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!frame_) return S_FALSE;
  return frame_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// Toolbars held elsewhere can outlive their frame; this keeps them from holding a pointer to it.
Frame::~Frame() {
  for (auto& toolbar : toolbars_) toolbar->frame_ = nullptr;
}

// Only this host's frames answer kFrameIdentity (QueryExtra). The reference that query added is
// released at once, so the returned pointer is borrowed and stays valid only while the caller's
// object does.
Frame* Frame::From(IUnknown* object) {
  if (!object) return nullptr;
  void* identity = nullptr;
  if (FAILED(object->QueryInterface(kFrameIdentity, &identity)) || !identity) return nullptr;
  auto* frame = static_cast<Frame*>(static_cast<IZsFrame*>(identity));
  frame->Release();
  return frame;
}

// Cast through IZsFrame so that From's reverse cast gets back the same address.
void* Frame::QueryExtra(REFIID iid) { return iid == kFrameIdentity ? static_cast<IZsFrame*>(this) : nullptr; }

HRESULT Frame::Show() {
  ++shows_;
  return S_OK;
}

// Matches toolbar names exactly and returns the first match, or S_FALSE when none match.
HRESULT Frame::FindChild(const OLECHAR* name, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!name) return E_POINTER;
  const std::u16string_view wanted(name);
  for (const auto& toolbar : toolbars_) {
    if (toolbar->Name() == wanted) {
      return toolbar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    }
  }
  return S_FALSE;
}

// The back-pointer is set only after the push succeeds, so a failed adopt leaves the toolbar
// without a frame.
bool Frame::Adopt(kola::ComPtr<Toolbar> toolbar) {
  try {
    toolbars_.push_back(toolbar);
  } catch (const std::bad_alloc&) {
    return false;
  }
  toolbar->frame_ = this;
  return true;
}

HRESULT UIService::GetPanelStack(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto stack = kola::MakeObject<PanelStack>();
  if (!stack) return E_OUTOFMEMORY;
  *out = stack.Detach();
  return S_OK;
}

HRESULT UIService::GetWindowManager(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto manager = kola::MakeObject<WindowManager>(kola::ComPtr<UIService>(this));
  if (!manager) return E_OUTOFMEMORY;
  return manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT UIService::GetToolbarManager(IZsToolbarManager** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto manager = kola::MakeObject<ToolbarManager>(kola::ComPtr<UIService>(this));
  if (!manager) return E_OUTOFMEMORY;
  *out = manager.Detach();
  return S_OK;
}

// push_back can throw bad_alloc, which CreateFrame catches. Frames are never removed from this
// list.
HRESULT UIService::AddFrame(std::u16string name, kola::ComPtr<Frame>& out) {
  auto frame = kola::MakeObject<Frame>(std::move(name));
  if (!frame) return E_OUTOFMEMORY;
  frames_.push_back(frame);
  out = std::move(frame);
  return S_OK;
}

// Searches frames in creation order and toolbars in adoption order; the first match wins.
Toolbar* UIService::FindToolbar(std::u16string_view identifier) const {
  if (identifier.empty()) return nullptr;
  for (const auto& frame : frames_) {
    for (const auto& toolbar : frame->Toolbars()) {
      if (toolbar->Identifier() == identifier) return toolbar.Get();
    }
  }
  return nullptr;
}

// Captions are compared byte for byte and the first match wins. The returned pointer lives inside
// the toolbar's sections, which is why RunButtonScript copies the script.
const ToolbarButtonInfo* UIService::FindButton(std::string_view caption) const {
  for (const auto& frame : frames_) {
    for (const auto& toolbar : frame->Toolbars()) {
      for (const auto& section : toolbar->Sections()) {
        for (const auto& button : section.buttons) {
          if (button.caption == caption) return &button;
        }
      }
    }
  }
  return nullptr;
}

// Produces lines such as `frame "Main" (shown 2 times)`, then `  toolbar "Tools"` with the
// identifier when one is set, then the indented section caption and `      [Go] tip (bitmap 5)`.
std::string UIService::Describe() const {
  std::string out;
  for (const auto& frame : frames_) {
    out += "frame \"";
    Append(out, frame->Name());
    out += "\" (shown " + std::to_string(frame->ShowCount()) + " times)\n";
    for (const auto& toolbar : frame->Toolbars()) {
      out += "  toolbar \"";
      Append(out, toolbar->Name());
      out += '"';
      if (!toolbar->Identifier().empty()) {
        out += ' ';
        Append(out, toolbar->Identifier());
      }
      out += '\n';
      for (const auto& section : toolbar->Sections()) {
        out += "    ";
        Append(out, section.caption);
        out += '\n';
        for (const auto& button : section.buttons) {
          out += "      [" + button.caption + "] " + button.tooltip + " (bitmap " + std::to_string(button.bitmapId) +
                 ")\n";
        }
      }
    }
  }
  return out;
}

// Keeps each path once, in the order of first opening.
void UIService::NotePanelOpen(std::u16string_view path) {
  for (const auto& open : openPanels_) {
    if (open == path) return;
  }
  openPanels_.emplace_back(path);
}

// ---- The host's side

namespace {

// A missing UI service counts as no button. The script runs without stopAtFailure, so every line
// is tried and the first failure is returned.
HRESULT RunButtonScript(UIService* ui, ScriptEngine& scripts, std::string_view caption, bool settings) {
  const ToolbarButtonInfo* button = ui ? ui->FindButton(caption) : nullptr;
  if (!button) {
    scripts.Output()->Fail("no toolbar button \"" + std::string(caption) + "\": " + HResultName(kScriptNotFound));
    return kScriptNotFound;
  }
  // A copy: what the script runs may change the toolbars.
  const std::string script = settings ? button->settingsScript : button->clickScript;
  return scripts.Run(script);
}

}  // namespace

// Runs the button's click script; OpenButtonSettings below runs its settings script.
HRESULT Host::ClickButton(std::string_view caption) {
  try {
    return RunButtonScript(ui_.Get(), scripts_, caption, false);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Host::OpenButtonSettings(std::string_view caption) {
  try {
    return RunButtonScript(ui_.Get(), scripts_, caption, true);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Empty when the host has no UI service.
std::string Host::ToolbarsText() const { return ui_ ? ui_->Describe() : std::string(); }

}  // namespace modelora
