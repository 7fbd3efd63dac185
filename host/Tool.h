#pragma once

// The kxhost command-line tool, callable in-process (tests) as well as from main().
//
//   kxhost list DIR        name, category, match name and version of each plug-in in DIR,
//                          read from the property lists without loading any code
//   kxhost info PLUGIN     the property list, then (loading the plug-in) the about text,
//                          the global flags and the declared parameters
//   kxhost render PLUGIN INPUT.png OUTPUT.png [--set NAME=VALUE]... [--layer NAME=FILE.png]...
//                 [--time SECONDS] [--fps N] [--depth 8|16|32] [--frames N] [--threads N]
//                          renders frames of INPUT at the given time and depth with the
//                          values and layers given (checked against the declared parameters)
//
// Output goes to `out`; every failure a user can cause ends with one sentence on `err`,
// prefixed "kxhost: ", and a non-zero result. Contract breaches the host noticed in the
// plug-in are printed to `err` as warnings.

#include <iosfwd>

namespace kxhost {

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace kxhost
