// The stand-in host's user interface: the UI service with its window manager and toolbar
// manager, frames that hold toolbars, and toolbars built from a package's toolbar tables.
//
// A toolbar copies what it needs from the tables during CreateToolbar (the tables belong to
// the package, which may be unloaded while the toolbar stays). Toolbars live in their frame,
// frames in the UI service; a toolbar knows its frame without holding it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modelora/object.h"
#include "platform/zephra/scene.h"
#include "platform/zephra/ui.h"

namespace modelora {

// Table limits: more is taken for a damaged table (E_INVALIDARG).
inline constexpr int32_t kMaxToolbarButtons = 64;
inline constexpr LONG kMaxToolbarTables = 16;
// Characters a table's text may have before its terminating zero.
inline constexpr size_t kMaxToolbarText = 4096;

struct ToolbarButtonInfo {
  std::string caption;
  std::string tooltip;
  std::string clickScript;
  std::string settingsScript;
  int32_t bitmapId = 0;
};

// One table of a toolbar: its caption and its buttons.
struct ToolbarSection {
  std::u16string caption;
  std::vector<ToolbarButtonInfo> buttons;
};

class Frame;

class Toolbar final : public HostObject<IZsToolbar, IZsToolbarWindow> {
 public:
  Toolbar(std::u16string name, std::vector<ToolbarSection> sections)
      : name_(std::move(name)), sections_(std::move(sections)) {}
  // A null identifier clears it.
  HRESULT SetIdentifier(BSTR identifier) override;
  // The frame, as IUnknown (it answers IZsFrame); S_FALSE and null once the frame is gone.
  HRESULT GetFrame(IUnknown** out) override;

  const std::u16string& Name() const { return name_; }
  const std::u16string& Identifier() const { return identifier_; }
  const std::vector<ToolbarSection>& Sections() const { return sections_; }
  Frame* Owner() const { return frame_; }

 private:
  friend class Frame;
  std::u16string name_;
  std::u16string identifier_;
  std::vector<ToolbarSection> sections_;
  Frame* frame_ = nullptr;  // not held: the frame holds us
};

class Frame final : public HostObject<IZsFrame, IZsNodeContainer> {
 public:
  explicit Frame(std::u16string name) : name_(std::move(name)) {}
  ~Frame() override;
  // Our frame behind an interface pointer, or null for anything else.
  static Frame* From(IUnknown* object);

  HRESULT Show() override;
  // Toolbars go into a frame only through the toolbar manager.
  HRESULT InsertChild(IUnknown*) override { return E_NOTIMPL; }
  // The toolbar of that name, as IUnknown; S_FALSE and null when none.
  HRESULT FindChild(const OLECHAR* name, IUnknown** out) override;

  const std::u16string& Name() const { return name_; }
  const std::vector<kola::ComPtr<Toolbar>>& Toolbars() const { return toolbars_; }
  int ShowCount() const { return shows_; }
  // Takes the toolbar in; false when out of memory.
  bool Adopt(kola::ComPtr<Toolbar> toolbar);

 protected:
  void* QueryExtra(REFIID iid) override;

 private:
  std::u16string name_;
  std::vector<kola::ComPtr<Toolbar>> toolbars_;
  int shows_ = 0;
};

// The UI service; it holds the frames, in the order they were made.
class UIService final : public HostObject<IZsUIService> {
 public:
  // A new panel stack each call: an object with nothing but IUnknown.
  HRESULT GetPanelStack(IUnknown** out) override;
  // A new window manager (IZsWindowManager) each call, handed out as IUnknown.
  HRESULT GetWindowManager(IUnknown** out) override;
  HRESULT GetToolbarManager(IZsToolbarManager** out) override;

  const std::vector<kola::ComPtr<Frame>>& Frames() const { return frames_; }
  // The toolbar that carries `identifier`, or null; an empty identifier matches none.
  Toolbar* FindToolbar(std::u16string_view identifier) const;
  // The first button with that caption, looking through the frames and toolbars in order.
  const ToolbarButtonInfo* FindButton(std::string_view caption) const;
  // Every frame, its toolbars and their buttons, a line each:
  //   frame "KOLABridge frame" (shown 0 times)
  //     toolbar "KOLABridge toolbar" {92113637-0E8D-48dc-8C7E-ABFD105FB6C6}
  //       Import / export file
  //         [Import file] Import from file (bitmap 211)
  std::string Describe() const;

  // Settings panels opened by path, each once, in the order first opened.
  const std::vector<std::u16string>& OpenPanels() const { return openPanels_; }
  void NotePanelOpen(std::u16string_view path);

  // Used by the toolbar manager.
  HRESULT AddFrame(std::u16string name, kola::ComPtr<Frame>& out);

 private:
  std::vector<kola::ComPtr<Frame>> frames_;
  std::vector<std::u16string> openPanels_;
};

// Reads `count` toolbar tables. E_INVALIDARG for a null table array or text, a count outside
// 1 to kMaxToolbarTables, a button count outside 0 to kMaxToolbarButtons, null buttons with
// a positive count, or a text longer than kMaxToolbarText. `out` is written only on success.
HRESULT ReadToolbarTables(const ZsToolbarTable* tables, LONG count, std::vector<ToolbarSection>& out);

}  // namespace modelora
