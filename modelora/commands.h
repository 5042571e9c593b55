// The host's side of package commands: the descriptor a package fills from a row of its
// command table, and the command service that runs commands.
#pragma once

#include "modelora/object.h"
#include "platform/zephra/core.h"
#include "platform/zephra/package.h"
#include "platform/zephra/tables.h"
#include "platform/zephra/ui.h"

namespace modelora {

// What a package says of one of its commands. The row is read during the call; the
// all-zero row that ends a package's table is taken like any other and marks the end.
class CommandDescriptor final : public HostObject<IZsCmdDesc> {
 public:
  HRESULT FillFromRow(const ZsCommandTableRow* row) override;

  const GUID& CommandId() const { return commandId_; }
  const CLSID& ClassId() const { return classId_; }
  int32_t Flags() const { return flags_; }
  bool Filled() const { return filled_; }
  bool EndOfTable() const { return filled_ && commandId_ == GUID_NULL; }

 private:
  GUID commandId_{};
  CLSID classId_{};
  int32_t flags_ = 0;
  bool filled_ = false;
};

// Runs a package's command through its Execute, or a command node through its own Run.
class CommandService final : public HostObject<IZsCommandService> {
 public:
  HRESULT RunCommandNode(IZsCommandNode* command) override;
  HRESULT ExecuteCommand(IZsCommand* command) override;
};

}  // namespace modelora
