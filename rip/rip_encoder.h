// The RIP encoder: RIPscrip numbers, framing and drawing commands, and the
// key read of RIP mode.
#pragma once

#include "rip/rip_commands.h"
#include "rip/rip_framing.h"
