// The plug-in's three commands. Each is an aggregate: at creation it asks the host for an
// inner object and forwards to it every interface it does not answer itself, so the host
// sees a full host node with the command's behaviour on top.
#pragma once

#include <string>

#include "host/module.h"
#include "platform/zephra/package.h"
#include "platform/zephra/scene.h"

// The shell the three commands share: identity, the interface map with its forwarding to
// the inner object, and the node and command methods that do nothing.
template <typename Own>
class ZcCommand : public PluginObject<Own, IZsUnknownNode, IZsCommand> {
 public:
  // Asks the host for the inner object. Creation succeeds whether or not one was made.
  HRESULT FinalConstruct();

  HRESULT QueryInterface(REFIID iid, void** out) override;

  HRESULT GetGuid(GUID* id) override;
  HRESULT GetName(BSTR* name) override;

  HRESULT Reserved5(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg) override {
    return S_OK;
  }
  HRESULT Reserved6(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg,
                    ZsOpaqueArg) override {
    return S_OK;
  }
  HRESULT Reserved7(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg,
                    ZsOpaqueArg) override {
    return S_OK;
  }
  HRESULT Reserved8(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg) override { return S_OK; }
  HRESULT Reserved9() override { return S_OK; }
  HRESULT Reserved10() override { return S_OK; }
  HRESULT Reserved11() override { return S_OK; }

  HRESULT Reserved6() override { return S_OK; }
  HRESULT Reserved7() override { return S_OK; }
  HRESULT Reserved8(ZsOpaqueArg) override { return S_OK; }

  // The controlling unknown handed to the host: the own interface, also the identity.
  IUnknown* GetControllingUnknown() { return static_cast<Own*>(this); }

 protected:
  ~ZcCommand() override;
  // Releases the inner object before anything else of the command goes.
  void FinalRelease() override;

 private:
  // The host-made inner object's non-delegating IUnknown; empty when the host made none.
  kola::ComPtr<IUnknown> inner_;
};

// The name the command reports and the IID it reports as its identity.
template <typename Own>
struct CommandIdentity;

// A file command keeps the name of the file it works on, set before the host runs it.
template <typename Own>
class ZcFileCommand : public ZcCommand<Own> {
 public:
  HRESULT SetFileName(BSTR fileName) override;
  BSTR FileName() const { return fileName_.Get(); }

 private:
  kola::ComBstr fileName_;
};

// What a file dialog that gave no path means: S_FALSE when the user cancelled. When the
// dialog itself failed (a chosen path too long for its buffer), the user is told why and
// the result is E_FAIL, so the failure is not taken for a cancel.
HRESULT NoFileChosen();

// Leaves the reason a command failed on its file for the caller (the scripting object puts
// it into the script's exception information) and returns `hr`. The reason is given as the
// scene side says it; one that does not name the file gets the file's name in front.
HRESULT ReportFileFailure(const std::string& path, const std::string& reason, HRESULT hr);

class ZcKOLACreateToolbar final : public ZcCommand<IZcKOLACreateToolbar> {
 public:
  HRESULT Execute() override;
};

class FBXScene;

// Writes the host's meshes, cameras and lights to the file named by SetFileName; the file
// ending chooses the writer, and ".obj" takes the OBJ road with its header rewrite.
class ZcKOLAExport final : public ZcFileCommand<IZcKOLAExport> {
 public:
  HRESULT Execute() override;
  // Reads every mesh, light and camera node of the host's scene into `scene`.
  virtual HRESULT FillScene(FBXScene& scene);
  // 1 (S_FALSE) when the node is skipped.
  virtual HRESULT ExportMesh(kola::ComPtr<IZsNode> node, FBXScene& scene);
  virtual HRESULT ExportCamera(kola::ComPtr<IZsNode> node, FBXScene& scene);
  virtual HRESULT ExportLight(kola::ComPtr<IZsNode> node, FBXScene& scene);
  // 1 (S_FALSE) when the save dialog is cancelled; E_FAIL, told to the user, when it fails.
  virtual HRESULT ExportObj(BSTR object, BSTR file, INT useSettings);
};

class ZcKOLAImport final : public ZcFileCommand<IZcKOLAImport> {
 public:
  HRESULT Execute() override;
};
