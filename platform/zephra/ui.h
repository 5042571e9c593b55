// The host's user interface (window manager, toolbars and their frames) and the command
// side the host keeps for a package's commands (command nodes and descriptors).
#pragma once

#include "platform/base/types.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"
#include "platform/zephra/tables.h"

struct IZsNodeContainer;

// A frame that holds toolbars.
struct IZsFrame : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4) ZS_SLOT(5) ZS_SLOT(6) ZS_SLOT(7) ZS_SLOT(8) ZS_SLOT(9) ZS_SLOT(10)
  ZS_SLOT(11) ZS_SLOT(12) ZS_SLOT(13) ZS_SLOT(14) ZS_SLOT(15) ZS_SLOT(16) ZS_SLOT(17) ZS_SLOT(18)
  ZS_SLOT(19) ZS_SLOT(20) ZS_SLOT(21) ZS_SLOT(22) ZS_SLOT(23) ZS_SLOT(24) ZS_SLOT(25) ZS_SLOT(26)
  ZS_SLOT(27) ZS_SLOT(28) ZS_SLOT(29) ZS_SLOT(30) ZS_SLOT(31) ZS_SLOT(32) ZS_SLOT(33) ZS_SLOT(34)
  ZS_SLOT(35) ZS_SLOT(36) ZS_SLOT(37) ZS_SLOT(38) ZS_SLOT(39) ZS_SLOT(40) ZS_SLOT(41) ZS_SLOT(42)
  ZS_SLOT(43) ZS_SLOT(44) ZS_SLOT(45) ZS_SLOT(46) ZS_SLOT(47) ZS_SLOT(48) ZS_SLOT(49) ZS_SLOT(50)
  ZS_SLOT(51) ZS_SLOT(52) ZS_SLOT(53) ZS_SLOT(54) ZS_SLOT(55) ZS_SLOT(56) ZS_SLOT(57) ZS_SLOT(58)
  ZS_SLOT(59) ZS_SLOT(60) ZS_SLOT(61) ZS_SLOT(62) ZS_SLOT(63) ZS_SLOT(64) ZS_SLOT(65) ZS_SLOT(66)
  ZS_SLOT(67) ZS_SLOT(68) ZS_SLOT(69) ZS_SLOT(70) ZS_SLOT(71) ZS_SLOT(72) ZS_SLOT(73) ZS_SLOT(74)
  ZS_SLOT(75) ZS_SLOT(76) ZS_SLOT(77) ZS_SLOT(78) ZS_SLOT(79) ZS_SLOT(80) ZS_SLOT(81) ZS_SLOT(82)
  ZS_SLOT(83) ZS_SLOT(84) ZS_SLOT(85) ZS_SLOT(86) ZS_SLOT(87) ZS_SLOT(88) ZS_SLOT(89) ZS_SLOT(90)
  ZS_SLOT(91) ZS_SLOT(92) ZS_SLOT(93) ZS_SLOT(94)
  // 95: brings the frame of an existing toolbar forward, in place of making a second one.
  virtual HRESULT Show() = 0;
};
ZS_INTERFACE_ID(IZsFrame, IID_IZsFrame)

// A toolbar as the window manager finds it (used without a query).
struct IZsToolbarWindow : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4) ZS_SLOT(5) ZS_SLOT(6) ZS_SLOT(7) ZS_SLOT(8) ZS_SLOT(9) ZS_SLOT(10)
  ZS_SLOT(11) ZS_SLOT(12) ZS_SLOT(13) ZS_SLOT(14)
  // 15: the frame that holds the toolbar, or null; it answers IZsFrame.
  virtual HRESULT GetFrame(IUnknown** out) = 0;
};
ZS_INTERFACE_ID(IZsToolbarWindow, IID_IZsToolbarWindow)

