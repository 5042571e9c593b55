// Every declaration of the host architecture, for code that uses many areas at once.
#pragma once

#include "platform/zephra/core.h"
#include "platform/zephra/material.h"
#include "platform/zephra/math.h"
#include "platform/zephra/mesh.h"
#include "platform/zephra/package.h"
#include "platform/zephra/scene.h"
#include "platform/zephra/tables.h"
#include "platform/zephra/ui.h"
