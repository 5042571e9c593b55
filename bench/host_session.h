// The plug-in's import and export commands run against a fresh stand-in host with a scene,
// as the host runs them on a user's script line.
#pragma once

#include <string>

#include "host/commands.h"
#include "host/package.h"
#include "modelora/host.h"
#include "platform/win/codepage.h"
#include "scene/host_link.h"

namespace kola_bench {

class HostSession {
 public:
  HostSession() : host_(modelora::Host::CreateWithScene()) {
    g_host = kola::ComPtr<IZsHost>(host_.Get());
    g_objectService.Reset();
    host_->GetObjectService(&g_objectService);
    kola::CreateComObject(package_);  // the export needs one
  }
  ~HostSession() {
    package_.Reset();
    g_commandService.Reset();
    g_objectService.Reset();
    g_host.Reset();
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  bool Import(const std::string& path) { return Run<ZcKOLAImport>(path); }
  // The file's ending chooses the writer.
  bool Export(const std::string& path) { return Run<ZcKOLAExport>(path); }
  modelora::Host& Host() { return *host_.Get(); }

 private:
  template <typename Command>
  bool Run(const std::string& path) {
    kola::ComPtr<Command> command;
    if (!package_ || FAILED(kola::CreateComObject(command))) return false;
    const kola::ComBstr name(kola::AnsiToWide(path));
    command->SetFileName(name.Get());
    return command->Execute() == S_OK;
  }

  kola::ComPtr<modelora::Host> host_;
  kola::ComPtr<ZpKOLAPlugin> package_;
};

}  // namespace kola_bench