struct IZsWindowManager : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4) ZS_SLOT(5) ZS_SLOT(6) ZS_SLOT(7) ZS_SLOT(8) ZS_SLOT(9) ZS_SLOT(10)
  ZS_SLOT(11) ZS_SLOT(12) ZS_SLOT(13) ZS_SLOT(14) ZS_SLOT(15) ZS_SLOT(16) ZS_SLOT(17) ZS_SLOT(18)
  ZS_SLOT(19) ZS_SLOT(20) ZS_SLOT(21) ZS_SLOT(22) ZS_SLOT(23) ZS_SLOT(24) ZS_SLOT(25) ZS_SLOT(26)
  ZS_SLOT(27) ZS_SLOT(28) ZS_SLOT(29) ZS_SLOT(30) ZS_SLOT(31) ZS_SLOT(32) ZS_SLOT(33) ZS_SLOT(34)
  ZS_SLOT(35) ZS_SLOT(36) ZS_SLOT(37) ZS_SLOT(38) ZS_SLOT(39) ZS_SLOT(40) ZS_SLOT(41) ZS_SLOT(42)
  ZS_SLOT(43) ZS_SLOT(44) ZS_SLOT(45) ZS_SLOT(46) ZS_SLOT(47) ZS_SLOT(48) ZS_SLOT(49) ZS_SLOT(50)
  ZS_SLOT(51) ZS_SLOT(52) ZS_SLOT(53) ZS_SLOT(54) ZS_SLOT(55) ZS_SLOT(56) ZS_SLOT(57) ZS_SLOT(58)
  ZS_SLOT(59) ZS_SLOT(60) ZS_SLOT(61) ZS_SLOT(62) ZS_SLOT(63) ZS_SLOT(64) ZS_SLOT(65) ZS_SLOT(66)
  ZS_SLOT(67) ZS_SLOT(68) ZS_SLOT(69) ZS_SLOT(70) ZS_SLOT(71) ZS_SLOT(72) ZS_SLOT(73) ZS_SLOT(74)
  ZS_SLOT(75) ZS_SLOT(76) ZS_SLOT(77) ZS_SLOT(78) ZS_SLOT(79)
  // 80: the toolbar that carries `identifier` (see IZsToolbar slot 10), or null.
  virtual HRESULT FindToolbar(BSTR identifier, IZsToolbarWindow** out) = 0;
};
ZS_INTERFACE_ID(IZsWindowManager, IID_IZsWindowManager)

// A toolbar as the toolbar manager makes it.
struct IZsToolbar : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4) ZS_SLOT(5) ZS_SLOT(6) ZS_SLOT(7) ZS_SLOT(8) ZS_SLOT(9)
  // 10: gives the toolbar the identifier text by which the window manager finds it.
  virtual HRESULT SetIdentifier(BSTR identifier) = 0;
};
ZS_INTERFACE_ID(IZsToolbar, IID_IZsToolbar)

struct IZsToolbarManager : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4)
  // 5: a new, empty frame named `name`; it answers IZsNodeContainer.
  virtual HRESULT CreateFrame(BSTR name, IUnknown** out) = 0;
  ZS_SLOT(6) ZS_SLOT(7) ZS_SLOT(8) ZS_SLOT(9) ZS_SLOT(10) ZS_SLOT(11) ZS_SLOT(12) ZS_SLOT(13)
  ZS_SLOT(14) ZS_SLOT(15) ZS_SLOT(16) ZS_SLOT(17) ZS_SLOT(18) ZS_SLOT(19) ZS_SLOT(20)
  // 21: a new toolbar named `name` inside `frame`, built from `tableCount` tables starting
  // at `tables`; it answers IZsToolbar. The host reads the tables during the call.
  virtual HRESULT CreateToolbar(BSTR name, IZsNodeContainer* frame, const ZsToolbarTable* tables,
                                LONG tableCount, IUnknown** out) = 0;
};
ZS_INTERFACE_ID(IZsToolbarManager, IID_IZsToolbarManager)

struct IZsUIService : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4)
  // 5: the panel stack; the system only releases it.
  virtual HRESULT GetPanelStack(IUnknown** out) = 0;
  ZS_SLOT(6)
  // 7: an object that answers IZsWindowManager.
  virtual HRESULT GetWindowManager(IUnknown** out) = 0;
  virtual HRESULT GetToolbarManager(IZsToolbarManager** out) = 0;  // 8
};
ZS_INTERFACE_ID(IZsUIService, IID_IZsUIService)

// The host's side of a package command: the command object forwards queries for this
// interface to the inner object the host made for it (IZsHost slot 34).
struct IZsCommandNode : IUnknown {
  ZS_SLOT(3) ZS_SLOT(4) ZS_SLOT(5) ZS_SLOT(6) ZS_SLOT(7)
  // 8: the command's own way to run when no command service is there.
  virtual HRESULT Run() = 0;
};
ZS_INTERFACE_ID(IZsCommandNode, IID_IZsCommandNode)

// How the host describes a package's command; made empty by IZsObjectService slot 7.
struct IZsCmdDesc : IUnknown {
  // 3: fills the descriptor from a command-table row, read during the call.
  virtual HRESULT FillFromRow(const ZsCommandTableRow* row) = 0;
};
ZS_INTERFACE_ID(IZsCmdDesc, IID_IZsCmdDesc)
