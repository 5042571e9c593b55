/*
 * Fills command descriptors from table rows and forwards command-service calls to the command or
 * node given.
 */
#include "modelora/commands.h"

namespace modelora {

HRESULT CommandDescriptor::FillFromRow(const ZsCommandTableRow* row) {
  // A row lacking either GUID is rejected, and the descriptor is left unchanged.
  if (!row || !row->commandId || !row->classId) return E_POINTER;
  commandId_ = *row->commandId;
  classId_ = *row->classId;
  flags_ = row->flags;
  filled_ = true;
  return S_OK;
}

HRESULT CommandService::RunCommandNode(IZsCommandNode* command) {
  return command ? command->Run() : E_POINTER;
}

HRESULT CommandService::ExecuteCommand(IZsCommand* command) {
  return command ? command->Execute() : E_POINTER;
}

}  // namespace modelora
