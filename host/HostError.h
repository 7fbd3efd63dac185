#pragma once

// Failures of the stand-in host, each carrying one sentence for the user.
//
// - PluginError: a file that cannot be taken as a plug-in (missing, not ELF, no or a
//   malformed property list, no entry point). The message names the file.
// - HostError: a request the host cannot carry out (a parameter that does not exist, a
//   value of the wrong kind, a thread without a host context, a GL context that could not
//   be made).

#include <stdexcept>

namespace kxhost {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kxhost
