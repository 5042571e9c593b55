// Connects the plug-in side to a fresh stand-in host for one test, and disconnects after.
#pragma once

#include <gtest/gtest.h>

#include "modelora/host.h"
#include "scene/host_link.h"

struct ConnectedHost : ::testing::Test {
  ConnectedHost() : host(modelora::Host::Create()), liveBefore(modelora::LiveObjects()) {
    g_host = kola::ComPtr<IZsHost>(host.Get());
    host->GetObjectService(&g_objectService);
  }
  ~ConnectedHost() override {
    g_commandService.Reset();
    g_objectService.Reset();
    g_host.Reset();
  }
  // Objects the host made during the test and nobody released.
  long Leaked() const { return modelora::LiveObjects() - liveBefore; }

  kola::ComPtr<modelora::Host> host;
  long liveBefore;
};
