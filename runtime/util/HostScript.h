#pragma once

// Runs a script in the host and returns its result as text.
//
// Contract:
// - basicSuite is the host's basic suite (in a command, in_data's pica_basicP); it and
//   script (zero-terminated) are only used during the call.
// - Talks to the host through "AEGP Utility Suite" 11 (script execution) and
//   "AEGP Memory Suite" 1 (lock, free), both released on every exit. A suite the host
//   does not serve throws PF_Err_MISSING_SUITE (13) as a plain integer.
// - Every handle the host hands back is freed once, also when copying the result fails.
//   A script that fails returns whatever result the host gave, or the empty text when it
//   gave none; the host's error text is discarded.

#include "runtime/shell/HostInterface.h"

#include <string>

std::string runHostScript(const SPBasicSuite* basicSuite, const char* script);
