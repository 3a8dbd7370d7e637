#pragma once
// The module's kit log back end: the host layer's lines and the host's own go through it.

#include "krsrc/pluginkit/CLogBackEnd.h"

qpk::CLogBackEnd& GetKitLogBackEnd();
